/*
 * Implements the items editor for list and combo box views, plus the three designer entry points
 * that open it. The constructor builds the memo, buttons and open dialog, fills the memo from the
 * view's ItemsText and wires the handlers. Text from the expression editor or a data-tree drop
 * goes in at the memo's caret wrapped by BetweenDelimiters; text from the aggregate editor goes in
 * unwrapped. Only FormHide writes back, after OK, copying the memo's text into the view's Items.
 * TfrxListBoxEditor, TfrxComboBoxEditor and TfrxItemsProperty each cast their component to
 * TfrxCustomListControlView and call EditListControlItems, differing only in the caption key.
 */
#include "report/ui/list_control_editor.h"

#include <memory>

#include "platform/controls/control_types.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/string_list.h"
#include "report/foundation/resource_strings.h"
#include "report/model/list_control_view.h"
#include "report/model/report.h"
#include "report/model/report_services.h"
#include "report/ui/form_controls.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxListControlEditorForm) {}

namespace {

String Res(const String& key) {
    return frxResourcesInstance().Get(key);
}

constexpr Word kF1 = 112;

} // namespace

TfrxListControlEditorForm::TfrxListControlEditorForm(TComponent* owner, TfrxCustomListControlView* view)
    : TfrxBaseFormEditorDataTree(owner), FView(view) {
    SetBorderStyle(bsSizeable);
    SetKeyPreview(true);
    SetPosition(poScreenCenter);
    SetClientWidth(640);
    SetClientHeight(420);

    ItemsMemo = new TMemo(this);
    ItemsMemo->SetName(u"ItemsMemo");
    ItemsMemo->SetParent(this);
    ItemsMemo->SetBounds(8, 40, 316, 340);
    ItemsMemo->SetWordWrap(false);
    ItemsMemo->SetScrollBars(ssBoth);
    LoadB = MakeButton(this, this, u"LoadB", u"Load...", 8, 8, mrNone, 100);
    ExprB = MakeButton(this, this, u"ExprB", u"Insert Expression", 112, 8, mrNone, 100);
    AggregateB = MakeButton(this, this, u"AggregateB", u"Aggregate", 216, 8, mrNone, 100);
    OKB = MakeButton(this, this, u"OKB", u"OK", 144, 388, mrOk, 100);
    CancelB = MakeButton(this, this, u"CancelB", u"Cancel", 248, 388, mrCancel, 100);
    OpenDialog = new TOpenDialog(this);
    AdoptFormControls();

    // A null view leaves the memo empty and no report set here.
    if (FView) {
        ItemsMemo->Lines().SetText(FView->ItemsText());
        // Only without a designer is the report taken from the view; the dynamic_cast gives null
        // when GetReport() is not a TfrxReport.
        if (!Designer())
            SetReport(dynamic_cast<TfrxReport*>(FView->GetReport()));
    }

    LoadB->OnClick = [this](TObject* sender) { LoadBClick(sender); };
    ExprB->OnClick = [this](TObject* sender) { ExprBClick(sender); };
    AggregateB->OnClick = [this](TObject* sender) { AggregateBClick(sender); };
    OnKeyDown = [this](TObject* sender, Word& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
}

void TfrxListControlEditorForm::UpdateResouces() {
    TfrxBaseFormEditorDataTree::UpdateResouces();
    OKB->SetCaption(Res(u"1"));
    CancelB->SetCaption(Res(u"2"));
}

String TfrxListControlEditorForm::BetweenDelimiters(const String& expression, const String& delimiters) {
    // Only the first comma splits: "[,]" gives "[" and "]"; with no comma the whole string opens
    // and the close is empty, so "{" turns "x" into "{x".
    const std::size_t comma = delimiters.find(u',');
    const String open = comma == String::npos ? delimiters : delimiters.substr(0, comma);
    const String close = comma == String::npos ? String() : delimiters.substr(comma + 1);
    String inner = expression;
    // One tag alone: its angle brackets give way to the delimiters.
    if (inner.size() >= 2 && inner.front() == u'<' && inner.back() == u'>') {
        const String body = inner.substr(1, inner.size() - 2);
        // Strings shorter than 2 skip the strip; "<>" has an empty body, so the result is just the
        // two delimiters, "[]".
        if (body.find_first_of(u"<>") == String::npos)
            inner = body;
    }
    return open + inner + close;
}

void TfrxListControlEditorForm::InsertExpressionText(const String& expression) {
    // An empty expression inserts nothing, not even the delimiters.
    if (expression.empty())
        return;
    // Without a view the delimiters default to "[,]".
    const String delimiters = FView ? FView->ExpressionDelimiters() : String(u"[,]");
    ItemsMemo->SetSelText(BetweenDelimiters(expression, delimiters));
}

void TfrxListControlEditorForm::InsertSelectedField() {
    // Goes through InsertExpressionText, so an empty field name inserts nothing.
    InsertExpressionText(DataTree().GetFieldName(-1));
}

void TfrxListControlEditorForm::LoadBClick(TObject*) {
    // A cancelled dialog leaves the memo as it is; a chosen file replaces all of its lines.
    if (!OpenDialog->Execute())
        return;
    ItemsMemo->Lines().LoadFromFile(OpenDialog->FileName);
}

void TfrxListControlEditorForm::ExprBClick(TObject*) {
    // Without a designer the button does nothing.
    if (TfrxCustomDesigner* designer = Designer())
        InsertExpressionText(designer->InsertExpression({}));
}

void TfrxListControlEditorForm::AggregateBClick(TObject*) {
    // Lives on the stack for this handler only; its text is inserted raw, without the expression
    // delimiters.
    TfrxSysMemoEditorForm editor(Designer());
    editor.SetReport(Report());
    editor.SetAggregateOnly(true);
    if (editor.ShowModal() == mrOk)
        ItemsMemo->SetSelText(editor.MemoText());
}

void TfrxListControlEditorForm::MemoDragOver(TObject* sender, TObject* source, int x, int y, bool& accept) {
    // The base check runs first, then the answer is narrowed to data-tree sources, so the base can
    // only be overruled toward rejecting.
    FieldDragOver(sender, source, x, y, accept);
    accept = accept && DataTree().IsDataTree(source);
}

void TfrxListControlEditorForm::MemoDragDrop(TObject*, TObject* source, int x, int y) {
    if (!DataTree().IsDataTree(source))
        return;
    // The caret moves to the character under the drop point first, so the text lands where it was
    // dropped rather than at the old caret.
    ItemsMemo->SetCaretPos(ItemsMemo->CharFromPos(x, y));
    InsertSelectedField();
}

void TfrxListControlEditorForm::FormKeyDown(TObject*, Word& key, TShiftState shift) {
    if (key == u'A' && shift.Contains(ssCtrl)) {
        ItemsMemo->SelectAll();
        // Clearing the key stops Ctrl+A from being handled again after the form's preview.
        key = 0;
    } else if (key == kF1) {
        frxResourcesInstance().Help(this);
    }
}

void TfrxListControlEditorForm::FormHide(TObject*) {
    // Cancel or a null view leaves the items alone; the memo was filled from ItemsText() but is
    // written to Items().
    if (ModalResult() == mrOk && FView)
        FView->Items().SetText(ItemsMemo->Lines().Text());
}

// ---- Editors --------------------------------------------------------------------------------

bool EditListControlItems(TfrxCustomListControlView& view, TfrxCustomDesigner* designer, const String& caption) {
    // The designer becomes the owner; with a null designer the form takes its report from the
    // view. The form is destroyed on return, so FormHide's write-back must happen inside
    // ShowModal.
    auto form = std::make_unique<TfrxListControlEditorForm>(designer, &view);
    form->SetCaption(caption);
    return form->ShowModal() == mrOk;
}

bool TfrxListBoxEditor::Edit() {
    auto* view = dynamic_cast<TfrxCustomListControlView*>(Component());
    // A component that is not a list control view returns false without opening the editor.
    return view && EditListControlItems(*view, Designer(), Res(u"3940"));
}

bool TfrxComboBoxEditor::Edit() {
    auto* view = dynamic_cast<TfrxCustomListControlView*>(Component());
    return view && EditListControlItems(*view, Designer(), Res(u"3941"));
}

TfrxPropertyAttributes TfrxItemsProperty::GetAttributes() {
    // paReadOnly keeps the text from being edited in place; changes come only through Edit's
    // dialog.
    return {paDialog, paReadOnly};
}

bool TfrxItemsProperty::Edit() {
    auto* view = dynamic_cast<TfrxCustomListControlView*>(frComponent());
    if (!view)
        return false;
    // Combo box views get the combo caption key, any other list control view the list box key,
    // matching the two component editors.
    return EditListControlItems(*view, Designer(), Res(dynamic_cast<TfrxComboBoxView*>(view) ? u"3941" : u"3940"));
}

} // namespace vgl
