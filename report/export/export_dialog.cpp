/*
 * Builds the base export dialog's controls at fixed pixel bounds, then finishes construction by
 * translating captions, filling the save-to list and lifting the controls off the page when it is
 * the only page. InitControlsFromFilter and InitFilterFromDialog move settings between a filter
 * and the controls in opposite directions. Both choose the default transport through
 * SelectedTransport, so the list must be filled by InitControls before either runs.
 */
#include "report/export/export_dialog.h"

#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "report/export/export_dialog_filter.h"
#include "report/model/io_transport_list.h"
#include "report/model/report_services.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxBaseExportDialog) {}

namespace {

/// The part of a file name after its last folder separator: "/" here, and "\" in the names a
/// template may have brought from elsewhere.
String NameWithoutFolder(const String& fileName) {
    // Both separators are searched and the later one wins: "C:\rep/a.fr3" gives "a.fr3". A name
    // with neither separator comes back unchanged.
    const std::size_t at = fileName.find_last_of(u"/\\");
    return at == String::npos ? fileName : fileName.substr(at + 1);
}

} // namespace

TfrxBaseExportDialog::TfrxBaseExportDialog(TComponent* owner) : TfrxBaseForm(owner) {
    SetCaption(u"Export to PDF");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(340);
    SetClientHeight(430);

    // The page control spans 4 to 392 vertically, which leaves the strip from 398 in the 430-pixel
    // client height for OK and Cancel.
    PageControl1 = Add<TPageControl>(this, {}, 4, 4, 332, 388);
    ExportPage = AddPage({});
    ExportPage->SetTag(107);

    GroupPageRange = Add<TGroupBox>(ExportPage, u" Page range  ", 4, 4, 316, 116);
    AllRB = Add<TRadioButton>(GroupPageRange, u"All", 12, 20, 150, 17);
    AllRB->SetChecked(true);
    CurPageRB = Add<TRadioButton>(GroupPageRange, u"Current page", 12, 40, 150, 17);
    PageNumbersRB = Add<TRadioButton>(GroupPageRange, u"Pages:", 12, 60, 80, 17);
    PageNumbersE = Add<TEdit>(GroupPageRange, {}, 96, 58, 208, 21);
    PageNumbersE->SetTabStop(true);
    PageNumbersE->OnKeyPress = [this](TObject*, char16_t& key) { PageNumbersKeyPress(key); };
    // Any change to the box's text switches the range choice to "Pages:", so a value typed there
    // is the one InitFilterFromDialog writes back.
    PageNumbersE->OnChange = [this](TObject*) { PageNumbersRB->SetChecked(true); };
    DescrL = Add<TLabel>(GroupPageRange,
                         u"Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12", 12, 84,
                         292, 28);
    DescrL->SetAutoSize(false);
    DescrL->SetWordWrap(true);

    GroupQuality = Add<TGroupBox>(ExportPage, u" Export settings ", 4, 124, 316, 150);
    SaveToGB = Add<TGroupBox>(ExportPage, u"Save To", 4, 280, 316, 48);
    SaveToCB = Add<TComboBox>(SaveToGB, {}, 12, 18, 292, 21);
    SaveToCB->SetStyle(csDropDownList);
    OpenCB = Add<TCheckBox>(ExportPage, u"Open after export", 8, 334, 200, 17);

    OkB = Add<TButton>(this, u"OK", 176, 398, 75, 25);
    OkB->SetDefault(true);
    OkB->SetModalResult(mrOk);
    CancelB = Add<TButton>(this, u"Cancel", 260, 398, 75, 25);
    CancelB->SetCancel(true);
    CancelB->SetModalResult(mrCancel);
}

TTabSheet* TfrxBaseExportDialog::AddPage(const String& caption) {
    auto* page = new TTabSheet(this);
    page->SetPageControl(PageControl1);
    if (!caption.empty())
        page->SetCaption(caption);
    return page;
}

void TfrxBaseExportDialog::AfterConstruction() {
    TfrxBaseForm::AfterConstruction();
    InitControls();
}

void TfrxBaseExportDialog::InitControls() {
    TranslateCaptions();
    FillIOTransportsList(SaveToCB->Items(), fvExport);
    // Only a lone page is flattened; a concrete dialog that calls AddPage for more pages keeps its
    // tabs.
    if (PageControl1->PageCount() == 1) {
        TTabSheet* page = PageControl1->Pages(0);
        // For example, page left 4 and page control left 4 give dx 8, so a control at x 12 on the
        // page lands at x 20 on the form. Only the page control's top goes into dy.
        const int dx = page->Left() + PageControl1->Left();
        const int dy = PageControl1->Top();
        // The loop always takes Controls(0) and relies on SetParent(this) taking the control off
        // the page; otherwise ControlCount would never reach 0.
        while (page->ControlCount() > 0) {
            TControl* control = page->Controls(0);
            const TRect bounds = control->BoundsRect();
            control->SetParent(this);
            control->SetBounds(bounds.Left + dx, bounds.Top + dy, bounds.Width(), bounds.Height());
        }
        PageControl1->Hide();
    }
    // Mirroring runs after the move, so the lifted controls are flipped along with the rest.
    if (UseRightToLeftAlignment())
        FlipChildren(true);
}

TfrxCustomIOTransport* TfrxBaseExportDialog::SelectedTransport() const {
    const int index = SaveToCB->ItemIndex();
    // ItemIndex is -1 when no entry is chosen. The cast also gives nullptr for an entry whose
    // object is not a transport.
    return index >= 0 ? dynamic_cast<TfrxCustomIOTransport*>(SaveToCB->Items().GetObject(index)) : nullptr;
}

void TfrxBaseExportDialog::InitControlsFromFilter(TfrxBaseDialogExportFilter& filter) {
    const bool slave = filter.SlaveExport();
    if (slave) {
        OpenCB->Hide();
        OpenCB->SetEnabled(false);
        OpenCB->SetState(cbGrayed);
        filter.SetOpenAfterExport(false);
    }
    // This only ever checks the box; without OpenAfterExport it stays unchecked as constructed.
    if (filter.OpenAfterExport())
        OpenCB->SetChecked(true);

    SaveToCB->SetEnabled(!slave);
    SaveToCB->SetVisible(SaveToCB->Items().Count() > 1);
    SaveToGB->SetVisible(SaveToCB->Visible());
    if (!filter.PageNumbers().empty()) {
        PageNumbersE->SetText(filter.PageNumbers());
        PageNumbersRB->SetChecked(true);
    }

    // Index 0 comes first, so a filter without IOTransport gets the first entry. A transport
    // missing from the list makes IndexOfObject give -1 and clears the choice, so no clone
    // replaces the default transport.
    SaveToCB->SetItemIndex(0);
    if (filter.IOTransport())
        SaveToCB->SetItemIndex(SaveToCB->Items().IndexOfObject(filter.IOTransport()));
    if (TfrxCustomIOTransport* selected = SelectedTransport(); selected && !slave)
        filter.SetDefaultIOTransport(selected->CreateFilterClone(fvExport));
    TfrxCustomIOTransport* transport = filter.GetDefaultIOTransport();
    transport->InitFromExport(filter);

    // ChangeFileExt swaps the extension: a report "C:\r\Sales.fr3" with ".pdf" gives "Sales.pdf".
    if (filter.FileName().empty() && !slave)
        if (IfrxReportServices* report = ReportServicesOf(filter.Report()))
            filter.SetFileName(ChangeFileExt(NameWithoutFolder(report->FileName()), transport->DefaultExt()));
}

void TfrxBaseExportDialog::InitFilterFromDialog(TfrxBaseDialogExportFilter& filter) {
    if (TfrxCustomIOTransport* selected = SelectedTransport(); selected && !filter.SlaveExport())
        filter.SetDefaultIOTransport(selected->CreateFilterClone(fvExport));
    // Both settings are cleared first, so with "All" checked neither is set afterwards.
    filter.SetPageNumbers({});
    filter.SetCurPage(false);
    if (CurPageRB->Checked())
        filter.SetCurPage(true);
    else if (PageNumbersRB->Checked())
        filter.SetPageNumbers(PageNumbersE->Text());
    filter.SetOpenAfterExport(OpenCB->Checked());
}

void TfrxBaseExportDialog::PageNumbersKeyPress(char16_t& key) {
    // u'\b' lets Backspace through; setting key to 0 drops any other keystroke.
    const bool allowed = (key >= u'0' && key <= u'9') || key == u',' || key == u'-' || key == u'\b';
    if (!allowed)
        key = 0;
}

} // namespace vgl
