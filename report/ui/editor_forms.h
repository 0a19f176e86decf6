#pragma once
// The designer's modal editor forms: the base of editors that carry the data tree as a side
// panel, the system memo editor (a system variable, an aggregate call or a plain text for a
// memo) and the hyperlink editor of a view. Each reads the report, the page, its objects and the
// selection from the designer that owns it; the service never makes them.
//
// Texts come from string-table keys the built-in table does not hold, so they show as the keys.

#include "platform/controls/controls.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/extra_controls.h"
#include "report/foundation/base_form.h"
#include "report/ui/data_tree_form.h"
#include "report/ui/report_controls.h"

namespace vgl {

class TfrxCustomDesigner;
class TfrxReport;
class TfrxView;

// ---- Editor base with the data tree ---------------------------------------------------------

class TfrxBaseFormEditorDataTree : public TfrxBaseLoadSavePrefForm {
    VGL_CLASS(TfrxBaseFormEditorDataTree, TfrxBaseLoadSavePrefForm)
    /// The main panel "FRPanel" (client-aligned), the side panel "FLPanel" (right-aligned, 300
    /// wide) with the splitter "FSplitter", and the data tree "FDataTreeEditors" in the side
    /// panel: it shows the report of `owner` when that is a designer, its hint area is 64 high,
    /// it is filled, and its double click calls InsertSelectedField.
    explicit TfrxBaseFormEditorDataTree(TComponent* owner);

    /// Inserts the data tree's current text where the form's editing control wants it.
    virtual void InsertSelectedField() = 0;

    /// The owner, when it is a designer.
    TfrxCustomDesigner* Designer() const;
    /// The report the data tree shows (the designer's, or one given by SetReport).
    TfrxReport* Report() const;
    void SetReport(TfrxReport* report);

    TfrxDataTreeForm& DataTree() const { return *FDataTree; }
    TPanel& RPanel() const { return *FRPanel; }
    TPanel& LPanel() const { return *FLPanel; }
    TSplitter& Splitter() const { return *FSplitter; }

    /// A drag over an editing control is accepted exactly when the data tree has a text to
    /// insert.
    void FieldDragOver(TObject* sender, TObject* source, int x, int y, bool& accept);
    /// Puts the memo's caret on the character under (x, y), adapts the data tree's text to the
    /// brackets around the caret (AdjustFieldBrackets) and inserts it there; the memo takes the
    /// focus when it can.
    void InsertFieldAtPoint(TMemo& memo, TfrxDataTreeForm& dataTree, int x, int y, const String& brackets);
    /// `result` is `field`, or, when `field` begins with "<" and the column is not inside an
    /// open expression of `line`, `field` without its first and last characters between the
    /// delimiters of `brackets` ("[,]": opening and closing split at the first comma). The
    /// characters before the 0-based `column` are scanned backwards; a column past the line's
    /// end counts as its end, and an empty delimiter never matches.
    static void AdjustFieldBrackets(const String& field, const String& line, const String& brackets, String& result,
                                    int column);

    /// Besides the base values, the side panel's width "FLPanelWidth" (300 when missing).
    void LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) override;
    void SaveFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) override;

protected:
    /// Moves every control that stands directly on the form into FRPanel; descendants call it
    /// once they have made their controls.
    void AdoptFormControls();
    /// The data tree follows the form's size.
    void Resize() override;

private:
    TPanel* FRPanel = nullptr; // owned through the component tree
    TPanel* FLPanel = nullptr;
    TSplitter* FSplitter = nullptr;
    TfrxDataTreeForm* FDataTree = nullptr;
};

// ---- System memo editor ---------------------------------------------------------------------

/// Builds the text of a system-variable memo: a system variable, an aggregate call in square
/// brackets or a plain text. MemoText and AggregateOnly are set before ShowModal; after OK
/// MemoText holds the result.
class TfrxSysMemoEditorForm : public TfrxBaseForm {
    VGL_CLASS(TfrxSysMemoEditorForm, TfrxBaseForm)
    explicit TfrxSysMemoEditorForm(TComponent* owner);

    bool AggregateOnly() const { return FAggregateOnly; }
    void SetAggregateOnly(bool value) { FAggregateOnly = value; }
    /// The memo's text in and out (the form's own Text is its caption).
    const String& MemoText() const { return FMemoText; }
    void SetMemoText(const String& value) { FMemoText = value; }
    /// The report whose data sets the form lists: the designer's at FormShow, else this one.
    TfrxReport* Report() const { return FReport; }
    void SetReport(TfrxReport* value) { FReport = value; }
    TfrxCustomDesigner* Designer() const;

    /// The aggregate call of the current choices, without the square brackets.
    String AggregateText() const;

    // Handlers (wired to the form's and the controls' events).
    void FormShow(TObject* sender);
    void FormHide(TObject* sender);
    void DataBandCBChange(TObject* sender);
    void DataSetCBChange(TObject* sender);
    void DataFieldCBChange(TObject* sender);
    void ExpressionEButtonClick(TObject* sender);
    void FunctionCBChange(TObject* sender);
    void FormKeyDown(TObject* sender, Word& key, TShiftState shift);
    void UpdateResouces() override;

    TButton* OKB;
    TButton* CancelB;
    TRadioButton* SysVariableRB;
    TRadioButton* AggregateRB;
    TRadioButton* TextRB;
    TGroupBox* GroupBox1;
    TComboBox* SysVariableCB;
    TGroupBox* AggregatePanel;
    TLabel* FunctionL;
    TComboBox* FunctionCB;
    TLabel* DataBandL;
    TComboBox* DataBandCB;
    TLabel* DataSetL;
    TComboBox* DataSetCB;
    TLabel* DataFieldL;
    TComboBox* DataFieldCB;
    TLabel* ExpressionL;
    TfrxComboEdit* ExpressionE;
    TCheckBox* CountInvisibleCB;
    TCheckBox* RunningTotalCB;
    TLabel* SampleL;
    TGroupBox* GroupBox2;
    TEdit* TextE;

private:
    void UpdateSample();

    bool FAggregateOnly = false;
    TfrxReport* FReport = nullptr;
    String FMemoText;
};

// ---- Hyperlink editor -----------------------------------------------------------------------

/// Edits the hyperlink of View: its kind and, per kind, the value, the expression, the detail
/// report or page and the report variable. View is set before ShowModal; after OK the view's
/// hyperlink holds the result, after Cancel it is unchanged.
class TfrxHyperlinkEditorForm : public TfrxBaseForm {
    VGL_CLASS(TfrxHyperlinkEditorForm, TfrxBaseForm)
    explicit TfrxHyperlinkEditorForm(TComponent* owner);

    TfrxView* View = nullptr;
    TfrxCustomDesigner* Designer() const;

    // Handlers (wired to the form's and the controls' events).
    void FormShow(TObject* sender);
    void FormHide(TObject* sender);
    /// Shows the panel of the checked kind and its hint.
    void UrlRBClick(TObject* sender);
    /// The button of an expression edit (the edit is the sender): the designer's expression.
    void ExprClick(TObject* sender);
    /// Chooses the detail report's file through the open dialog.
    void ReportNameEButtonClick(TObject* sender);
    void UpdateResouces() override;

    TGroupBox* KindGB;
    TRadioButton* UrlRB;
    TRadioButton* PageNumberRB;
    TRadioButton* AnchorRB;
    TRadioButton* ReportRB;
    TRadioButton* ReportPageRB;
    TRadioButton* CustomRB;
    TGroupBox* PropertiesGB;
    TLabel* Hint1L;
    TLabel* Hint2L;
    TPanel* UrlP;
    TLabel* UrlL;
    TEdit* UrlE;
    TLabel* UrlExprL;
    TfrxComboEdit* UrlExprE;
    TPanel* PageNumberP;
    TLabel* PageNumberL;
    TEdit* PageNumberE;
    TLabel* PageNumberExprL;
    TfrxComboEdit* PageNumberExprE;
    TPanel* AnchorP;
    TLabel* AnchorL;
    TEdit* AnchorE;
    TLabel* AnchorExprL;
    TfrxComboEdit* AnchorExprE;
    TPanel* ReportP;
    TLabel* ReportNameL;
    TfrxComboEdit* ReportNameE;
    TLabel* ReportParamL;
    TComboBox* ReportParamCB;
    TLabel* ReportValueL;
    TEdit* ReportValueE;
    TLabel* ReportExprL;
    TfrxComboEdit* ReportExprE;
    TPanel* ReportPageP;
    TLabel* ReportPageL;
    TComboBox* ReportPageCB;
    TLabel* ReportPageParamL;
    TComboBox* ReportPageParamCB;
    TLabel* ReportPageValueL;
    TEdit* ReportPageValueE;
    TLabel* ReportPageExprL;
    TfrxComboEdit* ReportPageExprE;
    TPanel* CustomP;
    TLabel* CustomL;
    TEdit* CustomE;
    TLabel* CustomExprL;
    TfrxComboEdit* CustomExprE;
    TCheckBox* ModifyAppearanceCB;
    TOpenDialog* OpenDialog;
    TButton* OKB;
    TButton* CancelB;

private:
    TfrxReport* Report() const;
    /// The variables of the report file `fileName` into ReportParamCB's list; empty when the
    /// file does not load.
    void ListDetailReportVariables(const String& fileName);
};

} // namespace vgl
