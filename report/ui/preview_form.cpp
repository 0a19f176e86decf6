/*
 * Builds the preview window in code: a tool bar driven by a button table, zoom and page boxes, a
 * status bar, export and context menus, and the preview control filling the rest. Init must run
 * with a report before the window is shown; it sets each button's visibility from the report's
 * preview options and builds the export menus. Button and menu handlers forward to the TfrxPreview
 * control, and the control's page-change event feeds the status bar and the page box. The context
 * menu mirrors the tool bar through FMirrorItems, which maps each button to its menu item across
 * rebuilds. ShowPreviewForm attaches the window to a report and shows it either modally or as a
 * window that frees itself when closed.
 */
#include "report/ui/preview_form.h"

#include <algorithm>
#include <cmath>

#include "platform/controls/forms.h"
#include "platform/controls/posted_calls.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/tool_bar_spacer.h"
#include "report/model/bands.h"
#include "report/model/export_filter.h"
#include "report/model/io_transport.h"
#include "report/model/report.h"
#include "report/ui/form_controls.h"
#include "report/ui/search_form.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPreviewForm) {}

namespace {

// Each entry holds the button's name, image index, style, caption key and hint key. Entries pair
// by index with the fields array in the constructor, so a button is added at the same position in
// both. Separators have no keys, so UpdateResouces skips them.
constexpr TfrxPreviewToolButtonInfo kToolButtons[] = {
    {u"PrintB", 2, tbsButton, u"101", u"102"},         {u"OpenB", 0, tbsButton, u"103", u"104"},
    {u"SaveB", 1, tbsDropDown, u"105", u"106"},        {u"SaveAllTabsB", 34, tbsDropDown, u"320", u"321"},
    {u"PdfB", 24, tbsButton, u"154", u"151"},          {u"EmailB", 23, tbsButton, u"153", u"152"},
    {u"FindB", 4, tbsCheck, u"109", u"110"},           {u"Sep1", -1, tbsSeparator, nullptr, nullptr},
    {u"ZoomPlusB", 15, tbsButton, u"124", u"125"},     {u"ZoomMinusB", 16, tbsButton, u"126", u"127"},
    {u"FullScreenBtn", 22, tbsButton, u"149", u"150"}, {u"Sep2", -1, tbsSeparator, nullptr, nullptr},
    {u"OutlineB", 12, tbsCheck, u"128", u"129"},       {u"ThumbB", 5, tbsCheck, u"130", u"131"},
    {u"PageSettingsB", 7, tbsButton, u"120", u"121"},  {u"DesignerB", 21, tbsButton, u"132", u"133"},
    {u"Sep5", -1, tbsSeparator, nullptr, nullptr},     {u"FirstB", 8, tbsButton, u"134", u"135"},
    {u"PriorB", 9, tbsButton, u"136", u"137"},         {u"NextB", 10, tbsButton, u"138", u"139"},
    {u"LastB", 11, tbsButton, u"140", u"141"},         {u"HighlightEditableTB", 25, tbsCheck, u"702", u"701"},
};

// Compared with the pressed key in FormKeyDown to toggle full screen.
constexpr Word kF11 = 122;
// The width of the page status panel; FormResize splits the rest of the width between the other
// two panels.
constexpr int kStatusPanel0Width = 200;
// The client size FormResize restores when either side has shrunk to zero.
constexpr int kRestoredClientWidth = 803;
constexpr int kRestoredClientHeight = 583;
// The search panel's result tree turns the wheel with the pointer here.
constexpr int kForeignWheel = 32767;

String Res(StringView key) {
    return frxResourcesInstance().Get(String(key));
}

// Nearest integer, ties to even.
int Rnd(long double value) {
    // Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(value));
}

// Makes a borderless panel owned by the form; the caller gives it its parent on the tool bar.
TfrxTBPanel* MakePanel(TfrxPreviewForm* form, const char16_t* name, int width) {
    auto* panel = new TfrxTBPanel(form);
    panel->SetName(name);
    panel->SetBevelOuter(bvNone);
    panel->SetWidth(width);
    return panel;
}

} // namespace

std::span<const TfrxPreviewToolButtonInfo> PreviewToolButtons() {
    return kToolButtons;
}

// Everything is created in code with names set, and each control is owned by the form.
TfrxPreviewForm::TfrxPreviewForm(TComponent* owner) : TfrxBaseForm(owner) {
    SetName(u"frxPreviewForm");
    SetCaption(u"Preview");
    SetBounds(0, 0, 819, 622);
    TCustomForm::SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetShowHint(true);
    Font().SetName(u"Tahoma");
    Font().SetSize(8);

    ToolBar = new TToolBar(this);
    ToolBar->SetName(u"ToolBar");
    ToolBar->SetParent(this);
    ToolBar->SetAlign(alTop);
    ToolBar->SetBorderWidth(2);
    ToolBar->SetButtonHeight(23);
    ToolBar->SetAutoSize(true);

    // The buttons and the panels in their order on the bar.
    const auto button = [this](const TfrxPreviewToolButtonInfo& info) {
        auto* b = new TToolButton(this);
        b->SetName(info.Name);
        b->SetStyle(info.Style);
        b->SetImageIndex(info.ImageIndex);
        b->SetParent(ToolBar);
        return b;
    };
    // The fields pair index by index with kToolButtons, and the loop runs over the table's size,
    // so both lists must stay the same length and in the same order.
    TToolButton** const fields[] = {&PrintB,   &OpenB,  &SaveB,         &SaveAllTabsB,       &PdfB,          &EmailB,
                                    &FindB,    &Sep1,   &ZoomPlusB,     &ZoomMinusB,         &FullScreenBtn, &Sep2,
                                    &OutlineB, &ThumbB, &PageSettingsB, &DesignerB,          &Sep5,          &FirstB,
                                    &PriorB,   &NextB,  &LastB,         &HighlightEditableTB};
    // Sep3 is added right after ZoomPlusB and Sep4 right after PriorB, which places them at those
    // points on the bar. Sep3 holds the zoom box, and Sep4 holds the page box and its count label.
    for (std::size_t i = 0; i < std::size(kToolButtons); ++i) {
        *fields[i] = button(kToolButtons[i]);
        if (fields[i] == &ZoomPlusB) {
            Sep3 = MakePanel(this, u"Sep3", 56);
            Sep3->SetParent(ToolBar);
        } else if (fields[i] == &PriorB) {
            Sep4 = MakePanel(this, u"Sep4", 73);
            Sep4->SetParent(ToolBar);
        }
    }
    // Grouped buttons with all-up allowed: at most one of outline and thumbnails is down, and both
    // can be up.
    OutlineB->SetGrouped(true);
    OutlineB->SetAllowAllUp(true);
    ThumbB->SetGrouped(true);
    ThumbB->SetAllowAllUp(true);
    HighlightEditableTB->SetAllowAllUp(true);
    // A spacer before the close button; Init shows it only when the close button is shown.
    frTBPanel1 = MakePanel(this, u"frTBPanel1", 35);
    frTBPanel1->SetParent(ToolBar);
    CancelB = new TSpeedButton(this);
    CancelB->SetName(u"CancelB");
    CancelB->SetParent(ToolBar);
    CancelB->SetFlat(true);
    CancelB->SetWidth(68);
    CancelB->SetCaption(u"Close");

    ZoomCB = new TfrxComboBox(this);
    ZoomCB->SetName(u"ZoomCB");
    ZoomCB->SetParent(Sep3);
    ZoomCB->SetBounds(3, 0, 49, 21);
    ZoomCB->SetListWidth(100);
    ZoomCB->SetText(u"100%");
    PageE = new TEdit(this);
    PageE->SetName(u"PageE");
    PageE->SetParent(Sep4);
    PageE->SetBounds(0, 0, 30, 17);
    PageE->SetText(u"1");
    OfNL = new TLabel(this);
    OfNL->SetName(u"OfNL");
    OfNL->SetParent(Sep4);
    OfNL->SetBounds(34, 0, 35, 13);

    StatusBar = new TStatusBar(this);
    StatusBar->SetName(u"StatusBar");
    StatusBar->SetParent(this);
    StatusBar->SetAlign(alBottom);
    // Panel 0 shows the page status, panel 1 messages and panel 2 hints, as used by
    // SetMessageText.
    for (int i = 0; i < 3; ++i)
        StatusBar->Panels().Add();
    StatusBar->Panels().Items(0)->Width = kStatusPanel0Width;

    ExportPopup = new TPopupMenu(this);
    ExportPopup->SetName(u"ExportPopup");
    ExportAllTabsPopup = new TPopupMenu(this);
    ExportAllTabsPopup->SetName(u"ExportAllTabsPopup");
    SaveB->SetDropdownMenu(ExportPopup);
    SaveAllTabsB->SetDropdownMenu(ExportAllTabsPopup);
    HiddenMenu = new TPopupMenu(this);
    HiddenMenu->SetName(u"HiddenMenu");
    // HiddenMenu is shown by a right click on the designer button. Its single item opens the
    // source pages in the designer.
    Showtemplate1 = new TMenuItem(this);
    Showtemplate1->SetName(u"Showtemplate1");
    Showtemplate1->SetCaption(u"Show template");
    HiddenMenu->Items().Add(Showtemplate1);

    // Ctrl+C and Ctrl+V actions. RightMenuPopup sets their shortcuts again, and
    // ClearCopyPasteShortCuts removes them.
    PreviewActionList = new TActionList(this);
    PreviewActionList->SetName(u"PreviewActionList");
    CopyCmd = new TAction(this);
    CopyCmd->SetName(u"CopyCmd");
    CopyCmd->SetImageIndex(26);
    CopyCmd->SetShortCut(ShortCut(u'C', {ssCtrl}));
    CopyCmd->SetActionList(PreviewActionList);
    PasteCmd = new TAction(this);
    PasteCmd->SetName(u"PasteCmd");
    PasteCmd->SetImageIndex(27);
    PasteCmd->SetShortCut(ShortCut(u'V', {ssCtrl}));
    PasteCmd->SetActionList(PreviewActionList);

    RightMenu = new TPopupMenu(this);
    RightMenu->SetName(u"RightMenu");
    const auto item = [this](const char16_t* name, const String& caption, int image) {
        auto* i = new TMenuItem(this);
        i->SetName(name);
        i->SetCaption(caption);
        i->SetImageIndex(image);
        RightMenu->Items().Add(i);
        return i;
    };
    // These items get their caption and behaviour from the bound actions.
    CopyCmd1 = item(u"CopyCmd1", {}, -1);
    CopyCmd1->SetAction(CopyCmd);
    PasteCmd1 = item(u"PasteCmd1", {}, -1);
    PasteCmd1->SetAction(PasteCmd);
    CollapseMI = item(u"CollapseMI", u"Collapse all", 13);
    ExpandMI = item(u"ExpandMI", u"Expand all", 14);
    // The separator that goes with expand and collapse; UpdateCommandStates shows all three only
    // when a drill-down group header exists.
    N1 = item(u"N1", u"-", -1);

    // FormCreate: the preview control.
    FPreview = new TfrxPreview(this);
    FPreview->SetParent(this);
    FPreview->SetAlign(alClient);
    FPreview->SetBorderStyle(bsNone);
    // Page changes update the status bar and the page box.
    FPreview->OnPageChanged = [this](TObject* sender, int pageNo) { PreviewPageChanged(sender, pageNo); };
    // A double click only leaves full screen; it never enters it.
    FPreview->OnDblClick = [this](TObject*) {
        if (FFullScreen)
            SwitchToFullScreen();
    };
    FFullScreen = false;

    // The events.
    ZoomCB->OnKeyPress = KeyFilter(u"0123456789");
    ZoomCB->OnClick = [this](TObject*) { ZoomCBClick(); };
    PageE->OnKeyPress = KeyFilter(u"0123456789\r"); // Enter goes to the page
    // The find button shows or hides the search panel. Releasing it gives focus back to the pages.
    FindB->OnClick = [this](TObject*) {
        FPreview->SetFindFmVisible(FindB->Down());
        if (!FindB->Down())
            FPreview->FocusPreview();
    };
    ZoomPlusB->OnClick = [this](TObject*) {
        FPreview->SetZoom(FPreview->Zoom() + 0.25L);
        ZoomCBClick();
    };
    ZoomMinusB->OnClick = [this](TObject*) {
        FPreview->SetZoom(FPreview->Zoom() - 0.25L);
        ZoomCBClick();
    };
    FullScreenBtn->OnClick = [this](TObject*) { SwitchToFullScreen(); };
    OutlineB->OnClick = [this](TObject*) { FPreview->SetOutlineVisible(OutlineB->Down()); };
    ThumbB->OnClick = [this](TObject*) { FPreview->SetThumbnailVisible(ThumbB->Down()); };
    // The guard re-enables the form after printing, even when printing throws.
    PrintB->OnClick = [this](TObject*) {
        const TScopeExit enable([this] { SetEnabled(true); });
        FPreview->Print();
    };
    // After loading, the caption takes the loaded report's name, or the default text when the name
    // is empty.
    OpenB->OnClick = [this](TObject*) {
        FPreview->LoadFromFile();
        const TfrxReport* report = Report();
        SetCaption(report && !report->ReportOptions()->Name().empty() ? report->ReportOptions()->Name() : Res(u"100"));
    };
    SaveB->OnClick = [this](TObject*) { FPreview->SaveToFile(); };
    PdfB->OnClick = [this](TObject*) { FPreview->Export(FPDFExport); };
    EmailB->OnClick = [this](TObject*) { FPreview->Export(FEmailExport); };
    PageSettingsB->OnClick = [this](TObject*) { FPreview->PageSetupDlg(); };
    DesignerB->OnClick = [this](TObject*) { FPreview->Edit(); };
    Showtemplate1->OnClick = [this](TObject*) { FPreview->DesignSourcePages(); };
    FirstB->OnClick = [this](TObject*) { FPreview->First(); };
    PriorB->OnClick = [this](TObject*) { FPreview->Prior(); };
    NextB->OnClick = [this](TObject*) { FPreview->Next(); };
    LastB->OnClick = [this](TObject*) { FPreview->Last(); };
    HighlightEditableTB->OnClick = [this](TObject*) { FPreview->SetHighlightEditable(HighlightEditableTB->Down()); };
    CancelB->OnClick = [this](TObject*) { CancelBClick(); };
    // Only the right button pops up HiddenMenu, at the button's top-left corner in screen
    // coordinates.
    DesignerB->OnMouseDown = [this](TObject*, TMouseButton mouseButton, TShiftState, int, int) {
        if (mouseButton == mbRight)
            HiddenMenu->Popup(DesignerB->ClientToScreen(Point(0, 0)));
    };
    CollapseMI->OnClick = [this](TObject*) { CollapseAllClick(); };
    ExpandMI->OnClick = [this](TObject*) { ExpandAllClick(); };
    RightMenu->OnPopup = [this](TObject*) { RightMenuPopup(); };
    CopyCmd->OnExecute = [this](TObject*) { FPreview->InternalCopy(); };
    // Paste runs only when the preview says something can be pasted.
    PasteCmd->OnExecute = [this](TObject*) {
        if (FPreview->InternalIsPasteAvailable())
            FPreview->InternalPaste();
    };
    // KeyPreview is on, so the form sees keys before the focused control does.
    OnKeyDown = [this](TObject*, Word& key, TShiftState shift) { FormKeyDown(key, shift); };
    OnMouseWheel = [this](TObject*, TShiftState shift, int delta, TPoint pos, bool& handled) {
        FormMouseWheel(delta, shift, pos, handled);
    };
    OnResize = [this](TObject*) { FormResize(); };
}

// The search result tree is cleared unless the report is being designed.
TfrxPreviewForm::~TfrxPreviewForm() {
    if (TfrxReport* report = Report(); FPreview && FPreview->SearchFrm() && !(report && report->IsDesigning()))
        FPreview->SearchFrm()->CleartrvFind();
}

// Null when there is no preview control or its report is not a TfrxReport.
TfrxReport* TfrxPreviewForm::Report() const {
    return FPreview ? dynamic_cast<TfrxReport*>(FPreview->Report()) : nullptr;
}

TfrxPreviewButtons TfrxPreviewForm::Buttons() const {
    const TfrxReport* report = Report();
    // Without a report, no button counts as enabled.
    return report ? report->PreviewOptions()->Buttons() : TfrxPreviewButtons();
}

// A linear search of the tool bar by name; null when no button has that name.
TToolButton* TfrxPreviewForm::Button(StringView name) const {
    for (int i = 0; i < ToolBar->ButtonCount(); ++i)
        if (ToolBar->Buttons(i)->Name() == name)
            return ToolBar->Buttons(i);
    return nullptr;
}

// Captions and hints come from each table entry's keys. Entries without a caption key, the
// separators, are skipped, and so are names not found on the bar.
void TfrxPreviewForm::UpdateResouces() {
    TfrxBaseForm::UpdateResouces();
    for (const TfrxPreviewToolButtonInfo& info : kToolButtons) {
        TToolButton* b = Button(info.Name);
        if (!b || !info.CaptionKey)
            continue;
        b->SetCaption(Res(info.CaptionKey));
        b->SetHint(Res(info.HintKey));
    }
    Sep3->SetHint(Res(u"119"));
    ZoomCB->SetHint(Res(u"119"));
    PageE->SetHint(Res(u"142"));
    CancelB->SetCaption(Res(u"clClose"));
    ExpandMI->SetCaption(Res(u"600"));
    CollapseMI->SetCaption(Res(u"601"));
    CopyCmd->SetCaption(Res(u"160"));
    PasteCmd->SetCaption(Res(u"161"));
    // Entries 6 and 7 are the page-width and whole-page entries that follow the six percentages
    // added in Init.
    if (ZoomCB->Items().Count() > 6) {
        ZoomCB->Items().Put(6, Res(u"zmPageWidth"));
        ZoomCB->Items().Put(7, Res(u"zmWholePage"));
    }
}

// ---- Init ------------------------------------------------------------------------------------

void TfrxPreviewForm::Init(TfrxReport* report) {
    // The transport list is rebuilt from the transports visible in preview; the save menu and
    // SaveToTransportClick index into it.
    FIsClosing = false;
    FFilterList.clear();
    for (TfrxCustomIOTransport* transport : GetIOTransportsCollection().Items())
        if (transport->Visibility().Contains(fvPreview))
            FFilterList.emplace_back(transport->GetDescription(), transport);
    // With a report given, the control is attached to it. Without one, the report already attached
    // is used, and having neither throws.
    if (report)
        FPreview->Init(report, report->PreviewPages());
    report = Report();
    if (!report)
        throw EInvalidOperation(u"The preview window " + Name() + u" has no report to show");
    const TfrxPreviewOptions& options = *report->PreviewOptions();
    const TfrxPreviewButtons b = options.Buttons();

    // Visibility follows the report's button set. Save shows for either saving or exporting. PDF
    // and e-mail start hidden, and BuildExportMenus may show them.
    PrintB->SetVisible(b.Contains(pbPrint));
    OpenB->SetVisible(b.Contains(pbLoad));
    SaveB->SetVisible(b.Contains(pbSave) || b.Contains(pbExport));
    SaveAllTabsB->SetVisible(FPreview->Tabs().Visible() && b.Contains(pbExport));
    PdfB->SetVisible(false);
    EmailB->SetVisible(false);
    FindB->SetVisible(b.Contains(pbFind));
    const bool zoom = b.Contains(pbZoom);
    Sep1->SetVisible(zoom);
    ZoomPlusB->SetVisible(zoom);
    Sep3->SetVisible(zoom);
    ZoomMinusB->SetVisible(zoom);
    FullScreenBtn->SetVisible(zoom && !b.Contains(pbNoFullScreen));
    OutlineB->SetVisible(b.Contains(pbOutline));
    ThumbB->SetVisible(b.Contains(pbOutline));
    PageSettingsB->SetVisible(b.Contains(pbPageSetup));
    DesignerB->SetVisible(b.Contains(pbEdit));
    DesignerB->SetEnabled(options.AllowEdit());
    // The separator shows when either of its two neighbours does.
    Sep2->SetVisible(PageSettingsB->Visible() || DesignerB->Visible());
    const bool navigator = b.Contains(pbNavigator);
    Sep5->SetVisible(navigator);
    FirstB->SetVisible(navigator);
    PriorB->SetVisible(navigator);
    Sep4->SetVisible(navigator);
    NextB->SetVisible(navigator);
    LastB->SetVisible(navigator);
    HighlightEditableTB->SetVisible(b.Contains(pbInplaceEdit) && options.AllowPreviewEdit());
    CancelB->SetVisible(!b.Contains(pbNoClose));
    frTBPanel1->SetVisible(CancelB->Visible());

    // The window keeps its state and border as properties: no window system places it.
    if (options.Maximized())
        SetWindowState(wsMaximized);
    // A zoom mode other than the default takes precedence over the numeric zoom.
    if (options.ZoomMode() != zmDefault)
        FPreview->SetZoomMode(options.ZoomMode());
    else
        FPreview->SetZoom(options.Zoom());
    ToolBar->SetShowCaptions(options.ShowCaptions());

    // The six percentages fill indices 0 to 5, and the two mode entries fill 6 and 7; ZoomCBClick
    // and UpdateResouces rely on that order.
    ZoomCB->Items().Clear();
    for (const char16_t* entry : {u"25%", u"50%", u"75%", u"100%", u"150%", u"200%"})
        ZoomCB->Items().Add(entry);
    ZoomCB->Items().Add(Res(u"zmPageWidth"));
    ZoomCB->Items().Add(Res(u"zmWholePage"));
    UpdateZoom();

    SetCaption(report->ReportOptions()->Name().empty() ? Res(u"100") : report->ReportOptions()->Name());
    BuildExportMenus();
    // Mirroring for right-to-left layout happens after the menus are built.
    if (UseRightToLeftAlignment())
        FlipChildren(true);
    UpdateCommandStates();
    SetPopupMenu(RightMenu);
    // The context menu serves both the form and the preview control.
    FPreview->SetPopupMenu(RightMenu);
}

// ---- Menus -----------------------------------------------------------------------------------

void TfrxPreviewForm::BuildExportMenus() {
    // Rebuilds the save and export drop-downs, the all-tabs drop-down and the context menu from
    // the current button set, and records the PDF and e-mail filters for the quick buttons.
    const TfrxPreviewButtons b = Buttons();
    ExportPopup->Items().Clear();
    if (b.Contains(pbSave)) {
        auto* item = new TMenuItem(ExportPopup);
        item->SetCaption(Res(u"clFP3files") + u"...");
        ExportPopup->Items().Add(item);
        // With more than one transport, each transport gets a sub-item whose tag is its index in
        // FFilterList. With one or none, the item runs the save button's handler.
        if (FFilterList.size() > 1) {
            for (std::size_t i = 0; i < FFilterList.size(); ++i) {
                auto* sub = new TMenuItem(ExportPopup);
                sub->SetCaption(FFilterList[i].first);
                sub->SetTag(std::intptr_t(i));
                sub->OnClick = [this, sub](TObject*) { SaveToTransportClick(sub); };
                item->Add(sub);
            }
        } else {
            item->OnClick = [this](TObject*) {
                if (SaveB->OnClick)
                    SaveB->OnClick(SaveB);
            };
        }
        if (b.Contains(pbExport)) {
            auto* line = new TMenuItem(ExportPopup);
            line->SetCaption(u"-");
            ExportPopup->Items().Add(line);
        }
    }
    // Both filters are found again on each rebuild; a filter missing from the collection leaves
    // its button's export with a null filter, which Export ignores.
    FPDFExport = nullptr;
    FEmailExport = nullptr;
    const std::vector<TfrxCustomExportFilter*> filters = GetExportFilterCollection().Items();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        TfrxCustomExportFilter* filter = filters[i];
        const String className = filter->ClassName();
        // The mail filter gets no menu item and is reached through the e-mail button. Each item's
        // tag is the filter's index in the collection, which FilterAt reads back.
        if (b.Contains(pbExport) && className != u"TfrxMailExport") {
            auto* item = new TMenuItem(ExportPopup);
            item->SetCaption(filter->GetDescription() + u"...");
            item->SetTag(std::intptr_t(i));
            item->OnClick = [this, item](TObject*) { ExportMenuClick(item); };
            ExportPopup->Items().Add(item);
        }
        if (className == u"TfrxPDFExport") {
            FPDFExport = filter;
            if (b.Contains(pbExportQuick))
                PdfB->SetVisible(true);
        }
        // When e-mail is excluded, the button stays hidden and FEmailExport stays null.
        if (b.Contains(pbNoEmail)) {
            EmailB->SetVisible(false);
        } else if (className == u"TfrxMailExport") {
            FEmailExport = filter;
            if (b.Contains(pbExportQuick))
                EmailB->SetVisible(true);
        }
    }
    RightMenu->SetImages(ToolBar->Images());

    ExportAllTabsPopup->Items().Clear();
    if (b.Contains(pbExport)) {
        // Copies the export drop-down. With saving on, its first two items, the save entry and its
        // separator, are dropped, so only the export items remain.
        AddMirrorItems(&ExportAllTabsPopup->Items(), ExportPopup->Items(), true);
        if (b.Contains(pbSave))
            for (int i = 0; i < 2 && ExportAllTabsPopup->Items().Count() > 0; ++i)
                ExportAllTabsPopup->Items().Delete(0);
        // The handlers are replaced so that the copied items export every tab. Their tags come
        // with the copy, so FilterAt finds the same filter.
        for (int i = 0; i < ExportAllTabsPopup->Items().Count(); ++i) {
            TMenuItem* item = ExportAllTabsPopup->Items().Items(i);
            item->OnClick = [this, item](TObject*) { ExportAllTabsMenuClick(item); };
        }
    }

    // The context menu repeats the tool bar up to its second separator.
    int separators = 0;
    // Items are kept in FMirrorItems and reused across rebuilds, so each stays in its place. The
    // first separator gets a line item; the second one ends the loop.
    for (int i = 0; i < ToolBar->ButtonCount(); ++i) {
        TToolButton* button = ToolBar->Buttons(i);
        if (button->Style() == tbsSeparator) {
            if (++separators == 2)
                break;
            TMenuItem*& line = FMirrorItems[button];
            if (!line) {
                line = new TMenuItem(RightMenu);
                line->SetCaption(u"-");
                RightMenu->Items().Add(line);
            }
            continue;
        }
        // Hidden buttons, check-style buttons and buttons without a hint get no visible item.
        if (!button->Visible() || button->Style() == tbsCheck || button->Hint().empty()) {
            // An item made for the button before stays in its place, hidden and without copies
            // of a menu that is gone.
            if (const auto found = FMirrorItems.find(button); found != FMirrorItems.end()) {
                found->second->Clear();
                found->second->SetVisible(false);
            }
            continue;
        }
        TMenuItem*& item = FMirrorItems[button];
        if (!item) {
            item = new TMenuItem(RightMenu);
            RightMenu->Items().Add(item);
        }
        item->SetVisible(true);
        item->SetCaption(button->Hint());
        item->SetImageIndex(button->ImageIndex());
        // Choosing the item clicks the button.
        item->OnClick = [button](TObject*) { button->Click(); };
        // Sub-items are rebuilt from the button's current drop-down.
        item->Clear();
        if (button->DropdownMenu())
            AddMirrorItems(item, button->DropdownMenu()->Items(), false);
    }
}

// Copies the source items' captions, tags, images and click handlers into target, recursing into
// sub-items. New items are owned by the target's menu, or by the form when the target has no menu.
void TfrxPreviewForm::AddMirrorItems(TMenuItem* target, const TMenuItem& source, bool allTabs) {
    for (int i = 0; i < source.Count(); ++i) {
        const TMenuItem* from = source.Items(i);
        auto* item = new TMenuItem(target->GetParentMenu() ? static_cast<TComponent*>(target->GetParentMenu())
                                                           : static_cast<TComponent*>(this));
        item->SetCaption(from->Caption());
        item->SetTag(from->Tag());
        item->SetImageIndex(from->ImageIndex());
        item->OnClick = from->OnClick;
        target->Add(item);
        AddMirrorItems(item, *from, allTabs);
    }
}

// Copy and paste show only when their buttons are enabled and preview editing is allowed. Copy
// needs a selection, and paste needs copy to be enabled and something to paste.
void TfrxPreviewForm::RightMenuPopup() {
    const TfrxReport* report = Report();
    const TfrxPreviewButtons b = Buttons();
    const bool previewEdit = report && report->PreviewOptions()->AllowPreviewEdit();
    CopyCmd->SetVisible(b.Contains(pbCopy) && previewEdit);
    PasteCmd->SetVisible(b.Contains(pbPaste) && previewEdit);
    CopyCmd->SetEnabled(FPreview->SelectionList().Count() > 0);
    PasteCmd->SetEnabled(CopyCmd->Enabled() && FPreview->InternalIsPasteAvailable());
    CopyCmd->SetShortCut(ShortCut(u'C', {ssCtrl}));
    PasteCmd->SetShortCut(ShortCut(u'V', {ssCtrl}));
}

// The shortcuts stay off until the next popup sets them again.
void TfrxPreviewForm::ClearCopyPasteShortCuts() {
    CopyCmd->SetShortCut(scNone);
    PasteCmd->SetShortCut(scNone);
}

// ---- Commands --------------------------------------------------------------------------------

namespace {

// Reads the item's tag as an index into the export collection. A null item, a negative tag or a
// tag past the end gives null; a tag of 3 with two filters, for example, gives null.
TfrxCustomExportFilter* FilterAt(const TMenuItem* item) {
    const std::vector<TfrxCustomExportFilter*> filters = GetExportFilterCollection().Items();
    const std::intptr_t index = item ? item->Tag() : -1;
    return index >= 0 && std::size_t(index) < filters.size() ? filters[std::size_t(index)] : nullptr;
}

} // namespace

void TfrxPreviewForm::ExportMenuClick(TMenuItem* item) {
    // The guard re-enables the form after the export, even when it throws.
    const TScopeExit enable([this] { SetEnabled(true); });
    FPreview->Export(FilterAt(item), false);
}

void TfrxPreviewForm::ExportAllTabsMenuClick(TMenuItem* item) {
    const TScopeExit enable([this] { SetEnabled(true); });
    FPreview->Export(FilterAt(item), true);
}

// Saves through a clone of the transport chosen by the item's tag. A tag past the end of
// FFilterList does nothing.
void TfrxPreviewForm::SaveToTransportClick(TMenuItem* item) {
    const std::size_t index = std::size_t(item->Tag());
    if (index >= FFilterList.size())
        return;
    TfrxCustomIOTransport* listed = FFilterList[index].second;
    TfrxCustomPreviewPages* pages = FPreview->PreviewPages();
    if (!pages)
        return;
    std::unique_ptr<TfrxCustomIOTransport> clone = listed->CreateFilterClone(fvPreview);
    // The clone is declared before the guard, so it is still alive when the guard hands it to the
    // listed transport's AssignSharedProperties, which also happens when saving throws.
    const TScopeExit share([&] { listed->AssignSharedProperties(clone.get()); });
    clone->SetFilterString(Res(u"clFP3files") + u" (*.fp3)|*.fp3");
    clone->SetDefaultExt(u".fp3");
    pages->SaveToFilter(clone.get(), String());
}

// Enabling a button also releases it. The button's context menu item, if any, follows its enabled
// state.
void TfrxPreviewForm::EnableButton(TToolButton* button, bool enabled) {
    button->SetEnabled(enabled);
    if (enabled)
        button->SetDown(false);
    if (const auto found = FMirrorItems.find(button); found != FMirrorItems.end())
        found->second->SetEnabled(enabled);
}

void TfrxPreviewForm::UpdateCommandStates() {
    TfrxReport* report = Report();
    const bool preparing = FPreview->Running();
    const bool hasPages = FPreview->PageCount() > 0;
    // These need finished pages. OpenB is set again on the next line, so it depends only on
    // preparation having ended.
    for (TToolButton* button : {PrintB, OpenB, SaveB, PdfB, EmailB, FindB, PageSettingsB})
        EnableButton(button, !preparing && hasPages);
    EnableButton(OpenB, !preparing);
    EnableButton(DesignerB, !preparing && report && report->PreviewOptions()->AllowEdit());
    bool drillDown = false;
    // Expand, collapse and their separator show only when some group header drills down.
    if (report)
        for (TfrxComponent* c : report->AllObjects())
            if (const auto* header = dynamic_cast<const TfrxGroupHeader*>(c); header && header->DrillDown) {
                drillDown = true;
                break;
            }
    for (TMenuItem* item : {ExpandMI, CollapseMI, N1})
        item->SetVisible(!preparing && drillDown);
}

// Sets the expand flag on every drill-down group header, clears the drill state and prepares the
// report again; collapsing also scrolls back to the top.
void TfrxPreviewForm::CollapseExpand(bool expand) {
    TfrxReport* report = Report();
    if (!report)
        return;
    FPreview->Lock();
    bool found = false;
    // found is captured by reference, so the unlock receives its value at exit: false when no
    // header was changed.
    const TScopeExit unlock([&] { FPreview->Unlock(found); });
    for (TfrxComponent* c : report->AllObjects())
        if (auto* header = dynamic_cast<TfrxGroupHeader*>(c); header && header->DrillDown) {
            header->ExpandDrillDown = expand;
            found = true;
        }
    if (!found)
        return;
    report->DrillState().Clear();
    FPreview->RefreshReport();
    if (!expand)
        FPreview->SetPosition(0, 0);
}

// ---- Status, page and zoom -------------------------------------------------------------------

void TfrxPreviewForm::SetStatusPanelText(int index, const String& text) {
    // An index outside the panels is ignored.
    if (index >= 0 && index < StatusBar->Panels().Count())
        StatusBar->Panels().Items(index)->Text = text;
}

void TfrxPreviewForm::SetMessageText(const String& text, bool isHint) {
    // Panel 2 takes hints and panel 1 messages. Unchanged text skips the repaint.
    TStatusPanel* panel = StatusBar->Panels().Items(isHint ? 2 : 1);
    if (panel->Text == text)
        return;
    if (isHint && text.empty() && panel->Text.empty())
        return;
    panel->Text = text;
    StatusBar->Invalidate();
}

void TfrxPreviewForm::PreviewPageChanged(TObject*, int pageNo) {
    TfrxCustomPreviewPages* pages = FPreview->PreviewPages();
    const int count = pages ? pages->Count() : 0;
    IfrxReportServices* services = ReportServicesOf(FPreview->Report());
    TfrxCustomEngine* engine = services ? services->Engine() : nullptr;
    // During the first pass, the status shows the number of pages so far. Otherwise it shows the
    // page and the count, and Sep4 is resized to fit the count label plus 4 pixels: a label at
    // left 34 and 35 wide gives 73.
    if (FPreview->Running() && engine && !engine->FinalPass()) {
        SetStatusPanelText(0, Res(u"clFirstPass") + u" " + IntToStr(count));
    } else {
        SetStatusPanelText(0, Format(Res(u"clPageOf"), {pageNo, count}));
        OfNL->SetCaption(Format(Res(u"clOf"), {count}));
        Sep4->SetWidth(OfNL->Left() + OfNL->Width() + 4);
    }
    PageE->SetText(IntToStr(pageNo));
}

void TfrxPreviewForm::PageEClick() {
    int page = 0;
    // Text that is not a number leaves the current page number in place.
    FPreview->SetPageNo(TryStrToInt(Trim(PageE->Text()), page) ? page : FPreview->PageNo());
    FPreview->FocusPreview();
}

void TfrxPreviewForm::ZoomCBClick() {
    FPreview->FocusPreview();
    // The page number is saved before the zoom changes and restored after it. The guard resets it
    // to -1 only after the final SetPageNo.
    FPreview->SetSavedPageNo(FPreview->PageNo());
    const TScopeExit forget([this] { FPreview->SetSavedPageNo(-1); });
    const int entry = ZoomCB->ItemIndex();
    if (entry == 6 && ZoomCB->Items().Count() > 6) {
        FPreview->SetZoomMode(zmPageWidth);
    } else if (entry == 7 && ZoomCB->Items().Count() > 7) {
        FPreview->SetZoomMode(zmWholePage);
    } else {
        // The text "150%" becomes "150 ", then "150", which gives a zoom of 1.5. The text "12,5%"
        // becomes "12.5", which gives 0.125.
        String text = ZoomCB->Text();
        if (const auto percent = text.find(u'%'); percent != String::npos)
            text[percent] = u' ';
        std::erase(text, u' ');
        std::replace(text.begin(), text.end(), u',', u'.');
        if (!text.empty())
            FPreview->SetZoom(StrToFloat(text) / 100);
    }
    ShowZoomPosted();
    FPreview->SetPageNo(FPreview->SavedPageNo());
}

void TfrxPreviewForm::ShowZoomPosted() {
    // Shown once the box has finished with its own text; nothing when the form is gone by then.
    PostCall([link = Identity()] {
        // The link's object is null once the form is gone, and the acquire load sees that.
        if (auto* form = static_cast<TfrxPreviewForm*>(link->Object.load(std::memory_order_acquire)))
            form->UpdateZoom();
    });
}

void TfrxPreviewForm::UpdateZoom() {
    // A zoom of 1.255 gives 125.5, which rounds to even as 126, so the box shows "126%".
    ZoomCB->SetText(IntToStr(Rnd(FPreview->Zoom() * 100)) + u"%");
}

void TfrxPreviewForm::ReleaseFindButton() {
    FindB->SetDown(false);
    // The handler runs too, so the search panel hides and focus goes back to the pages.
    if (FindB->OnClick)
        FindB->OnClick(FindB);
}

void TfrxPreviewForm::SetSaveAllTabsVisible(bool visible) {
    SaveAllTabsB->SetVisible(visible && Buttons().Contains(pbExport));
}

// ---- Keys, wheel, full screen ----------------------------------------------------------------

void TfrxPreviewForm::FormKeyDown(Word& key, TShiftState) {
    // Escape cancels preparation or closes the window. Enter in the zoom or page box applies that
    // box, and the key is zeroed so it goes no further.
    if (key == VK_ESCAPE) {
        CancelBClick();
    } else if (key == kF11) {
        SwitchToFullScreen();
    } else if (key == VK_F1) {
        frxResourcesInstance().Help(this);
    } else if (key == VK_RETURN) {
        if (ActiveControl() == ZoomCB) {
            ZoomCBClick();
            key = 0;
        } else if (ActiveControl() == PageE) {
            PageEClick();
            key = 0;
        }
    }
}

void TfrxPreviewForm::FormMouseWheel(int wheelDelta, TShiftState shift, TPoint mousePos, bool& handled) {
    // Wheel turns from the search panel's result tree are left to the tree; all other turns scroll
    // the pages and are marked handled.
    if (mousePos.X == kForeignWheel || mousePos.Y == kForeignWheel)
        return;
    FPreview->MouseWheelScroll(wheelDelta, shift, mousePos, false);
    handled = true;
}

void TfrxPreviewForm::SwitchToFullScreen() {
    // The border style and window state are saved before full screen changes them, and restored in
    // the reverse order when leaving.
    if (!FFullScreen) {
        StatusBar->SetVisible(false);
        ToolBar->SetVisible(false);
        FOldBS = BorderStyle();
        FOldState = WindowState();
        SetBorderStyle(bsNone);
        SetWindowState(wsMaximized);
        FFullScreen = true;
    } else {
        SetWindowState(FOldState);
        SetBorderStyle(FOldBS);
        ToolBar->SetVisible(true);
        StatusBar->SetVisible(true);
        FFullScreen = false;
    }
}

// ---- Closing and size ------------------------------------------------------------------------

void TfrxPreviewForm::CancelBClick() {
    // While the report is being prepared, Close cancels the preparation instead of closing the
    // window.
    if (FPreview->Running())
        FPreview->Cancel();
    else
        Close();
}

bool TfrxPreviewForm::CloseQuery() {
    // The window refuses to close while the report is being prepared.
    if (FPreview->Running())
        return false;
    return TfrxBaseForm::CloseQuery();
}

void TfrxPreviewForm::DoClose(TCloseAction& action) {
    TfrxBaseForm::DoClose(action);
    // With free-on-close set, the window frees itself. FIsClosing is set before the report's close
    // handler runs.
    if (FFreeOnClose)
        action = caFree;
    FIsClosing = true;
    if (TfrxReport* report = Report(); report && report->OnClosePreview)
        report->OnClosePreview(this);
    FFilterList.clear();
}

void TfrxPreviewForm::FormResize() {
    // A zero-sized client area is reset to the restored size before the panels are split.
    if (ClientHeight() == 0 || ClientWidth() == 0) {
        SetClientWidth(kRestoredClientWidth);
        SetClientHeight(kRestoredClientHeight);
    }
    // Panels 1 and 2 share what is left after panel 0: with a client width of 800, each is (800 -
    // 200) / 2 = 300.
    const int rest = Rnd((ClientWidth() - StatusBar->Panels().Items(0)->Width) / 2.0L);
    StatusBar->Panels().Items(1)->Width = rest;
    StatusBar->Panels().Items(2)->Width = rest;
}

void TfrxPreviewForm::UpdateFormPPI(int newPPI) {
    const int oldPPI = CurrentFormPPI();
    TfrxBaseForm::UpdateFormPPI(newPPI);
    TImageList& images = frxResourcesInstance().PreviewButtonImages();
    ToolBar->SetImages(&images);
    RightMenu->SetImages(&images);
    // At 144 PPI the scale is 1.5. The button height is then Rnd(10.5) = 10 plus the image height,
    // and the close button is 144 * 68 / 96 = 102 wide.
    SetPreviewScaleFactor(newPPI / 96.0L);
    const long double scale = PreviewScaleFactor();
    ToolBar->SetButtonHeight(Rnd(scale * 7) + images.Height());
    ToolBar->SetButtonWidth(Rnd(scale * 7) + images.Width());
    Sep3->SetWidth(ZoomCB->Width() + 6);
    // The page panel is rescaled from its current width; the old PPI must be above zero so that
    // the division is possible.
    if (oldPPI > 0)
        Sep4->SetWidth(MulDiv(Sep4->Width(), newPPI, oldPPI));
    CancelB->SetWidth(Rnd(newPPI * 68 / 96.0L));
    // Centres a control vertically in its panel.
    const auto centre = [](TControl* control, const TControl* panel) {
        control->SetTop((panel->Height() - control->Height()) / 2);
    };
    centre(PageE, Sep4);
    centre(OfNL, Sep4);
    centre(ZoomCB, Sep3);
}

// ---- The report's preview window -------------------------------------------------------------

void ShowPreviewForm(TfrxReport& report) {
    // Attaches the window's preview control to the report. The guard detaches it again if setting
    // up fails.
    std::unique_ptr<TfrxPreviewForm> form(CreateBaseForm<TfrxPreviewForm>(nullptr));
    report.SetPreview(form->Preview());
    const TScopeFail detach([&] { report.SetPreview(nullptr); });
    form->Init(&report);
    if (report.OnPreview)
        report.OnPreview(&report);
    const TfrxPreviewOptions& options = *report.PreviewOptions();
    if (options.Maximized())
        form->SetPosition(poDesigned);
    // A modal window is detached after it closes and freed by the unique_ptr. A modeless window
    // frees itself when closed, so ownership is released.
    if (options.Modal()) {
        form->ShowModal();
        report.SetPreview(nullptr);
        return; // freed here
    }
    form->SetFreeOnClose(true);
    form->Show();
    form.release(); // freed when closed
}

} // namespace vgl
