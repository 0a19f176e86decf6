#pragma once
// The print dialog: the reader chooses the printer and the print settings before prepared pages
// are printed. It edits the report's print options in place and selects the printer in the
// process-wide printer list (frxPrintersInstance); a cancelled dialog puts back the printer that
// was current when it was made and writes nothing.
//
// The caller sets AReport and ADuplexMode, runs ShowModal and, on OK, takes ADuplexMode and the
// selected printer's name back into the print options. FormHide writes the results: it runs once
// the modal run has ended (ShowModal calls it), so that an error it raises reaches the caller.
// Every box is read before anything is written: a copies text that is no number, or a cancelled
// save dialog, leaves the options as they were and the printer put back.

#include <memory>

#include "platform/controls/common_controls.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/extra_controls.h"
#include "report/foundation/base_form.h"
#include "report/model/report_options.h"

namespace vgl {

class TBitmap;
class TImageList;
class TfrxComponent;
class TfrxCustomPrinter;

class TfrxPrintDialog : public TfrxBaseForm {
    VGL_CLASS(TfrxPrintDialog, TfrxBaseForm)
    /// The components, then FormCreate: the key filters, the printer list with the current
    /// printer selected, PrintersCBClick, OldIndex, the copies picture; mirrored for right to left.
    explicit TfrxPrintDialog(TComponent* owner);
    ~TfrxPrintDialog() override;

    /// FormShow, then the modal run; afterwards FormHide (which may turn OK into Cancel, or
    /// raise). Answers the final ModalResult.
    TModalResult ShowModal() override;

    /// The boxes take the print options of AReport and ADuplexMode.
    void FormShow();
    /// With ModalResult OK: reads every box, asks for the output file when printing to a file
    /// (its cancel turns the result into Cancel), then writes the options, ADuplexMode, the
    /// printer's file name and the selection. Otherwise, or when reading raises (EConvertError for
    /// a copies text that is no number), the printer current at creation is selected again and
    /// nothing is written.
    void FormHide();

    /// The printer chosen in PrintersCB becomes the current one; the paper box is filled again
    /// (keeping the chosen paper when the new printer has it, else "Default").
    void PrintersCBClick();
    /// pmDefault selects and disables "Default"; another mode enables the box and, on "Default",
    /// selects A4 (no entry without A4).
    void PrintModeCBClick();
    /// The printer's properties window; its duplex code 1, 2, 3 becomes dmSimplex, dmVertical,
    /// dmHorizontal in ADuplexMode and DuplexCB (others change nothing). Raises what the printer
    /// raises (no properties window installed).
    void PropButtonClick();
    /// The entry of paper code `paper` in the paper box (-1 when the printer lacks it).
    int PaperEntry(int paper) const;

    /// The owner drawing of the printer list, the print-mode list and the copies box.
    void DrawPrinterItem(TCanvas& canvas, int index, const TRect& rect);
    void DrawPrintModeItem(TCanvas& canvas, int index, const TRect& rect);
    void PaintCopies(TCanvas& canvas);

    void UpdateResouces() override;
    /// The base's scaling; the scaled copies pictures are made again for a density other than 96.
    void UpdateFormPPI(int newPPI) override;

    /// The printer list's current printer when the dialog was made.
    int OldIndex() const { return FOldIndex; }
    /// Scaled copies pictures (none at 96 pixels per inch).
    const TBitmap* CollateScale() const { return FCollateScale.get(); }
    const TBitmap* NonCollateScale() const { return FNonCollateScale.get(); }
    const TBitmap& CollateImg() const { return *FCollateImg; }
    const TBitmap& NonCollateImg() const { return *FNonCollateImg; }
    TImageList& PrintModeIL() const { return *FPrintModeIL; }

    TfrxComponent* AReport = nullptr;
    TfrxDuplexMode ADuplexMode = dmNone;

    // ---- Components ----------------------------------------------------------------------------
    TButton* OkB;
    TButton* CancelB;
    TGroupBox* Label12;
    TLabel* NameL;
    TComboBox* PrintersCB;
    TButton* PropButton;
    TLabel* WhereL;
    TLabel* WhereL1;
    TCheckBox* FileCB;
    TGroupBox* Label1;
    TRadioButton* AllRB;
    TRadioButton* CurPageRB;
    TRadioButton* PageNumbersRB;
    TEdit* PageNumbersE;
    TLabel* DescrL;
    TGroupBox* Label2;
    TLabel* CopiesL;
    TEdit* CopiesE;
    TUpDown* UpDown1;
    TCheckBox* CollateCB;
    TPaintBox* CopiesPB;
    TGroupBox* ScaleGB;
    TComboBox* PrintModeCB;
    TLabel* PagSizeL;
    TComboBox* PagPageSizeCB;
    TGroupBox* OtherGB;
    TLabel* PrintL;
    TComboBox* PrintPagesCB;
    TLabel* OrderL;
    TComboBox* OrderCB;
    TLabel* DuplexL;
    TComboBox* DuplexCB;
    TSaveDialog* FileDlg;

private:
    TfrxCustomPrinter* CurrentPrinter() const;
    void RestorePrinter();

    int FOldIndex = -1;
    std::unique_ptr<TBitmap> FCollateImg, FNonCollateImg;
    std::unique_ptr<TBitmap> FCollateScale, FNonCollateScale;
    std::unique_ptr<TImageList> FPrintModeIL;
};

/// The print-dialog hook of the prepared pages: a dialog with the application as owner, AReport
/// and `duplex` set, shown modally; OK takes the duplex back. InitializeReportUi installs it.
bool ShowPrintDialog(TfrxComponent& report, TfrxDuplexMode& duplex);

} // namespace vgl
