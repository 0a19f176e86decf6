#pragma once
// The printer layer: printers with their paper and bin lists, sizes in millimetres, resolution
// and a canvas to lay pages out on. The process-wide list (frxPrintersInstance) holds one
// TfrxPrinter per destination of the print spooler (platform/printing/print_source.h), or, when
// the spooler has none (no scheduler, nothing configured), one virtual printer that answers with
// fixed values (600 dpi, A4) and prints nothing; pages are still laid out against it. The list
// is made on first use only, so what never asks for it (the label road) never reaches a
// scheduler.
//
// Concurrency: the list's lock serialises every change of the list and of its printers
// (PrinterIndex, Init, SetViewParams, SetPrintParams, the document operations). A caller that
// changes a printer and then reads its values holds the lock across both (TfrxPrintersLock),
// since another request may change the printer in between. Reading a destination and ending a
// document wait for the scheduler under that lock; a printer prints for one user at a time.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/printing/ink_extent.h"
#include "platform/printing/print_source.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sync.h"

namespace vgl {

enum TPrinterOrientation { poPortrait, poLandscape };

class TfrxCustomPrinter;

/// The canvas of a printer. Its resolution is the printer's, and it keeps its font's pixels per
/// inch at the printer's vertical resolution, re-applying the size in points, so that a font
/// assigned at screen resolution gets the printer's pixel height. It draws on the open page of
/// its printer's document, and on nothing between pages (always, for the virtual printer).
class TfrxPrinterCanvas : public TCanvas {
public:
    explicit TfrxPrinterCanvas(TfrxCustomPrinter& printer);
    String ClassName() const override { return u"TfrxPrinterCanvas"; }

    /// The printer's DPI (0 × 0 before the printer is set up).
    TPoint Resolution() const override;
    TfrxCustomPrinter& Printer() const { return FPrinter; }
    /// Brings the font to the printer's vertical resolution (nothing while that is 0).
    void UpdateFont();

private:
    TfrxCustomPrinter& FPrinter;
};

/// True when `canvas` is a printer's canvas.
bool IsPrinterCanvas(const TCanvas& canvas);

/// A printer. Papers and Bins hold names with their codes as the line objects (PaperCode,
/// BinCode read them); Papers starts with "Custom" (256) and Bins with "Default" (7).
class TfrxCustomPrinter : public TObject {
public:
    TfrxCustomPrinter(String name, String port);
    ~TfrxCustomPrinter() override;
    TfrxCustomPrinter(const TfrxCustomPrinter&) = delete;
    TfrxCustomPrinter& operator=(const TfrxCustomPrinter&) = delete;
    String ClassName() const override { return u"TfrxCustomPrinter"; }

    /// Reads the device's papers, bins and defaults; runs once.
    virtual void Init() = 0;
    virtual void Abort() = 0;
    virtual void BeginDoc() = 0;
    virtual void BeginPage() = 0;
    virtual void BeginRAWDoc() = 0;
    virtual void EndDoc() = 0;
    virtual void EndPage() = 0;
    virtual void EndRAWDoc() = 0;
    virtual void WriteRAWDoc(const RawByteString& buf) = 0;
    /// Selects paper and orientation for laying out; PaperWidth/PaperHeight follow.
    virtual void SetViewParams(int paperSize, long double paperWidth, long double paperHeight,
                               TPrinterOrientation orientation) = 0;
    virtual void SetPrintParams(int paperSize, long double paperWidth, long double paperHeight,
                                TPrinterOrientation orientation, int bin, int duplex, int copies) = 0;
    virtual void PropertiesDlg() = 0;
    /// Chooses where the next pages print by what they print: `draw` draws the page on Canvas()
    /// as it will print it (from the page's top left corner, at DPI), measured and not printed.
    /// Called after SetPrintParams, with no page open. Answers why the page cannot print on this
    /// printer (naming the printer and the sizes), empty when it can. This base class draws
    /// nothing and answers empty: its pages print as they are, at the sheet's corner.
    virtual String PlacePage(const std::function<void(TCanvas&)>& draw);

    /// Position of `code` in Papers / Bins, -1 when missing.
    int PaperIndex(int code) const;
    int BinIndex(int code) const;
    /// The code of the entry named `name`; the first entry's code when the name is missing.
    int PaperNameToNumber(const String& name) const;
    int BinNameToNumber(const String& name) const;
    /// The driver's default duplex is one of the two-sided modes (2 or 3).
    bool IsDuplexActive() const { return FDefDuplex == 2 || FDefDuplex == 3; }

    const String& Name() const { return FName; }
    const String& Port() const { return FPort; }
    const String& Title() const { return FTitle; }
    void SetTitle(String value) { FTitle = std::move(value); }
    const String& FileName() const { return FFileName; }
    void SetFileName(String value) { FFileName = std::move(value); }
    const TStringList& Papers() const { return FPapers; }
    const TStringList& Bins() const { return FBins; }
    int PaperCode(int index) const;
    int BinCode(int index) const;
    int Paper() const { return FPaper; }
    int DefPaper() const { return FDefPaper; }
    long double PaperWidth() const { return FPaperWidth; }
    long double PaperHeight() const { return FPaperHeight; }
    long double DefPaperWidth() const { return FDefPaperWidth; }
    long double DefPaperHeight() const { return FDefPaperHeight; }
    /// The unprintable margins of the current paper in its orientation, whole millimetres. They
    /// do not move the canvas: its origin is the sheet's top left corner.
    long double LeftMargin() const { return FLeftMargin; }
    long double TopMargin() const { return FTopMargin; }
    long double RightMargin() const { return FRightMargin; }
    long double BottomMargin() const { return FBottomMargin; }
    /// Where the page's top left corner lies on the sheet, millimetres right and down from the
    /// sheet's corner in the page's orientation: 0 unless PlacePage placed the page on a larger
    /// medium. A page is drawn on the canvas this far from its origin.
    long double PageLeft() const { return FPageLeft; }
    long double PageTop() const { return FPageTop; }
    TPrinterOrientation Orientation() const { return FOrientation; }
    TPrinterOrientation DefOrientation() const { return FDefOrientation; }
    int Bin() const { return FBin; }
    void SetBin(int value);
    int DefBin() const { return FDefBin; }
    int Duplex() const { return FDuplex; }
    int DefDuplex() const { return FDefDuplex; }
    /// Pixels per inch across and down.
    TPoint DPI() const { return FDPI; }
    bool Initialized() const { return FInitialized; }
    bool Printing() const { return FPrinting; }
    /// Why the last document or raw job was not opened or not accepted; empty when it was (and
    /// always on the virtual printer).
    const String& LastError() const { return FLastError; }
    TfrxPrinterCanvas& Canvas() { return *FCanvas; }

    /// The lock that serialises changes: the list's for a printer of a list, else its own.
    TCriticalSection& ChangeLock() const { return *FLock; }
    /// Puts the printer under `lock` (the list does this for its printers; `lock` outlives it).
    void ShareLock(TCriticalSection& lock) { FLock = &lock; }

protected:
    static void AddCode(TStringList& list, const String& name, int code);

    String FName, FPort, FTitle, FFileName, FLastError;
    TStringList FPapers, FBins;
    int FPaper = 0, FDefPaper = 0;
    long double FPaperWidth = 0, FPaperHeight = 0, FDefPaperWidth = 0, FDefPaperHeight = 0;
    long double FLeftMargin = 0, FTopMargin = 0, FRightMargin = 0, FBottomMargin = 0;
    long double FPageLeft = 0, FPageTop = 0;
    TPrinterOrientation FOrientation = poPortrait, FDefOrientation = poPortrait;
    int FBin = -1, FDefBin = 0, FDuplex = -1, FDefDuplex = 0;
    TPoint FDPI;
    bool FInitialized = false;
    bool FPrinting = false;

private:
    std::unique_ptr<TfrxPrinterCanvas> FCanvas;
    mutable TCriticalSection FOwnLock;
    TCriticalSection* FLock = &FOwnLock;
};

/// The stand-in printer of a machine without printers: 600 × 600 dpi, A4 portrait by default,
/// the paper table's papers, 5 mm margins; it prints nothing.
class TfrxVirtualPrinter : public TfrxCustomPrinter {
public:
    using TfrxCustomPrinter::TfrxCustomPrinter;
    String ClassName() const override { return u"TfrxVirtualPrinter"; }

    void Init() override;
    void Abort() override {}
    void BeginDoc() override {}
    void BeginPage() override {}
    void BeginRAWDoc() override {}
    void EndDoc() override {}
    void EndPage() override {}
    void EndRAWDoc() override {}
    void WriteRAWDoc(const RawByteString&) override {}
    /// A code of the table gives its size (swapped for landscape) and becomes Paper; any other
    /// code keeps the given size and makes Paper 256. Margins become 5 mm.
    void SetViewParams(int paperSize, long double paperWidth, long double paperHeight,
                       TPrinterOrientation orientation) override;
    /// SetViewParams, and Bin := bin.
    void SetPrintParams(int paperSize, long double paperWidth, long double paperHeight, TPrinterOrientation orientation,
                        int bin, int duplex, int copies) override;
    void PropertiesDlg() override {}
};

/// What a printer prints its next document with, in place of a driver's device mode: the job
/// options it keeps. Paper and bin codes are the printer's own (Papers, Bins).
struct TfrxPrinterMode {
    int PaperSize = 0; ///< a code of Papers; 256 with PaperWidth and PaperLength
    /// The custom size in tenths of a millimetre, portrait (0 for a listed paper).
    int PaperWidth = 0, PaperLength = 0;
    TPrinterOrientation Orientation = poPortrait;
    int DefaultSource = 7; ///< a code of Bins
    int Duplex = 0;        ///< 1 one-sided, 2 two-sided long edge, 3 short edge; others: the destination's
    int Copies = 1;        ///< each page comes out this many times in a row
    friend bool operator==(const TfrxPrinterMode&, const TfrxPrinterMode&) = default;
};

/// A destination of the print spooler. Init reads its capabilities once: a medium within 1 mm
/// of a row of the paper table takes that row's code, other media codes from 257 on, each named
/// by its localized name; media source "auto" is the bin "Default" (7), other sources take codes
/// from 257 on. A destination that reports no media or no resolution (a raw queue) answers as
/// the virtual printer does; one the spooler does not list stays uninitialised.
///
/// Documents go to the spooler as one job each: BeginDoc opens it with the mode's medium, source
/// and sides, BeginPage and EndPage bracket one page of the current paper size in its
/// orientation, and each page comes out Mode().Copies times. EndDoc never raises: what the
/// spooler answered stays in LastError (empty on success).
///
/// Media: a custom size prints on the medium the destination lists within 1 mm of it (paper size,
/// margins and page are that medium's), else as the custom medium "custom_<w>x<h>mm_<w>x<h>mm"
/// when the destination takes that size; on either the page lies at the sheet's corner, as it was
/// laid out for that stock. Any other custom size prints on a listed medium whose printable area
/// holds what the page prints (as PlacePage measured it; the whole page while it measured none):
/// the default medium when it does, else the smallest that does. There the page lies inside the
/// printable area at its own size (PageLeft, PageTop): the whole page, moved from the sheet's
/// corner no further than needed, when the area holds it; else what it prints, in place when it
/// lies inside the area there, else in the middle of the area. When no medium holds it the page
/// is refused, never cut or shrunk: PlacePage answers why (the printer, what the page prints and
/// each medium's printable area), BeginDoc opens no document and says so in LastError, and
/// BeginPage raises EInvalidOperation with that reason.
///
/// The canvas draws on the whole sheet, its origin at the sheet's top left corner: what is drawn
/// there lands on the sheet where it was drawn, whatever the margins. The margins tell where the
/// printer can print; what lies outside is cut off by the printer.
class TfrxPrinter : public TfrxCustomPrinter {
public:
    /// The printer of destination `name` of `source` (none: the process's print source).
    TfrxPrinter(String name, String port, std::shared_ptr<TPrintSource> source = nullptr);
    /// Drops an open document unsubmitted.
    ~TfrxPrinter() override;
    String ClassName() const override { return u"TfrxPrinter"; }

    void Init() override;
    /// Drops the open document (nothing is submitted), then ends as EndDoc does.
    void Abort() override;
    /// Opens a document: Printing tells whether it was opened, LastError why not. Raises
    /// EInvalidOperation while a document is open.
    void BeginDoc() override;
    /// Starts a page of the current paper size. Raises EInvalidOperation without a document or
    /// with a page open.
    void BeginPage() override;
    /// Ends the page, which comes out Mode().Copies times. Raises EInvalidOperation without a page.
    void EndPage() override;
    /// Hands the document over, keeps the spooler's answer in LastError, resets Bin and Duplex
    /// and the mode's source and duplex to the defaults. Never raises.
    void EndDoc() override;
    /// A raw job (bytes as they are) titled Title; LastError says why none was opened. Raises
    /// EInvalidOperation while a job is open.
    void BeginRAWDoc() override;
    /// Raises EInvalidOperation without a raw job.
    void WriteRAWDoc(const RawByteString& buf) override;
    /// Ends the raw job, its answer in LastError. Never raises.
    void EndRAWDoc() override;
    /// An unlisted paper becomes 256. A listed paper gives its size (exchanged for landscape)
    /// and margins; 256 keeps the given size on the base paper (9 when listed, else the first).
    void SetViewParams(int paperSize, long double paperWidth, long double paperHeight,
                       TPrinterOrientation orientation) override;
    /// The next pages' paper, orientation, copies, bin (7: Bin when set, else DefBin) and duplex
    /// (0: DefDuplex, 1..3: 2, 3, 1; Duplex when set wins). Raises EArgumentOutOfRangeException
    /// for a custom size beyond 0..kMaxPageSideMm or copies above kMaxPrintCopies.
    void SetPrintParams(int paperSize, long double paperWidth, long double paperHeight, TPrinterOrientation orientation,
                        int bin, int duplex, int copies) override;
    /// Measures the page on an ink-extent page (platform/printing/ink_extent.h) and chooses its
    /// medium and place by it (see the class). Raises EInvalidOperation while a page is open.
    String PlacePage(const std::function<void(TCanvas&)>& draw) override;
    /// The driver's window, through the hook report/ui installs (SetPrinterPropertiesHook);
    /// confirmed, Bin and DefBin take its bin and Duplex its duplex when changed. Raises
    /// EInvalidOperation naming the printer when no hook is installed, and
    /// EArgumentOutOfRangeException when the hook answers a bin or duplex the printer lacks.
    void PropertiesDlg() override;

    const TfrxPrinterMode& Mode() const { return FMode; }
    TPrintSource& Source() const { return *FSource; }

private:
    struct TSheet {
        TSheet() = default;
        /// A sheet of the size with the same margin all round, naming no medium.
        TSheet(long double width, long double length, long double margin)
            : Width(width), Length(length), Left(margin), Top(margin), Right(margin), Bottom(margin) {}
        explicit TSheet(const TPrintMedia& m)
            : Width(m.Width / 100.0L), Length(m.Length / 100.0L), Left(m.Left / 100.0L), Top(m.Top / 100.0L),
              Right(m.Right / 100.0L), Bottom(m.Bottom / 100.0L), Media(m.Name) {}
        long double Width = 0, Length = 0;                    // portrait, mm
        long double Left = 0, Top = 0, Right = 0, Bottom = 0; // unprintable margins, mm
        String Media;                                         // the job's medium; empty: none named
        bool Placed = false;                                  // chosen to hold a page of another size
        String Refusal;                                       // why it does not hold the page
    };
    void ReadCapabilities(const TPrintCapabilities& caps);
    std::optional<TSheet> ModeSheet() const;
    /// The code of the medium a custom size of width × length (portrait, hundredths of a
    /// millimetre) prints on when the destination neither lists nor takes it (see the class);
    /// `refusal` says why when none holds the page.
    int HoldingPaper(int width, int length, String& refusal) const;
    bool UpdateDeviceCaps();
    void ApplyViewParams(int paperSize, long double paperWidth, long double paperHeight,
                         TPrinterOrientation orientation);
    void FinishDoc() noexcept;
    TPrintJobSettings JobSettings() const;
    void CheckIdle() const;

    std::shared_ptr<TPrintSource> FSource;
    bool FRawQueue = false;
    TPoint FResolution;
    std::vector<std::pair<int, TPrintMedia>> FMedia; // paper code, medium
    std::vector<std::pair<int, String>> FSources;    // bin code, media source
    std::vector<String> FSides;
    std::optional<TPrintSizeRange> FCustomSizes;
    int FReportedDefPaper = 0; // the code of the default medium the destination reports; 0: none
    // What the next pages print (PlacePage), mm in the page's orientation; an empty box for a
    // blank page; none: not measured, the whole page counts.
    std::optional<TPrintExtent> FExtent;
    String FRefusal; // why the next pages cannot print here; empty when they can
    TfrxPrinterMode FMode;
    std::unique_ptr<TPrintDocument> FDocument;
    std::unique_ptr<TRawPrintJob> FRawJob;
};

/// The printer's properties window: gets the printer and the bin and duplex of its mode, may
/// change both, and answers whether it was confirmed.
using TfrxPrinterPropertiesHook = std::function<bool(TfrxCustomPrinter& printer, int& bin, int& duplex)>;
/// Installs the properties window (none: PropertiesDlg raises); answers the one it replaces.
TfrxPrinterPropertiesHook SetPrinterPropertiesHook(TfrxPrinterPropertiesHook hook);

/// Makes the printer of one destination for a list (by default a TfrxPrinter over `source`).
using TfrxPrinterFactory = std::function<std::unique_ptr<TfrxCustomPrinter>(const String& name, const String& port,
                                                                            std::shared_ptr<TPrintSource> source)>;
/// Sets how lists made from now on make their printers (none: TfrxPrinter); answers the one it
/// replaces. Tests list printers that record their calls.
TfrxPrinterFactory SetPrinterFactory(TfrxPrinterFactory factory);

/// The printers of the print spooler, sorted by name, or one virtual printer when it has none.

class TfrxPrinters : public TObject {
public:
    /// The printers of `source` (none: the process's print source).
    explicit TfrxPrinters(std::shared_ptr<TPrintSource> source = nullptr);
    ~TfrxPrinters() override;
    TfrxPrinters(const TfrxPrinters&) = delete;
    TfrxPrinters& operator=(const TfrxPrinters&) = delete;
    String ClassName() const override { return u"TfrxPrinters"; }

    /// Frees all printers.
    void Clear();
    /// Lists the spooler's destinations, sorted by name without case: none without a scheduler.
    void FillPrinters();
    /// Position of the printer named `name` (case-insensitive), -1 when missing.
    int IndexOf(const String& name) const;
    /// The printer at `index`; none outside the list.
    TfrxCustomPrinter* GetItem(int index) const;
    /// The spooler's default destination: empty when there is none or no scheduler answers.
    String GetDefaultPrinter() const;

    bool HasPhysicalPrinters() const { return FHasPhysicalPrinters; }
    const TStringList& Printers() const { return FPrinters; }
    int Count() const { return int(FPrinterList.size()); }
    int PrinterIndex() const;
    /// -1 selects the default printer (none when it is not listed); another value is stored
    /// as given. The selected printer, when there is one, is initialised.
    void SetPrinterIndex(int value);
    /// The printer at PrinterIndex; none for -1 or an index outside the list.
    TfrxCustomPrinter* Printer() const { return GetItem(PrinterIndex()); }

    /// Enter / leave the lock that serialises changes of the list and its printers.
    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }

private:
    void Add(std::unique_ptr<TfrxCustomPrinter> printer);

    mutable TCriticalSection FLock;
    std::shared_ptr<TPrintSource> FSource;
    bool FHasPhysicalPrinters = false;
    TStringList FPrinters;
    std::vector<std::unique_ptr<TfrxCustomPrinter>> FPrinterList;
    int FPrinterIndex = -1;
};

/// Holds the printer list's lock for its lifetime.
class TfrxPrintersLock {
public:
    explicit TfrxPrintersLock(TfrxPrinters& printers) : FPrinters(printers) { FPrinters.Lock(); }
    ~TfrxPrintersLock() { FPrinters.Unlock(); }
    TfrxPrintersLock(const TfrxPrintersLock&) = delete;
    TfrxPrintersLock& operator=(const TfrxPrintersLock&) = delete;

private:
    TfrxPrinters& FPrinters;
};

/// The process-wide printer list, created once, on first use, on the GUI thread.
TfrxPrinters& frxPrintersInstance();
/// Frees the process-wide list (FinalizeReportFoundation); the next use creates a new one.
void FreePrintersInstance();

} // namespace vgl
