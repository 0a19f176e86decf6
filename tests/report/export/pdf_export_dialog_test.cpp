// The PDF export dialog: every setting loaded and applied back unchanged, the states each PDF
// standard gives, a bad quality text refused before anything changes, the export's outline
// preset from the report, and the signature page driven as a user would.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/report/model/service_doubles.h"

#include "platform/controls/dialogs.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_export_dialog.h"
#include "report/model/bands.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "tests/report/export/export_dialog_setup.h"
#include "tests/support/rows.h"

using namespace vgl;
using test::MakeDialog;
using test::TScriptedRun;

namespace {

using PdfExportDialog = test::TExportDialogTest;

/// Every setting the dialog shows, and those of the base it writes, as one text.
std::string Settings(const TfrxPDFExport& pdf) {
    // Each setting becomes "Name=value " in a fixed order, so comparing two of these texts in a
    // failure shows which setting changed.
    std::string s;
    const auto add = [&s](const char* name, const std::string& value) { s += std::string(name) + "=" + value + " "; };
    const auto flag = [&add](const char* name, bool value) { add(name, value ? "1" : "0"); };
    const auto text = [&add](const char* name, const String& value) { add(name, StringToUtf8(value)); };
    text("Standard", PDFStandardName(pdf.PDFStandard()));
    text("Version", PDFVersionName(pdf.PDFVersion()));
    flag("Compressed", pdf.Compressed());
    flag("EmbeddedFonts", pdf.EmbeddedFonts());
    flag("PrintOptimized", pdf.PrintOptimized());
    flag("Outline", pdf.Outline());
    flag("Background", pdf.Background());
    flag("Transparency", pdf.Transparency());
    flag("InteractiveForms", pdf.InteractiveForms());
    text("Subset", pdf.InteractiveFormsFontSubset());
    add("Quality", std::to_string(pdf.Quality()));
    // The passwords are byte strings and are added as they are, without conversion.
    add("Owner", pdf.OwnerPassword());
    add("User", pdf.UserPassword());
    // The protection flags are compared as the number their bits make.
    add("Flags", std::to_string(pdf.ProtectionFlags().Bits()));
    add("EncBits", std::to_string(pdf.EncBits()));
    text("Title", pdf.Title());
    text("Author", pdf.Author());
    text("Subject", pdf.Subject());
    text("Keywords", pdf.Keywords());
    text("Creator", pdf.Creator());
    text("Producer", pdf.Producer());
    flag("HideToolbar", pdf.HideToolbar());
    flag("HideMenubar", pdf.HideMenubar());
    flag("HideWindowUI", pdf.HideWindowUI());
    flag("FitWindow", pdf.FitWindow());
    flag("CenterWindow", pdf.CenterWindow());
    flag("PrintScaling", pdf.PrintScaling());
    // PageNumbers, CurPage and OpenAfterExport belong to the base filter, which the dialog also
    // writes.
    text("PageNumbers", pdf.PageNumbers());
    flag("CurPage", pdf.CurPage());
    flag("OpenAfterExport", pdf.OpenAfterExport());
    return s;
}

/// The dialog's check boxes against the properties they stand for.
void ExpectBoxesShow(TfrxPDFExportDialog& d, const TfrxPDFExport& pdf) {
    // Each check box is paired with the value it must show after loading; the last four stand for
    // single protection flags.
    const std::pair<TCheckBox*, bool> boxes[] = {
        {d.CompressedCB, pdf.Compressed()},
        {d.EmbeddedCB, pdf.EmbeddedFonts()},
        {d.PrintOptCB, pdf.PrintOptimized()},
        {d.OutlineCB, pdf.Outline()},
        {d.BackgrCB, pdf.Background()},
        {d.TransparencyCB, pdf.Transparency()},
        {d.IFormsCB, pdf.InteractiveForms()},
        {d.HideToolbarCB, pdf.HideToolbar()},
        {d.HideMenubarCB, pdf.HideMenubar()},
        {d.HideWindowUICB, pdf.HideWindowUI()},
        {d.FitWindowCB, pdf.FitWindow()},
        {d.CenterWindowCB, pdf.CenterWindow()},
        {d.PrintScalingCB, pdf.PrintScaling()},
        {d.PrintCB, pdf.ProtectionFlags().Contains(ePrint)},
        {d.ModCB, pdf.ProtectionFlags().Contains(eModify)},
        {d.CopyCB, pdf.ProtectionFlags().Contains(eCopy)},
        {d.AnnotCB, pdf.ProtectionFlags().Contains(eAnnot)},
    };
    for (const auto& [box, value] : boxes)
        EXPECT_EQ(box->Checked(), value) << StringToUtf8(box->Caption());
    // The quality is compared as text, and the passwords are converted from the ANSI code page the
    // way the dialog shows them.
    const std::pair<TEdit*, String> edits[] = {
        {d.TitleE, pdf.Title()},
        {d.AuthorE, pdf.Author()},
        {d.SubjectE, pdf.Subject()},
        {d.KeywordsE, pdf.Keywords()},
        {d.CreatorE, pdf.Creator()},
        {d.ProducerE, pdf.Producer()},
        {d.QualityEdit, IntToStr(pdf.Quality())},
        {d.FSubsetED, pdf.InteractiveFormsFontSubset()},
        {d.OwnPassE, AnsiToString(pdf.OwnerPassword())},
        {d.UserPassE, AnsiToString(pdf.UserPassword())},
    };
    for (const auto& [edit, value] : edits)
        EXPECT_EQ(edit->Text(), value);
    EXPECT_EQ(d.PDFStandardComboBox->Text(), PDFStandardName(pdf.PDFStandard()));
    EXPECT_EQ(d.PDFVersionComboBox->Text(), PDFVersionName(pdf.PDFVersion()));
}

struct TSettingsCase {
    const char* Name;
    std::function<void(TfrxPDFExport&)> Set;
};

// Prints the row's name instead of the bytes gtest would dump for the std::function.
void PrintTo(const TSettingsCase& c, std::ostream* os) {
    *os << c.Name;
}

class PdfExportDialogSettings : public PdfExportDialog, public ::testing::WithParamInterface<TSettingsCase> {};

TEST_P(PdfExportDialogSettings, LoadThenApplyLeavesTheFilterAsItWas) {
    // Each row starts from the defaults and changes only what its Set does.
    TfrxPDFExport pdf(TfrxNoRegister{});
    GetParam().Set(pdf);
    // The report's preview options agree with the filter's outline, which loading presets.
    TfrxReport report;
    // If the options disagreed with the filter's outline, loading would change it and the before
    // and after texts would differ for that reason alone.
    report.PreviewOptions()->SetOutlineVisible(pdf.Outline());
    pdf.SetReport(&report);
    pdf.SetFileName(In("out.pdf"));
    const std::string before = Settings(pdf);

    const auto dialog = MakeDialog<TfrxPDFExportDialog>();
    // Load, check the controls, then apply back: any setting lost or changed on the way makes the
    // texts differ.
    dialog->InitControlsFromFilter(pdf);
    ExpectBoxesShow(*dialog, pdf);
    dialog->InitFilterFromDialog(pdf);
    EXPECT_EQ(Settings(pdf), before);
}

const TSettingsCase kSettingsCases[] = {
    {"Defaults", [](TfrxPDFExport&) {}},
    {"EverythingOn",
     [](TfrxPDFExport& p) {
         p.SetPDFVersion(pv16);
         p.SetCompressed(true);
         p.SetEmbeddedFonts(true);
         p.SetPrintOptimized(true);
         p.SetOutline(true);
         p.SetBackground(true);
         p.SetTransparency(true);
         p.SetInteractiveForms(true);
         p.SetInteractiveFormsFontSubset(u"A-Z,#43-#47");
         p.SetQuality(55);
         p.SetTitle(u"Title");
         p.SetAuthor(u"Author");
         p.SetSubject(u"Subject");
         p.SetKeywords(u"Keywords");
         p.SetCreator(u"Creator");
         p.SetProducer(u"Producer");
         p.SetHideToolbar(true);
         p.SetHideMenubar(true);
         p.SetHideWindowUI(true);
         p.SetFitWindow(true);
         p.SetCenterWindow(true);
         p.SetPrintScaling(true);
         p.SetPageNumbers(u"1-2");
         p.SetOpenAfterExport(true);
     }},
    {"EverythingOff",
     [](TfrxPDFExport& p) {
         p.SetPDFVersion(pv14);
         p.SetCompressed(false);
         p.SetEmbeddedFonts(false);
         p.SetPrintOptimized(false);
         p.SetOutline(false);
         p.SetBackground(false);
         p.SetTransparency(false);
         p.SetInteractiveForms(false);
         p.SetInteractiveFormsFontSubset(u"");
         // Quality 0 and empty protection flags check that the lowest values survive the round
         // trip.
         p.SetQuality(0);
         p.SetProtectionFlags({});
     }},
    {"PrintAndCopyWithPasswords",
     [](TfrxPDFExport& p) {
         p.SetProtectionFlags({ePrint, eCopy});
         p.SetOwnerPassword("owner");
         p.SetUserPassword("p\xE4ss"); // "päss" in the ANSI code page
     }},
    {"ModifyAndAnnotate",
     [](TfrxPDFExport& p) {
         p.SetProtectionFlags({eModify, eAnnot});
     }},
    {"PdfA1b", [](TfrxPDFExport& p) { p.SetPDFStandard(psPDFA_1b); }},
    {"PdfA2a",
     [](TfrxPDFExport& p) {
         // Transparency and outline stay on, which part 2a allows, so loading must keep them.
         p.SetPDFStandard(psPDFA_2a);
         p.SetTransparency(true);
         p.SetOutline(true);
     }},
    {"PdfA3b", [](TfrxPDFExport& p) { p.SetPDFStandard(psPDFA_3b); }},
};

INSTANTIATE_TEST_SUITE_P(Filters, PdfExportDialogSettings, ::testing::ValuesIn(kSettingsCases), test::RowName());

// ---- Standard-dependent states ------------------------------------------------------------------

struct TStandardCase {
    const char* Name;
    TPDFStandard Standard;
    const char16_t* Version;
    bool VersionEnabled;
    bool SecurityShown;
    // Checked is the box's state after the choice, and Enabled tells whether the user can still
    // change it.
    bool EmbeddedChecked, EmbeddedEnabled;
    bool TransparencyChecked, TransparencyEnabled;
    bool FormsEnabled;
};

void PrintTo(const TStandardCase& c, std::ostream* os) {
    *os << c.Name;
}

class PdfExportDialogStandards : public PdfExportDialog, public ::testing::WithParamInterface<TStandardCase> {};

TEST_P(PdfExportDialogStandards, ChoosingAStandardSetsTheDependentBoxes) {
    const TStandardCase& c = GetParam();
    TfrxPDFExport pdf(TfrxNoRegister{});
    // Every value set here is one that some standard overrides, so each row shows what the choice
    // changed.
    pdf.SetPDFVersion(pv16);
    pdf.SetEmbeddedFonts(false);
    pdf.SetTransparency(true);
    pdf.SetInteractiveForms(true);
    const auto d = MakeDialog<TfrxPDFExportDialog>();
    d->InitControlsFromFilter(pdf);
    // Forms must be usable before the choice, or the forms check below would prove nothing.
    ASSERT_TRUE(d->IFormsCB->Enabled());
    ASSERT_TRUE(d->FSubsetED->Enabled());

    // Selecting by int(c.Standard) takes the combo box's items to be in the order of TPDFStandard.
    d->PDFStandardComboBox->SelectItem(int(c.Standard)); // the user's choice
    EXPECT_EQ(d->PDFStandardComboBox->Text(), PDFStandardName(c.Standard));
    EXPECT_EQ(d->PDFVersionComboBox->Text(), c.Version);
    EXPECT_EQ(d->PDFVersionComboBox->Enabled(), c.VersionEnabled);
    EXPECT_EQ(d->SecGB->Visible(), c.SecurityShown);
    EXPECT_EQ(d->PermGB->Visible(), c.SecurityShown);
    EXPECT_EQ(d->EmbeddedCB->Checked(), c.EmbeddedChecked);
    EXPECT_EQ(d->EmbeddedCB->Enabled(), c.EmbeddedEnabled);
    EXPECT_EQ(d->TransparencyCB->Checked(), c.TransparencyChecked);
    EXPECT_EQ(d->TransparencyCB->Enabled(), c.TransparencyEnabled);
    EXPECT_EQ(d->IFormsCB->Enabled(), c.FormsEnabled);
    // The glyph subset edit is usable only while the forms box is checked, whatever the standard.
    EXPECT_EQ(d->FSubsetED->Enabled(), d->IFormsCB->Checked());

    // Back to no standard: everything can be changed again.
    d->PDFStandardComboBox->SelectItem(0);
    EXPECT_TRUE(d->PDFVersionComboBox->Enabled());
    EXPECT_TRUE(d->EmbeddedCB->Enabled());
    EXPECT_TRUE(d->TransparencyCB->Enabled());
    EXPECT_TRUE(d->IFormsCB->Enabled());
    EXPECT_TRUE(d->SecGB->Visible());
    // The glyph box follows the forms box.
    d->IFormsCB->Click();
    EXPECT_FALSE(d->IFormsCB->Checked());
    EXPECT_FALSE(d->FSubsetED->Enabled());
}

// Columns follow TStandardCase. Part 1 forces version 1.4 and turns transparency off; parts 2 and
// 3 force 1.7 and keep transparency checked but locked; every standard hides security, checks and
// locks embedded fonts, and disables forms.
const TStandardCase kStandardCases[] = {
    {"None", psNone, u"1.6", true, true, false, true, true, true, true},
    {"PdfA1a", psPDFA_1a, u"1.4", false, false, true, false, false, false, false},
    {"PdfA1b", psPDFA_1b, u"1.4", false, false, true, false, false, false, false},
    {"PdfA2a", psPDFA_2a, u"1.7", false, false, true, false, true, true, false},
    {"PdfA2b", psPDFA_2b, u"1.7", false, false, true, false, true, true, false},
    {"PdfA3a", psPDFA_3a, u"1.7", false, false, true, false, true, true, false},
    {"PdfA3b", psPDFA_3b, u"1.7", false, false, true, false, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Standards, PdfExportDialogStandards, ::testing::ValuesIn(kStandardCases), test::RowName());

// ---- A bad number ----------------------------------------------------------------------------

TEST_F(PdfExportDialog, AQualityThatIsNoNumberChangesNothing) {
    TfrxPDFExport pdf(TfrxNoRegister{});
    // Quality, title, owner password and page numbers all start from values other than the
    // defaults, so an unwanted change to any of them shows up.
    pdf.SetQuality(80);
    pdf.SetTitle(u"Kept");
    pdf.SetOwnerPassword("kept");
    pdf.SetPageNumbers(u"2");
    const auto d = MakeDialog<TfrxPDFExportDialog>();
    d->InitControlsFromFilter(pdf);
    // The text is taken after loading, so whatever loading itself changed is not mistaken for a
    // change made by the failed apply.
    const std::string before = Settings(pdf);
    // Changes on every page, then a quality that is no number.
    d->TitleE->SetText(u"Changed");
    d->OwnPassE->SetText(u"changed");
    d->UserPassE->SetText(u"changed");
    d->PDFStandardComboBox->SelectItem(int(psPDFA_2b));
    d->CompressedCB->Click();
    d->HideToolbarCB->Click();
    d->AllRB->Click();
    d->OpenCB->Click();
    // The bad quality comes after every other change, so the check below shows that nothing is
    // applied before the conversion fails.
    d->QualityEdit->SetText(u"abc");
    EXPECT_THROW(d->InitFilterFromDialog(pdf), EConvertError);
    EXPECT_EQ(Settings(pdf), before);

    // Through a modal run the error passes out of ShowModal, the filter as it was.
    const TScriptedRun run({[](TfrxBaseExportDialog& dialog) {
                                auto& p = dynamic_cast<TfrxPDFExportDialog&>(dialog);
                                p.TitleE->SetText(u"Changed");
                                p.QualityEdit->SetText(u"9x");
                            },
                            test::ClickOk});
    const std::string beforeRun = Settings(pdf);
    // The conversion error passes out of ShowModal rather than being turned into a modal result.
    EXPECT_THROW(pdf.ShowModal(), EConvertError);
    EXPECT_EQ(Settings(pdf), beforeRun);
}

// ---- The outline preset ------------------------------------------------------------------------

/// A preview whose outline pane shows or not.
class TOutlinePreview : public test::TPreviewDouble {
public:
    using TPreviewDouble::TPreviewDouble;
    // Reports OutlineShown, which each row sets, instead of the state of a real outline pane.
    bool GetOutlineVisible() const override { return OutlineShown; }
    bool OutlineShown = false;
};

struct TOutlineCase {
    const char* Name;
    // Whether the filter is given the report at all.
    bool Report;
    bool OptionsOutline; // the report's PreviewOptions.OutlineVisible
    int Preview;         // -1: none; else whether its outline pane shows
    bool Expected;
};

void PrintTo(const TOutlineCase& c, std::ostream* os) {
    *os << c.Name;
}

class PdfExportDialogOutline : public PdfExportDialog, public ::testing::WithParamInterface<TOutlineCase> {};

TEST_P(PdfExportDialogOutline, LoadingPresetsTheOutlineEvenWhenCancelled) {
    const TOutlineCase& c = GetParam();
    TfrxReport report;
    report.PreviewOptions()->SetOutlineVisible(c.OptionsOutline);
    TOutlinePreview preview(nullptr);
    // OutlineShown matters only when a preview is attached, that is when Preview is 0 or 1.
    preview.OutlineShown = c.Preview == 1;
    if (c.Preview >= 0)
        report.SetPreview(&preview);
    // The guard is declared after the preview, so it runs first and detaches the preview before
    // the preview is destroyed, leaving the report with no pointer to it.
    const TScopeExit detach([&] { report.SetPreview(nullptr); });
    TfrxPDFExport pdf(TfrxNoRegister{});
    // The outline starts as the opposite of the expected value, so it must actually be changed by
    // loading to pass.
    pdf.SetOutline(!c.Expected);
    pdf.SetTitle(u"Kept");
    if (c.Report)
        pdf.SetReport(&report);
    const TScriptedRun run({[](TfrxBaseExportDialog& d) {
        dynamic_cast<TfrxPDFExportDialog&>(d).TitleE->SetText(u"Changed");
        d.CancelB->Click();
    }});
    // Cancelling keeps the edited title out of the filter, while the outline set when the dialog
    // loaded stays set.
    EXPECT_EQ(pdf.ShowModal(), mrCancel);
    EXPECT_EQ(pdf.Outline(), c.Expected);
    EXPECT_EQ(pdf.Title(), u"Kept");
}

// With no report the outline is on. With a report and no preview, the options decide. An attached
// preview's pane decides over the options.
const TOutlineCase kOutlineCases[] = {
    {"NoReport", false, false, -1, true},      {"OptionsShowIt", true, true, -1, true},
    {"OptionsHideIt", true, false, -1, false}, {"PreviewShowsIt", true, false, 1, true},
    {"PreviewHidesIt", true, true, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Reports, PdfExportDialogOutline, ::testing::ValuesIn(kOutlineCases), test::RowName());

// ---- The signature page ------------------------------------------------------------------------

/// Answers the input query with `Answer` (none: the user cancels) and notes each question.
class TNameProvider : public TDialogProvider {
public:
    bool Execute(TCommonDialog&) override { return false; }
    // Each question is recorded as caption|prompt|value, with value as the dialog proposed it
    // before any answer.
    bool InputQuery(const String& caption, const String& prompt, String& value) override {
        Asked.push_back(StringToUtf8(caption + u"|" + prompt + u"|" + value));
        // An empty Answer acts as the user cancelling, and value stays unchanged.
        if (Answer.empty())
            return false;
        value = Answer;
        return true;
    }
    String Answer;
    std::vector<std::string> Asked;
};

class PdfExportDialogSignatures : public PdfExportDialog {
protected:
    void SetUp() override {
        PdfExportDialog::SetUp();
        // The provider is installed before the dialog is built; the old one is kept so that
        // TearDown can put it back.
        FPrevious = SetDialogProvider(Names);
        Dialog = MakeDialog<TfrxPDFExportDialog>();
        Dialog->InitControlsFromFilter(Pdf);
    }
    void TearDown() override {
        // The dialog is freed before the old provider returns, so it never runs under the previous
        // provider.
        Dialog.reset();
        SetDialogProvider(FPrevious);
        PdfExportDialog::TearDown();
    }
    /// "+" answered with `name`.
    void Add(const String& name) {
        Names->Answer = name;
        Dialog->AddB->Click();
    }
    /// The user clicks entry `index` of the list.
    void Pick(int index) {
        // Clicking two pixels inside the row's corner lands on that item and not on the edge
        // between rows.
        const TRect row = Dialog->DescriptionListBox->ItemRect(index);
        Dialog->DescriptionListBox->ClickAt(row.Left + 2, row.Top + 2);
    }
    std::vector<String> Lines() const {
        std::vector<String> lines;
        for (int i = 0; i < Dialog->DescriptionListBox->Items().Count(); ++i)
            lines.push_back(Dialog->DescriptionListBox->Items()[i]);
        return lines;
    }
    int Selected() const { return Dialog->DescriptionListBox->ItemIndex(); }

    TfrxPDFExport Pdf{TfrxNoRegister{}};
    std::shared_ptr<TNameProvider> Names = std::make_shared<TNameProvider>();
    std::unique_ptr<TfrxPDFExportDialog> Dialog;

private:
    std::shared_ptr<TDialogProvider> FPrevious;
};

TEST_F(PdfExportDialogSignatures, PlusAsksForANameAndAddsOrSelectsItsEntry) {
    // With a default filter the signature page stays hidden, and its list holds only the Default
    // entry.
    EXPECT_FALSE(Dialog->SignaturePage->TabVisible());
    EXPECT_EQ(Lines(), std::vector<String>{u"Default"});

    Add(u"DigitalSignature");
    ASSERT_EQ(Names->Asked.size(), 1u);
    // The third part is the proposed name: "DigitalSignature" is offered before the answer
    // replaces it.
    EXPECT_EQ(Names->Asked[0], "Signature object name|Input|DigitalSignature");
    // Entries show as "name (Kind)", and a new entry is invisible.
    EXPECT_EQ(Lines(), (std::vector<String>{u"Default", u"DigitalSignature (Invisible)"}));
    EXPECT_EQ(Selected(), 1);
    // A new entry gets the same name, kind and reason as one that TSignatureInfo::CreateUnknown
    // makes for that name.
    const TSignatureData made = Dialog->SignatureInfoList().GetData(1);
    const TSignatureData unknown = TSignatureInfo::CreateUnknown(nullptr, u"DigitalSignature")->FData;
    EXPECT_EQ(made.Name, unknown.Name);
    EXPECT_EQ(made.Kind, unknown.Kind);
    EXPECT_EQ(made.Reason, unknown.Reason);

    Add(u"Second");
    EXPECT_EQ(Selected(), 2);
    // A name already in the list is selected again, so the count stays at 3.
    Add(u"DigitalSignature"); // present: selected, not added
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(Dialog->SignatureInfoList().Count(), 3);

    // Without an answer (no provider answers False) nothing changes.
    Add(u"");
    SetDialogProvider(nullptr);
    Dialog->AddB->Click();
    EXPECT_EQ(Dialog->SignatureInfoList().Count(), 3);
    EXPECT_EQ(Selected(), 1);
}

TEST_F(PdfExportDialogSignatures, MinusSelectsTheNeighbourAndSparesTheDefault) {
    Add(u"A");
    Add(u"B");
    Add(u"C");
    // The Default entry at index 0 cannot be removed: the button is disabled, and a direct call
    // leaves it too.
    Pick(0);
    EXPECT_FALSE(Dialog->RemoveB->Enabled());
    Dialog->RemoveSignatureClick(); // even called, entry 0 stays
    EXPECT_EQ(Dialog->SignatureInfoList().Count(), 4);

    // Index 2 is "B".
    Pick(2);
    EXPECT_TRUE(Dialog->RemoveB->Enabled());
    Dialog->RemoveB->Click();
    EXPECT_EQ(Lines(), (std::vector<String>{u"Default", u"A (Invisible)", u"C (Invisible)"}));
    EXPECT_EQ(Selected(), 2); // the next one
    // Removing the last entry, "C", moves the selection back to the entry before it.
    Dialog->RemoveB->Click();
    EXPECT_EQ(Selected(), 1); // the last one gone: the one before
    // After "A" goes, only Default is left, so the remove button is disabled again.
    Dialog->RemoveB->Click();
    EXPECT_EQ(Selected(), 0);
    EXPECT_FALSE(Dialog->RemoveB->Enabled());
}

TEST_F(PdfExportDialogSignatures, EditsReachTheSelectedEntryUnlessItIsEmpty) {
    TSignatureData visible;
    visible.Name = u"Sig";
    visible.Description = u"Sign here";
    visible.Kind = skVisible;
    TSignatureData empty;
    empty.Name = u"Blank";
    empty.Kind = skEmpty;
    empty.Reason = u"stored";
    // The entries go straight into the list's data, and ShowSignatures redraws the list from it.
    Dialog->SignatureInfoList().AddData(visible);
    Dialog->SignatureInfoList().AddData(empty);
    Dialog->ShowSignatures(0);
    // The label takes the description when there is one, else the name, followed by the kind.
    EXPECT_EQ(Lines(), (std::vector<String>{u"Default", u"Sign here (Visible)", u"Blank (Empty)"}));

    Pick(1);
    EXPECT_TRUE(Dialog->LocationE->Enabled());
    // Each edit reaches the selected entry as soon as its text changes, with no apply step.
    Dialog->LocationE->SetText(u"Berlin");
    Dialog->ReasonE->SetText(u"Approval");
    Dialog->ContactE->SetText(u"desk");
    Dialog->CertificateE->SetText(u"/certs/me.pfx");
    Dialog->PasswordE->SetText(u"secret");
    TSignatureData data = Dialog->SignatureInfoList().GetData(1);
    EXPECT_EQ(data.Location, u"Berlin");
    EXPECT_EQ(data.Reason, u"Approval");
    EXPECT_EQ(data.ContactInfo, u"desk");
    EXPECT_EQ(data.CertificatePath, u"/certs/me.pfx");
    // The certificate password is stored as a byte string, so it is compared with a narrow
    // literal.
    EXPECT_EQ(data.CertificatePassword, "secret");

    Pick(2);
    // An empty-kind entry shows its stored values, but its edits are disabled.
    EXPECT_EQ(Dialog->ReasonE->Text(), u"stored");
    EXPECT_FALSE(Dialog->ReasonE->Enabled());
    EXPECT_FALSE(Dialog->CertificateB->Enabled());
    // Text set on the disabled edit does not reach the entry's data.
    Dialog->ReasonE->SetText(u"overwritten");
    EXPECT_EQ(Dialog->SignatureInfoList().GetData(2).Reason, u"stored");

    // Back on the first entry its texts show again.
    Pick(1);
    EXPECT_EQ(Dialog->LocationE->Text(), u"Berlin");
}

TEST_F(PdfExportDialogSignatures, AutoFillListsEachSignatureViewOnce) {
    TfrxReport report;
    auto* pages = dynamic_cast<TfrxPreviewPages*>(report.PreviewPages());
    ASSERT_NE(pages, nullptr);
    // One source page holds a band with two visible signature views, named Signature1 and
    // Signature2.
    auto* page = new TfrxReportPage(&report);
    page->SetParent(&report);
    page->SetName(u"Page1");
    auto* band = new TfrxMasterData(page);
    band->SetParent(page);
    band->SetName(u"MasterData1");
    band->SetBounds(0, 0, 400, 100);
    for (const char16_t* description : {u"first", u"second"}) {
        auto* view = new TfrxDigitalSignatureView(band);
        view->SetParent(band);
        view->SetName(description == String(u"first") ? u"Signature1" : u"Signature2");
        view->SetBounds(10, 10, 100, 40);
        view->SetKind(skVisible);
        view->SetDescription(description);
    }
    pages->AddSourcePage(page);
    // The page and band are added twice to the prepared pages, so each view name occurs on two
    // pages.
    pages->BeginPass();
    pages->AddPage(page);
    pages->AddObject(band);
    pages->AddPage(page);
    pages->AddObject(band);
    // Two views of one name on the prepared pages: the second page's views are copies.
    TfrxPDFExport pdf(TfrxNoRegister{});
    pdf.SetReport(&report);
    const auto d = MakeDialog<TfrxPDFExportDialog>();
    d->InitControlsFromFilter(pdf);
    // AutoFill adds one entry per view name, so the copies on the second page add nothing.
    d->AutoFillB->Click();
    std::vector<String> lines;
    for (int i = 0; i < d->DescriptionListBox->Items().Count(); ++i)
        lines.push_back(d->DescriptionListBox->Items()[i]);
    EXPECT_EQ(lines, (std::vector<String>{u"Default", u"first (Visible)", u"second (Visible)"}));
    // After filling, the selection is back on Default.
    EXPECT_EQ(d->DescriptionListBox->ItemIndex(), 0);
}

} // namespace
