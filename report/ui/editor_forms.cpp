/*
 * Holds three design-time editor forms. TfrxBaseFormEditorDataTree splits a form into a right-hand
 * panel holding a data tree form, a splitter, and a client panel that AdoptFormControls fills with
 * a subclass's controls. It turns the tree's current entry into text dropped into a memo, with
 * bracket adjustment. TfrxSysMemoEditorForm offers a system variable, an aggregate call or plain
 * text: FormShow loads the bands, data sets and incoming text, each change refreshes the sample,
 * and FormHide writes FMemoText back only on OK. TfrxHyperlinkEditorForm shows one property panel
 * per hyperlink kind, loads the View's hyperlink when shown and writes it back on OK.
 */
#include "report/ui/editor_forms.h"

#include <algorithm>
#include <exception>

#include "platform/controls/control_types.h"
#include "platform/controls/forms.h"
#include "platform/graphics/color.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/report_variables.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/hyperlink.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "report/model/report_services.h"
#include "report/model/view.h"
#include "report/ui/form_controls.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxBaseFormEditorDataTree) {}
VGL_DEFINE_CLASS(TfrxSysMemoEditorForm) {}
VGL_DEFINE_CLASS(TfrxHyperlinkEditorForm) {}

namespace {

// Looks a caption up by key in the shared resources; both forms' UpdateResouces read every string
// through it.
String Res(const String& key) {
    return frxResourcesInstance().Get(key);
}

// Starting width of FLPanel, and the fallback when the preferences hold no FLPanelWidth.
constexpr int kDefaultLPanelWidth = 300;
constexpr Word kF1 = 112;

TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const String& name, const String& caption, int left, int top,
                  int width = 250) {
    // Labels are 13 high with auto size off, so the width given here holds whatever the caption.
    auto* label = MakeControl<TLabel>(owner, parent, name, left, top, width, 13);
    label->SetAutoSize(false);
    label->SetCaption(caption);
    return label;
}

/// The names of the report's variables, leaving out empty names and the category headers.
void VariableNames(TfrxReport& report, TStrings& list) {
    TfrxVariables& variables = report.Variables();
    for (int i = 0; i < variables.Count(); ++i) {
        const String& name = variables.Items(i)->Name();
        // Names are appended to what `list` already holds; each caller clears it first.
        if (!name.empty() && !IsVariableCategory(name))
            list.Add(name);
    }
}

/// The report page named `name`; none for an empty or unknown name.
TfrxReportPage* FindReportPage(TfrxReport& report, const String& name) {
    // An empty name is refused before the loop, so it never matches a page without a name.
    if (name.empty())
        return nullptr;
    // Names compare without regard to case, and pages that are not TfrxReportPage are skipped by
    // the cast.
    for (int i = 0; i < report.PagesCount(); ++i)
        if (auto* page = dynamic_cast<TfrxReportPage*>(report.Pages(i)); page && SameText(page->Name(), name))
            return page;
    return nullptr;
}

void FocusIfPossible(TWinControl& control) {
    // SetFocus is called only when CanFocus allows it, so a hidden or disabled control is passed
    // over.
    if (control.CanFocus())
        control.SetFocus();
}

} // namespace

// ---- Editor base with the data tree ---------------------------------------------------------

TfrxBaseFormEditorDataTree::TfrxBaseFormEditorDataTree(TComponent* owner) : TfrxBaseLoadSavePrefForm(owner) {
    // FRPanel takes whatever space FLPanel (right-aligned, 300 wide) and the splitter leave;
    // AdoptFormControls moves a subclass's controls into it.
    FRPanel = new TPanel(this);
    FRPanel->SetName(u"FRPanel");
    FRPanel->SetCaption({});
    FRPanel->SetParent(this);
    FRPanel->SetAlign(alClient);
    FRPanel->SetBevelOuter(bvNone);

    FLPanel = new TPanel(this);
    FLPanel->SetName(u"FLPanel");
    FLPanel->SetCaption({});
    FLPanel->SetParent(this);
    FLPanel->SetBevelOuter(bvNone);
    FLPanel->SetWidth(kDefaultLPanelWidth);
    FLPanel->SetAlign(alRight);

    FSplitter = new TSplitter(this);
    FSplitter->SetName(u"FSplitter");
    FSplitter->SetParent(this);
    FSplitter->SetBounds(113, 31, FSplitter->Width(), 383);
    FSplitter->SetAlign(alRight);
    // Dragging the splitter changes FLPanel's width, so the tree form lays out its tab set and
    // panels again.
    FSplitter->OnMoved = [this](TObject*) { FDataTree->UpdateSize(); };

    // The tree form is owned by FLPanel, and SetControlsParent moves its tab set and tree panels
    // into FLPanel so they fill the right-hand side.
    FDataTree = new TfrxDataTreeForm(FLPanel);
    FDataTree->SetName(u"FDataTreeEditors");
    FDataTree->SetParent(FLPanel);
    FDataTree->SetControlsParent(FLPanel);
    // The hint area is 64 high here instead of the tree form's default 96.
    FDataTree->HintPanel().SetHeight(64);
    // A double click in any of the tree form's trees calls InsertSelectedField.
    FDataTree->OnDblClick = [this](TObject*) { InsertSelectedField(); };
    // Without a designer as owner, the tree starts with no report until SetReport gives it one.
    if (TfrxCustomDesigner* designer = Designer())
        FDataTree->SetReport(dynamic_cast<TfrxReport*>(designer->Report()));
    // The data and variables trees are built for the report just set, and UpdateSize then places
    // the tab set and panels.
    FDataTree->UpdateItems();
    FDataTree->UpdateSize();
}

TfrxCustomDesigner* TfrxBaseFormEditorDataTree::Designer() const {
    // Null when the owner is not a designer; the constructor checks before using it.
    return dynamic_cast<TfrxCustomDesigner*>(Owner());
}

TfrxReport* TfrxBaseFormEditorDataTree::Report() const {
    // The report lives only in the tree form, so Report always returns what SetReport last gave
    // it.
    return FDataTree->Report();
}

void TfrxBaseFormEditorDataTree::SetReport(TfrxReport* report) {
    // The trees are rebuilt at once so they show the new report's data sets and variables.
    FDataTree->SetReport(report);
    FDataTree->UpdateItems();
}

void TfrxBaseFormEditorDataTree::AdoptFormControls() {
    // Controls are gathered before any is moved, since moving one changes the control list this
    // loop walks.
    std::vector<TControl*> moving;
    for (int i = 0; i < ControlCount(); ++i)
        if (TControl* control = Controls(i); control != FRPanel && control != FLPanel && control != FSplitter)
            moving.push_back(control);
    // Only FRPanel, FLPanel and FSplitter stay on the form; every other control, including any a
    // subclass made, ends up in FRPanel.
    for (TControl* control : moving)
        control->SetParent(FRPanel);
}

void TfrxBaseFormEditorDataTree::Resize() {
    // Resize can run while the constructor is still building the panels, before FDataTree exists.
    TfrxBaseLoadSavePrefForm::Resize();
    if (FDataTree)
        FDataTree->UpdateSize();
}

void TfrxBaseFormEditorDataTree::FieldDragOver(TObject*, TObject*, int, int, bool& accept) {
    // A drop is accepted only when the tree has text to insert for its current node; the sender,
    // source and position play no part.
    accept = !FDataTree->GetFieldName(-1).empty();
}

void TfrxBaseFormEditorDataTree::InsertFieldAtPoint(TMemo& memo, TfrxDataTreeForm& dataTree, int x, int y,
                                                    const String& brackets) {
    // The drop point becomes the caret first, so SetSelText inserts at the drop and the bracket
    // check reads the drop's line and column.
    const TPoint caret = memo.CharFromPos(x, y);
    memo.SetCaretPos(caret);
    const TPoint at = memo.CaretPos();
    // A caret row outside the lines gives an empty line: no brackets are counted, so a field in
    // angle brackets gets the given brackets.
    const String line = at.Y >= 0 && at.Y < memo.Lines().Count() ? memo.Lines().Get(at.Y) : String();
    String text;
    AdjustFieldBrackets(dataTree.GetFieldName(-1), line, brackets, text, at.X);
    memo.SetSelText(text);
    FocusIfPossible(memo);
}

void TfrxBaseFormEditorDataTree::AdjustFieldBrackets(const String& field, const String& line, const String& brackets,
                                                     String& result, int column) {
    // The field comes back unchanged unless the column lies outside every open and close pair and
    // the field starts with '<'.
    result = field;
    if (brackets.empty())
        return;
    // `brackets` is "open,close", for example "[,]". Without a comma the whole string is the
    // opening and nothing closes, and the closing part is cut to 255 characters.
    const std::size_t comma = brackets.find(u',');
    const String open = comma == String::npos ? brackets : brackets.substr(0, comma);
    const String close = comma == String::npos ? String() : brackets.substr(comma + 1, 255);
    // Whether `delimiter` ends at the 1-based position p of the line.
    const auto endsAt = [&line](const String& delimiter, std::size_t p) {
        return !delimiter.empty() && p >= delimiter.size() &&
               line.compare(p - delimiter.size(), delimiter.size(), delimiter) == 0;
    };
    // depth counts the openings minus the closings that end at or before the column. A negative
    // column scans nothing, and a column past the end stops at the line's end.
    int depth = 0;
    const std::size_t last = std::min<std::size_t>(column < 0 ? 0 : std::size_t(column), line.size());
    // The scan runs from the column back to position 1, and an opening is tested before a closing,
    // so when the two are the same string every match counts as an opening. For example, with
    // "[,]", line "[Sum(" and column 5, the '[' ending at position 1 gives depth 1.
    for (std::size_t p = last; p >= 1; --p) {
        if (endsAt(open, p))
            ++depth;
        else if (endsAt(close, p))
            --depth;
    }
    // Outside brackets the first and last characters are dropped and the delimiters go around the
    // rest: <Orders."Id"> with "[,]" becomes [Orders."Id"]. A field shorter than two characters is
    // kept as it is.
    if (depth < 1 && result.size() >= 2 && result.front() == u'<')
        result = open + result.substr(1, result.size() - 2) + close;
}

void TfrxBaseFormEditorDataTree::LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) {
    TfrxBaseLoadSavePrefForm::LoadFormPreferences(storage, defaultStorage);
    // With no storage only the base values load, and FLPanel keeps its current width.
    if (!storage)
        return;
    // The width is read from this form's own section, falling back to 300, and UpdateSize then
    // fits the tree panels to it.
    FLPanel->SetWidth(storage->ReadInteger(GetFormSectionName(), u"FLPanelWidth", kDefaultLPanelWidth));
    FDataTree->UpdateSize();
}

void TfrxBaseFormEditorDataTree::SaveFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) {
    TfrxBaseLoadSavePrefForm::SaveFormPreferences(storage, defaultStorage);
    if (!storage)
        return;
    // Written under the same section and key that LoadFormPreferences reads.
    storage->WriteInteger(GetFormSectionName(), u"FLPanelWidth", FLPanel->Width());
}

// ---- System memo editor ---------------------------------------------------------------------

TfrxSysMemoEditorForm::TfrxSysMemoEditorForm(TComponent* owner) : TfrxBaseForm(owner) {
    // Fixed pixel positions in a 290 × 435 client area; UpdateResouces sets resource captions over
    // these English ones.
    SetBorderStyle(bsDialog);
    SetCaption(u"System Memo");
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetClientWidth(290);
    SetClientHeight(435);

    SysVariableRB = MakeControl<TRadioButton>(this, this, u"SysVariableRB", 8, 4, 270, 17);
    SysVariableRB->SetCaption(u"System variable");
    GroupBox1 = MakeControl<TGroupBox>(this, this, u"GroupBox1", 8, 24, 274, 48);
    SysVariableCB = MakeControl<TComboBox>(this, GroupBox1, u"SysVariableCB", 12, 18, 250, 21);
    AggregateRB = MakeControl<TRadioButton>(this, this, u"AggregateRB", 8, 76, 270, 17);
    AggregateRB->SetCaption(u"Aggregate value");
    AggregatePanel = MakeControl<TGroupBox>(this, this, u"AggregatePanel", 8, 96, 274, 232);
    FunctionL = MakeLabel(this, AggregatePanel, u"FunctionL", u"Function", 12, 20, 84);
    FunctionCB = MakeControl<TComboBox>(this, AggregatePanel, u"FunctionCB", 100, 16, 160, 21);
    // As a drop-down list, FunctionCB's Text is one of the five names AggregateText tests against,
    // starting at SUM.
    FunctionCB->SetStyle(csDropDownList);
    for (const char16_t* name : {u"SUM", u"MIN", u"MAX", u"AVG", u"COUNT"})
        FunctionCB->Items().Add(name);
    FunctionCB->SetItemIndex(0);
    DataBandL = MakeLabel(this, AggregatePanel, u"DataBandL", u"Data band", 12, 48, 84);
    DataBandCB = MakeControl<TComboBox>(this, AggregatePanel, u"DataBandCB", 100, 44, 160, 21);
    DataSetL = MakeLabel(this, AggregatePanel, u"DataSetL", u"DataSet", 12, 76, 84);
    DataSetCB = MakeControl<TComboBox>(this, AggregatePanel, u"DataSetCB", 100, 72, 160, 21);
    DataFieldL = MakeLabel(this, AggregatePanel, u"DataFieldL", u"DataField", 12, 104, 84);
    DataFieldCB = MakeControl<TComboBox>(this, AggregatePanel, u"DataFieldCB", 100, 100, 160, 21);
    ExpressionL = MakeLabel(this, AggregatePanel, u"ExpressionL", u"Expression", 12, 132, 84);
    ExpressionE = MakeControl<TfrxComboEdit>(this, AggregatePanel, u"ExpressionE", 100, 128, 160, 21);
    CountInvisibleCB = MakeControl<TCheckBox>(this, AggregatePanel, u"CountInvisibleCB", 12, 158, 250, 17);
    CountInvisibleCB->SetCaption(u"Count invisible bands");
    RunningTotalCB = MakeControl<TCheckBox>(this, AggregatePanel, u"RunningTotalCB", 12, 178, 250, 17);
    RunningTotalCB->SetCaption(u"Running total");
    SampleL = MakeLabel(this, AggregatePanel, u"SampleL", {}, 12, 200, 250);
    SampleL->SetHeight(28);
    SampleL->SetWordWrap(true);
    SampleL->SetColor(clInfoBk);
    TextRB = MakeControl<TRadioButton>(this, this, u"TextRB", 8, 332, 270, 17);
    TextRB->SetCaption(u"Text");
    GroupBox2 = MakeControl<TGroupBox>(this, this, u"GroupBox2", 8, 352, 274, 44);
    TextE = MakeControl<TEdit>(this, GroupBox2, u"TextE", 12, 16, 250, 21);
    OKB = MakeButton(this, this, u"OKB", u"OK", 126, 404, mrOk);
    CancelB = MakeButton(this, this, u"CancelB", u"Cancel", 207, 404, mrCancel);
    // The variable choice is checked at the start; FormShow sets the real choice from the incoming
    // text.
    SysVariableRB->SetChecked(true);

    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
    OnKeyDown = [this](TObject* sender, Word& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
    DataBandCB->OnChange = [this](TObject* sender) { DataBandCBChange(sender); };
    DataSetCB->OnChange = [this](TObject* sender) { DataSetCBChange(sender); };
    DataFieldCB->OnChange = [this](TObject* sender) { DataFieldCBChange(sender); };
    ExpressionE->OnButtonClick = [this](TObject* sender) { ExpressionEButtonClick(sender); };
    // Each control that feeds AggregateText ends in UpdateSample, directly or through
    // FunctionCBChange, so the sample follows every edit.
    ExpressionE->OnChange = [this](TObject*) { UpdateSample(); };
    FunctionCB->OnChange = [this](TObject* sender) { FunctionCBChange(sender); };
    CountInvisibleCB->OnClick = [this](TObject* sender) { FunctionCBChange(sender); };
    RunningTotalCB->OnClick = [this](TObject* sender) { FunctionCBChange(sender); };
    AggregateRB->OnClick = [this](TObject*) { UpdateSample(); };
    SysVariableRB->OnClick = [this](TObject*) { UpdateSample(); };
    TextRB->OnClick = [this](TObject*) { UpdateSample(); };

    // The reading order follows the application's (the flag only: nothing is mirrored here).
    if (Application().BiDiMode() == bdRightToLeft)
        SetBiDiMode(bdRightToLeft);
}

TfrxCustomDesigner* TfrxSysMemoEditorForm::Designer() const {
    // Null when the owner is not a designer; FormShow then lists no bands and keeps whatever
    // report FReport already held.
    return dynamic_cast<TfrxCustomDesigner*>(Owner());
}

void TfrxSysMemoEditorForm::UpdateResouces() {
    TfrxBaseForm::UpdateResouces();
    SetCaption(Res(u"3300"));
    DataBandL->SetCaption(Res(u"3301"));
    DataSetL->SetCaption(Res(u"3302"));
    DataFieldL->SetCaption(Res(u"3303"));
    FunctionL->SetCaption(Res(u"3304"));
    ExpressionL->SetCaption(Res(u"3305"));
    OKB->SetCaption(Res(u"1"));
    CancelB->SetCaption(Res(u"2"));
    AggregateRB->SetCaption(Res(u"3306"));
    SysVariableRB->SetCaption(Res(u"3307"));
    CountInvisibleCB->SetCaption(Res(u"3308"));
    TextRB->SetCaption(Res(u"3309"));
    RunningTotalCB->SetCaption(Res(u"3310"));
    // The list is cleared before it is refilled with vt1 to vt13, so repeated calls do not double
    // it, and FormShow's IndexOf matches against the current names.
    SysVariableCB->Items().Clear();
    for (int i = 1; i <= 13; ++i)
        SysVariableCB->Items().Add(Res(u"vt" + IntToStr(i)));
}

String TfrxSysMemoEditorForm::AggregateText() const {
    const String function = FunctionCB->Text();
    // The check boxes form a bit set: 1 counts invisible bands and 2 keeps a running total, so
    // both checked give 3.
    const int flags = (CountInvisibleCB->Checked() ? 1 : 0) + (RunningTotalCB->Checked() ? 2 : 0);
    const String band = DataBandCB->Text();
    String text = function + u"(";
    // COUNT takes no value expression, only the band and the flags.
    if (function != u"COUNT") {
        const String expression = ExpressionE->Text();
        // A typed expression wins; otherwise the data set and field form a reference. For example,
        // SUM, Orders, Amount and band MasterData1 with both boxes checked give
        // SUM(<Orders."Amount">,MasterData1,3).
        text += !expression.empty() ? expression : u"<" + DataSetCB->Text() + u".\"" + DataFieldCB->Text() + u"\">";
        // For the value functions the flags come only after a band; with no band, a set flag is
        // left out.
        if (!band.empty()) {
            text += u"," + band;
            if (flags != 0)
                text += u"," + IntToStr(flags);
        }
    } else {
        // For COUNT the band is written even when it is empty: no band with Running total checked
        // gives COUNT(,2).
        text += band;
        if (flags != 0)
            text += u"," + IntToStr(flags);
    }
    return text + u")";
}

void TfrxSysMemoEditorForm::UpdateSample() {
    // The sample stays empty unless the aggregate choice is checked.
    SampleL->SetCaption(AggregateRB->Checked() ? AggregateText() : String());
}

void TfrxSysMemoEditorForm::FormShow(TObject*) {
    TfrxCustomDesigner* designer = Designer();
    // The designer's report replaces FReport only when there is one.
    if (designer)
        if (auto* report = dynamic_cast<TfrxReport*>(designer->Report()))
            FReport = report;
    DataBandCB->Items().Clear();
    // Only TfrxDataBand objects from the designer's Objects are listed, by name; DataBandCBChange
    // later finds the chosen band by that name on the designer's current page.
    if (designer)
        for (TfrxComponent* object : designer->Objects())
            if (dynamic_cast<TfrxDataBand*>(object))
                DataBandCB->Items().Add(object->Name());
    DataSetCB->Items().Clear();
    if (FReport) {
        TStringList dataSets;
        // The report's data set list fills DataSetCB, which DataSetCBChange later resolves through
        // GetDataset.
        FReport->GetDataSetList(dataSets);
        for (int i = 0; i < dataSets.Count(); ++i)
            DataSetCB->Items().Add(dataSets.Get(i));
    }
    // The incoming text loses its final line break (CR LF or LF), and nothing else.
    if (FMemoText.ends_with(u"\r\n"))
        FMemoText.resize(FMemoText.size() - 2);
    else if (FMemoText.ends_with(u"\n"))
        FMemoText.resize(FMemoText.size() - 1);

    // Aggregate-only mode hides the variable and text choices and moves the panel to the top. The
    // buttons go to 232 + 18 = 250 and the client height to 283 with the panel's starting height.
    if (FAggregateOnly) {
        SetCaption(Res(u"agAggregate"));
        AggregateRB->SetChecked(true);
        for (TControl* control : std::initializer_list<TControl*>{SysVariableRB, AggregateRB, TextRB, SysVariableCB,
                                                                  TextE, GroupBox1, GroupBox2})
            control->SetVisible(false);
        AggregatePanel->SetTop(4);
        OKB->SetTop(AggregatePanel->Height() + 18);
        CancelB->SetTop(OKB->Top());
        SetClientHeight(CancelB->Top() + 33);
    } else {
        // Empty text, or text that matches a system variable entry, selects the variable choice;
        // any other text goes into the text box and takes the focus.
        const int item = SysVariableCB->Items().IndexOf(FMemoText);
        if (!FMemoText.empty() && item < 0) {
            TextRB->SetChecked(true);
            TextE->SetText(FMemoText);
            FocusIfPossible(*TextE);
        } else {
            SysVariableRB->SetChecked(true);
            SysVariableCB->SetItemIndex(item);
            // Text is set after ItemIndex, so the combo shows the incoming text even when no entry
            // matched.
            SysVariableCB->SetText(FMemoText);
        }
    }
    UpdateSample();
}

void TfrxSysMemoEditorForm::FormHide(TObject*) {
    // Only OK writes back; any other close leaves FMemoText as FormShow left it, already without
    // its final line break.
    if (ModalResult() != mrOk)
        return;
    // The checked choice decides the result; an aggregate call is wrapped in square brackets, for
    // example [SUM(<Orders."Amount">)].
    if (SysVariableRB->Checked())
        FMemoText = SysVariableCB->Text();
    else if (AggregateRB->Checked())
        FMemoText = u"[" + AggregateText() + u"]";
    else
        FMemoText = TextE->Text();
}

void TfrxSysMemoEditorForm::DataBandCBChange(TObject*) {
    // The band is part of the call: the sample follows it whatever else changes.
    const TScopeExit refresh([this] { UpdateSample(); });
    TfrxCustomDesigner* designer = Designer();
    TfrxComponent* page = designer ? designer->Page() : nullptr;
    // With no designer, no page, no object of that name on the page, or an object that is not a
    // data band, only the sample is refreshed.
    auto* band = page ? dynamic_cast<TfrxDataBand*>(page->FindObject(DataBandCB->Text())) : nullptr;
    if (!band || !FReport)
        return;
    TfrxDataSet* dataSet = band->DataSet();
    // A band without a data set, or with a TfrxUserDataSet, leaves the data set and field lists as
    // they are.
    if (!dataSet || dynamic_cast<TfrxUserDataSet*>(dataSet))
        return;
    // DataSetCBChange is called directly after the alias is set, to refill the fields and clear
    // the expression.
    DataSetCB->SetText(FReport->GetAlias(dataSet));
    DataSetCBChange(DataSetCB);
}

void TfrxSysMemoEditorForm::DataSetCBChange(TObject*) {
    // The field list is emptied first, so an unknown data set name or a missing report leaves no
    // fields to pick.
    DataFieldCB->Items().Clear();
    // If reading the fields throws, the fields read before the failure are still offered.
    if (TfrxDataSet* dataSet = FReport ? FReport->GetDataset(DataSetCB->Text()) : nullptr) {
        TStringList fields;
        try {
            dataSet->GetFieldList(fields);
        } catch (const std::exception&) {
            // The fields read before the failure are offered.
        }
        for (int i = 0; i < fields.Count(); ++i)
            DataFieldCB->Items().Add(fields.Get(i));
    }
    ExpressionE->SetText({});
    UpdateSample();
}

void TfrxSysMemoEditorForm::DataFieldCBChange(TObject*) {
    // A typed expression takes precedence over the field in AggregateText, so choosing a field
    // clears it.
    ExpressionE->SetText({});
    UpdateSample();
}

void TfrxSysMemoEditorForm::ExpressionEButtonClick(TObject*) {
    if (TfrxCustomDesigner* designer = Designer()) {
        // The designer's expression editor starts from the current expression, and an empty answer
        // keeps that expression.
        const String answer = designer->InsertExpression(ExpressionE->Text());
        if (!answer.empty())
            ExpressionE->SetText(answer);
    }
    UpdateSample();
}

void TfrxSysMemoEditorForm::FunctionCBChange(TObject*) {
    UpdateSample();
}

void TfrxSysMemoEditorForm::FormKeyDown(TObject*, Word& key, TShiftState) {
    // F1 opens the help for this form through the shared resources.
    if (key == kF1)
        frxResourcesInstance().Help(this);
}

// ---- Hyperlink editor -----------------------------------------------------------------------

TfrxHyperlinkEditorForm::TfrxHyperlinkEditorForm(TComponent* owner) : TfrxBaseForm(owner) {
    // Each hyperlink kind gets a radio button in KindGB and a panel in PropertiesGB; UrlRBClick
    // shows only the checked kind's panel.
    SetBorderStyle(bsDialog);
    SetCaption(u"Hyperlink Editor");
    SetPosition(poScreenCenter);
    SetClientWidth(655);
    SetClientHeight(382);

    KindGB = MakeControl<TGroupBox>(this, this, u"KindGB", 8, 8, 180, 200);
    KindGB->SetCaption(u"Hyperlink kind");
    const auto radio = [this](const String& name, const String& caption, int top) {
        auto* button = MakeControl<TRadioButton>(this, KindGB, name, 12, top, 160, 17);
        button->SetCaption(caption);
        // All six kind buttons share UrlRBClick, which reads which button is checked rather than
        // the sender.
        button->OnClick = [this](TObject* sender) { UrlRBClick(sender); };
        return button;
    };
    UrlRB = radio(u"UrlRB", u"URL", 24);
    PageNumberRB = radio(u"PageNumberRB", u"Page number", 52);
    AnchorRB = radio(u"AnchorRB", u"Anchor", 80);
    ReportRB = radio(u"ReportRB", u"Report", 108);
    ReportPageRB = radio(u"ReportPageRB", u"Report page", 136);
    CustomRB = radio(u"CustomRB", u"Custom", 164);

    PropertiesGB = MakeControl<TGroupBox>(this, this, u"PropertiesGB", 196, 8, 451, 330);
    PropertiesGB->SetCaption(u"Properties");
    Hint1L = MakeLabel(this, PropertiesGB, u"Hint1L",
                       u"What will happen when you click this object in the preview window:", 12, 248, 427);
    Hint1L->Font().SetStyle({fsBold});
    Hint2L = MakeLabel(this, PropertiesGB, u"Hint2L", {}, 12, 266, 427);
    Hint2L->SetHeight(52);
    Hint2L->SetWordWrap(true);

    const auto panel = [this](const String& name) {
        // All six panels are made at the same bounds and overlap, so visibility alone tells them
        // apart.
        auto* p = MakeControl<TPanel>(this, PropertiesGB, name, 12, 20, 427, 220);
        p->SetCaption({});
        p->SetBevelOuter(bvNone);
        return p;
    };
    const auto exprEdit = [this](TWinControl* parent, const String& name, int top) {
        auto* edit = MakeControl<TfrxComboEdit>(this, parent, name, 0, top, 427, 21);
        // Every expression box opens the designer's expression editor through ExprClick, which
        // finds the box from the sender.
        edit->OnButtonClick = [this](TObject* sender) { ExprClick(sender); };
        return edit;
    };
    UrlP = panel(u"UrlP");
    UrlL = MakeLabel(this, UrlP, u"UrlL", u"URL:", 0, 0, 427);
    UrlE = MakeControl<TEdit>(this, UrlP, u"UrlE", 0, 16, 427, 21);
    UrlExprL = MakeLabel(this, UrlP, u"UrlExprL", u"or enter the expression that returns an URL:", 0, 48, 427);
    UrlExprE = exprEdit(UrlP, u"UrlExprE", 64);

    PageNumberP = panel(u"PageNumberP");
    PageNumberL = MakeLabel(this, PageNumberP, u"PageNumberL", u"Specify page number:", 0, 0, 427);
    PageNumberE = MakeControl<TEdit>(this, PageNumberP, u"PageNumberE", 0, 16, 427, 21);
    PageNumberExprL = MakeLabel(this, PageNumberP, u"PageNumberExprL",
                                u"or enter the expression that returns a page number:", 0, 48, 427);
    PageNumberExprE = exprEdit(PageNumberP, u"PageNumberExprE", 64);

    AnchorP = panel(u"AnchorP");
    AnchorL = MakeLabel(this, AnchorP, u"AnchorL", u"Specify an anchor name:", 0, 0, 427);
    AnchorE = MakeControl<TEdit>(this, AnchorP, u"AnchorE", 0, 16, 427, 21);
    AnchorExprL =
        MakeLabel(this, AnchorP, u"AnchorExprL", u"or enter the expression that returns an anchor name:", 0, 48, 427);
    AnchorExprE = exprEdit(AnchorP, u"AnchorExprE", 64);

    ReportP = panel(u"ReportP");
    ReportNameL = MakeLabel(this, ReportP, u"ReportNameL", u"Report name:", 0, 0, 427);
    // The report name box's button opens the file dialog instead of the expression editor.
    ReportNameE = MakeControl<TfrxComboEdit>(this, ReportP, u"ReportNameE", 0, 16, 427, 21);
    ReportNameE->OnButtonClick = [this](TObject* sender) { ReportNameEButtonClick(sender); };
    ReportParamL = MakeLabel(this, ReportP, u"ReportParamL", u"Report parameter:", 0, 48, 427);
    ReportParamCB = MakeControl<TComboBox>(this, ReportP, u"ReportParamCB", 0, 64, 427, 21);
    ReportValueL = MakeLabel(this, ReportP, u"ReportValueL", u"Specify a parameter value:", 0, 96, 427);
    ReportValueE = MakeControl<TEdit>(this, ReportP, u"ReportValueE", 0, 112, 427, 21);
    ReportExprL = MakeLabel(this, ReportP, u"ReportExprL", u"or enter the expression that returns a parameter value:",
                            0, 144, 427);
    ReportExprE = exprEdit(ReportP, u"ReportExprE", 160);

    ReportPageP = panel(u"ReportPageP");
    ReportPageL = MakeLabel(this, ReportPageP, u"ReportPageL", u"Report page:", 0, 0, 427);
    ReportPageCB = MakeControl<TComboBox>(this, ReportPageP, u"ReportPageCB", 0, 16, 427, 21);
    // As a drop-down list, ReportPageCB can only take names that FormShow listed.
    ReportPageCB->SetStyle(csDropDownList);
    ReportPageParamL = MakeLabel(this, ReportPageP, u"ReportPageParamL", u"Report parameter:", 0, 48, 427);
    ReportPageParamCB = MakeControl<TComboBox>(this, ReportPageP, u"ReportPageParamCB", 0, 64, 427, 21);
    ReportPageValueL = MakeLabel(this, ReportPageP, u"ReportPageValueL", u"Specify a parameter value:", 0, 96, 427);
    ReportPageValueE = MakeControl<TEdit>(this, ReportPageP, u"ReportPageValueE", 0, 112, 427, 21);
    ReportPageExprL = MakeLabel(this, ReportPageP, u"ReportPageExprL",
                                u"or enter the expression that returns a parameter value:", 0, 144, 427);
    ReportPageExprE = exprEdit(ReportPageP, u"ReportPageExprE", 160);

    CustomP = panel(u"CustomP");
    CustomL = MakeLabel(this, CustomP, u"CustomL", u"Specify a hyperlink value::", 0, 0, 427);
    CustomE = MakeControl<TEdit>(this, CustomP, u"CustomE", 0, 16, 427, 21);
    CustomExprL = MakeLabel(this, CustomP, u"CustomExprL", u"or enter the expression that returns a hyperlink value:",
                            0, 48, 427);
    CustomExprE = exprEdit(CustomP, u"CustomExprE", 64);

    ModifyAppearanceCB = MakeControl<TCheckBox>(this, this, u"ModifyAppearanceCB", 8, 220, 180, 17);
    ModifyAppearanceCB->SetCaption(u"Modify appearance");
    OpenDialog = new TOpenDialog(this);
    OpenDialog->Options = TOpenOptions{ofReadOnly, ofNoChangeDir, ofEnableSizing};
    OKB = MakeButton(this, this, u"OKB", u"OK", 491, 348, mrOk);
    CancelB = MakeButton(this, this, u"CancelB", u"Cancel", 572, 348, mrCancel);

    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
}

TfrxCustomDesigner* TfrxHyperlinkEditorForm::Designer() const {
    return dynamic_cast<TfrxCustomDesigner*>(Owner());
}

TfrxReport* TfrxHyperlinkEditorForm::Report() const {
    // The designer's report comes first; without one the report comes from View, and the result is
    // null when View is unset too.
    if (TfrxCustomDesigner* designer = Designer())
        if (auto* report = dynamic_cast<TfrxReport*>(designer->Report()))
            return report;
    return View ? dynamic_cast<TfrxReport*>(View->GetReport()) : nullptr;
}

void TfrxHyperlinkEditorForm::UpdateResouces() {
    TfrxBaseForm::UpdateResouces();
    SetCaption(Res(u"6200"));
    KindGB->SetCaption(Res(u"6201"));
    UrlRB->SetCaption(Res(u"6202"));
    PageNumberRB->SetCaption(Res(u"6203"));
    AnchorRB->SetCaption(Res(u"6204"));
    ReportRB->SetCaption(Res(u"6205"));
    ReportPageRB->SetCaption(Res(u"6206"));
    CustomRB->SetCaption(Res(u"6207"));
    PropertiesGB->SetCaption(Res(u"6208"));
    UrlL->SetCaption(Res(u"6209"));
    UrlExprL->SetCaption(Res(u"6210"));
    PageNumberL->SetCaption(Res(u"6211"));
    PageNumberExprL->SetCaption(Res(u"6212"));
    AnchorL->SetCaption(Res(u"6213"));
    AnchorExprL->SetCaption(Res(u"6214"));
    ReportNameL->SetCaption(Res(u"6215"));
    ReportParamL->SetCaption(Res(u"6216"));
    ReportPageParamL->SetCaption(Res(u"6216"));
    ReportValueL->SetCaption(Res(u"6217"));
    ReportPageValueL->SetCaption(Res(u"6217"));
    ReportExprL->SetCaption(Res(u"6218"));
    ReportPageExprL->SetCaption(Res(u"6218"));
    ReportPageL->SetCaption(Res(u"6219"));
    CustomL->SetCaption(Res(u"6220"));
    CustomExprL->SetCaption(Res(u"6221"));
    Hint1L->SetCaption(Res(u"6222"));
    ModifyAppearanceCB->SetCaption(Res(u"6229"));
    // The open dialog's filter also comes from the resources.
    OpenDialog->Filter = Res(u"2471");
    OKB->SetCaption(Res(u"1"));
    CancelB->SetCaption(Res(u"2"));
}

void TfrxHyperlinkEditorForm::ListDetailReportVariables(const String& fileName) {
    // The list is cleared even for an empty name, so it never keeps the parameters of another
    // report.
    ReportParamCB->Items().Clear();
    if (fileName.empty())
        return;
    // The detail report is a temporary report with no owner that lives only for this call; only
    // its variable names are kept.
    TfrxReport detail(nullptr);
    detail.EngineOptions()->SetNewSilentMode(simReThrow); // no message box: a failure lists nothing
    try {
        // A false return and an exception both leave the parameter list empty.
        if (!detail.LoadFromFile(fileName))
            return;
    } catch (const std::exception&) {
        return; // a file that does not load offers no parameters
    }
    VariableNames(detail, ReportParamCB->Items());
}

void TfrxHyperlinkEditorForm::FormShow(TObject*) {
    TfrxReport* report = Report();
    TfrxCustomDesigner* designer = Designer();
    // Both lists are cleared on each showing, so they follow the report as it is now.
    ReportPageParamCB->Items().Clear();
    ReportPageCB->Items().Clear();
    if (report) {
        VariableNames(*report, ReportPageParamCB->Items());
        // The page the designer shows now is left out, so ReportPageCB offers only the report's
        // other pages.
        TfrxComponent* current = designer ? designer->Page() : nullptr;
        for (int i = 0; i < report->PagesCount(); ++i)
            if (auto* page = dynamic_cast<TfrxReportPage*>(report->Pages(i)); page && page != current)
                ReportPageCB->Items().Add(page->Name());
    }
    TfrxHyperlink* link = View ? View->Hyperlink() : nullptr;
    // All kind buttons are unchecked first. With no View, no hyperlink or kind hkNone, none stays
    // checked, so UrlRBClick hides every panel and leaves Hint2L's text as it was.
    for (TRadioButton* button : {UrlRB, PageNumberRB, AnchorRB, ReportRB, ReportPageRB, CustomRB})
        button->SetChecked(false);
    if (link) {
        // Value and Expression are shared by every kind; only the boxes they go into differ.
        const auto values = [link](TEdit* value, TfrxComboEdit* expression) {
            value->SetText(link->Value());
            expression->SetText(link->Expression());
        };
        switch (link->Kind()) {
        case hkURL:
            UrlRB->SetChecked(true);
            values(UrlE, UrlExprE);
            break;
        case hkAnchor:
            AnchorRB->SetChecked(true);
            values(AnchorE, AnchorExprE);
            break;
        case hkPageNumber:
            PageNumberRB->SetChecked(true);
            values(PageNumberE, PageNumberExprE);
            break;
        case hkDetailReport:
            ReportRB->SetChecked(true);
            ReportNameE->SetText(link->DetailReport());
            // SetText comes after ListDetailReportVariables, which clears the list, so the saved
            // parameter is what the box shows.
            ListDetailReportVariables(link->DetailReport());
            ReportParamCB->SetText(link->ReportVariable());
            values(ReportValueE, ReportExprE);
            break;
        case hkDetailPage:
            ReportPageRB->SetChecked(true);
            // A saved page that is not in the list, such as the current page, gives index -1 and
            // no page chosen.
            ReportPageCB->SetItemIndex(ReportPageCB->Items().IndexOf(link->DetailPage()));
            ReportPageParamCB->SetText(link->ReportVariable());
            values(ReportPageValueE, ReportPageExprE);
            break;
        case hkCustom:
            CustomRB->SetChecked(true);
            values(CustomE, CustomExprE);
            break;
        case hkNone:
            break;
        }
    }
    // Called with no sender to show the panel and hint of the kind just checked.
    UrlRBClick(nullptr);
}

void TfrxHyperlinkEditorForm::UrlRBClick(TObject*) {
    // Each entry pairs a kind's button, panel and hint resource key; the loop shows the checked
    // kind's panel and hides the rest.
    const struct {
        TRadioButton* Button;
        TPanel* Panel;
        const char16_t* Hint;
    } kinds[] = {{UrlRB, UrlP, u"6223"},       {PageNumberRB, PageNumberP, u"6224"}, {AnchorRB, AnchorP, u"6225"},
                 {ReportRB, ReportP, u"6226"}, {ReportPageRB, ReportPageP, u"6227"}, {CustomRB, CustomP, u"6228"}};
    for (const auto& kind : kinds) {
        kind.Panel->SetVisible(kind.Button->Checked());
        // Each panel goes back to (12, 20) and keeps its size, so every kind appears at the same
        // spot.
        kind.Panel->SetBounds(12, 20, kind.Panel->Width(), kind.Panel->Height());
        // Only the checked kind sets the hint, so with none checked Hint2L keeps its previous
        // text.
        if (kind.Button->Checked())
            Hint2L->SetCaption(Res(kind.Hint));
    }
}

void TfrxHyperlinkEditorForm::FormHide(TObject*) {
    // Nothing is written on Cancel or without a View.
    if (ModalResult() != mrOk || !View)
        return;
    TfrxHyperlink& link = *View->Hyperlink();
    // The lambda `set` writes the kind, value and expression; the two report kinds add their own
    // fields after it. Fields that belong to other kinds are left as they were on the hyperlink.
    const auto set = [&link](TfrxHyperlinkKind kind, TEdit* value, TfrxComboEdit* expression) {
        link.SetKind(kind);
        link.SetValue(value->Text());
        link.SetExpression(expression->Text());
    };
    // With no kind checked the hyperlink is left as it is, but Modify appearance still applies
    // below.
    if (UrlRB->Checked()) {
        set(hkURL, UrlE, UrlExprE);
    } else if (PageNumberRB->Checked()) {
        set(hkPageNumber, PageNumberE, PageNumberExprE);
    } else if (AnchorRB->Checked()) {
        set(hkAnchor, AnchorE, AnchorExprE);
    } else if (ReportRB->Checked()) {
        set(hkDetailReport, ReportValueE, ReportExprE);
        link.SetDetailReport(ReportNameE->Text());
        link.SetReportVariable(ReportParamCB->Text());
    } else if (ReportPageRB->Checked()) {
        set(hkDetailPage, ReportPageValueE, ReportPageExprE);
        link.SetDetailPage(ReportPageCB->Text());
        link.SetReportVariable(ReportPageParamCB->Text());
        // The detail page shows only when a click opens it; a name that names no report page
        // hides nothing.
        if (TfrxReport* report = Report())
            if (TfrxReportPage* page = FindReportPage(*report, ReportPageCB->Text()))
                page->SetVisible(false);
    } else if (CustomRB->Checked()) {
        set(hkCustom, CustomE, CustomExprE);
    }
    // Modify appearance gives the view a hand cursor; a memo also gets a navy, underlined font
    // that keeps its other styles.
    if (ModifyAppearanceCB->Checked()) {
        View->SetCursor(crHandPoint);
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(View)) {
            memo->Font().SetColor(clNavy);
            TFontStyles style = memo->Font().GetStyle();
            style.Include(fsUnderline);
            memo->Font().SetStyle(style);
        }
    }
}

void TfrxHyperlinkEditorForm::ExprClick(TObject* sender) {
    // The sender is the expression box whose button was clicked; any other sender, or no designer,
    // does nothing.
    auto* edit = dynamic_cast<TfrxComboEdit*>(sender);
    TfrxCustomDesigner* designer = Designer();
    if (!edit || !designer)
        return;
    const String answer = designer->InsertExpression(edit->Text());
    if (!answer.empty())
        edit->SetText(answer);
}

void TfrxHyperlinkEditorForm::ReportNameEButtonClick(TObject*) {
    // Cancelling the file dialog keeps the current report name and parameters.
    if (!OpenDialog->Execute())
        return;
    ReportNameE->SetText(OpenDialog->FileName);
    // A new file clears the chosen parameter, which belonged to the old report, before the new
    // report's parameters are listed.
    ReportParamCB->SetText({});
    ListDetailReportVariables(OpenDialog->FileName);
}

} // namespace vgl
