// The image export dialog: what it shows for each image export, the five values OK writes back,
// and number texts it refuses before anything changes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "report/export/image_export.h"
#include "report/export/image_export_dialog.h"
#include "tests/report/export/export_dialog_setup.h"
#include "tests/support/rows.h"

using namespace vgl;
using test::MakeDialog;
using test::TScriptedRun;

namespace {

using ImageExportDialog = test::TExportDialogTest;

// Joins the five values the dialog writes back and the page numbers into one string, so one
// comparison shows whether anything changed; std::to_string turns the bools into 0 or 1.
std::string Settings(const TfrxCustomImageExport& image) {
    return "quality=" + std::to_string(image.JPEGQuality()) + " resolution=" + std::to_string(image.Resolution()) +
           " crop=" + std::to_string(image.CropImages()) + " mono=" + std::to_string(image.Monochrome()) +
           " separate=" + std::to_string(image.SeparateFiles()) + " pages=" + StringToUtf8(image.PageNumbers());
}

// One row of the dialog test: its name, a factory for a fresh export, whether the export is a
// slave export, and whether the quality edit and the monochrome box should be enabled for that
// format.
struct TImageCase {
    const char* Name;
    std::function<std::unique_ptr<TfrxCustomImageExport>()> Make;
    bool Slave;
    bool QualityEnabled;
    bool MonochromeEnabled;
};

// gtest prints a failing row through this overload, so it shows the row's name and not its raw
// bytes.
void PrintTo(const TImageCase& c, std::ostream* os) {
    *os << c.Name;
}

// Each row builds its own export; TfrxNoRegister is passed through to the export's constructor.
template <class T> std::unique_ptr<TfrxCustomImageExport> Make() {
    return std::make_unique<T>(TfrxNoRegister{});
}

class ImageExportDialogs : public ImageExportDialog, public ::testing::WithParamInterface<TImageCase> {};

// Sets known values on the export, checks that the dialog shows them, changes four controls and
// presses OK, then checks that the export took the new values.
TEST_P(ImageExportDialogs, ShowsTheExportsValuesAndOkWritesTheFiveBack) {
    const TImageCase& c = GetParam();
    const auto image = c.Make();
    image->SetJPEGQuality(80);
    image->SetResolution(150);
    image->SetCropImages(true);
    image->SetMonochrome(false);
    image->SetSeparateFiles(true);
    image->SetSlaveExport(c.Slave);
    image->SetFileName(In("out.img"));

    // The steps run in order while the dialog is shown modally: first the checks and edits, then
    // test::ClickOk closes it.
    const TScriptedRun run({[&](TfrxBaseExportDialog& d) {
                                auto& dialog = dynamic_cast<TfrxIMGExportDialog&>(d);
                                EXPECT_EQ(dialog.Caption(), u"Export to Images");
                                EXPECT_EQ(dialog.QualityE->Text(), u"80");
                                EXPECT_EQ(dialog.ResolutionE->Text(), u"150");
                                EXPECT_TRUE(dialog.CropPagesCB->Checked());
                                EXPECT_FALSE(dialog.MonochromeCB->Checked());
                                EXPECT_EQ(dialog.QualityE->Enabled(), c.QualityEnabled);
                                EXPECT_EQ(dialog.MonochromeCB->Enabled(), c.MonochromeEnabled);
                                // A slave export hides and unchecks the separate-files box, even
                                // though SetSeparateFiles(true) was called above.
                                EXPECT_EQ(dialog.SeparateCB->Visible(), !c.Slave);
                                EXPECT_EQ(dialog.SeparateCB->Checked(), !c.Slave);
                                // One page only: the controls sit on the form.
                                EXPECT_FALSE(dialog.PageControl1->Visible());
                                EXPECT_EQ(dialog.GroupQuality->Parent(), &dialog);
                                EXPECT_EQ(dialog.SeparateCB->Parent(), dialog.GroupPageRange);

                                dialog.QualityE->SetText(u"75");
                                dialog.ResolutionE->SetText(u"300");
                                // Click toggles each box: crop goes from true to false and
                                // monochrome from false to true, which is what the checks after
                                // ShowModal expect.
                                dialog.CropPagesCB->Click();
                                dialog.MonochromeCB->Click();
                            },
                            test::ClickOk});
    EXPECT_EQ(image->ShowModal(), mrOk);
    EXPECT_EQ(image->JPEGQuality(), 75);
    EXPECT_EQ(image->Resolution(), 300);
    EXPECT_FALSE(image->CropImages());
    EXPECT_TRUE(image->Monochrome());
    // The unchecked box of a slave export turns SeparateFiles off; otherwise it stays on.
    EXPECT_EQ(image->SeparateFiles(), !c.Slave);
}

// Only JPEG enables the quality edit, and only GIF disables the monochrome box; the slave row
// repeats JPEG with SlaveExport set.
const TImageCase kImageCases[] = {
    {"Bmp", Make<TfrxBMPExport>, false, false, true},      {"Jpeg", Make<TfrxJPEGExport>, false, true, true},
    {"Gif", Make<TfrxGIFExport>, false, false, false},     {"Tiff", Make<TfrxTIFFExport>, false, false, true},
    {"SlaveJpeg", Make<TfrxJPEGExport>, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Exports, ImageExportDialogs, ::testing::ValuesIn(kImageCases), test::RowName());

struct TBadNumberCase {
    const char* Name;
    const char16_t* Quality;
    const char16_t* Resolution;
};

void PrintTo(const TBadNumberCase& c, std::ostream* os) {
    *os << c.Name;
}

class ImageExportDialogBadNumbers : public ImageExportDialog, public ::testing::WithParamInterface<TBadNumberCase> {};

// Every other control is changed before the bad texts are entered, so if any value were written
// before the numbers were refused, Settings would differ from before.
TEST_P(ImageExportDialogBadNumbers, AreRefusedWithTheFilterAsItWas) {
    const TBadNumberCase& c = GetParam();
    TfrxJPEGExport jpeg(TfrxNoRegister{});
    jpeg.SetPageNumbers(u"1");
    const auto d = MakeDialog<TfrxIMGExportDialog>();
    // before is taken after the controls are loaded from the filter, so it holds the filter's own
    // values.
    d->InitControlsFromFilter(jpeg);
    const std::string before = Settings(jpeg);
    d->CropPagesCB->Click();
    d->MonochromeCB->Click();
    d->SeparateCB->Click();
    // Choosing all pages would replace the page numbers "1" that Settings includes.
    d->AllRB->Click();
    d->QualityE->SetText(c.Quality);
    d->ResolutionE->SetText(c.Resolution);
    // The bad text must raise EConvertError and leave all five values and the page numbers as they
    // were.
    EXPECT_THROW(d->InitFilterFromDialog(jpeg), EConvertError);
    EXPECT_EQ(Settings(jpeg), before);
}

// A zero or negative resolution is refused just as text that is not a number is.
const TBadNumberCase kBadNumberCases[] = {
    {"ZeroResolution", u"90", u"0"},
    {"NegativeResolution", u"90", u"-96"},
    {"ResolutionNoNumber", u"90", u"300dpi"},
    {"QualityNoNumber", u"high", u"96"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ImageExportDialogBadNumbers, ::testing::ValuesIn(kBadNumberCases), test::RowName());

} // namespace
