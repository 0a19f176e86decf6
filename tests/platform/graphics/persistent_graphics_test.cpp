// Fonts, pens, brushes, pictures and graphics as reflected persistent classes.
#include <gtest/gtest.h>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/pen.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/variant.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Collects the published property names in the order Properties() yields them, so the tests below
// compare both which properties a class publishes and their order (the expected lists are
// alphabetical).
std::vector<String> PropertyNames(TClass cls) {
    std::vector<String> names;
    for (const PropInfo* p : cls->Properties())
        names.push_back(p->Name);
    return names;
}

// One row per class: Make builds an instance through the static type, and the test checks that the
// instance reports Class, ClassName and a class whose Parent is the row's Parent.
struct TClassRow {
    const char* Name;
    std::unique_ptr<TObject> (*Make)();
    TClass Class;
    const char16_t* ClassName;
    TClass Parent;
};

// Gives each row a plain function pointer that builds a T and hands it back as its TObject base.
template <class T> std::unique_ptr<TObject> Make() {
    return std::make_unique<T>();
}

class GraphicsClassTable : public ::testing::TestWithParam<TClassRow> {};

// Checks each row two ways: an instance built through its static type, and another built through
// the class info's own factory. Both must report the row's class.
TEST_P(GraphicsClassTable, NamesTheClassAndItsAncestry) {
    const TClassRow& c = GetParam();
    const std::unique_ptr<TObject> object = c.Make();
    EXPECT_EQ(object->ClassType(), c.Class);
    EXPECT_EQ(object->ClassName(), c.ClassName);
    EXPECT_EQ(c.Class->Parent(), c.Parent);
    // Every class in the table must reach TPersistent, whether directly or through TGraphic.
    EXPECT_TRUE(object->InheritsFrom(&TPersistent::StaticClassInfo()));
    // The factory makes an instance of the class itself.
    std::unique_ptr<TObject> made = c.Class->Create();
    EXPECT_EQ(made->ClassType(), c.Class);
}

// The first four classes hang directly off TPersistent; the four picture formats hang off
// TGraphic, which sits between them and TPersistent.
const TClassRow kClasses[] = {
    {"Font", Make<TFont>, &TFont::StaticClassInfo(), u"TFont", &TPersistent::StaticClassInfo()},
    {"Pen", Make<TPen>, &TPen::StaticClassInfo(), u"TPen", &TPersistent::StaticClassInfo()},
    {"Brush", Make<TBrush>, &TBrush::StaticClassInfo(), u"TBrush", &TPersistent::StaticClassInfo()},
    {"Picture", Make<TPicture>, &TPicture::StaticClassInfo(), u"TPicture", &TPersistent::StaticClassInfo()},
    {"Bitmap", Make<TBitmap>, &TBitmap::StaticClassInfo(), u"TBitmap", &TGraphic::StaticClassInfo()},
    {"PngImage", Make<TPngImage>, &TPngImage::StaticClassInfo(), u"TPngImage", &TGraphic::StaticClassInfo()},
    {"JpegImage", Make<TJPEGImage>, &TJPEGImage::StaticClassInfo(), u"TJPEGImage", &TGraphic::StaticClassInfo()},
    {"Metafile", Make<TMetafile>, &TMetafile::StaticClassInfo(), u"TMetafile", &TGraphic::StaticClassInfo()},
};

INSTANTIATE_TEST_SUITE_P(Classes, GraphicsClassTable, ::testing::ValuesIn(kClasses), test::RowName());

TEST(GraphicsClasses, TheGraphicBaseIsAbstractAndTheRegistryAsksForDescent) {
    EXPECT_EQ(TGraphic::StaticClassInfo().Parent(), &TPersistent::StaticClassInfo());
    // CanCreate is false for the abstract base, so a registry cannot build a bare TGraphic from
    // its class info.
    EXPECT_FALSE(TGraphic::StaticClassInfo().CanCreate()) << "abstract";
    // "Equals or descends from", as a picture-format registry asks it.
    EXPECT_TRUE(TPngImage().InheritsFrom(&TGraphic::StaticClassInfo()));
    // A sibling format is not a descendant: TPngImage and TBitmap both derive from TGraphic, but
    // neither inherits from the other.
    EXPECT_FALSE(TPngImage().InheritsFrom(&TBitmap::StaticClassInfo()));
    // InheritsFrom is asked of the class info itself here, with no instance; two sibling graphic
    // classes answer false.
    EXPECT_FALSE(TBitmap::StaticClassInfo().InheritsFrom(&TMetafile::StaticClassInfo()));
}

TEST(GraphicsClasses, PublishedPropertiesWithTheirTypesDefaultsAndStoredRules) {
    EXPECT_EQ(PropertyNames(&TFont::StaticClassInfo()),
              (std::vector<String>{u"Charset", u"Color", u"Height", u"Name", u"Orientation", u"Size", u"Style"}));
    EXPECT_EQ(PropertyNames(&TPen::StaticClassInfo()), (std::vector<String>{u"Color", u"Style", u"Width"}));
    EXPECT_EQ(PropertyNames(&TBrush::StaticClassInfo()), (std::vector<String>{u"Color", u"Style"}));

    TFont font;
    const PropInfo* style = GetPropInfo(font, u"Style");
    // Style is a set property, so it is read and written as a bracketed list of element names or
    // as a bit mask.
    EXPECT_EQ(style->Kind(), tkSet);
    EXPECT_EQ(style->PropType->Name, u"TFontStyles");
    EXPECT_EQ(GetPropInfo(font, u"Color")->PropType->Name, u"TColor");
    EXPECT_EQ(GetPropInfo(font, u"Charset")->PropType->Name, u"TFontCharset");
    // Size is published but not stored, because only Height is written out; the two are linked, as
    // the Size/Height check further down shows.
    EXPECT_FALSE(IsStoredProp(font, *GetPropInfo(font, u"Size"))) << "Height carries the size";
    EXPECT_TRUE(IsStoredProp(font, *style));

    SetSetProp(font, u"Style", u"[fsBold,fsStrikeOut]");
    EXPECT_EQ(font.GetStyle(), (TFontStyles{fsBold, fsStrikeOut}));
    // Each set element sets one bit in ordinal order, so bold plus strike-out reads back as 1 + 8
    // = 9.
    EXPECT_EQ(GetOrdProp(font, u"Style"), 1 + 8) << "bold 1, italic 2, underline 4, strike-out 8";
    SetOrdProp(font, u"Size", 12);
    // Setting Size through the ordinal setter reaches the same state as the font's own setter, so
    // Height changes with it.
    EXPECT_EQ(font.GetHeight(), -16);
    // An element name the set type does not know is refused with EPropertyError rather than being
    // ignored.
    EXPECT_THROW(SetSetProp(font, u"Style", u"fsWide"), EPropertyError);

    TPen pen;
    // A freshly built pen holds the default value for each of its three published properties.
    for (const char16_t* name : {u"Color", u"Style", u"Width"})
        EXPECT_TRUE(IsDefaultPropValue(pen, *GetPropInfo(pen, name))) << StringToUtf8(name);
    SetEnumProp(pen, u"Style", u"psDot");
    EXPECT_EQ(pen.GetStyle(), psDot);
    TBrush brush;
    brush.SetStyle(bsClear);
    // The generic setter goes through the brush's own colour setter, so that setter's side effect
    // on Style takes place here too.
    SetPropValue(brush, u"Color", Variant(int(clRed)));
    EXPECT_EQ(brush.GetStyle(), bsSolid) << "a colour makes a clear brush solid";
    EXPECT_EQ(GetEnumProp(brush, u"Style"), u"bsSolid");
}

TEST(GraphicsClasses, AssignThroughThePersistentBase) {
    TFont a, b;
    b.SetName(u"Arial Narrow");
    b.SetStyle({fsItalic});
    b.SetColor(clNavy);
    int changes = 0;
    // Counts OnChange calls, so the test can check that one Assign fires exactly one notification
    // however many fields change.
    a.OnChange = [&](TObject*) { ++changes; };
    const TPersistent* source = &b;
    // The call goes through the TPersistent base pointer and must still reach the font's own copy
    // of name, style and colour.
    a.Assign(source);
    EXPECT_EQ(a.Data(), b.Data());
    EXPECT_EQ(changes, 1) << "one notification for the whole copy";
    // A second Assign from the same source changes nothing, so no further notification fires.
    a.Assign(source);
    EXPECT_EQ(changes, 1) << "nothing differs";

    TPen pen;
    pen.SetWidth(3);
    TPen penCopy;
    penCopy.Assign(static_cast<const TPersistent*>(&pen));
    EXPECT_EQ(penCopy.GetWidth(), 3);
    TBrush brush;
    brush.SetStyle(bsCross);
    TBrush brushCopy;
    brushCopy.Assign(static_cast<const TPersistent*>(&brush));
    EXPECT_EQ(brushCopy.GetStyle(), bsCross);
}

// One failing Assign per row: the lambda performs it, and Message is the exact what() text the
// EConvertError must carry.
struct TAssignFailureRow {
    const char* Name;
    void (*Assign)();
    const char* Message;
};

class GraphicsAssignFailure : public ::testing::TestWithParam<TAssignFailureRow> {};

// If no exception is thrown, ADD_FAILURE reports the expected message. An exception of any other
// type escapes the catch and fails the test on its own.
TEST_P(GraphicsAssignFailure, IsAConvertErrorNamingBothClasses) {
    const TAssignFailureRow& f = GetParam();
    try {
        f.Assign();
        ADD_FAILURE() << f.Message;
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), f.Message);
    }
}

// Two mismatched classes and one null source; the null source must be reported with the word nil
// in place of a class name.
const TAssignFailureRow kAssignFailures[] = {
    {"PenToFont",
     [] {
         TFont font;
         const TPen pen;
         font.Assign(static_cast<const TPersistent*>(&pen));
     },
     "Cannot assign a TPen to a TFont."},
    {"BrushToPen",
     [] {
         TPen pen;
         const TBrush brush;
         pen.Assign(static_cast<const TPersistent*>(&brush));
     },
     "Cannot assign a TBrush to a TPen."},
    {"NilToBrush",
     [] {
         TBrush brush;
         brush.Assign(static_cast<const TPersistent*>(nullptr));
     },
     "Cannot assign a nil to a TBrush."},
};

INSTANTIATE_TEST_SUITE_P(Classes, GraphicsAssignFailure, ::testing::ValuesIn(kAssignFailures), test::RowName());

TEST(GraphicsClasses, PicturesAndGraphicsAssignThroughThePersistentBase) {
    TBitmap bitmap(4, 3);
    bitmap.SetPixel(1, 1, clRed);
    TPicture picture;
    // A picture takes any graphic through the base pointer and ends up holding a graphic of the
    // same class.
    picture.Assign(static_cast<const TPersistent*>(&bitmap));
    ASSERT_NE(picture.GetGraphic(), nullptr);
    EXPECT_EQ(picture.GetGraphic()->ClassType(), &TBitmap::StaticClassInfo());
    // The picture holds its own graphic, not the bitmap it was given, so later changes to the
    // bitmap do not reach it.
    EXPECT_NE(picture.GetGraphic(), &bitmap) << "a copy";

    TPicture copy;
    copy.Assign(static_cast<const TPersistent*>(&picture));
    EXPECT_EQ(copy.GetWidth(), 4);
    // Assigning null to a picture is allowed and empties it, whereas a brush given null throws
    // (see the NilToBrush row).
    copy.Assign(static_cast<const TPersistent*>(nullptr));
    EXPECT_EQ(copy.GetGraphic(), nullptr) << "none empties the picture";

    // A graphic takes another graphic through the base's pointer, converting where it can.
    TPngImage png;
    // PNG and BMP data convert both ways, and the red pixel at (1, 1) survives the trip there and
    // back.
    png.Assign(static_cast<const TPersistent*>(&bitmap));
    EXPECT_EQ(png.GetPixelColor(1, 1), clRed);
    TBitmap back;
    back.Assign(static_cast<const TPersistent*>(&png));
    EXPECT_EQ(back.GetPixel(1, 1), clRed);
    TFont font;
    try {
        back.Assign(static_cast<const TPersistent*>(&font));
        ADD_FAILURE() << "a font was assigned to a bitmap";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TFont to a TBitmap.");
    }
    // A metafile refuses a picture even though the picture holds a graphic; only the exception
    // type is checked here.
    EXPECT_THROW(TMetafile().Assign(static_cast<const TPersistent*>(&picture)), EConvertError);
}

} // namespace
} // namespace vgl
