#pragma once
// The designer's editor of the items of list and combo box views: a memo with the items beside
// the data tree, which inserts expressions between the view's delimiters; the component editors
// of both views and the property editor of their Items, each opening it.

#include "platform/controls/controls.h"
#include "platform/controls/dialogs.h"
#include "report/model/object_registries.h"
#include "report/ui/editor_forms.h"
#include "report/ui/property_editors.h"

namespace vgl {

class TfrxCustomListControlView;

class TfrxListControlEditorForm : public TfrxBaseFormEditorDataTree {
    VGL_CLASS(TfrxListControlEditorForm, TfrxBaseFormEditorDataTree)
    /// A memo holding the items of `view` (none: empty), the Load, Insert Expression and
    /// Aggregate buttons, OK and Cancel. Without a designer as `owner` the data tree shows the
    /// view's report.
    TfrxListControlEditorForm(TComponent* owner, TfrxCustomListControlView* view);

    TfrxCustomListControlView* View() const { return FView; }

    /// The data tree's current text goes in at the memo's caret, between the delimiters.
    void InsertSelectedField() override;
    /// Inserts `expression` at the memo's caret between the view's delimiters; nothing for an
    /// empty one.
    void InsertExpressionText(const String& expression);
    /// `expression` between the delimiters of `delimiters` (split at the first comma); a single
    /// tag in angle brackets loses them ("<A>" gives "[A]", "<A> + <B>" gives "[<A> + <B>]").
    static String BetweenDelimiters(const String& expression, const String& delimiters);

    // Handlers (wired to the form's and the controls' events).
    /// Reads a file chosen in the open dialog into the memo.
    void LoadBClick(TObject* sender);
    /// The designer's expression editor; its answer is inserted.
    void ExprBClick(TObject* sender);
    /// The system memo editor in aggregate-only mode; its text is inserted on OK.
    void AggregateBClick(TObject* sender);
    void MemoDragOver(TObject* sender, TObject* source, int x, int y, bool& accept);
    /// A drop from the data tree puts the caret under the point and inserts the tree's text.
    void MemoDragDrop(TObject* sender, TObject* source, int x, int y);
    /// Ctrl+A selects all of the memo; F1 asks for help.
    void FormKeyDown(TObject* sender, Word& key, TShiftState shift);
    /// After OK the memo's lines become the view's items.
    void FormHide(TObject* sender);
    void UpdateResouces() override;

    TMemo* ItemsMemo;
    TButton* LoadB;
    TButton* ExprB;
    TButton* AggregateB;
    TButton* OKB;
    TButton* CancelB;
    TOpenDialog* OpenDialog;

private:
    TfrxCustomListControlView* FView;
};

/// Runs the items editor of `view` modally with `caption`; true on OK (the items then hold the
/// memo's lines). Raises EInvalidOperation without a modal runner.
bool EditListControlItems(TfrxCustomListControlView& view, TfrxCustomDesigner* designer, const String& caption);

/// The component editor of list box views: a double click opens the items editor (resource
/// text 3940).
class TfrxListBoxEditor : public TfrxComponentEditor {
public:
    using TfrxComponentEditor::TfrxComponentEditor;
    String ClassName() const override { return u"TfrxListBoxEditor"; }
    bool HasEditor() override { return true; }
    bool Edit() override;
};

/// The component editor of combo box views: the items editor titled by resource text 3941.
class TfrxComboBoxEditor : public TfrxComponentEditor {
public:
    using TfrxComponentEditor::TfrxComponentEditor;
    String ClassName() const override { return u"TfrxComboBoxEditor"; }
    bool HasEditor() override { return true; }
    bool Edit() override;
};

/// The property editor of the Items of list and combo box views: read-only text, a dialog (the
/// items editor).
class TfrxItemsProperty : public TfrxClassProperty {
public:
    using TfrxClassProperty::TfrxClassProperty;
    String ClassName() const override { return u"TfrxItemsProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    bool Edit() override;
};

} // namespace vgl
