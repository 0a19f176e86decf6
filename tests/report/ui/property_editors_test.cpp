/*
 * Tests the designer's property editors against a test component whose reflected properties each
 * carry a type info the editors serve. The tests check how values are shown as text and read back,
 * which texts are refused without any write, the lists and attributes each editor offers, Edit's
 * dialogs and stepping, how writes to several objects are bracketed by designer calls, and how a
 * colour item is drawn. Helpers resolve a path such as "Font.Charset" to an object and property,
 * read and write it as a float or an ordinal, and build an editor over it. Tables of rows drive
 * most tests.
 */
#include "report/ui/property_editors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/short_cuts.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/string_list.h"
#include "tests/report/ui/ui_test_support.h"

namespace vgl {

// An object with one property of each kind the editors serve. Writes to "Level" are logged, and
// fail when Refuse is set.
class TEdited : public TComponent {
    VGL_CLASS(TEdited, TComponent)
    explicit TEdited(TComponent* owner = nullptr) : TComponent(owner) {}
    int Count = 0;
    int Modal = 0;
    TShortCut Keys = 0;
    int Pointer = 0;
    TColor Color = clBlack;
    // Float properties, read and written through the float property calls.
    double When = 0, Day = 0, Hour = 0;
    String Title;
    TFont* Font() { return &FFont; }
    void SetFont(TFont* value) { FFont.Assign(*value); }
    // The storage behind Font and SetFont; SetFont copies by Assign, so the object keeps its own
    // font.
    TFont FFont;

    int Level() const { return FLevel; }
    // A refused write throws before changing FLevel or logging. A successful one logs the object's
    // Tag, which lets the write tests tell the objects apart.
    void SetLevel(int value) {
        if (Refuse)
            throw EInvalidOperation(u"refused");
        FLevel = value;
        if (Log)
            Log->push_back("write " + std::to_string(Tag()));
    }
    bool Refuse = false;
    // Not owned; null means writes are not logged.
    std::vector<std::string>* Log = nullptr;

private:
    int FLevel = 0;
};
// Registers one property per field. The attached type info decides how an editor formats and
// parses the value, and Level goes through its getter and setter, so writes reach SetLevel.
VGL_DEFINE_CLASS(TEdited) {
    using T = TEdited;
    b.Property(u"Count", &T::Count);
    b.Property(u"Modal", &T::Modal).Type(ModalResultTypeInfo());
    b.Property(u"Keys", &T::Keys).Type(ShortCutTypeInfo());
    b.Property(u"Pointer", &T::Pointer).Type(CursorTypeInfo());
    b.Property(u"Color", &T::Color).Type(ColorTypeInfo());
    b.Property(u"When", &T::When).Type(DateTimeTypeInfo());
    b.Property(u"Day", &T::Day).Type(DateTypeInfo());
    b.Property(u"Hour", &T::Hour).Type(TimeTypeInfo());
    b.Property(u"Title", &T::Title);
    b.Property(u"Font", &T::Font, &T::SetFont);
    b.Property(u"Level", &T::Level, &T::SetLevel);
}

// The same "Level", read-only.
class TFixedEdited : public TComponent {
    VGL_CLASS(TFixedEdited, TComponent)
    explicit TFixedEdited(TComponent* owner = nullptr) : TComponent(owner) {}
    // Always 7, so a test can confirm that no write took effect.
    int Level() const { return 7; }
};
VGL_DEFINE_CLASS(TFixedEdited) {
    // The null setter makes Level read-only, so editors have no write access to it.
    b.Property(u"Level", &TFixedEdited::Level, nullptr);
}

namespace {

using test::TRecordingDesigner;
using test::TScriptedDialogs;

/// The object and property a path names on `edited`: "Count", or "Font.Charset" on its font.
TPersistent* Target(TEdited& edited, const String& path, const PropInfo*& prop) {
    // Any path with a dot resolves on the font, whatever comes before the dot. For example,
    // "Font.Charset" gives the font and "Charset", and "Count" gives the object itself.
    const size_t dot = path.find(u'.');
    TPersistent* object = &edited;
    if (dot != String::npos)
        object = edited.Font();
    prop = GetPropInfo(*object, dot == String::npos ? path : path.substr(dot + 1));
    return object;
}

long double Read(const TObject& object, const PropInfo& prop) {
    // Float kinds are read as floats and every other kind as an ordinal widened to long double, so
    // one comparison type serves every table.
    return prop.Kind() == tkFloat ? GetFloatProp(object, prop) : (long double)GetOrdProp(object, prop);
}

// Ordinal writes convert to int64, which drops any fraction; the tables give whole numbers for
// ordinal properties.
void Write(TObject& object, const PropInfo& prop, long double value) {
    if (prop.Kind() == tkFloat)
        SetFloatProp(object, prop, value);
    else
        SetOrdProp(object, prop, std::int64_t(value));
}

/// An editor of `editor`'s class over the property `path` of `edited`.
std::unique_ptr<TfrxPropertyEditor> EditorOn(TfrxPropertyEditorClass editor, TEdited& edited, const String& path,
                                             TfrxCustomDesigner* designer = nullptr) {
    // The editor class is a factory taking the designer, which is null unless a test passes one.
    std::unique_ptr<TfrxPropertyEditor> made = editor(designer);
    const PropInfo* prop = nullptr;
    TPersistent* object = Target(edited, path, prop);
    made->AddComponent(object, prop);
    return made;
}

// ---- Values and texts ----------------------------------------------------------------------

struct TTextCase {
    const char* Name;
    TfrxPropertyEditorClass Editor;
    const char16_t* Path;
    // Written before the editor is built.
    long double Stored;
    const char16_t* Shown; // GetValue of Stored
    const char16_t* Typed; // then SetValue of this (none: not typed)
    // Checked only when Typed is set; rows without Typed give 0 here.
    long double Read;      // the value it gives
};

// Lets gtest print a row by its name in failure messages.
void PrintTo(const TTextCase& c, std::ostream* os) {
    *os << c.Name;
}

class PropertyEditorText : public ::testing::TestWithParam<TTextCase> {};

TEST_P(PropertyEditorText, ShowsTheValueAndReadsTheText) {
    const TTextCase& c = GetParam();
    TEdited edited;
    const PropInfo* prop = nullptr;
    TPersistent* object = Target(edited, c.Path, prop);
    // The stored value is written first, so GetValue shows it.
    Write(*object, *prop, c.Stored);
    const auto editor = EditorOn(c.Editor, edited, c.Path);
    EXPECT_EQ(editor->GetValue(), String(c.Shown));
    if (c.Typed) {
        editor->SetValue(c.Typed);
        EXPECT_EQ(Read(*object, *prop), c.Read);
    }
}

// A pointer to MakePropertyEditor's instance for E, used as the editor class in the tables.
template <class E> constexpr TfrxPropertyEditorClass Ed = &MakePropertyEditor<E>;

// Modal results above the named range, or negative, show as numbers, while names are read in any
// case and an empty text gives 0. An unreadable shortcut text gives 0 instead of an error. A zero
// date or time shows as empty, and an empty text writes zero. An unnamed colour shows as "$" and
// eight hex digits, so 0x123456 becomes "$00123456". Where two cursor names share a value, -22
// shows as crSize, the first.
const TTextCase TextCases[] = {
    {"IntegerNegative", Ed<TfrxIntegerProperty>, u"Count", 15, u"15", u"-7", -7},
    {"ModalResultAboveTheNames", Ed<TfrxModalResultProperty>, u"Modal", 15, u"15", nullptr, 0},
    {"ModalResultNegative", Ed<TfrxModalResultProperty>, u"Modal", -1, u"-1", nullptr, 0},
    {"ModalResultNameInAnyCase", Ed<TfrxModalResultProperty>, u"Modal", 0, u"mrNone", u"MRCANCEL", 2},
    {"ModalResultEmptyIsNone", Ed<TfrxModalResultProperty>, u"Modal", 14, u"mrYesToAll", u"", 0},
    {"ModalResultNumber", Ed<TfrxModalResultProperty>, u"Modal", 8, u"mrClose", u"77", 77},
    {"ShortCutNoneInAnyCase", Ed<TfrxShortCutProperty>, u"Keys", scCtrl | 'S', u"Ctrl+S", u"(oHNE)", 0},
    {"ShortCutNoShortCutText", Ed<TfrxShortCutProperty>, u"Keys", scCtrl | 'S', u"Ctrl+S", u"Ctrl+Nothing", 0},
    {"ShortCutEmpty", Ed<TfrxShortCutProperty>, u"Keys", scAlt | VK_BACK, u"Alt+Backspace", u"", 0},
    {"ShortCutModifiersInAnyOrder", Ed<TfrxShortCutProperty>, u"Keys", 0, u"(Ohne)", u"ctrl+shift+f1",
     scShift | scCtrl | VK_F1},
    {"DateTimeEmpty", Ed<TfrxDateTimeProperty>, u"When", 45284.5, u"24.12.2023 12:00:00", u"", 0},
    {"DateTimeZero", Ed<TfrxDateTimeProperty>, u"When", 0, u"", u"24.12.2023 06:00", 45284.25},
    {"DateEmpty", Ed<TfrxDateProperty>, u"Day", 45284, u"24.12.2023", u"", 0},
    {"DateZero", Ed<TfrxDateProperty>, u"Day", 0, u"", u"1.1.2024", 45292},
    {"TimeEmpty", Ed<TfrxTimeProperty>, u"Hour", 0.75, u"18:00:00", u"", 0},
    {"TimeZero", Ed<TfrxTimeProperty>, u"Hour", 0, u"", u"06:00", 0.25},
    {"ColourName", Ed<TfrxColorProperty>, u"Color", 0x123456, u"$00123456", u"clRed", 255},
    {"ColourHex", Ed<TfrxColorProperty>, u"Color", 255, u"clRed", u"$00123456", 0x123456},
    {"ColourSystem", Ed<TfrxColorProperty>, u"Color", clBtnFace, u"clBtnFace", u"clwindow", clWindow},
    {"CursorName", Ed<TfrxCursorProperty>, u"Pointer", -21, u"crHandPoint", u"crSizeAll", -22},
    {"CursorSharedValueFirstName", Ed<TfrxCursorProperty>, u"Pointer", -22, u"crSize", u"crhandpoint", -21},
    {"CursorNumber", Ed<TfrxCursorProperty>, u"Pointer", 5, u"5", u"-3", -3},
    {"CharsetName", Ed<TfrxFontCharsetProperty>, u"Font.Charset", 1, u"DEFAULT_CHARSET", u"RUSSIAN_CHARSET", 204},
    {"CharsetNumber", Ed<TfrxFontCharsetProperty>, u"Font.Charset", 3, u"3", u"default_charset", 1},
};

// Names each instance by the row's Name.
INSTANTIATE_TEST_SUITE_P(Editors, PropertyEditorText, ::testing::ValuesIn(TextCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRefusedCase {
    const char* Name;
    TfrxPropertyEditorClass Editor;
    const char16_t* Path;
    const char16_t* Typed;
};

class PropertyEditorRefusal : public ::testing::TestWithParam<TRefusedCase> {};

// A text the conversion cannot read raises before anything is written, on every edited object.
TEST_P(PropertyEditorRefusal, AFailedConversionWritesNothing) {
    const TRefusedCase& c = GetParam();
    TEdited first, second;
    const PropInfo* prop = nullptr;
    // One editor serves both objects, so SetValue writes to each of them.
    std::unique_ptr<TfrxPropertyEditor> editor = c.Editor(nullptr);
    for (TEdited* edited : {&first, &second}) {
        TPersistent* object = Target(*edited, c.Path, prop);
        // Stores 3 first, so any partial write would show.
        Write(*object, *prop, 3);
        editor->AddComponent(object, prop);
    }
    EXPECT_THROW(editor->SetValue(c.Typed), EConvertError);
    for (TEdited* edited : {&first, &second}) {
        TPersistent* object = Target(*edited, c.Path, prop);
        EXPECT_EQ(Read(*object, *prop), 3);
    }
}

void PrintTo(const TRefusedCase& c, std::ostream* os) {
    *os << c.Name;
}

// Each text fails the editor's conversion, whereas a shortcut text that cannot be read yields 0
// instead, as in the table above.
const TRefusedCase RefusedCases[] = {
    {"Integer", Ed<TfrxIntegerProperty>, u"Count", u"12a"},
    {"ModalResult", Ed<TfrxModalResultProperty>, u"Modal", u"mrMaybe"},
    {"Colour", Ed<TfrxColorProperty>, u"Color", u"clNoSuchColour"},
    {"Cursor", Ed<TfrxCursorProperty>, u"Pointer", u"crNoSuchCursor"},
    {"Charset", Ed<TfrxFontCharsetProperty>, u"Font.Charset", u"KLINGON_CHARSET"},
    {"DateTime", Ed<TfrxDateTimeProperty>, u"When", u"31.02.2023"},
    {"Date", Ed<TfrxDateProperty>, u"Day", u"yesterday"},
    {"Time", Ed<TfrxTimeProperty>, u"Hour", u"25:99"},
};

INSTANTIATE_TEST_SUITE_P(Editors, PropertyEditorRefusal, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Value lists ---------------------------------------------------------------------------

TEST(PropertyEditorLists, ShortCutsOfferNoneAndEveryUsualShortCutThatReadsBack) {
    TEdited edited;
    const auto editor = EditorOn(Ed<TfrxShortCutProperty>, edited, u"Keys");
    editor->GetValues();
    const TStringList& values = editor->Values();
    // 109 entries: the "none" entry at 0 and 108 shortcuts, whose order the checked positions pin
    // down.
    ASSERT_EQ(values.Count(), 109);
    EXPECT_EQ(values.Get(0), u"(Ohne)");
    EXPECT_EQ(values.Get(1), u"Ctrl+A");
    EXPECT_EQ(values.Get(27), u"Ctrl+Alt+A");
    EXPECT_EQ(values.Get(100), u"Shift+Ctrl+F12");
    EXPECT_EQ(values.Get(108), u"Shift+Alt+Backspace");
    std::set<TShortCut> distinct;
    // Starts at 1, skipping the "none" entry, which reads back as 0.
    for (int i = 1; i < values.Count(); ++i) {
        const TShortCut shortCut = TextToShortCut(values.Get(i));
        EXPECT_NE(shortCut, 0) << StringToUtf8(values.Get(i));
        EXPECT_EQ(ShortCutToText(shortCut), values.Get(i));
        distinct.insert(shortCut);
    }
    // All 108 texts map to different shortcuts.
    EXPECT_EQ(distinct.size(), 108u);
}

TEST(PropertyEditorLists, IdentifierListsAndAttributes) {
    TEdited edited;
    struct TListCase {
        const char* Name;
        std::unique_ptr<TfrxPropertyEditor> Editor;
        TfrxPropertyAttributes Attributes;
        int Count;
        const char16_t* First;
    };
    // The class name, name and date editors offer empty lists; only the date editor among them
    // allows multiple selection.
    TListCase cases[] = {
        {"colour",
         EditorOn(Ed<TfrxColorProperty>, edited, u"Color"),
         {paValueList, paMultiSelect, paOwnerDraw},
         52,
         u"clBlack"},
        {"cursor",
         EditorOn(Ed<TfrxCursorProperty>, edited, u"Pointer"),
         {paValueList, paSortList, paMultiSelect},
         23,
         u"crAppStart"},
        {"charset",
         EditorOn(Ed<TfrxFontCharsetProperty>, edited, u"Font.Charset"),
         {paValueList, paSortList, paMultiSelect},
         19,
         u"ANSI_CHARSET"},
        {"modal result",
         EditorOn(Ed<TfrxModalResultProperty>, edited, u"Modal"),
         {paValueList, paMultiSelect},
         15,
         u"mrNone"},
        {"class name",
         EditorOn(Ed<TfrxClassNameProperty>, edited, u"Title"),
         {paValueList, paSortList, paReadOnly},
         0,
         nullptr},
        {"name", EditorOn(Ed<TfrxNameProperty>, edited, u"Name"), {}, 0, nullptr},
        {"date", EditorOn(Ed<TfrxDateProperty>, edited, u"Day"), {paMultiSelect}, 0, nullptr},
    };
    for (TListCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Editor->GetAttributes(), c.Attributes);
        c.Editor->GetValues();
        EXPECT_EQ(c.Editor->Values().Count(), c.Count);
        if (c.First) {
            EXPECT_EQ(c.Editor->Values().Get(0), c.First);
        }
        // The list is sorted exactly when paSortList is set, so the colour list starts with
        // clBlack in its own order while cursors and charsets come sorted.
        EXPECT_EQ(c.Editor->Values().Sorted(), c.Attributes.Contains(paSortList));
    }
    // Font names are the screen's families, sorted.
    const auto fonts = EditorOn(Ed<TfrxFontNameProperty>, edited, u"Font.Name");
    fonts->GetValues();
    std::vector<String> listed;
    for (int i = 0; i < fonts->Values().Count(); ++i)
        listed.push_back(fonts->Values().Get(i));
    // Compared in order, so the names must match the screen's list one for one.
    EXPECT_EQ(listed, Screen()->Fonts());
}

TEST(PropertyEditorLists, AClassPropertyShowsItsTypeAndTakesNoText) {
    TEdited edited;
    const auto font = EditorOn(Ed<TfrxFontProperty>, edited, u"Font");
    // A class property shows its class name in parentheses and takes no text; the font editor adds
    // a dialog and subproperties.
    EXPECT_EQ(font->GetValue(), u"(TFont)");
    EXPECT_EQ(font->GetAttributes(), (TfrxPropertyAttributes{paDialog, paMultiSelect, paSubProperties, paReadOnly}));
    const auto plain = EditorOn(Ed<TfrxClassProperty>, edited, u"Font");
    EXPECT_EQ(plain->GetValue(), u"(TFont)");
    EXPECT_TRUE(plain->GetAttributes().Contains(paReadOnly));
    EXPECT_EQ(plain->GetName(), u"Font");
}

// ---- Edit ----------------------------------------------------------------------------------

TEST(PropertyEditorEdit, TheColourEditorAsksTheColourDialogOnce) {
    TEdited edited;
    edited.Color = clRed;
    TColor shown = clNone;
    bool confirm = true;
    // The scripted dialog records the colour it was given, sets blue, and returns `confirm` as the
    // user's answer.
    TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        auto& colour = dynamic_cast<TColorDialog&>(dialog);
        shown = colour.Color;
        colour.Color = clBlue;
        return confirm;
    });
    const auto editor = EditorOn(Ed<TfrxColorProperty>, edited, u"Color");
    // A confirmed dialog makes Edit return true and write the dialog's colour.
    EXPECT_TRUE(editor->Edit());
    EXPECT_EQ(dialogs.Calls, 1);
    EXPECT_EQ(shown, clRed);
    EXPECT_EQ(edited.Color, clBlue);
    // A cancelled dialog leaves the property as it is and Edit returns false.
    confirm = false;
    edited.Color = clLime;
    EXPECT_FALSE(editor->Edit());
    EXPECT_EQ(edited.Color, clLime);
}

TEST(PropertyEditorEdit, ListEditorsStepToTheNextValueAndWrap) {
    TEdited edited;
    const auto modal = EditorOn(Ed<TfrxModalResultProperty>, edited, u"Modal");
    edited.Modal = mrYesToAll;
    // From the last entry, mrYesToAll, stepping wraps to the first, mrNone; the next step gives
    // mrOk.
    EXPECT_TRUE(modal->Edit());
    EXPECT_EQ(modal->GetValue(), u"mrNone");
    EXPECT_TRUE(modal->Edit());
    EXPECT_EQ(edited.Modal, mrOk);
    edited.Modal = 99; // not in the list: the first entry
    EXPECT_TRUE(modal->Edit());
    EXPECT_EQ(edited.Modal, mrNone);
    // Nothing to step through, and no dialog either.
    TScriptedDialogs dialogs([](TCommonDialog&) { return true; });
    const auto count = EditorOn(Ed<TfrxIntegerProperty>, edited, u"Count");
    // An integer has no list and no dialog, so Edit returns false.
    EXPECT_FALSE(count->Edit());
    EXPECT_EQ(dialogs.Calls, 0);
}

TEST(PropertyEditorEdit, TheFontDialogKeepsTheCharsetOfASymbolFont) {
    TEdited edited;
    edited.Font()->SetName(u"Arial Narrow");
    edited.Font()->SetCharset(204);
    // The dialog opens with the edited font's name, for both devices and only existing fonts. It
    // then picks another name with SYMBOL_CHARSET.
    TScriptedDialogs dialogs([&](TCommonDialog& dialog) {
        auto& font = dynamic_cast<TFontDialog&>(dialog);
        EXPECT_EQ(font.Font().GetName(), u"Arial Narrow");
        EXPECT_EQ(font.Device, fdBoth);
        EXPECT_TRUE(font.Options.Contains(fdForceFontExist));
        font.Font().SetName(u"Symbolic");
        font.Font().SetCharset(SYMBOL_CHARSET);
        return true;
    });
    const auto editor = EditorOn(Ed<TfrxFontProperty>, edited, u"Font");
    EXPECT_TRUE(editor->Edit());
    EXPECT_EQ(edited.Font()->GetName(), u"Symbolic");
    // The new name is copied, but the charset stays at the edited font's 204.
    EXPECT_EQ(edited.Font()->GetCharset(), 204);
}

TEST(PropertyEditorEdit, WithoutADialogProviderTheDialogIsCancelled) {
    TEdited edited;
    // Returns the current provider so it can be restored at the end; failed expectations do not
    // return early, so the restore always runs.
    const auto previous = SetDialogProvider(nullptr);
    const auto editor = EditorOn(Ed<TfrxColorProperty>, edited, u"Color");
    // With no provider the dialog counts as cancelled and the colour stays at its default.
    EXPECT_FALSE(editor->Edit());
    EXPECT_EQ(edited.Color, clBlack);
    SetDialogProvider(previous);
}

// ---- Writing to several objects ------------------------------------------------------------

struct TWriteCase {
    const char* Name;
    int Refusing; // the object whose write fails, -1 none
    // The expected log of designer calls and writes, in order.
    std::vector<std::string> Log;
};

void PrintTo(const TWriteCase& c, std::ostream* os) {
    *os << c.Name;
}

class PropertyEditorWrite : public ::testing::TestWithParam<TWriteCase> {};

// Three objects, the second without write access: the first and the third are written, and the
// inspector is enabled once, before the last write, also when a write fails.
TEST_P(PropertyEditorWrite, TheInspectorIsEnabledOnceBeforeTheLastWrite) {
    const TWriteCase& c = GetParam();
    std::vector<std::string> log;
    // The designer appends its calls to the same log as the writes, so their relative order can be
    // checked.
    TRecordingDesigner designer(log);
    TEdited first, third;
    TFixedEdited second;
    // Tags 0 and 2 show up as "write 0" and "write 2"; the read-only second object logs nothing.
    first.SetTag(0);
    third.SetTag(2);
    for (TEdited* edited : {&first, &third})
        edited->Log = &log;
    (c.Refusing == 0 ? first : third).Refuse = c.Refusing >= 0;
    TfrxIntegerProperty editor(&designer);
    editor.AddComponent(&first, GetPropInfo(first, u"Level"));
    editor.AddComponent(&second, GetPropInfo(second, u"Level"));
    editor.AddComponent(&third, GetPropInfo(third, u"Level"));
    if (c.Refusing >= 0)
        EXPECT_THROW(editor.SetValue(u"5"), EInvalidOperation);
    else
        editor.SetValue(u"5");
    EXPECT_EQ(log, c.Log);
}

// Enable comes before the last write in every row. When a write throws, the later objects are not
// written, yet Enable is still logged.
const TWriteCase WriteCases[] = {
    {"AllWritten", -1, {"Disable", "write 0", "Enable", "write 2"}},
    {"TheLastWriteFails", 2, {"Disable", "write 0", "Enable"}},
    {"TheFirstWriteFails", 0, {"Disable", "Enable"}},
};

INSTANTIATE_TEST_SUITE_P(Editors, PropertyEditorWrite, ::testing::ValuesIn(WriteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PropertyEditorWriteSpecial, NothingWritableStillEnablesAndStringsDoNotBracket) {
    std::vector<std::string> log;
    TRecordingDesigner designer(log);
    TFixedEdited fixed;
    TfrxIntegerProperty editor(&designer);
    editor.AddComponent(&fixed, GetPropInfo(fixed, u"Level"));
    // Nothing is writable, yet the designer is still disabled and enabled, and the value stays 7.
    editor.SetValue(u"5");
    EXPECT_EQ(log, (std::vector<std::string>{"Disable", "Enable"}));
    EXPECT_EQ(fixed.Level(), 7);

    log.clear();
    TEdited edited;
    TfrxClassNameProperty names(&designer);
    names.AddComponent(&edited, GetPropInfo(edited, u"Title"));
    // The string editor writes without Disable and Enable and only asks the inspector to update.
    names.SetValue(u"TfrxMemoView");
    EXPECT_EQ(edited.Title, u"TfrxMemoView");
    EXPECT_EQ(log, (std::vector<std::string>{"UpdateInspector"}));
}

// ---- Drawing -------------------------------------------------------------------------------

TEST(PropertyEditorDrawing, AColourItemShowsASampleOfItsColour) {
    RegisterLabelFonts(); // the item's text is drawn too
    TEdited edited;
    const auto editor = EditorOn(Ed<TfrxColorProperty>, edited, u"Color");
    // The editor's item height matches the list's 20 pixels, which sets the sample's place in the
    // item.
    editor->SetItemHeight(20);
    TListBox list(nullptr);
    list.SetBounds(0, 0, 100, 20);
    list.SetStyle(lbOwnerDrawFixed);
    list.SetItemHeight(20);
    list.SetColor(clWhite);
    list.Items().Add(u"clRed");
    list.OnDrawItem = [&](TWinControl* control, int index, TRect rect, TOwnerDrawState state) {
        editor->OnDrawLBItem(control, index, state, rect); // the text starts at x = 24
    };
    TBitmap bitmap(100, 20);
    // Painting the list calls OnDrawItem for its one item, drawing into the bitmap.
    list.PaintTo(bitmap.Canvas(), 0, 0);
    // The sample covers (2, 2) to (18, 18): a grey frame around the item's colour.
    EXPECT_EQ(bitmap.GetPixel(2, 2), clGray);
    EXPECT_EQ(bitmap.GetPixel(17, 17), clGray);
    // The fill spans 3 to 16 on both axes, inside a one-pixel frame at 2 and 17.
    for (auto [x, y] : {std::pair{3, 3}, {16, 16}, {10, 3}, {3, 16}})
        EXPECT_EQ(bitmap.GetPixel(x, y), clRed) << x << "," << y;
    // Pixels 1 and 18 lie outside the sample and keep the list's white background.
    for (auto [x, y] : {std::pair{1, 1}, {18, 18}, {18, 10}, {10, 18}})
        EXPECT_EQ(bitmap.GetPixel(x, y), clWhite) << x << "," << y;
}

} // namespace
} // namespace vgl
