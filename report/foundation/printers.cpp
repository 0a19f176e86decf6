/*
 * Models the printers a report can print on. The list holds one printer per spooler destination
 * its print source reports, or a single virtual printer when there are none. Each printer keeps
 * its papers and bins as name lists whose object slots carry integer codes; codes the platform
 * paper table lacks start at FirstOwnCode. View and print parameters build a mode, from which
 * ModeSheet picks a sheet and UpdateDeviceCaps derives the page size, the margins and an offset
 * for a page placed on a medium of another size. PlacePage measures what a page prints so that
 * offset can follow the ink, and BeginDoc, BeginPage, EndPage and EndDoc drive a document opened
 * from the source. Printer state changes under one critical section that the list shares with
 * every printer it adds, while a separate mutex guards the properties hook and the printer
 * factory.
 */
#include "report/foundation/printers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/gui_thread.h"
#include "report/foundation/paper_sizes.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"

namespace vgl {

namespace {

// Code of the default bin: each printer lists it under the default name from the start, a source
// named "auto" maps to it, and Init does not add it a second time.
constexpr int BinDefault = 7;
// The first code of a paper or bin that the platform's tables do not know.
constexpr int FirstOwnCode = 257;
// A medium within this many hundredths of a millimetre of a row of the paper table is that paper.
constexpr int PaperTolerance = 100;
// What a page prints fits a printable area up to this many millimetres smaller (rounded sizes).
constexpr long double SizeSlack = 0.005L;
// The source name that maps to BinDefault instead of an own code.
constexpr char16_t AutoSource[] = u"auto";
// Job title used when the printer has none.
constexpr char16_t DefaultDocumentName[] = u"Dude Zirare Document";
// Shown or thrown when no sheet can be made for the mode or the printer never initialized.
constexpr char16_t InvalidPrinter[] = u"Printer selected is not valid";

// Codes live in the object slot of each list row; any index outside the list gives -1.
int CodeAt(const TStringList& list, int index) {
    if (index < 0 || index >= list.Count())
        return -1;
    // Reverses the pointer-sized store in AddCode; no object is behind the pointer.
    return int(reinterpret_cast<std::intptr_t>(list.GetObject(index)));
}

// Linear scan, so if two rows carry the same code the first one wins; -1 when none does.
int IndexOfCode(const TStringList& list, int code) {
    for (int i = 0; i < list.Count(); ++i)
        if (CodeAt(list, i) == code)
            return i;
    return -1;
}

// An unknown name falls back to row 0, for papers the custom entry added by the constructor; an
// empty list gives -1 through CodeAt.
int NameToNumber(const TStringList& list, const String& name) {
    int i = list.IndexOf(name);
    return CodeAt(list, i >= 0 ? i : 0);
}

} // namespace

// ---- TfrxPrinterCanvas ----

TfrxPrinterCanvas::TfrxPrinterCanvas(TfrxCustomPrinter& printer) : FPrinter(printer) {
    // Every font change runs UpdateFont again, so the font always follows the device resolution.
    FFont.OnChange = [this](TObject*) { UpdateFont(); };
    UpdateFont();
}

TPoint TfrxPrinterCanvas::Resolution() const {
    return FPrinter.DPI();
}

void TfrxPrinterCanvas::UpdateFont() {
    // Resolution, not the printer's DPI: a canvas standing for another device keeps its fonts
    // at the resolution it reports.
    const int dpiY = Resolution().Y;
    // Nothing to do before the resolution is known (0 until Init) or when it already matches; this
    // is also where the second notification from SetPixelsPerInch stops.
    if (dpiY <= 0 || FFont.GetPixelsPerInch() == dpiY)
        return;
    // The size is read first and set again after the resolution changes, so the font keeps its
    // size in the new resolution.
    const int size = FFont.GetSize();
    FFont.SetPixelsPerInch(dpiY); // notifies again, now with nothing to do
    FFont.SetSize(size);
}

// True for a printer canvas and for anything derived from it.
bool IsPrinterCanvas(const TCanvas& canvas) {
    return dynamic_cast<const TfrxPrinterCanvas*>(&canvas) != nullptr;
}

// ---- TfrxCustomPrinter ----

TfrxCustomPrinter::TfrxCustomPrinter(String name, String port) : FName(std::move(name)), FPort(std::move(port)) {
    // Each printer starts with the custom paper and the default bin; Init appends the rest after
    // these rows.
    AddCode(FPapers, frxResourcesInstance().Get(u"prCustom"), PaperCustom);
    AddCode(FBins, frxResourcesInstance().Get(u"prDefault"), BinDefault);
    // Made last because the canvas holds a reference to this printer and reads its DPI.
    FCanvas = std::make_unique<TfrxPrinterCanvas>(*this);
}

TfrxCustomPrinter::~TfrxCustomPrinter() = default;

void TfrxCustomPrinter::AddCode(TStringList& list, const String& name, int code) {
    // Stores the code as a pointer value; the list owns nothing through it.
    list.AddObject(name, reinterpret_cast<TObject*>(std::intptr_t(code)));
}

int TfrxCustomPrinter::PaperIndex(int code) const {
    return IndexOfCode(FPapers, code);
}

int TfrxCustomPrinter::BinIndex(int code) const {
    return IndexOfCode(FBins, code);
}

int TfrxCustomPrinter::PaperNameToNumber(const String& name) const {
    return NameToNumber(FPapers, name);
}

int TfrxCustomPrinter::BinNameToNumber(const String& name) const {
    return NameToNumber(FBins, name);
}

int TfrxCustomPrinter::PaperCode(int index) const {
    return CodeAt(FPapers, index);
}

int TfrxCustomPrinter::BinCode(int index) const {
    return CodeAt(FBins, index);
}

// The base printer measures nothing and never refuses a page.
String TfrxCustomPrinter::PlacePage(const std::function<void(TCanvas&)>& /*draw*/) {
    return {};
}

void TfrxCustomPrinter::SetBin(int value) {
    TCriticalSectionGuard guard(ChangeLock());
    FBin = value;
}

// ---- TfrxVirtualPrinter ----

void TfrxVirtualPrinter::Init() {
    // Init runs at most once; later calls return at once.
    TCriticalSectionGuard guard(ChangeLock());
    if (FInitialized)
        return;
    // A virtual printer has fixed capabilities: 600 dpi, A4 portrait at 210 x 297 mm.
    FDPI = Point(600, 600);
    FDefPaper = PaperA4;
    FDefOrientation = poPortrait;
    FDefPaperWidth = 210;
    FDefPaperHeight = 297;
    // Every row of the platform paper table becomes an unnamed paper entry after the custom one.
    for (const TPaperInfo& paper : PaperInfo())
        AddCode(FPapers, String(), paper.Typ);
    // -1 marks that no bin or duplex override is in force.
    FBin = -1;
    FDuplex = -1;
    FInitialized = true;
    // The DPI is set only now, so the canvas font can take its resolution.
    Canvas().UpdateFont();
}

void TfrxVirtualPrinter::SetViewParams(int paperSize, long double paperWidth, long double paperHeight,
                                       TPrinterOrientation orientation) {
    TCriticalSectionGuard guard(ChangeLock());
    long double w = 0, h = 0;
    // A table paper takes its table size, swapped for landscape; a custom or unknown code keeps
    // the given width and height as they are and is recorded as custom.
    if (paperSize != PaperCustom && LookupPaperSize(paperSize, w, h)) {
        if (orientation == poLandscape)
            std::swap(w, h);
        FPaperWidth = w;
        FPaperHeight = h;
        FPaper = paperSize;
    } else {
        FPaperWidth = paperWidth;
        FPaperHeight = paperHeight;
        FPaper = PaperCustom;
    }
    FOrientation = orientation;
    // The virtual printer always has 5 mm margins.
    FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 5;
}

void TfrxVirtualPrinter::SetPrintParams(int paperSize, long double paperWidth, long double paperHeight,
                                        TPrinterOrientation orientation, int bin, int /*duplex*/, int /*copies*/) {
    TCriticalSectionGuard guard(ChangeLock());
    SetViewParams(paperSize, paperWidth, paperHeight, orientation);
    // Only the bin is kept; duplex and copies are not used by a virtual printer.
    FBin = bin;
}

// ---- TfrxPrinter ----

namespace {

// The duplex code of a "sides" value: 1 one-sided (also when the destination names none).
int DuplexOfSides(const String& sides) {
    // Any other value, including an empty one, counts as one-sided.
    if (sides == u"two-sided-long-edge")
        return 2;
    if (sides == u"two-sided-short-edge")
        return 3;
    return 1;
}

// Inverse of DuplexOfSides; other codes give an empty string, which JobSettings sends only if the
// destination lists it among its sides.
String SidesOfDuplex(int duplex) {
    switch (duplex) {
    case 1:
        return u"one-sided";
    case 2:
        return u"two-sided-long-edge";
    case 3:
        return u"two-sided-short-edge";
    default:
        return {};
    }
}

// The code of the first row of the paper table within the tolerance of the medium, 0 for none.
int TableCode(const TPrintMedia& m) {
    // Rows are scaled by 10 to the medium's hundredths of a millimetre; both sides must lie within
    // PaperTolerance, so a medium 21050 wide matches a row at 2100. Table order breaks ties.
    for (const TPaperInfo& paper : PaperInfo())
        if (std::abs(paper.X * 10 - m.Width) <= PaperTolerance && std::abs(paper.Y * 10 - m.Length) <= PaperTolerance)
            return paper.Typ;
    return 0;
}

bool Usable(const TPrintMedia& m) {
    // Sides are in hundredths of a millimetre, so this caps a side at kMaxPageSideMm.
    constexpr int maxSide = int(kMaxPageSideMm * 100);
    // Margins must be non-negative and leave a printable area on both axes; width 21000 with left
    // and right 500 passes, since 500 < 20500.
    return m.Width > 0 && m.Length > 0 && m.Width <= maxSide && m.Length <= maxSide && m.Left >= 0 && m.Top >= 0 &&
           m.Right >= 0 && m.Bottom >= 0 && m.Left < m.Width - m.Right && m.Top < m.Length - m.Bottom;
}

// A part of a page along one of its axes, mm from the page's edge.
struct TSpan {
    long double From = 0, To = 0;
};

// Where a page `page` mm long lies along an axis of a sheet `sheet` mm long that prints from
// `before` mm after its edge to `after` mm before its other end, as the page's offset from the
// sheet's edge. When the printable part holds the whole page (with what it prints beyond its
// edges), the page moves no further than needed to lie in it. Else what the page prints (`ink`)
// stays where it was laid out while it lies in the printable part there, and otherwise goes to
// the middle of it, as far from its ends as it can be: readers of the printed text may take a
// word a little wider than the cell measured for it.
long double PlaceAlong(long double page, const std::optional<TSpan>& ink, long double sheet, long double before,
                       long double after) {
    // The printable part runs from `from` to `to`; the box grows to include ink printed beyond the
    // page's edges.
    const long double from = before, to = sheet - after;
    TSpan box{0, page};
    if (ink)
        box = {std::min(box.From, ink->From), std::max(box.To, ink->To)};
    // For a 210 mm page on a 297 mm sheet with 5 mm margins the printable part is 287 mm, so the
    // page fits as a whole.
    const bool whole = box.To - box.From <= to - from;
    if (!whole) {
        // A page too big for the printable part with no measured ink stays at offset 0.
        if (!ink)
            return 0; // it prints nothing
        box = *ink;
    }
    // least and most are the smallest and largest offsets that keep the box inside the printable
    // part.
    const long double least = from - box.From, most = to - box.To;
    // Already inside: no move. A 300 mm page with ink 10..290 on that sheet gives least -5 and
    // most 2, so it stays put.
    if (least <= 0 && most >= 0)
        return 0;
    // Whole case: least <= most, so clamping 0 takes the shortest move, e.g. 5 for a page at 0
    // with a 5 mm margin. Else ink 0..295 gives least 5 and most -3, centred at offset 1.
    return whole ? std::clamp<long double>(0, least, most) : (least + most) / 2;
}

bool UsableResolution(const std::optional<TPoint>& r) {
    // Both axes must lie between 1 and kMaxPrintResolution dots per inch.
    return r && r->X >= 1 && r->Y >= 1 && r->X <= kMaxPrintResolution && r->Y <= kMaxPrintResolution;
}

// One mutex guards both the properties hook and the printer factory.
std::mutex hookLock;
TfrxPrinterPropertiesHook& PropertiesHook() {
    static TfrxPrinterPropertiesHook hook;
    return hook;
}
TfrxPrinterFactory& PrinterFactory() {
    static TfrxPrinterFactory factory;
    return factory;
}

} // namespace

// Returns the hook it replaced, so a caller can put it back.
TfrxPrinterPropertiesHook SetPrinterPropertiesHook(TfrxPrinterPropertiesHook hook) {
    std::lock_guard lock(hookLock);
    return std::exchange(PropertiesHook(), std::move(hook));
}

// Returns the factory it replaced; FillPrinters uses the factory present when it runs.
TfrxPrinterFactory SetPrinterFactory(TfrxPrinterFactory factory) {
    std::lock_guard lock(hookLock);
    return std::exchange(PrinterFactory(), std::move(factory));
}

// A null source falls back to the process print source.
TfrxPrinter::TfrxPrinter(String name, String port, std::shared_ptr<TPrintSource> source)
    : TfrxCustomPrinter(std::move(name), std::move(port)), FSource(source ? std::move(source) : PrintSource()) {}

TfrxPrinter::~TfrxPrinter() {
    // The jobs' own destructors drop them; the canvas they point at is still alive here.
    FDocument.reset();
    FRawJob.reset();
}

void TfrxPrinter::ReadCapabilities(const TPrintCapabilities& caps) {
    // Everything is reset first, so reading capabilities again does not mix in media or sources
    // from an earlier read.
    FMedia.clear();
    FReportedDefPaper = 0;
    FSources.clear();
    FSides = caps.Sides;
    FCustomSizes = caps.CustomSizes;
    // Unusable media are dropped; each kept one gets code 0 until codes are assigned below.
    for (const TPrintMedia& m : caps.Media)
        if (Usable(m))
            FMedia.emplace_back(0, m);
    // Without any usable medium or a usable default resolution the destination is treated as a raw
    // queue.
    FRawQueue = FMedia.empty() || !UsableResolution(caps.DefaultResolution);
    if (FRawQueue) {
        FMedia.clear();
        // A raw queue prints at a fixed 600 dpi on the platform paper table, A4 by default.
        FResolution = Point(600, 600);
        FDefPaper = PaperA4;
    } else {
        FResolution = *caps.DefaultResolution;
        std::set<int> used;
        // Own paper codes are counted separately from the bin codes below, both starting at
        // FirstOwnCode.
        int next = FirstOwnCode;
        for (auto& [code, m] : FMedia) {
            code = TableCode(m);
            // A medium matching no table row, or a row an earlier medium already took, gets the
            // next own code; two media matching A4 become A4 and 257.
            if (code == 0 || !used.insert(code).second)
                code = next++;
        }
        // The first medium is the default unless the reported default medium is found by name;
        // FReportedDefPaper stays 0 when it is not.
        FDefPaper = FMedia.front().first;
        if (caps.DefaultMedia) {
            const auto byName = std::find_if(FMedia.begin(), FMedia.end(),
                                             [&](const auto& e) { return e.second.Name == caps.DefaultMedia->Name; });
            if (byName != FMedia.end())
                FDefPaper = FReportedDefPaper = byName->first;
        }
    }
    int next = FirstOwnCode;
    for (const String& source : caps.Sources)
        FSources.emplace_back(source == AutoSource ? BinDefault : next++, source);
    FDefBin = BinDefault;
    // No break: if several sources share the default's name, the last one wins; with no match the
    // default bin stays BinDefault.
    for (const auto& [code, source] : FSources)
        if (source == caps.DefaultSource)
            FDefBin = code;
    FDefDuplex = DuplexOfSides(caps.DefaultSides);
    FDefOrientation = caps.DefaultOrientation == oriLandscape ? poLandscape : poPortrait;
    // The mode starts over from the destination's defaults.
    FMode = TfrxPrinterMode{};
    FMode.PaperSize = FDefPaper;
    FMode.Orientation = FDefOrientation;
    FMode.DefaultSource = FDefBin;
    FMode.Duplex = FDefDuplex;
}

void TfrxPrinter::Init() {
    TCriticalSectionGuard guard(ChangeLock());
    if (FInitialized)
        return;
    // A destination the spooler does not list (any more) has no capabilities to read; one that
    // is listed but answers none is a raw queue.
    bool listed = false;
    // Exact name comparison against the destinations the source lists now.
    for (const TPrintDestination& d : FSource->Destinations())
        listed = listed || d.Name == FName;
    // An unlisted destination stays uninitialized, so the next Init tries again.
    if (!listed)
        return;
    ReadCapabilities(FSource->Capabilities(FName));
    // UpdateDeviceCaps has already shown the message; the printer is left uninitialized with no
    // media, sources or resolution.
    if (!UpdateDeviceCaps()) {
        FMedia.clear();
        FSources.clear();
        FResolution = TPoint();
        FDPI = TPoint();
        return;
    }
    // The first computed size becomes the default paper size.
    FDefPaperWidth = FPaperWidth;
    FDefPaperHeight = FPaperHeight;
    FPaper = FDefPaper;
    FOrientation = FDefOrientation;
    // A raw queue offers the whole unnamed paper table; others list their media under the display
    // name when there is one.
    if (FRawQueue) {
        for (const TPaperInfo& paper : PaperInfo())
            AddCode(FPapers, String(), paper.Typ);
    } else {
        for (const auto& [code, m] : FMedia)
            AddCode(FPapers, m.DisplayName.empty() ? m.Name : m.DisplayName, code);
    }
    // BinDefault is skipped because the constructor already listed it.
    for (const auto& [code, source] : FSources)
        if (code != BinDefault)
            AddCode(FBins, source, code);
    // No per-job bin or duplex override is in force after Init.
    FBin = -1;
    FDuplex = -1;
    FInitialized = true;
}

std::optional<TfrxPrinter::TSheet> TfrxPrinter::ModeSheet() const {
    // Raw queue sizes come from the paper table with 5 mm margins; otherwise the medium with that
    // code, and none for an unknown code.
    const auto sheetOf = [this](int code) -> std::optional<TSheet> {
        if (FRawQueue) {
            long double w = 0, h = 0;
            if (!LookupPaperSize(code, w, h))
                return std::nullopt;
            return TSheet(w, h, 5);
        }
        for (const auto& [c, m] : FMedia)
            if (c == code)
                return TSheet(m);
        return std::nullopt;
    };
    // A non-custom code is only its own sheet, or none when unknown.
    if (FMode.PaperSize != PaperCustom)
        return sheetOf(FMode.PaperSize);
    // A custom mode needs both sides set.
    if (FMode.PaperWidth <= 0 || FMode.PaperLength <= 0)
        return std::nullopt;
    if (!FRawQueue) {
        // A medium the destination offers within the tolerance is printed on as it is, so the
        // page is not moved onto it; a size it neither offers nor takes as a custom size comes
        // out on a medium that holds it, the page at the sheet's top left corner.
        const int width = FMode.PaperWidth * 10, length = FMode.PaperLength * 10;
        for (const auto& [c, m] : FMedia)
            if (std::abs(m.Width - width) <= PaperTolerance && std::abs(m.Length - length) <= PaperTolerance)
                return sheetOf(c);
        // A size that is not among the accepted custom sizes is placed on a holding medium, and
        // any refusal travels with the sheet.
        if (!FCustomSizes || !FCustomSizes->Contains(width, length)) {
            String refusal;
            std::optional<TSheet> sheet = sheetOf(HoldingPaper(width, length, refusal));
            if (sheet) {
                sheet->Placed = true;
                sheet->Refusal = refusal;
            }
            return sheet;
        }
    }
    // A custom size has the margins of the base paper.
    TSheet sheet(0, 0, 5);
    if (!FRawQueue && !FMedia.empty()) {
        const auto a4 = std::find_if(FMedia.begin(), FMedia.end(), [](const auto& e) { return e.first == PaperA4; });
        // A custom size on a destination with media takes the margins of A4 if offered, else of
        // the first medium.
        sheet = *sheetOf(a4 != FMedia.end() ? PaperA4 : FMedia.front().first);
        // A self-describing medium has a name part before its size ("custom_<name>_<size>");
        // the scheduler drops a name without one and prints on its default paper.
        const String size = FloatToStr(FMode.PaperWidth / 10.0L) + u"x" + FloatToStr(FMode.PaperLength / 10.0L) + u"mm";
        sheet.Media = u"custom_" + size + u"_" + size;
    }
    sheet.Width = FMode.PaperWidth / 10.0L;
    sheet.Length = FMode.PaperLength / 10.0L;
    // Margins are capped at a quarter of the shorter side; a 40 x 60 mm custom sheet gets at most
    // 10 mm.
    const long double maxMargin = std::min(sheet.Width, sheet.Length) / 4;
    for (long double* margin : {&sheet.Left, &sheet.Top, &sheet.Right, &sheet.Bottom})
        *margin = std::min(*margin, maxMargin);
    return sheet;
}

// width and length are in hundredths of a millimetre; refusal is written only when no medium holds
// the page and is left untouched otherwise.
int TfrxPrinter::HoldingPaper(int width, int length, String& refusal) const {
    // Sizes across and down the page as it lies on the sheet, mm.
    const bool landscape = FMode.Orientation == poLandscape;
    const auto asItLies = [landscape](long double across, long double down) {
        return landscape ? std::pair{down, across} : std::pair{across, down};
    };
    // Page and printable sizes are compared as they lie on the sheet, so landscape swaps both the
    // same way.
    const auto [pageX, pageY] = asItLies(width / 100.0L, length / 100.0L);
    // What must fit: what the page prints, else (not measured) the whole page.
    const long double needX = FExtent ? FExtent->Width() : pageX;
    const long double needY = FExtent ? FExtent->Height() : pageY;
    const auto printable = [&](const TPrintMedia& m) {
        return asItLies((m.Width - m.Left - m.Right) / 100.0L, (m.Length - m.Top - m.Bottom) / 100.0L);
    };
    const auto holds = [&](const TPrintMedia& m) {
        const auto [x, y] = printable(m);
        return needX <= x + SizeSlack && needY <= y + SizeSlack;
    };
    // 64-bit product so large media sizes in hundredths cannot overflow.
    const auto area = [](const TPrintMedia& m) { return std::int64_t(m.Width) * m.Length; };
    using TEntry = std::pair<int, TPrintMedia>;
    const TEntry* reported = nullptr;
    const TEntry* smallest = nullptr;
    const TEntry* largest = nullptr;
    for (const auto& entry : FMedia) {
        const TPrintMedia& m = entry.second;
        if (FReportedDefPaper != 0 && entry.first == FReportedDefPaper)
            reported = &entry;
        // Strict comparisons keep the first of equally large media.
        if (holds(m) && (!smallest || area(m) < area(smallest->second)))
            smallest = &entry;
        if (!largest || area(m) > area(largest->second))
            largest = &entry;
    }
    // The default medium is the one the printer has at hand.
    if (reported && holds(reported->second))
        return reported->first;
    if (smallest)
        return smallest->first;
    // Builds the refusal from every medium's printable area, plus the custom range when there is
    // one.
    std::vector<String> areas;
    for (const auto& [code, m] : FMedia) {
        const auto [x, y] = printable(m);
        areas.push_back(
            Format(u"%.1f x %.1f mm on %s", {double(x), double(y), m.DisplayName.empty() ? m.Name : m.DisplayName}));
    }
    if (FCustomSizes) {
        const auto [x, y] = asItLies(FCustomSizes->MaxWidth / 100.0L, FCustomSizes->MaxLength / 100.0L);
        areas.push_back(Format(u"custom sizes up to %.1f x %.1f mm", {double(x), double(y)}));
    }
    String listed;
    for (std::size_t i = 0; i < areas.size(); ++i)
        listed += (i == 0 ? u"" : i + 1 < areas.size() ? u", " : u" and ") + areas[i];
    const String page = FExtent ? Format(u"it prints %.1f x %.1f mm of a page of %.1f x %.1f mm",
                                         {double(needX), double(needY), double(pageX), double(pageY)})
                                : Format(u"the page is %.1f x %.1f mm", {double(pageX), double(pageY)});
    refusal = Format(u"No medium of the printer \"%s\" holds the page: %s, and the printable areas are %s",
                     {FName, page, listed});
    // Laid out on the medium at hand, printed on none.
    if (reported)
        return reported->first;
    return largest ? largest->first : FDefPaper;
}

bool TfrxPrinter::UpdateDeviceCaps() {
    // Without a resolution no sheet is looked up, so an unread printer fails here.
    const std::optional<TSheet> sheet = FResolution.X > 0 && FResolution.Y > 0 ? ModeSheet() : std::nullopt;
    if (!sheet) {
        ErrorMessageBox(InvalidPrinter);
        return false;
    }
    long double w = sheet->Width, h = sheet->Length;
    long double l = sheet->Left, t = sheet->Top, r = sheet->Right, b = sheet->Bottom;
    if (FMode.Orientation == poLandscape) {
        // The content turns a quarter counter-clockwise on the medium: its left edge lies on
        // the medium's bottom edge.
        std::swap(w, h);
        // Turning the content maps left to bottom, top to left, right to top and bottom to right.
        std::tie(l, t, r, b) = std::make_tuple(sheet->Bottom, sheet->Left, sheet->Top, sheet->Right);
    }
    FDPI = FResolution;
    FRefusal = sheet->Refusal;
    FPageLeft = FPageTop = 0;
    // Offsets are computed only for a placed page that a medium holds; otherwise the page stays at
    // the sheet's corner.
    if (sheet->Placed && FRefusal.empty()) {
        const bool landscape = FMode.Orientation == poLandscape;
        // The mode stores the sheet's width and length, so landscape swaps them to get the page's
        // across and down sizes in mm.
        const long double pageWidth = (landscape ? FMode.PaperLength : FMode.PaperWidth) / 10.0L;
        const long double pageHeight = (landscape ? FMode.PaperWidth : FMode.PaperLength) / 10.0L;
        std::optional<TSpan> inkX, inkY;
        // An empty extent counts as no ink, so PlaceAlong treats the page by its own size.
        if (FExtent && (FExtent->Width() > 0 || FExtent->Height() > 0)) {
            inkX = TSpan{FExtent->Left, FExtent->Right};
            inkY = TSpan{FExtent->Top, FExtent->Bottom};
        }
        FPageLeft = PlaceAlong(pageWidth, inkX, w, l, r);
        FPageTop = PlaceAlong(pageHeight, inkY, h, t, b);
    }
    FPaperWidth = Round(w);
    FPaperHeight = Round(h);
    FLeftMargin = Round(l);
    FTopMargin = Round(t);
    // The right and bottom margins come from the rounded printable size, so they add up with it to
    // the rounded paper size: w 210.4 with both margins 4.6 gives 210, left 5, printable 201 and
    // right 4.
    FRightMargin = FPaperWidth - Round(w - l - r) - FLeftMargin;
    FBottomMargin = FPaperHeight - Round(h - t - b) - FTopMargin;
    Canvas().UpdateFont();
    return true;
}

void TfrxPrinter::ApplyViewParams(int paperSize, long double paperWidth, long double paperHeight,
                                  TPrinterOrientation orientation) {
    // Any extent was measured for the previous page settings.
    FExtent.reset();
    // A code this printer does not list is treated as custom.
    if (paperSize != PaperCustom && PaperIndex(paperSize) < 0)
        paperSize = PaperCustom;
    if (paperSize != PaperCustom) {
        // The old mode comes back if the new paper cannot be used, so a failed call leaves the
        // previous size in force.
        const TfrxPrinterMode saved = FMode;
        FMode.PaperSize = paperSize;
        // Zero width and length mark a mode whose size comes from its paper code.
        FMode.PaperWidth = FMode.PaperLength = 0;
        FMode.Orientation = orientation;
        if (!UpdateDeviceCaps()) {
            FMode = saved;
            return;
        }
    } else {
        // A custom view size is laid on a base paper: A4 if listed, else the first non-custom
        // code, and its device caps are computed by the recursive call.
        int base = PaperIndex(PaperA4) >= 0 ? PaperA4 : -1;
        for (int i = 0; base < 0 && i < FPapers.Count(); ++i)
            if (PaperCode(i) != PaperCustom)
                base = PaperCode(i);
        if (base >= 0)
            ApplyViewParams(base, 0, 0, orientation);
        else
            ErrorMessageBox(InvalidPrinter);
        // Only the page size takes the custom values; the margins stay those of the base paper.
        FPaperWidth = paperWidth;
        FPaperHeight = paperHeight;
    }
    FPaper = paperSize;
    FOrientation = orientation;
}

void TfrxPrinter::SetViewParams(int paperSize, long double paperWidth, long double paperHeight,
                                TPrinterOrientation orientation) {
    TCriticalSectionGuard guard(ChangeLock());
    ApplyViewParams(paperSize, paperWidth, paperHeight, orientation);
}

void TfrxPrinter::SetPrintParams(int paperSize, long double paperWidth, long double paperHeight,
                                 TPrinterOrientation orientation, int bin, int duplex, int copies) {
    TCriticalSectionGuard guard(ChangeLock());
    if (paperSize != PaperCustom && PaperIndex(paperSize) < 0)
        paperSize = PaperCustom;
    // Counts above the maximum throw; counts below 1 become 1 further down.
    if (copies > kMaxPrintCopies)
        throw EArgumentOutOfRangeException(u"Copies %d out of range", {copies});
    TfrxPrinterMode mode = FMode;
    mode.PaperWidth = mode.PaperLength = 0;
    if (paperSize == PaperCustom) {
        // Written as a negation so that a NaN side also fails and throws.
        if (!(paperWidth > 0 && paperWidth <= kMaxPageSideMm && paperHeight > 0 && paperHeight <= kMaxPageSideMm))
            throw EArgumentOutOfRangeException(u"Paper size %g x %g mm out of range",
                                               {double(paperWidth), double(paperHeight)});
        const bool landscape = orientation == poLandscape;
        // Stored in tenths of a millimetre as the sheet lies; a 297 x 210 landscape page becomes
        // width 2100 and length 2970.
        mode.PaperLength = int(Round(10 * (landscape ? paperWidth : paperHeight)));
        mode.PaperWidth = int(Round(10 * (landscape ? paperHeight : paperWidth)));
    }
    mode.PaperSize = paperSize;
    mode.Orientation = orientation;
    mode.Copies = std::max(copies, 1);
    // BinDefault asks for the bin chosen in the properties window for this job, else the printer's
    // default bin.
    mode.DefaultSource = bin != BinDefault ? bin : FBin != -1 ? FBin : FDefBin;
    // A duplex argument of 0 takes the destination's default, others shift up by one (1 to 2, 2 to
    // 3); a duplex chosen in the properties window overrides both.
    const int d = duplex != 0 ? duplex + 1 : FDefDuplex;
    mode.Duplex = FDuplex != -1 ? FDuplex : d;
    // An argument of 3 shifts to 4, which has no sides value and becomes one-sided.
    if (mode.Duplex == 4)
        mode.Duplex = 1;
    FMode = mode;
    FExtent.reset(); // measured for another page
    // FMode keeps the new mode either way; paper and orientation are recorded only when device
    // caps could be computed.
    if (UpdateDeviceCaps()) {
        FPaper = paperSize;
        FOrientation = orientation;
    }
}

String TfrxPrinter::PlacePage(const std::function<void(TCanvas&)>& draw) {
    TCriticalSectionGuard guard(ChangeLock());
    // Measuring draws on the printer canvas, which must not happen during a printed page.
    if (FDocument && FDocument->PageOpen())
        throw EInvalidOperation(u"The printer \"%s\" has a page open", {FName});
    // Only a page put on a medium of another size is measured: on its own size it prints as laid
    // out.
    const std::optional<TSheet> sheet = FInitialized && FDPI.X > 0 && FDPI.Y > 0 ? ModeSheet() : std::nullopt;
    // Without a placed sheet nothing is drawn and the current refusal, possibly empty, is
    // returned.
    if (!sheet || !sheet->Placed)
        return FRefusal;
    std::optional<TPrintExtent> ink;
    {
        // draw runs while the measuring page exists, and its extent is read before the block ends.
        const TInkExtentPage page(Canvas(), FDPI);
        draw(Canvas());
        ink = page.Extent();
    }
    // Nothing printed gives an empty extent, which HoldingPaper then treats as needing no space.
    FExtent = ink.value_or(TPrintExtent{});
    // Recomputes the holding medium, offsets and refusal from the measured ink.
    UpdateDeviceCaps();
    return FRefusal;
}

TPrintJobSettings TfrxPrinter::JobSettings() const {
    TPrintJobSettings s;
    // An empty title gives the default document name.
    s.Title = FTitle.empty() ? String(DefaultDocumentName) : FTitle;
    s.OutputFile = FFileName;
    s.Resolution = FDPI;
    if (const std::optional<TSheet> sheet = ModeSheet())
        s.Media = sheet->Media;
    // A bin with no matching source, such as BinDefault without an "auto" source, sends no source.
    for (const auto& [code, source] : FSources)
        if (code == FMode.DefaultSource)
            s.MediaSource = source;
    const String sides = SidesOfDuplex(FMode.Duplex);
    // Sides are sent only if the destination lists that value.
    if (std::find(FSides.begin(), FSides.end(), sides) != FSides.end())
        s.Sides = sides;
    return s;
}

void TfrxPrinter::CheckIdle() const {
    // Only one job, document or raw, may run at a time.
    if (FDocument || FRawJob)
        throw EInvalidOperation(u"The printer \"%s\" is printing", {FName});
}

void TfrxPrinter::BeginDoc() {
    TCriticalSectionGuard guard(ChangeLock());
    CheckIdle();
    FLastError.clear();
    FPrinting = true;
    // Failures are recorded in FLastError instead of thrown; FPrinting ends true only when a
    // document opened.
    try {
        if (!FInitialized)
            throw EInvalidOperation(InvalidPrinter);
        // A page that no medium holds is not sent to the destination.
        if (!FRefusal.empty())
            throw EInvalidOperation(FRefusal);
        FDocument = FSource->OpenDocument(FName, JobSettings());
    } catch (const Exception& e) {
        FLastError = e.Message();
    } catch (const std::exception& e) {
        FLastError = Utf8ToString(e.what());
    }
    FPrinting = FDocument != nullptr;
    Canvas().UpdateFont();
}

void TfrxPrinter::BeginPage() {
    TCriticalSectionGuard guard(ChangeLock());
    if (!FDocument)
        throw EInvalidOperation(u"The printer \"%s\" has no open document", {FName});
    const std::optional<TSheet> sheet = ModeSheet();
    if (!sheet)
        throw EInvalidOperation(InvalidPrinter);
    // Checked again here because the mode may change between pages.
    if (!FRefusal.empty())
        throw EInvalidOperation(FRefusal);
    const bool landscape = FMode.Orientation == poLandscape;
    // The page size is passed as the page lies, so landscape swaps the sheet's sides.
    FDocument->BeginPage(Canvas(), double(landscape ? sheet->Length : sheet->Width),
                         double(landscape ? sheet->Width : sheet->Length));
}

void TfrxPrinter::EndPage() {
    TCriticalSectionGuard guard(ChangeLock());
    if (!FDocument)
        throw EInvalidOperation(u"The printer \"%s\" has no open document", {FName});
    // The copy count goes with each page.
    FDocument->EndPage(Canvas(), FMode.Copies);
}

void TfrxPrinter::FinishDoc() noexcept {
    if (FDocument) {
        const TPrintOutcome outcome = FDocument->End();
        // A refused job without a message gets a generic one; an accepted job clears the error.
        FLastError = outcome.Accepted          ? String()
                     : outcome.Message.empty() ? String(u"The print job was not accepted")
                                               : outcome.Message;
        FDocument.reset();
    }
    FPrinting = false;
    // Per-job overrides end with the job: the mode returns to the default bin and duplex, so a
    // duplex chosen in the properties window lasts one job.
    FBin = -1;
    FDuplex = -1;
    FMode.DefaultSource = FDefBin;
    FMode.Duplex = FDefDuplex;
}

void TfrxPrinter::EndDoc() {
    TCriticalSectionGuard guard(ChangeLock());
    FinishDoc();
}

void TfrxPrinter::Abort() {
    TCriticalSectionGuard guard(ChangeLock());
    if (FDocument) {
        // With the jobs already dropped, FinishDoc below does not end a document, and FLastError
        // keeps what it held.
        FDocument->Abort();
        FDocument.reset();
    }
    if (FRawJob) {
        FRawJob->Abort();
        FRawJob.reset();
    }
    FinishDoc();
}

void TfrxPrinter::BeginRAWDoc() {
    TCriticalSectionGuard guard(ChangeLock());
    CheckIdle();
    FLastError.clear();
    // A raw job gets only the title, without the default name.
    TPrintJobSettings settings;
    settings.Title = FTitle;
    try {
        FRawJob = FSource->OpenRawJob(FName, settings);
    } catch (const Exception& e) {
        FLastError = e.Message();
    } catch (const std::exception& e) {
        FLastError = Utf8ToString(e.what());
    }
}

void TfrxPrinter::WriteRAWDoc(const RawByteString& buf) {
    TCriticalSectionGuard guard(ChangeLock());
    if (!FRawJob)
        throw EInvalidOperation(u"The printer \"%s\" has no open raw document", {FName});
    // The span views the buffer's bytes for the duration of the call.
    FRawJob->Write(std::span(reinterpret_cast<const std::uint8_t*>(buf.data()), buf.size()));
}

void TfrxPrinter::EndRAWDoc() {
    TCriticalSectionGuard guard(ChangeLock());
    // Ending with no open raw job does nothing.
    if (!FRawJob)
        return;
    const TPrintOutcome outcome = FRawJob->End();
    FLastError = outcome.Accepted          ? String()
                 : outcome.Message.empty() ? String(u"The print job was not accepted")
                                           : outcome.Message;
    FRawJob.reset();
}

void TfrxPrinter::PropertiesDlg() {
    int bin = 0, duplex = 0;
    {
        TCriticalSectionGuard guard(ChangeLock());
        if (!FInitialized)
            return;
        // A snapshot of the current bin and duplex is what the window starts from.
        bin = FMode.DefaultSource;
        duplex = FMode.Duplex;
    }
    TfrxPrinterPropertiesHook hook;
    {
        std::lock_guard lock(hookLock);
        // The hook is copied under the mutex, so replacing it meanwhile does not affect this call.
        hook = PropertiesHook();
    }
    if (!hook)
        throw EInvalidOperation(u"The properties of printer \"%s\" cannot be shown: no properties window is installed",
                                {FName});
    // Kept to tell whether the window changed the duplex.
    const int oldDuplex = duplex;
    // The window is not run under the lock: it may take its time.
    if (!hook(*this, bin, duplex))
        return;
    TCriticalSectionGuard guard(ChangeLock());
    // The bin must be listed, which includes BinDefault.
    if (BinIndex(bin) < 0)
        throw EArgumentOutOfRangeException(u"The printer \"%s\" has no bin %d", {FName, bin});
    // Only a changed duplex is checked, so an unchanged out-of-range value passes.
    if (duplex != oldDuplex && (duplex < 1 || duplex > 3))
        throw EArgumentOutOfRangeException(u"Duplex mode %d out of range", {duplex});
    // The chosen bin also becomes the default bin, so it outlasts FinishDoc, unlike the duplex.
    FBin = FDefBin = bin;
    FMode.DefaultSource = bin;
    if (duplex != oldDuplex) {
        FDuplex = duplex;
        FMode.Duplex = duplex;
    }
}

// ---- TfrxPrinters ----

TfrxPrinters::TfrxPrinters(std::shared_ptr<TPrintSource> source) : FSource(source ? std::move(source) : PrintSource()) {
    TCriticalSectionGuard guard(FLock);
    FillPrinters();
    if (!FPrinterList.empty()) {
        FHasPhysicalPrinters = true;
        // The default destination is matched by trimmed name, ignoring case, else the first
        // printer is selected.
        int i = IndexOf(Trim(GetDefaultPrinter()));
        SetPrinterIndex(i >= 0 ? i : 0);
    } else {
        // With no destinations a single virtual printer stands in.
        Add(std::make_unique<TfrxVirtualPrinter>(frxResourcesInstance().Get(u"prVirtual"), String()));
        FHasPhysicalPrinters = false;
        SetPrinterIndex(0);
    }
}

TfrxPrinters::~TfrxPrinters() = default;

void TfrxPrinters::Add(std::unique_ptr<TfrxCustomPrinter> printer) {
    // Every printer shares the list's lock, so list and printer changes never interleave.
    printer->ShareLock(FLock);
    // Names and printers are kept in parallel, at the same index.
    FPrinters.Add(printer->Name());
    FPrinterList.push_back(std::move(printer));
}

void TfrxPrinters::Clear() {
    TCriticalSectionGuard guard(FLock);
    FPrinters.Clear();
    FPrinterList.clear();
}

void TfrxPrinters::FillPrinters() {
    TCriticalSectionGuard guard(FLock);
    Clear();
    // The factory is copied under the mutex; it may return null to leave a destination out.
    TfrxPrinterFactory factory;
    {
        std::lock_guard lock(hookLock);
        factory = PrinterFactory();
    }
    std::vector<std::unique_ptr<TfrxCustomPrinter>> made;
    for (const TPrintDestination& d : FSource->Destinations()) {
        std::unique_ptr<TfrxCustomPrinter> printer = factory
                                                         ? factory(d.Name, d.DeviceUri, FSource)
                                                         : std::make_unique<TfrxPrinter>(d.Name, d.DeviceUri, FSource);
        if (printer)
            made.push_back(std::move(printer));
    }
    // Sorted by name ignoring case; the stable sort keeps equal names in the source's order.
    std::stable_sort(made.begin(), made.end(),
                     [](const auto& a, const auto& b) { return AnsiCompareText(a->Name(), b->Name()) < 0; });
    for (std::unique_ptr<TfrxCustomPrinter>& printer : made)
        Add(std::move(printer));
}

// First match ignoring case; -1 when none.
int TfrxPrinters::IndexOf(const String& name) const {
    TCriticalSectionGuard guard(FLock);
    for (int i = 0; i < FPrinters.Count(); ++i)
        if (AnsiSameText(FPrinters.Get(i), name))
            return i;
    return -1;
}

TfrxCustomPrinter* TfrxPrinters::GetItem(int index) const {
    TCriticalSectionGuard guard(FLock);
    // Any index out of range, including -1, gives null.
    if (index < 0 || size_t(index) >= FPrinterList.size())
        return nullptr;
    return FPrinterList[size_t(index)].get();
}

String TfrxPrinters::GetDefaultPrinter() const {
    if (std::optional<TPrintDestination> d = FSource->DefaultDestination())
        return d->Name;
    return {};
}

int TfrxPrinters::PrinterIndex() const {
    TCriticalSectionGuard guard(FLock);
    return FPrinterIndex;
}

void TfrxPrinters::SetPrinterIndex(int value) {
    TCriticalSectionGuard guard(FLock);
    // -1 selects the default destination; if that is not listed the index stays -1 and no printer
    // initializes.
    FPrinterIndex = value == -1 ? IndexOf(GetDefaultPrinter()) : value;
    // Init runs on every selection but does its work only once per printer.
    if (TfrxCustomPrinter* printer = GetItem(FPrinterIndex))
        printer->Init();
}

// ---- The process-wide list ----

namespace {

// Owner holds the list; Current gives callers a lock-free read once it is made.
struct TPrintersInstance {
    std::mutex Mutex;
    std::unique_ptr<TfrxPrinters> Owner;
    std::atomic<TfrxPrinters*> Current{nullptr};
};

TPrintersInstance& PrintersInstance() {
    static TPrintersInstance instance;
    return instance;
}

} // namespace

TfrxPrinters& frxPrintersInstance() {
    TPrintersInstance& p = PrintersInstance();
    if (TfrxPrinters* current = p.Current.load(std::memory_order_acquire))
        return *current;
    // No lock is held while the GUI thread is asked: the GUI thread may want the list itself.
    // The creation locks and checks again, so the list is made exactly once.
    for (;;) {
        // The list is made on the GUI thread, under the mutex, and only if none exists.
        RunInGuiThread([&p] {
            std::lock_guard lock(p.Mutex);
            if (!p.Owner) {
                p.Owner = std::make_unique<TfrxPrinters>();
                p.Current.store(p.Owner.get(), std::memory_order_release);
            }
        });
        // Loops again when the list was freed between its creation and this read.
        if (TfrxPrinters* current = p.Current.load(std::memory_order_acquire))
            return *current;
    }
}

void FreePrintersInstance() {
    TPrintersInstance& p = PrintersInstance();
    std::lock_guard lock(p.Mutex);
    // Current is cleared before the list is destroyed, so later calls make a new list.
    p.Current.store(nullptr, std::memory_order_release);
    p.Owner.reset();
}

} // namespace vgl
