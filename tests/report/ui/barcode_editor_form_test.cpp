// The barcode editor form, run through the barcode component editor.

#include "report/ui/barcode_editor_form.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/controls/modal_runner.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/barcode_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/ui/barcode_editor.h"
#include "script/engine/initialization.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

using test::Narrow;

using test::TExpressionDesigner;

/// A Code 128 barcode view BarCode1 with the text "12345678" and its component editor.
class BarcodeEditorFormTest : public ::testing::Test {
protected:
    // Runs once per suite, before any fixture is built. It initializes the foundation, the script
    // engine and the report model in that order, then registers the label fonts, so every test can
    // create report objects and paint a barcode.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
    }

    // Every test starts from a fresh report. Its page carries one Code 128 barcode whose sample
    // text is "12345678" and whose expression is "<Parcel>", at 100 by 60 pixels. The designer is
    // pointed at that page with the barcode as its only selection. The form shows the expression
    // in its code edit and draws the text as its sample.
    BarcodeEditorFormTest() {
        auto* page = new TfrxReportPage(&Report);
        page->SetName(u"Page1");
        Barcode = new TfrxBarCodeView(page);
        Barcode->SetName(u"BarCode1");
        Barcode->SetBarType(bcCode128);
        Barcode->SetText(u"12345678");
        Barcode->SetExpression(u"<Parcel>");
        Barcode->SetBounds(10, 10, 100, 60);
        Designer.SetPage(page);
        Designer.SelectedObjects().Add(Barcode);
    }

    /// Runs the editor with one step on its form; answers whether the edit was confirmed.
    bool Edit(std::function<void(TfrxBarcodeEditorForm&)> step) {
        // The scripted runner stands in for the modal loop: when the editor shows its form
        // modally, the runner calls the queued step with that form instead of waiting for input.
        // The scope installs the runner only for the duration of this call. Every step in this
        // file ends with a click on OK or Cancel, and the tests expect Edit to return true after
        // OK and false after Cancel.
        auto runner = std::make_shared<TScriptedModalRunner>();
        // A dynamic_cast to a reference throws std::bad_cast when the shown form is of another
        // class. The step then never runs on the wrong form.
        runner->Then([step](TCustomForm& form) { step(dynamic_cast<TfrxBarcodeEditorForm&>(form)); });
        TModalRunnerScope scope(runner);
        // The editor is built around the fixture's barcode and designer, with a null third
        // argument. The first test checks that the form it shows is owned by the designer.
        TfrxBarcodeEditor editor(Barcode, &Designer, nullptr);
        return editor.Edit();
    }

    // Members are initialized in declaration order. Report and Log are declared before Designer
    // because Designer's initializer takes both of them.
    TfrxReport Report{nullptr};
    // Created in the constructor with the page as its owner argument; the tests read and set its
    // properties directly.
    TfrxBarCodeView* Barcode;
    std::vector<std::string> Log;
    TExpressionDesigner Designer{Log, &Report};
};

// Opens the editor and cancels it after reading the combo items, the three edits, the captions of
// fourteen controls and the fixed pixel sizes of the form and its paint box.
TEST_F(BarcodeEditorFormTest, ShowsTheViewWithTheTypeNamesAndTexts) {
    std::vector<std::string> types;
    std::vector<std::string> captions;
    int typeIndex = -1;
    std::string code, zoom, sample;
    // The step ends with Cancel, so Edit must answer false.
    EXPECT_FALSE(Edit([&](TfrxBarcodeEditorForm& form) {
        for (int i = 0; i < form.TypeCB->Items().Count(); ++i)
            types.push_back(Narrow(form.TypeCB->Items()[i]));
        typeIndex = form.TypeCB->ItemIndex();
        code = Narrow(form.CodeE->Text());
        zoom = Narrow(form.ZoomE->Text());
        sample = Narrow(form.EditText->Text());
        for (const TControl* control : std::initializer_list<const TControl*>{
                 &form, form.CodeLbl, form.TypeLbl, form.ZoomLbl, form.OptionsLbl, form.RotationLbl, form.CancelB,
                 form.OkB, form.CalcCheckSumCB, form.ViewTextCB, form.Rotation0RB, form.Rotation90RB,
                 form.Rotation180RB, form.Rotation270RB})
            captions.push_back(Narrow(control->Caption()));
        EXPECT_EQ(form.ClientWidth(), 526);
        EXPECT_EQ(form.ClientHeight(), 273);
        EXPECT_EQ(form.ExamplePB->Width(), 241);
        EXPECT_EQ(form.ExamplePB->Height(), 223);
        EXPECT_EQ(form.Owner(), &Designer);
        form.CancelB->Click();
    }));
    // The combo holds exactly 32 entries, each equal to BarcodeTypeName of the enum value at the
    // same index, so a combo index can be cast straight to TfrxBarcodeType. Index 6 is Code128,
    // which is why the item index is compared with int(bcCode128).
    ASSERT_EQ(types.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(types[std::size_t(i)], Narrow(BarcodeTypeName(TfrxBarcodeType(i))));
    EXPECT_EQ(types[6], "Code128");
    EXPECT_EQ(types[31], "Deutsche Post Leitcode");
    EXPECT_EQ(typeIndex, int(bcCode128));
    // The code edit shows the expression and not the text. A zoom of 1 shows as "1".
    EXPECT_EQ(code, "<Parcel>");
    EXPECT_EQ(zoom, "1");
    EXPECT_EQ(sample, "12345678");
    EXPECT_EQ(captions, (std::vector<std::string>{"3500", "3501", "3502", "3503", "3504", "3505", "Cancel", "OK",
                                                  "3506", "3507", "3508", "3509", "3510", "3511"}));
}

// Clicks the code edit's button, which hands the current expression "<Parcel>" to the expression
// designer (recorded in Asked) and puts its answer into the edit. CalcCheckSum starts off and
// ViewText starts on, so one click on each turns checksums on and shown text off. OK then writes
// every value to the view.
TEST_F(BarcodeEditorFormTest, OkWritesTheFormsValues) {
    Designer.Answer = u"<Parcel.\"Id\">";
    EXPECT_TRUE(Edit([&](TfrxBarcodeEditorForm& form) {
        form.CodeE->Button()->Click();
        form.TypeCB->SelectItem(int(bcCode128B));
        form.CalcCheckSumCB->Click();
        form.ViewTextCB->Click();
        form.ZoomE->SetText(u"2");
        form.Rotation180RB->Click();
        form.OkB->Click();
    }));
    EXPECT_EQ(Designer.Asked, (std::vector<std::string>{"<Parcel>"}));
    EXPECT_EQ(Narrow(Barcode->Expression()), "<Parcel.\"Id\">");
    EXPECT_EQ(Barcode->BarType(), bcCode128B);
    EXPECT_TRUE(Barcode->CalcCheckSum());
    EXPECT_FALSE(Barcode->ShowText());
    EXPECT_EQ(double(Barcode->Zoom()), 2.0);
    EXPECT_EQ(Barcode->Rotation(), 180);

    // An empty answer of the expression editor keeps the expression.
    Designer.Answer = u"";
    EXPECT_TRUE(Edit([&](TfrxBarcodeEditorForm& form) {
        form.CodeE->Button()->Click();
        form.OkB->Click();
    }));
    EXPECT_EQ(Narrow(Barcode->Expression()), "<Parcel.\"Id\">");
}

// One row of the rotation test. Name gives the row its test name through RowName.
struct TRotationCase {
    const char* Name;
    int Rotation;
    int Checked; // the button checked at show
};

class BarcodeEditorRotation : public BarcodeEditorFormTest, public ::testing::WithParamInterface<TRotationCase> {};

// Only the four quarter-turn values check their own radio button. Any other rotation checks the 0
// button, and OK then writes 0 back. For example, 45 shows as 0 and is saved as 0.
TEST_P(BarcodeEditorRotation, OnlyQuarterTurnsSurvive) {
    const TRotationCase& c = GetParam();
    Barcode->SetRotation(c.Rotation);
    int checked = -1;
    EXPECT_TRUE(Edit([&](TfrxBarcodeEditorForm& form) {
        const TRadioButton* buttons[] = {form.Rotation0RB, form.Rotation90RB, form.Rotation180RB, form.Rotation270RB};
        // Button i stands for i * 90 degrees. If no button is checked, checked stays -1 and every
        // row fails.
        for (int i = 0; i < 4; ++i)
            if (buttons[i]->Checked())
                checked = i * 90;
        form.OkB->Click();
    }));
    EXPECT_EQ(checked, c.Checked);
    EXPECT_EQ(Barcode->Rotation(), c.Checked);
}

// 360 is a full turn, but it still counts as "not a quarter turn" and comes back as 0, not 360.
const TRotationCase kRotationCases[] = {
    {"Zero", 0, 0},     {"Quarter", 90, 90},  {"Half", 180, 180}, {"ThreeQuarters", 270, 270},
    {"Oblique", 45, 0}, {"FullTurn", 360, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEditorRotation, ::testing::ValuesIn(kRotationCases), test::RowName());

struct TZoomCase {
    const char* Name;
    const char16_t* Text;
};

class BarcodeEditorZoom : public BarcodeEditorFormTest, public ::testing::WithParamInterface<TZoomCase> {};

// A decimal comma, a full stop and surrounding blanks all read as 1.5 after OK.
TEST_P(BarcodeEditorZoom, CommaFullStopAndBlanksReadAlike) {
    EXPECT_TRUE(Edit([&](TfrxBarcodeEditorForm& form) {
        form.ZoomE->SetText(GetParam().Text);
        form.OkB->Click();
    }));
    EXPECT_EQ(double(Barcode->Zoom()), 1.5);
}

const TZoomCase kZoomCases[] = {{"Comma", u"1,5"}, {"FullStop", u"1.5"}, {"Blanks", u" 1.5 "}};
INSTANTIATE_TEST_SUITE_P(Rows, BarcodeEditorZoom, ::testing::ValuesIn(kZoomCases), test::RowName());

// OK with a zoom of "x" lets EConvertError escape from Edit. Afterwards every property of the view
// reads as it did before the edit, including the type and the sample text that the form had
// already pushed to the view during editing.
TEST_F(BarcodeEditorFormTest, AZoomThatIsNoNumberWritesNothing) {
    EXPECT_THROW(Edit([&](TfrxBarcodeEditorForm& form) {
                     form.CodeE->SetText(u"<Other>");
                     form.TypeCB->SelectItem(int(bcCode39)); // the type goes to the view at once
                     form.EditText->SetText(u"87654321");
                     form.EditText->Click(); // and so does the sample text
                     form.CalcCheckSumCB->Click();
                     form.ViewTextCB->Click();
                     form.Rotation90RB->Click();
                     form.ZoomE->SetText(u"x");
                     form.OkB->Click();
                 }),
                 EConvertError);
    EXPECT_EQ(Narrow(Barcode->Expression()), "<Parcel>");
    EXPECT_EQ(Barcode->BarType(), bcCode128);
    EXPECT_EQ(Narrow(Barcode->Text()), "12345678");
    EXPECT_FALSE(Barcode->CalcCheckSum());
    EXPECT_TRUE(Barcode->ShowText());
    EXPECT_EQ(double(Barcode->Zoom()), 1.0);
    EXPECT_EQ(Barcode->Rotation(), 0);
}

// While the form is open, selecting EAN-13 and typing a new sample (the KeyUp passes it on) change
// the view itself. Cancel must then restore both the type and the text.
TEST_F(BarcodeEditorFormTest, CancelPutsBackTheTypeAndTextTheSampleChanged) {
    TfrxBarcodeType typeDuringEdit = bcCode128;
    String textDuringEdit;
    EXPECT_FALSE(Edit([&](TfrxBarcodeEditorForm& form) {
        form.TypeCB->SelectItem(int(bcCodeEAN13));
        form.EditText->SetFocus();
        form.EditText->SelectAll();
        form.EditText->Type(u"400638133393");
        // KeyUp takes the key by reference and an empty shift state.
        Word key = u'3';
        form.EditText->KeyUp(key, {});
        typeDuringEdit = Barcode->BarType();
        textDuringEdit = Barcode->Text();
        form.CancelB->Click();
    }));
    EXPECT_EQ(typeDuringEdit, bcCodeEAN13);
    EXPECT_EQ(Narrow(textDuringEdit), "400638133393");
    EXPECT_EQ(Barcode->BarType(), bcCode128);
    EXPECT_EQ(Narrow(Barcode->Text()), "12345678");
}

// The sample as the form paints it, saved as PNG and read back by ImageMagick and zxing-cpp.
TEST_F(BarcodeEditorFormTest, TheSampleIsACentredReadableCode) {
    // The pixels are read back through ImageMagick's convert, so the test is skipped where that
    // tool is absent.
    if (!test::HasTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    Barcode->SetZoom(2);         // the sample draws at zoom 1 whatever the view's zoom
    Barcode->SetColor(clYellow); // the view's rectangle shows on the white paint box
    std::vector<std::uint8_t> png;
    EXPECT_FALSE(Edit([&](TfrxBarcodeEditorForm& form) {
        // The bitmap is filled black before painting. Any pixel the paint box leaves unpainted
        // therefore stays non-white and widens the bounding box found below.
        TBitmap bitmap(form.ExamplePB->Width(), form.ExamplePB->Height());
        bitmap.Canvas().Brush().SetColor(clBlack);
        bitmap.Canvas().FillRect(Rect(0, 0, bitmap.GetWidth(), bitmap.GetHeight()));
        form.ExamplePB->PaintTo(bitmap.Canvas(), 0, 0);
        TPngImage image;
        image.Assign(bitmap);
        png = image.SaveToBytes();
        form.CancelB->Click();
    }));
    // convert writes raw 8-bit gray, one byte per pixel, row by row. The output must therefore be
    // 241 * 223 = 53743 bytes.
    const test::TTempFile file(std::span<const std::uint8_t>(png), ".png");
    const int width = 241, height = 223;
    const test::TShellResult gray = test::RunShell("convert " + file.Quoted() + " -depth 8 gray:-");
    ASSERT_TRUE(gray.Ok());
    ASSERT_EQ(gray.Output.size(), std::size_t(width * height));
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(gray.Output.data());

    // The gray bytes are wrapped as a luminance image, and only Code 128 is searched for.
    const ZXing::ImageView image(pixels, width, height, ZXing::ImageFormat::Lum);
    const ZXing::Result result =
        ZXing::ReadBarcode(image, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::Code128));
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(result.text(), "12345678");

    // White around the view, whose rectangle lies as far from the left edge as from the right,
    // and as far from the top as from the bottom.
    int left = width, right = -1, top = height, bottom = -1;
    // Finds the bounding box of every pixel that is not pure white (255), which includes the
    // yellow rectangle of the view.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[y * width + x] != 255) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // If every pixel were white, left would stay 241 and right -1, so this assertion fails first.
    ASSERT_GE(right, left);
    // Example: with a box 80 pixels wide, left = 80 and right = 159 give 241 - 1 - 159 = 81, which
    // is within 1 of 80.
    EXPECT_NEAR(left, width - 1 - right, 1);
    EXPECT_NEAR(top, height - 1 - bottom, 1);
    // The height of 60 is the view's own height in pixels.
    EXPECT_EQ(bottom - top + 1, 60);
    EXPECT_LT(right - left + 1, 100); // zoom 1: about 80 pixels (the view at zoom 2 spans 160)
}

} // namespace
} // namespace vgl
