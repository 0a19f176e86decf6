/*
 * Shows a modal print dialog that edits a report's print options and picks the current printer in
 * the shared printer list. The constructor builds the controls, wires their events and fills the
 * printer box. ShowModal then runs FormShow, which copies the options into the boxes, then the
 * modal run, then FormHide. On OK, FormHide reads every box and only afterwards writes the
 * options, the duplex mode and the printer's file name. Any other outcome, including a raised
 * error, reselects the printer index recorded at construction. The copies and print-mode pictures
 * are drawn in code, and the copies pictures get scaled copies when the screen density is not 96.
 */
#include "report/ui/print_dialog.h"

#include <cmath>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/printers.h"
#include "report/foundation/resource_strings.h"
#include "report/model/report.h"
#include "report/model/report_services.h"
#include "report/ui/form_controls.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPrintDialog) {}

namespace {

// The paper code whose entry PrintersCBClick removes from the paper box; PaperEntry corrects entry
// positions for that removal.
constexpr int kCustomPaper = 256;
// The paper code PrintModeCBClick falls back to when a mode other than pmDefault is chosen while
// "Default" is selected.
constexpr int kA4 = 9;
constexpr TColor kPictureBack = 0xFF00FF; // the pictures' transparent colour
// The copies picture uses the same size as the CopiesPB paint box, so PaintCopies can draw it at
// 0,0 unscaled at 96 pixels per inch.
constexpr int kCopiesWidth = 92, kCopiesHeight = 53;
constexpr int kModeWidth = 64, kModeHeight = 32;

// Looks up the translated text for a resource key in the shared resources.
String Res(const char16_t* key) {
    return frxResourcesInstance().Get(key);
}

// One sheet of the copies and print-mode pictures: a white page with a frame and its number.
void DrawSheet(TCanvas& canvas, int left, int top, int width, int height, const String& number) {
    canvas.Pen().SetColor(clGray);
    canvas.Brush().SetColor(clWhite);
    canvas.Rectangle(Rect(left, top, left + width, top + height));
    // Sheets with an empty number are drawn as a bare frame, which is how every print-mode picture
    // uses this.
    if (!number.empty()) {
        // A clear brush keeps the text from painting a white box over the frame. The solid style
        // is put back afterwards so the next Rectangle fills its sheet again.
        canvas.Brush().SetStyle(bsClear);
        canvas.Font().SetColor(clBlack);
        canvas.Font().SetSize(8);
        canvas.TextOut(left + 3, top + 2, number);
        canvas.Brush().SetStyle(bsSolid);
    }
}

std::unique_ptr<TBitmap> NewPicture(int width, int height) {
    // Starts every picture filled with kPictureBack and marks that colour as transparent, so only
    // the drawn sheets show over the control's background.
    auto bitmap = std::make_unique<TBitmap>(width, height, pf24bit);
    bitmap->Canvas().Brush().SetColor(kPictureBack);
    bitmap->Canvas().FillRect(Rect(0, 0, width, height));
    bitmap->SetTransparentMode(tmFixed);
    bitmap->SetTransparentColor(kPictureBack);
    bitmap->SetTransparent(true);
    return bitmap;
}

// Two copies of a three-page document, stacked: collated "1 2 3" twice, else "1 1", "2 2", "3 3".
std::unique_ptr<TBitmap> CopiesPicture(bool collate) {
    auto bitmap = NewPicture(kCopiesWidth, kCopiesHeight);
    TCanvas& canvas = bitmap->Canvas();
    // Pages run from 2 down to 0, so page 1 is drawn last and sits in front of each stack. With
    // collate, each set is one stack shifted 6 right and 6 up per page. For set 0 that gives pages
    // 3, 2, 1 at left 12, 6, 0 and top 14, 20, 26, and set 1 is 46 further right. Without collate,
    // each page number is one stack of two sheets, 30 apart. Page 3's second sheet ends at 66 + 22
    // = 88, inside the 92 width.
    for (int set = 0; set < 2; ++set)
        for (int page = 2; page >= 0; --page) {
            const int group = collate ? set : page;
            const int inGroup = collate ? page : set;
            const int left = collate ? set * 46 + inGroup * 6 : group * 30 + inGroup * 6;
            const int top = 20 - inGroup * 6 + 6;
            DrawSheet(canvas, left, top, 22, 26, IntToStr(page + 1));
        }
    return bitmap;
}

// The four print modes: a page as it is, split over sheets, joined on a sheet, scaled to it.
std::unique_ptr<TImageList> PrintModePictures() {
    auto list = std::make_unique<TImageList>(kModeWidth, kModeHeight);
    // The loop index is matched against the print-mode constants, so picture i belongs to entry i
    // of PrintModeCB, which UpdateResouces fills in the order pmDefault, pmSplit, pmJoin, pmScale.
    // The default branch draws the last mode: a small sheet, an arrow line, and a large sheet.
    for (int mode = 0; mode < 4; ++mode) {
        auto bitmap = NewPicture(kModeWidth, kModeHeight);
        TCanvas& canvas = bitmap->Canvas();
        switch (mode) {
        case pmDefault:
            DrawSheet(canvas, 22, 2, 20, 28, {});
            break;
        case pmSplit:
            DrawSheet(canvas, 2, 2, 26, 28, {});
            DrawSheet(canvas, 36, 2, 13, 28, {});
            DrawSheet(canvas, 49, 2, 13, 28, {});
            break;
        case pmJoin:
            DrawSheet(canvas, 2, 9, 10, 14, {});
            DrawSheet(canvas, 14, 9, 10, 14, {});
            DrawSheet(canvas, 38, 2, 24, 28, {});
            DrawSheet(canvas, 40, 8, 10, 14, {});
            DrawSheet(canvas, 51, 8, 10, 14, {});
            break;
        default:
            DrawSheet(canvas, 2, 8, 12, 16, {});
            DrawSheet(canvas, 38, 2, 20, 28, {});
            canvas.Pen().SetColor(clBlack);
            canvas.MoveTo(17, 16);
            canvas.LineTo(33, 16);
            break;
        }
        // AddMasked uses the same key colour NewPicture filled with, so the unused background
        // stays transparent in the list.
        list->AddMasked(*bitmap, kPictureBack);
    }
    return list;
}

std::unique_ptr<TBitmap> ScaledPicture(const TBitmap& source, int ppi) {
    // Scales from the 96 pixels-per-inch design size, rounding to the nearest pixel. At 144, the
    // 92 by 53 copies picture becomes 138 by 80 (79.5 rounds up).
    const int width = int(std::lround(source.GetWidth() * ppi / 96.0));
    const int height = int(std::lround(source.GetHeight() * ppi / 96.0));
    auto bitmap = NewPicture(width, height);
    // The target is itself a fresh key-coloured picture, so the areas of the source that are key
    // colour stay transparent after stretching.
    bitmap->Canvas().StretchDraw(Rect(0, 0, width, height), source);
    return bitmap;
}

} // namespace

TfrxPrintDialog::TfrxPrintDialog(TComponent* owner) : TfrxBaseForm(owner) {
    SetName(u"frxPrintDialog");
    SetBorderStyle(bsDialog);
    TCustomForm::SetPosition(poScreenCenter);
    SetKeyPreview(true);
    SetCaption(u"Print");
    SetClientWidth(467);
    SetClientHeight(401);

    Label12 = MakeControl<TGroupBox>(this, this, u"Label12", 8, 4, 451, 101);
    NameL = MakeControl<TLabel>(this, Label12, u"NameL", 12, 24, 40, 13);
    PrintersCB = MakeControl<TComboBox>(this, Label12, u"PrintersCB", 60, 20, 265, 22);
    // Owner drawn, so DrawPrinterItem paints each printer entry with an icon beside the name.
    PrintersCB->SetStyle(csOwnerDrawFixed);
    PrintersCB->SetItemHeight(16);
    PropButton = MakeControl<TButton>(this, Label12, u"PropButton", 336, 19, 103, 25);
    WhereL = MakeControl<TLabel>(this, Label12, u"WhereL", 12, 52, 40, 13);
    WhereL1 = MakeControl<TLabel>(this, Label12, u"WhereL1", 60, 52, 265, 13);
    FileCB = MakeControl<TCheckBox>(this, Label12, u"FileCB", 12, 74, 200, 17);

    Label1 = MakeControl<TGroupBox>(this, this, u"Label1", 8, 110, 241, 157);
    AllRB = MakeControl<TRadioButton>(this, Label1, u"AllRB", 12, 20, 217, 17);
    AllRB->SetChecked(true);
    CurPageRB = MakeControl<TRadioButton>(this, Label1, u"CurPageRB", 12, 42, 217, 17);
    PageNumbersRB = MakeControl<TRadioButton>(this, Label1, u"PageNumbersRB", 12, 64, 77, 17);
    PageNumbersE = MakeControl<TEdit>(this, Label1, u"PageNumbersE", 92, 62, 137, 21);
    DescrL = MakeControl<TLabel>(this, Label1, u"DescrL", 12, 92, 217, 56);
    DescrL->SetAutoSize(false);
    DescrL->SetWordWrap(true);

    Label2 = MakeControl<TGroupBox>(this, this, u"Label2", 256, 110, 203, 157);
    CopiesL = MakeControl<TLabel>(this, Label2, u"CopiesL", 12, 24, 100, 13);
    CopiesE = MakeControl<TEdit>(this, Label2, u"CopiesE", 120, 20, 49, 21);
    CopiesE->SetText(u"1");
    UpDown1 = MakeControl<TUpDown>(this, Label2, u"UpDown1", 169, 20, 16, 21);
    UpDown1->SetMin(1);
    UpDown1->SetMax(1000);
    // The up-down keeps CopiesE within 1 to 1000 when stepped. Typed text is limited only to
    // digits by the key filter, so FormHide still parses it.
    UpDown1->SetAssociate(CopiesE);
    UpDown1->SetPosition(1);
    CopiesPB = MakeControl<TPaintBox>(this, Label2, u"CopiesPB", 12, 52, kCopiesWidth, kCopiesHeight);
    CollateCB = MakeControl<TCheckBox>(this, Label2, u"CollateCB", 112, 76, 85, 17);
    CollateCB->SetChecked(true);

    ScaleGB = MakeControl<TGroupBox>(this, this, u"ScaleGB", 8, 272, 241, 89);
    PrintModeCB = MakeControl<TComboBox>(this, ScaleGB, u"PrintModeCB", 12, 18, 217, 40);
    PrintModeCB->SetStyle(csOwnerDrawFixed);
    // The 34-pixel item height holds a 32-pixel print-mode picture plus its 1-pixel offset in
    // DrawPrintModeItem.
    PrintModeCB->SetItemHeight(34);
    PagSizeL = MakeControl<TLabel>(this, ScaleGB, u"PagSizeL", 12, 64, 90, 13);
    PagPageSizeCB = MakeControl<TComboBox>(this, ScaleGB, u"PagPageSizeCB", 108, 60, 121, 21);
    PagPageSizeCB->SetStyle(csDropDownList);

    OtherGB = MakeControl<TGroupBox>(this, this, u"OtherGB", 256, 272, 203, 89);
    PrintL = MakeControl<TLabel>(this, OtherGB, u"PrintL", 12, 20, 60, 13);
    PrintPagesCB = MakeControl<TComboBox>(this, OtherGB, u"PrintPagesCB", 80, 16, 113, 21);
    PrintPagesCB->SetStyle(csDropDownList);
    OrderL = MakeControl<TLabel>(this, OtherGB, u"OrderL", 12, 42, 60, 13);
    OrderCB = MakeControl<TComboBox>(this, OtherGB, u"OrderCB", 80, 38, 113, 21);
    OrderCB->SetStyle(csDropDownList);
    DuplexL = MakeControl<TLabel>(this, OtherGB, u"DuplexL", 12, 64, 60, 13);
    DuplexCB = MakeControl<TComboBox>(this, OtherGB, u"DuplexCB", 80, 60, 113, 21);
    DuplexCB->SetStyle(csDropDownList);

    OkB = MakeButton(this, this, u"OkB", u"OK", 304, 368, mrOk);
    CancelB = MakeButton(this, this, u"CancelB", u"Cancel", 384, 368, mrCancel);

    FileDlg = new TSaveDialog(this);
    FileDlg->SetName(u"FileDlg");
    FileDlg->Filter = u"Printer files (*.prn)|*.prn";
    FileDlg->Title = u"Print To File";

    // Both copies pictures are made once here. PaintCopies chooses between them on each paint, and
    // UpdateFormPPI derives the scaled versions from them.
    FCollateImg = CopiesPicture(true);
    FNonCollateImg = CopiesPicture(false);
    FPrintModeIL = PrintModePictures();

    // The events.
    PrintersCB->OnClick = [this](TObject*) { PrintersCBClick(); };
    PrintersCB->OnDrawItem = [this](TWinControl*, int index, TRect rect, TOwnerDrawState) {
        DrawPrinterItem(PrintersCB->Canvas(), index, rect);
    };
    PrintModeCB->OnClick = [this](TObject*) { PrintModeCBClick(); };
    PrintModeCB->OnDrawItem = [this](TWinControl*, int index, TRect rect, TOwnerDrawState) {
        DrawPrintModeItem(PrintModeCB->Canvas(), index, rect);
    };
    PropButton->OnClick = [this](TObject*) { PropButtonClick(); };
    CopiesPB->OnPaint = [this](TObject*) { PaintCopies(CopiesPB->Canvas()); };
    // Collating changes only which picture is shown, so a repaint of the paint box is enough.
    CollateCB->OnClick = [this](TObject*) { CopiesPB->Invalidate(); };
    // Entering the page-numbers text selects its radio button. Clicking the button moves focus
    // into the text, but only once the form is visible and the edit can take focus.
    PageNumbersE->OnEnter = [this](TObject*) { PageNumbersRB->SetChecked(true); };
    PageNumbersRB->OnClick = [this](TObject*) {
        if (Visible() && PageNumbersE->CanFocus())
            PageNumbersE->SetFocus();
    };
    OnKeyDown = [this](TObject*, Word& key, TShiftState) {
        if (key == VK_F1)
            frxResourcesInstance().Help(this);
    };

    // FormCreate.
    PageNumbersE->OnKeyPress = KeyFilter(u"0123456789,-");
    CopiesE->OnKeyPress = KeyFilter(u"0123456789");
    TfrxPrinters& printers = frxPrintersInstance();
    {
        // The lock is held while the list is copied and the current index is read, so both come
        // from the same state of the shared printer list.
        const TfrxPrintersLock lock(printers);
        PrintersCB->Items().Assign(printers.Printers());
        PrintersCB->SetItemIndex(printers.PrinterIndex());
    }
    // Selects the printer in the shared list and fills the port label and the paper box before the
    // index is recorded for RestorePrinter.
    PrintersCBClick();
    FOldIndex = printers.PrinterIndex();
    CopiesPB->Invalidate();
    if (UseRightToLeftAlignment())
        FlipChildren(true);
}

TfrxPrintDialog::~TfrxPrintDialog() = default;

// Sets every caption from the resources, then refills the four list boxes with translated entries.
void TfrxPrintDialog::UpdateResouces() {
    TfrxBaseForm::UpdateResouces();
    SetCaption(Res(u"200"));
    Label12->SetCaption(Res(u"201"));
    DescrL->SetCaption(Res(u"9"));
    Label1->SetCaption(Res(u"202"));
    CopiesL->SetCaption(Res(u"203"));
    CollateCB->SetCaption(Res(u"204"));
    Label2->SetCaption(Res(u"205"));
    PrintL->SetCaption(Res(u"206"));
    WhereL->SetCaption(Res(u"208"));
    OkB->SetCaption(Res(u"1"));
    CancelB->SetCaption(Res(u"2"));
    PropButton->SetCaption(Res(u"209"));
    AllRB->SetCaption(Res(u"3"));
    CurPageRB->SetCaption(Res(u"4"));
    PageNumbersRB->SetCaption(Res(u"5"));
    FileCB->SetCaption(Res(u"210"));
    NameL->SetCaption(Res(u"212"));
    ScaleGB->SetCaption(Res(u"213"));
    PagSizeL->SetCaption(Res(u"214"));
    DuplexL->SetCaption(Res(u"216"));
    OtherGB->SetCaption(Res(u"207"));
    OrderL->SetCaption(Res(u"211"));
    FileDlg->Title = Res(u"507");
    FileDlg->Filter = Res(u"510");

    // Keeps a box's current selection across refilling. On the first fill, the index is -1, so
    // `selected` is chosen instead.
    const auto fill = [](TComboBox* box, std::initializer_list<const char16_t*> keys, int selected) {
        const int index = box->ItemIndex();
        box->Items().Clear();
        for (const char16_t* key : keys)
            box->Items().Add(Res(key));
        box->SetItemIndex(index >= 0 ? index : selected);
    };
    fill(OrderCB, {u"poDirect", u"poReverse"}, 0);
    fill(PrintPagesCB, {u"ppAll", u"ppOdd", u"ppEven"}, 0);
    fill(DuplexCB, {u"dupDefault", u"dupVert", u"dupHorz", u"dupSimpl"}, 0);
    fill(PrintModeCB, {u"pmDefault", u"pmSplit", u"pmJoin", u"pmScale"}, 0);
}

TfrxCustomPrinter* TfrxPrintDialog::CurrentPrinter() const {
    return frxPrintersInstance().Printer();
}

// Turns a paper code into its position in PagPageSizeCB, which holds the printer's papers minus
// the custom entry, with "Default" added at 0. With papers A, custom, B, the box reads Default, A,
// B. B sits at index 2 after the custom paper at 1, so the removal and the insertion cancel out
// and the result is 2. A sits at 0 before the custom paper and becomes 1.
int TfrxPrintDialog::PaperEntry(int paper) const {
    const TfrxCustomPrinter* printer = CurrentPrinter();
    if (!printer)
        return -1;
    const int index = printer->PaperIndex(paper);
    if (index < 0)
        return -1;
    const int custom = printer->PaperIndex(kCustomPaper);
    return custom < index ? index : index + 1;
}

void TfrxPrintDialog::PrintersCBClick() {
    int remembered = -1;
    // Entry 0 is "Default", so only a real paper is remembered. It is read by name from the
    // printer that is current before the switch, because the name-to-code lookup belongs to that
    // printer.
    const int entry = PagPageSizeCB->ItemIndex();
    if (entry > 0)
        if (const TfrxCustomPrinter* before = CurrentPrinter())
            remembered = before->PaperNameToNumber(PagPageSizeCB->Items()[entry]);
    TfrxPrinters& printers = frxPrintersInstance();
    const TfrxPrintersLock lock(printers);
    printers.SetPrinterIndex(PrintersCB->ItemIndex());
    const TfrxCustomPrinter* printer = CurrentPrinter();
    WhereL1->SetCaption(printer ? printer->Port() : String());
    PagPageSizeCB->Items().Clear();
    if (printer) {
        PagPageSizeCB->Items().Assign(printer->Papers());
        const int custom = printer->PaperIndex(kCustomPaper);
        // The custom paper is removed first and "Default" inserted after, which is the layout
        // PaperEntry assumes.
        if (custom >= 0)
            PagPageSizeCB->Items().Delete(custom);
    }
    PagPageSizeCB->Items().Insert(0, Res(u"pgDefault"));
    const int paperEntry = remembered >= 0 ? PaperEntry(remembered) : -1;
    // Falls back to "Default" when no paper was remembered or the new printer lacks it.
    PagPageSizeCB->SetItemIndex(paperEntry >= 0 ? paperEntry : 0);
}

void TfrxPrintDialog::PrintModeCBClick() {
    // The comparison with `<=` also covers no selection (-1), which is treated like pmDefault.
    if (PrintModeCB->ItemIndex() <= pmDefault) {
        PagPageSizeCB->SetItemIndex(0);
        PagPageSizeCB->SetEnabled(false);
        return;
    }
    PagPageSizeCB->SetEnabled(true);
    if (PagPageSizeCB->ItemIndex() == 0) {
        const TfrxCustomPrinter* printer = CurrentPrinter();
        PagPageSizeCB->SetItemIndex(printer ? printer->PaperIndex(kA4) : -1);
    }
}

void TfrxPrintDialog::PropButtonClick() {
    TfrxCustomPrinter* printer = CurrentPrinter();
    if (!printer)
        return;
    // Only the duplex code the printer reports afterwards is taken over; the codes 1, 2 and 3 map
    // to dmSimplex, dmVertical and dmHorizontal. Any other code returns and leaves ADuplexMode and
    // DuplexCB unchanged.
    printer->PropertiesDlg();
    TfrxDuplexMode mode;
    switch (printer->Duplex()) {
    case 1:
        mode = dmSimplex;
        break;
    case 2:
        mode = dmVertical;
        break;
    case 3:
        mode = dmHorizontal;
        break;
    default:
        return;
    }
    ADuplexMode = mode;
    // DuplexCB's entries follow the TfrxDuplexMode order, so the mode's value is its entry index.
    DuplexCB->SetItemIndex(int(mode));
}

void TfrxPrintDialog::FormShow() {
    // Raises before anything is shown when AReport is not a TfrxReport, because the options are
    // read from and written to the report.
    auto* report = dynamic_cast<TfrxReport*>(AReport);
    if (!report)
        throw EInvalidOperation(u"The print dialog needs a report whose print options it edits");
    const TfrxPrintOptions& options = *report->PrintOptions();
    UpDown1->SetPosition(options.Copies());
    CollateCB->SetChecked(options.Collate());
    PageNumbersE->SetText(options.PageNumbers());
    // A stored page-range text selects the page-numbers button. An empty one leaves the radio
    // buttons as they were, which is AllRB after construction.
    if (!options.PageNumbers().empty())
        PageNumbersRB->SetChecked(true);
    PrintPagesCB->SetItemIndex(int(options.PrintPages()));
    OrderCB->SetItemIndex(options.Reverse() ? 1 : 0);
    PrintModeCB->SetItemIndex(int(options.PrintMode()));
    DuplexCB->SetItemIndex(int(ADuplexMode));
    // Runs after the mode is set, so the paper box is enabled or disabled to match. The stored
    // sheet paper then replaces the box's choice when the printer has that paper.
    PrintModeCBClick();
    if (options.PrintMode() != pmDefault) {
        const int entry = PaperEntry(options.PrintOnSheet());
        if (entry >= 0)
            PagPageSizeCB->SetItemIndex(entry);
    }
}

TModalResult TfrxPrintDialog::ShowModal() {
    FormShow();
    {
        // A run that fails (no modal runner, a raising step) leaves the printer it began with.
        TScopeFail restore([this] { RestorePrinter(); });
        TfrxBaseForm::ShowModal();
    }
    // FormHide may turn OK into Cancel, so the result is read only after it returns.
    FormHide();
    return ModalResult();
}

void TfrxPrintDialog::RestorePrinter() {
    TfrxPrinters& printers = frxPrintersInstance();
    const TfrxPrintersLock lock(printers);
    printers.SetPrinterIndex(FOldIndex);
}

void TfrxPrintDialog::FormHide() {
    auto* report = dynamic_cast<TfrxReport*>(AReport);
    if (ModalResult() != mrOk || !report) {
        RestorePrinter();
        return;
    }
    // The guard puts the printer back on every exit until Dismiss. That covers a raised StrToInt
    // and the early return after a cancelled save dialog.
    TScopeExit restoreOnError([this] { RestorePrinter(); });

    // Every box is read before anything is written.
    const String copiesText = Trim(CopiesE->Text());
    // An empty copies text counts as 1 copy, and text that is not a number raises here, before any
    // option is written.
    const int copies = copiesText.empty() ? 1 : StrToInt(copiesText);
    String pageNumbers;
    if (CurPageRB->Checked())
        pageNumbers = IntToStr(report->PreviewPages() ? report->PreviewPages()->CurPreviewPage() : 0);
    else if (PageNumbersRB->Checked())
        pageNumbers = PageNumbersE->Text();
    TfrxCustomPrinter* printer = CurrentPrinter();
    const int entry = PagPageSizeCB->ItemIndex();
    const String paperName = entry >= 0 ? PagPageSizeCB->Items()[entry] : String();
    const int printOnSheet = printer ? printer->PaperNameToNumber(paperName) : 0;
    String fileName;
    if (FileCB->Checked()) {
        if (!FileDlg->Execute()) {
            SetModalResult(mrCancel);
            return; // the printer goes back on the way out
        }
        fileName = ChangeFileExt(FileDlg->FileName, u".prn");
    }

    TfrxPrintOptions& options = *report->PrintOptions();
    options.SetCopies(copies);
    options.SetCollate(CollateCB->Checked());
    options.SetPageNumbers(pageNumbers);
    // std::max turns a box with no selection (-1) into the first value of each enumeration.
    options.SetPrintPages(TfrxPrintPages(std::max(PrintPagesCB->ItemIndex(), 0)));
    options.SetReverse(OrderCB->ItemIndex() == 1);
    options.SetPrintMode(TfrxPrintMode(std::max(PrintModeCB->ItemIndex(), 0)));
    options.SetPrintOnSheet(printOnSheet);
    ADuplexMode = TfrxDuplexMode(std::max(DuplexCB->ItemIndex(), 0));
    if (printer)
        printer->SetFileName(fileName);
    // Reached only when every write has run, so from here on the selected printer stays current.
    restoreOnError.Dismiss();
}

void TfrxPrintDialog::DrawPrinterItem(TCanvas& canvas, int index, const TRect& rect) {
    canvas.Brush().SetColor(clWindow);
    canvas.FillRect(rect);
    // Returns after filling the background for an index outside the list, such as -1 for an empty
    // box.
    if (index < 0 || index >= PrintersCB->Items().Count())
        return;
    TImageList& images = frxResourcesInstance().PreviewButtonImages();
    // Draws image 2 of the preview button images as the printer icon, and only when the list has
    // that many images. The text is indented by the list's image width either way.
    if (images.Count() > 2)
        images.Draw(canvas, rect.Left + 2, rect.Top, 2);
    canvas.Brush().SetStyle(bsClear);
    canvas.Font().SetColor(clWindowText);
    canvas.TextOut(rect.Left + images.Width() + 8, rect.Top + 1, PrintersCB->Items()[index]);
    canvas.Brush().SetStyle(bsSolid);
}

void TfrxPrintDialog::DrawPrintModeItem(TCanvas& canvas, int index, const TRect& rect) {
    canvas.Brush().SetColor(clWindow);
    canvas.FillRect(rect);
    if (index < 0 || index >= PrintModeCB->Items().Count())
        return;
    // Entries beyond the pictures made by PrintModePictures show text only. The text starts at 74,
    // past the 64-pixel picture.
    if (index < FPrintModeIL->Count())
        FPrintModeIL->Draw(canvas, rect.Left + 2, rect.Top + 1, index);
    canvas.Brush().SetStyle(bsClear);
    canvas.Font().SetColor(clWindowText);
    canvas.TextOut(rect.Left + 74, rect.Top + 10, PrintModeCB->Items()[index]);
    canvas.Brush().SetStyle(bsSolid);
}

void TfrxPrintDialog::PaintCopies(TCanvas& canvas) {
    canvas.Brush().SetColor(Color());
    canvas.FillRect(Rect(0, 0, CopiesPB->Width(), CopiesPB->Height()));
    const bool collate = CollateCB->Checked();
    const TBitmap* scaled = collate ? FCollateScale.get() : FNonCollateScale.get();
    // A scaled picture exists only at densities other than 96. Otherwise the design-size picture
    // is drawn.
    canvas.Draw(0, 0, scaled ? *scaled : collate ? *FCollateImg : *FNonCollateImg);
}

void TfrxPrintDialog::UpdateFormPPI(int newPPI) {
    TfrxBaseForm::UpdateFormPPI(newPPI);
    // Both scaled pictures are dropped first, so at 96, or at a density of 0 or less, PaintCopies
    // falls back to the design-size pictures.
    FCollateScale.reset();
    FNonCollateScale.reset();
    if (newPPI != 96 && newPPI > 0) {
        FCollateScale = ScaledPicture(*FCollateImg, newPPI);
        FNonCollateScale = ScaledPicture(*FNonCollateImg, newPPI);
    }
}

bool ShowPrintDialog(TfrxComponent& report, TfrxDuplexMode& duplex) {
    // The unique_ptr destroys the dialog when this function returns, whatever the result.
    std::unique_ptr<TfrxPrintDialog> dialog(CreateBaseForm<TfrxPrintDialog>(&Application()));
    dialog->AReport = &report;
    dialog->ADuplexMode = duplex;
    if (dialog->ShowModal() != mrOk)
        return false;
    // The duplex mode is handed back only on OK. On Cancel, the caller's value stays as it was.
    duplex = dialog->ADuplexMode;
    return true;
}

} // namespace vgl
