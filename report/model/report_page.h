#pragma once
// TfrxReportPage: a printable sheet. It keeps the paper size and orientation in millimetres, the
// margins and page columns, a background view (fill colour and frame) and the engine options of
// the page; its Width and Height follow the paper size in pixels at 96 per inch.
// TfrxDialogPage: a page of input controls a report can show before it is prepared. Its window
// is made by the maker the report's user interface installs (SetDialogFormMaker); without one the
// page is stored data only and cannot be shown.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/controls/control_types.h"
#include "platform/rtl/reflection_tags.h"
#include "report/foundation/printers.h"
#include "report/model/page_base.h"
#include "report/model/picture_view.h"
#include "report/model/report_options.h"

namespace vgl {

VGL_DECLARE_ENUM(TPrinterOrientation);

class TForm;
class TfrxBand;
class TfrxDataSet;
class TfrxDialogPage;
class TfrxSubreport;

/// Pixels per millimetre at 96 pixels per inch.
inline constexpr long double fr01cm = 3.77953L;
/// The nearest integer, halves to the even neighbour.
long double RoundHalfEven(long double value);

class TfrxReportPage : public TfrxPage {
    VGL_CLASS(TfrxReportPage, TfrxPage)
    /// A4 portrait (paper 9), no margins, bins 7, background fill clNone.
    explicit TfrxReportPage(TComponent* owner);
    /// Created for prepared pages: the page refers to `report`.
    static TfrxReportPage* CreateInPreview(TComponent* owner, TfrxComponent* report);
    ~TfrxReportPage() override;

    String GetDescription() const override;
    bool IsSupportsGuidlines() const override { return true; }
    TfrxComponent* PageReport() const override { return FParentReport; }

    // ---- Paper -----------------------------------------------------------------------------
    TPrinterOrientation Orientation() const { return FOrientation; }
    /// On a change the sizes swap and the margins turn a quarter.
    void SetOrientation(TPrinterOrientation value);
    long double PaperWidth() const { return FPaperWidth; }
    long double PaperHeight() const { return FPaperHeight; }
    int PaperSize() const { return FPaperSize; }
    /// Stores the value rounded to 8 decimals and makes the paper custom (256). Raises
    /// EPropertyError for a size that is not above 0 and EInvalidOp for one that is no finite
    /// number (the page keeps its size).
    virtual void SetPaperHeight(long double value);
    virtual void SetPaperWidth(long double value);
    /// A code of the paper table below 256 replaces the sizes (swapped when landscape).
    virtual void SetPaperSize(int value);
    /// Margins 10 mm; paper and orientation from the current printer.
    virtual void SetDefaults();
    void SetSizeAndDimensions(int paperSize, long double paperWidth, long double paperHeight);
    /// Width and Height := the paper size in pixels.
    void UpdateDimensions();

    long double LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(long double v) { FLeftMargin = v; }
    long double RightMargin() const { return FRightMargin; }
    void SetRightMargin(long double v) { FRightMargin = v; }
    long double TopMargin() const { return FTopMargin; }
    void SetTopMargin(long double v) { FTopMargin = v; }
    long double BottomMargin() const { return FBottomMargin; }
    void SetBottomMargin(long double v) { FBottomMargin = v; }
    bool MirrorMargins() const { return FMirrorMargins; }
    void SetMirrorMargins(bool v) { FMirrorMargins = v; }

    // ---- Columns ---------------------------------------------------------------------------
    int Columns() const { return FColumns; }
    /// Sets ColumnWidth and ColumnPositions from the printable width. Raises EPropertyError for
    /// more columns than MaxColumns (the page keeps its columns).
    void SetColumns(int value);
    /// Most columns the page takes: its paper width in pixels (at most that of the widest page
    /// printed, kMaxPageSideMm), at least 1.
    int MaxColumns() const;
    long double ColumnWidth() const { return FColumnWidth; }
    void SetColumnWidth(long double v) { FColumnWidth = v; }
    TStringList* ColumnPositions() const { return FColumnPositions.get(); }
    void SetColumnPositions(TStringList* value);

    // ---- Background view -------------------------------------------------------------------
    TColor Color() const;
    void SetColor(TColor value);
    TfrxFrame* Frame() const;
    void SetFrame(TfrxFrame* value);
    TfrxPictureView* BackPictureView() const { return FBackPictureView.get(); }
    TPicture* BackPicture() const { return FBackPictureView->Picture(); }
    void SetBackPicture(TPicture* value) { FBackPictureView->SetPicture(value); }
    bool BackPictureVisible() const { return FBackPictureVisible; }
    void SetBackPictureVisible(bool v) { FBackPictureVisible = v; }
    bool BackPicturePrintable() const { return FBackPicturePrintable; }
    void SetBackPicturePrintable(bool v) { FBackPicturePrintable = v; }
    bool BackPictureStretched() const { return FBackPictureStretched; }
    void SetBackPictureStretched(bool v) { FBackPictureStretched = v; }

    // ---- Engine options --------------------------------------------------------------------
    int Bin() const { return FBin; }
    void SetBin(int v) { FBin = v; }
    int BinOtherPages() const { return FBinOtherPages; }
    void SetBinOtherPages(int v) { FBinOtherPages = v; }
    TfrxDataSet* DataSet() const { return FDataSet.DataSet(); }
    /// Also sets DataSetName to the set's user name (empty for none).
    void SetDataSet(TfrxDataSet* value);
    /// The assigned set's user name, else the stored name.
    String DataSetName() const;
    /// Stores the name and looks the data set up by it in the report.
    void SetDataSetName(const String& value);
    TfrxDuplexMode Duplex() const { return FDuplex; }
    void SetDuplex(TfrxDuplexMode v) { FDuplex = v; }
    bool EndlessHeight() const { return FEndlessHeight; }
    void SetEndlessHeight(bool v) { FEndlessHeight = v; }
    bool EndlessWidth() const { return FEndlessWidth; }
    void SetEndlessWidth(bool v) { FEndlessWidth = v; }
    bool LargeDesignHeight() const { return FLargeDesignHeight; }
    void SetLargeDesignHeight(bool v) { FLargeDesignHeight = v; }
    TfrxMirrorControlModes MirrorMode() const { return FMirrorMode; }
    void SetMirrorMode(TfrxMirrorControlModes v) { FMirrorMode = v; }
    const String& OutlineText() const { return FOutlineText; }
    void SetOutlineText(const String& v) { FOutlineText = v; }
    int PageCount() const { return FPageCount; }
    /// Values below 1 are ignored.
    void SetPageCount(int value);
    bool PrintIfEmpty() const { return FPrintIfEmpty; }
    void SetPrintIfEmpty(bool v) { FPrintIfEmpty = v; }
    bool PrintOnPreviousPage() const { return FPrintOnPreviousPage; }
    void SetPrintOnPreviousPage(bool v) { FPrintOnPreviousPage = v; }
    bool ShowTitleOnPreviousPage() const { return FShowTitleOnPreviousPage; }
    void SetShowTitleOnPreviousPage(bool v) { FShowTitleOnPreviousPage = v; }
    bool ResetPageNumbers() const { return FResetPageNumbers; }
    void SetResetPageNumbers(bool v) { FResetPageNumbers = v; }
    bool TitleBeforeHeader() const { return FTitleBeforeHeader; }
    void SetTitleBeforeHeader(bool v) { FTitleBeforeHeader = v; }
    String OnBeforePrint, OnAfterPrint, OnManualBuild;
    /// The page's top-level master data bands that have a data set, and the same for vertical
    /// bands, in layout order: rebuilt by the layout engine at the start of every run.
    std::vector<TfrxBand*> SubBands, VSubBands;

    TfrxSubreport* SubReport() const { return FSubReport; }
    /// Set by the subreport whose page this is (none clears).
    void SetSubReport(TfrxSubreport* value) { FSubReport = value; }
    bool IsSubReport() const { return FSubReport != nullptr; }
    TfrxComponent* ParentReport() const { return FParentReport; }
    void SetParentReport(TfrxComponent* value) { FParentReport = value; }

    // ---- Layout and output -----------------------------------------------------------------
    /// Aligns the children within the printable area, then sizes the bands to it.
    void AlignChildren(bool ignoreInvisible = false, TfrxMirrorControlModes mirrorModes = {}) override;
    /// What AlignChildren does to `object` (a child), for a page whose other children are left as
    /// they are: right for an object that is not aligned and holds no aligned object or object
    /// holding objects, which aligning its siblings does not move.
    void AlignChild(TfrxComponent& object, bool ignoreInvisible = false, TfrxMirrorControlModes mirrorModes = {});
    /// Moves the page by its left (or, mirrored on odd pages, right) and top margins.
    void SetMarginOffset(int pageIndex);
    void ClearMarginOffset();
    /// The background view sized and drawn inside the margins.
    void Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
              long double offsetY) override;
    /// The first child band of `bandClass` or a descendant class; none if none.
    TfrxBand* FindBand(TClass bandClass) const;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    /// Stores the paper sizes as given (PaperSize stays) and updates the dimensions.
    void StorePaperSizes(long double width, long double height) {
        FPaperWidth = width;
        FPaperHeight = height;
        UpdateDimensions();
    }

private:
    /// The rounded size of a paper side being set; raises for a size that is not above 0.
    long double CheckedPaperSide(const char16_t* side, long double value) const;
    /// Sizes `band` to the printable area (`width` by `height`) and aligns its children.
    void AlignBand(TfrxBand& band, long double width, long double height, bool ignoreInvisible,
                   TfrxMirrorControlModes mirrorModes);

    TPrinterOrientation FOrientation = poPortrait;
    int FPaperSize = 9;
    long double FPaperWidth = 210, FPaperHeight = 297;
    long double FLeftMargin = 0, FRightMargin = 0, FTopMargin = 0, FBottomMargin = 0;
    bool FMirrorMargins = false;
    int FColumns = 0;
    long double FColumnWidth = 0;
    std::unique_ptr<TStringList> FColumnPositions;
    std::unique_ptr<TfrxPictureView> FBackPictureView;
    bool FBackPictureVisible = true, FBackPicturePrintable = true, FBackPictureStretched = true;
    int FBin = 7, FBinOtherPages = 7;
    TfrxDataSetLink FDataSet;
    TfrxDuplexMode FDuplex = dmNone;
    bool FEndlessHeight = false, FEndlessWidth = false, FLargeDesignHeight = false;
    TfrxMirrorControlModes FMirrorMode;
    String FOutlineText;
    int FPageCount = 1;
    bool FPrintIfEmpty = true, FPrintOnPreviousPage = false, FShowTitleOnPreviousPage = true;
    bool FResetPageNumbers = false, FTitleBeforeHeader = true;
    TfrxSubreport* FSubReport = nullptr;
    TfrxComponent* FParentReport = nullptr;
};

// TFormBorderStyle, TPosition and TWindowState are the control layer's (control_types.h).

/// A dialog page's Tag while its window is made for a report with EnableThreadSafe: the window
/// then skips its design values.
inline constexpr std::intptr_t frxThreadSafeDialogTag = 318;

/// Makes the window of `page` (its owner; the window itself has none). Installed by the report's
/// user interface.
using TfrxDialogFormMaker = std::function<std::unique_ptr<TForm>(TfrxDialogPage& page)>;
/// Installs `maker` (empty: none) for the dialog pages made from now on; answers the one before.
TfrxDialogFormMaker SetDialogFormMaker(TfrxDialogFormMaker maker);

/// A dialog page: its window properties, geometry and events, and the window they go to.
/// Geometry is kept in report pixels (96 per inch) and written to the window at CurrentPPI.
/// Showing and event routing run on the GUI thread (RunInGuiThread) when the page has no report
/// or its report has EnableThreadSafe, else on the calling thread.
class TfrxDialogPage : public TfrxPage {
    VGL_CLASS(TfrxDialogPage, TfrxPage)
    /// Border bsSizeable, colour clBtnFace, position poScreenCenter, font Tahoma 8, CurrentPPI
    /// the screen's. With a maker installed the window is made: meanwhile the page's Tag is
    /// frxThreadSafeDialogTag when its report has EnableThreadSafe, else 0, and the Tag before
    /// is restored on every path; the window gets key preview and hints. Without one the page
    /// holds a plain form for its controls.
    explicit TfrxDialogPage(TComponent* owner);
    /// The page's objects go before its form.
    ~TfrxDialogPage() override;

    String GetDescription() const override;
    bool IsSupportsGuidlines() const override { return true; }
    /// The inherited test with the point moved by the page's own position.
    bool IsContain(long double x, long double y) const override;

    /// The window; none when no maker was installed as the page was made.
    TForm* DialogForm() const { return FHasWindow ? FForm.get() : nullptr; }
    /// The density the window is laid out at.
    int CurrentPPI() const { return FCurrentPPI; }
    /// Stores the new density (the window has rescaled itself) and passes it to the page's
    /// dialog controls (ChangeCurrentPPI). Values below 1 are ignored.
    void UpdateDialogPPI(int newPPI);
    /// Prepares the window for showing: a shown window is hidden, Position and WindowState are
    /// applied and the window's events go to the page's (which run the report's script events;
    /// activation first takes the window's position and size back into the page). The window's
    /// close query is the page's from here on. Nothing without a window.
    void Initialize();
    /// Initialize, the border style, then the window's modal run; answers its ModalResult.
    /// Raises EInvalidOperation without a window, and without a modal runner before anything is
    /// handed to the GUI thread (a worker never waits).
    int ShowModal();

    // Each writes the page and the window (scaled by CurrentPPI / 96, rounded). While loading,
    // Width and Height leave the window alone when a client size is stored.
    void SetLeft(long double value) override;
    void SetTop(long double value) override;
    void SetWidth(long double value) override;
    void SetHeight(long double value) override;

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle v) { FBorderStyle = v; }
    const String& Caption() const { return FCaption; }
    /// Also the window's caption.
    void SetCaption(const String& v);
    TColor Color() const { return FColor; }
    /// Also the window's colour.
    void SetColor(TColor v);
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }
    /// The window's client size in report pixels (the stored value without a window).
    int ClientWidth() const;
    /// The client size: the window's client area takes it (scaled) and the page takes the
    /// window's size back; without a window the page takes the value.
    void SetClientWidth(int v);
    int ClientHeight() const;
    void SetClientHeight(int v);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition v) { FPosition = v; }
    bool Scaled() const { return FScaled; }
    void SetScaled(bool v) { FScaled = v; }
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState v) { FWindowState = v; }
    /// The window's modal result (the page's own without a window).
    int ModalResult() const;
    void SetModalResult(int v);
    /// The form that holds the controls of the page's dialog controls (owned): the window, or
    /// without one a plain form the page never shows.
    TForm* Form() const { return FForm.get(); }
    String OnActivate, OnClick, OnCloseQuery, OnDeactivate, OnHide, OnKeyDown, OnKeyPress, OnKeyUp, OnShow, OnResize;

private:
    /// Runs `operation` on the GUI thread without a report or with a thread-safe report, else
    /// here.
    void RunWindowOperation(const std::function<void()>& operation);
    /// The window's size and place in report pixels back into the page (the window untouched).
    void TakeWindowBounds();
    int ToWindow(long double value) const;
    long double FromWindow(int value) const;

    TFormBorderStyle FBorderStyle = bsSizeable;
    String FCaption;
    TColor FColor;
    bool FDoubleBuffered = false;
    int FClientWidth = 0, FClientHeight = 0;
    TPosition FPosition = poScreenCenter;
    bool FScaled = false;
    TWindowState FWindowState = wsNormal;
    int FModalResult = 0;
    int FCurrentPPI = 96;
    std::unique_ptr<TForm> FForm;
    bool FHasWindow = false; // FForm is the window the maker made
};

} // namespace vgl
