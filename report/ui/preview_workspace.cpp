/*
 * Lays the prepared pages out in rows at the current zoom, paints the part in view, turns pointer
 * and wheel input into page events, and searches page text. TfrxPageList holds each page's scaled
 * size from AddPage, and CalcBounds must run after the pages are added to place them; only then do
 * GetPageBounds, FindPage and GetMaxBounds describe the layout, which UpdateScrollRanges copies
 * into the scroll ranges. The scroll position, kept in FOffset, maps view pixels to layout pixels,
 * and each page event is sent with its page's origin in the view. Text search records one page at
 * a time into a metafile and scans its text records, keeping its progress in a per-thread state
 * that PreviewSearchState returns.
 */
#include "report/ui/preview_workspace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/report_page.h"
#include "report/model/selected_objects.h"
#include "report/model/view.h"
#include "report/ui/search_form.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPageItem) {}
VGL_DEFINE_CLASS(TfrxPageList) {}
VGL_DEFINE_CLASS(TfrxPreviewWorkspace) {}

// ---- Search state ----------------------------------------------------------------------------

namespace {

// One search state and one scale factor per thread, shared by every workspace on that thread.
thread_local TfrxPreviewSearchState tSearchState;
thread_local long double tScaleFactor = 1;

} // namespace

TfrxPreviewSearchState& PreviewSearchState() {
    return tSearchState;
}

long double PreviewScaleFactor() {
    return tScaleFactor;
}

void SetPreviewScaleFactor(long double value) {
    tScaleFactor = value;
}

// p is the one-based position of the match and len its length; up to 10 characters on each side
// come along. With a 50-character text, p 20 and len 5 give characters 10 to 34; near the end, p
// 45 gives 35 to 50.
String FoundTextExcerpt(const String& text, int p, int len) {
    const long long length = static_cast<long long>(text.size());
    long long count = static_cast<long long>(p) + len + 10 <= length ? static_cast<long long>(len) + 10 : length;
    long long start = 1;
    if (p < 10)
        count += p;
    else {
        start = p - 10 == 0 ? 1 : p - 10;
        count += 10;
    }
    // A start outside the text or a count of zero or less gives an empty excerpt.
    if (start < 1 || start > length || count <= 0)
        return String();
    return text.substr(std::size_t(start - 1), std::size_t(std::min(count, length - start + 1)));
}

// ---- Layout arithmetic -----------------------------------------------------------------------

namespace {

[[noreturn]] void LayoutTooLarge() {
    throw ERangeError(u"The pages do not fit into a layout at this zoom");
}

/// A layout value: within ±kLayoutLimit, else ERangeError.
int LayoutValue(long double v) {
    // The negated test also rejects NaN; a value that passes is truncated toward zero.
    if (!(std::fabs(v) <= kLayoutLimit))
        LayoutTooLarge();
    return int(v);
}

/// Rnd of a layout value (halves to even).
int RoundLayout(long double v) {
    if (!(std::fabs(v) <= kLayoutLimit))
        LayoutTooLarge();
    return int(Round(v));
}

/// A coordinate sum kept within the int range.
int Saturate(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

/// Rnd of each side scaled by `zoom`, kept within the layout limit (painting never raises).
TRect ScaledBox(const TRect& r, long double zoom) {
    const auto side = [zoom](int v) {
        // Non-finite products draw at 0; others are clamped before rounding, so no scaled box
        // throws.
        const long double x = v * zoom;
        return std::isfinite(x) ? int(Round(std::clamp<long double>(x, -kLayoutLimit, kLayoutLimit))) : 0;
    };
    return Rect(side(r.Left), side(r.Top), side(r.Right), side(r.Bottom));
}

TRect Shifted(const TRect& r, int dx, int dy) {
    return Rect(Saturate(0LL + r.Left + dx), Saturate(0LL + r.Top + dy), Saturate(0LL + r.Right + dx),
                Saturate(0LL + r.Bottom + dy));
}

bool Meets(const TRect& a, const TRect& b) {
    // Strict: rectangles that only share an edge do not meet.
    return a.Left < b.Right && a.Right > b.Left && a.Top < b.Bottom && a.Bottom > b.Top;
}

/// The rectangles of `region` less `cut`.
void Subtract(std::vector<TRect>& region, const TRect& cut) {
    std::vector<TRect> rest;
    rest.reserve(region.size() + 4);
    for (const TRect& a : region) {
        if (!Meets(a, cut)) {
            rest.push_back(a);
            continue;
        }
        // A meeting rectangle splits into up to four: full-width bands above and below the cut,
        // and left and right pieces limited to the rows they share. a (0,0,100,100) less cut
        // (20,30,60,70) leaves (0,0,100,30), (0,70,100,100), (0,30,20,70) and (60,30,100,70);
        // pieces with no area are dropped.
        const int top = std::max(a.Top, cut.Top), bottom = std::min(a.Bottom, cut.Bottom);
        for (const TRect& part : {Rect(a.Left, a.Top, a.Right, cut.Top), Rect(a.Left, cut.Bottom, a.Right, a.Bottom),
                                  Rect(a.Left, top, cut.Left, bottom), Rect(cut.Right, top, a.Right, bottom)})
            if (part.Left < part.Right && part.Top < part.Bottom)
                rest.push_back(part);
    }
    region = std::move(rest);
}

long double TopMarginOf(TfrxComponent* page) {
    const auto* reportPage = dynamic_cast<const TfrxReportPage*>(page);
    // Pages that are not report pages have no margin.
    return reportPage ? reportPage->TopMargin() : 0;
}

} // namespace

// ---- Page list -------------------------------------------------------------------------------

TfrxPageList::TfrxPageList() : TCollection(&TfrxPageItem::StaticClassInfo()) {}

void TfrxPageList::AddPage(long double width, long double height, long double zoom) {
    // Both sizes are checked before Add, so a page too large at this zoom throws without adding an
    // item.
    const int w = RoundLayout(zoom * width), h = RoundLayout(zoom * height);
    auto* item = static_cast<TfrxPageItem*>(Add());
    item->Width = w;
    item->Height = h;
}

void TfrxPageList::CalcBounds(int clientWidth) {
    // Worked out in full first: a layout that does not fit leaves the offsets as they were.
    const int count = Count();
    std::vector<TPoint> offsets(static_cast<std::size_t>(count));
    // Rows start at y 10 and pages sit 10 pixels apart, across and down.
    long long maxWidth = 0, curY = 10;
    const auto check = [](long long v) {
        if (v > kLayoutLimit || v < -kLayoutLimit)
            LayoutTooLarge();
    };
    int i = 0;
    while (i < count) {
        const int first = i;
        long long curX = 0, rowHeight = 0;
        while (i < count) {
            const TfrxPageItem* item = GetItems(i);
            // A page starts a new row when it would pass the client width, except as the first of
            // a row, which is always placed.
            if (curX != 0 && curX + item->Width > clientWidth)
                break;
            offsets[std::size_t(i)] = Point(int(curX), int(curY));
            curX += item->Width + 10LL;
            check(curX);
            rowHeight = std::max<long long>(rowHeight, item->Height);
            ++i;
        }
        maxWidth = std::max(maxWidth, curX);
        // curX holds the row plus one trailing gap, so the shift centres the row: client 1000 with
        // two 300-pixel pages gives curX 620, shift (1000 - 620 + 10) / 2 = 195, plus 10 makes
        // 205, placing the pages at 205 and 515.
        long long shift = (clientWidth - curX + 10) / 2;
        if (shift < 0)
            shift = 0;
        shift += 10;
        check(curX + shift);
        for (int j = first; j < i; ++j)
            offsets[std::size_t(j)].X += int(shift);
        curY += rowHeight + 10;
        check(curY);
    }
    for (int j = 0; j < count; ++j) {
        TfrxPageItem* item = GetItems(j);
        item->OffsetX = offsets[std::size_t(j)].X;
        item->OffsetY = offsets[std::size_t(j)].Y;
    }
    // FMaxWidth is the widest row before centring, trailing gap included.
    FMaxWidth = int(maxWidth);
}

int TfrxPageList::FindPage(int offsetY, int offsetX) const {
    // CalcBounds places pages row by row, so OffsetY never decreases; the binary search finds the
    // last page whose top is at or above offsetY, -1 when none is.
    int low = 0, high = Count() - 1;
    while (low <= high) {
        const int i = low + (high - low) / 2;
        const TfrxPageItem* item = GetItems(i);
        // With no x, a page whose top lies within a fifth of its height below offsetY counts:
        // height 1000 gives 200, so a page starting at 5150 counts for 5000.
        const long long tolerance = offsetX == 0 ? Round(item->Height / 5.0L) : 0;
        if (item->OffsetY <= offsetY + tolerance)
            low = i + 1;
        else
            high = i - 1;
    }
    // Pages of one row share OffsetY and the search ends on the row's last; with an x, the 20
    // pages on each side are tested for the one containing the point, else the search result
    // stands.
    if (offsetX != 0)
        for (int i = std::max(0, high - 20); i <= high + 20 && i < Count(); ++i) {
            const TfrxPageItem* item = GetItems(i);
            if (offsetX >= item->OffsetX && offsetX < 0LL + item->OffsetX + item->Width && offsetY >= item->OffsetY &&
                offsetY < 0LL + item->OffsetY + item->Height)
                return i;
        }
    return high;
}

TRect TfrxPageList::GetPageBounds(int index, int clientWidth, long double scale, bool rtl) const {
    // An index outside the list gives a fixed 794 by 1123 box at scale, centred when narrower than
    // the client, else at x 10; LayoutValue throws when its width is too large.
    if (index < 0 || index >= Count()) {
        const long double width = scale * 794;
        LayoutValue(width);
        const int left = clientWidth >= width ? RoundLayout((clientWidth - width) / 2) : 10;
        const int top = RoundLayout(scale * 10);
        return Rect(left, top, Saturate(0LL + left + RoundLayout(width)),
                    Saturate(0LL + top + RoundLayout(scale * 1123)));
    }
    const TfrxPageItem* item = GetItems(index);
    // Right-to-left mirrors the offset within the client width.
    const int left = rtl ? Saturate(0LL + clientWidth - item->Width - item->OffsetX) : item->OffsetX;
    return Rect(left, item->OffsetY, Saturate(0LL + left + item->Width), item->OffsetY + item->Height);
}

TPoint TfrxPageList::GetMaxBounds() const {
    if (Count() == 0)
        return Point(0, 0);
    const TfrxPageItem* last = GetItems(Count() - 1);
    // The height is the bottom of the last page.
    return Point(FMaxWidth, last->OffsetY + last->Height);
}

// ---- Workspace -------------------------------------------------------------------------------

TfrxPreviewWorkspace::TfrxPreviewWorkspace(TComponent* owner)
    : TfrxScrollWin(owner), FActiveFrameColor(TColor(0x3CC7FF)), FBackColor(TColor(0x808080)), FDefaultCursor(crHand),
      FFrameColor(TColor(0x606060)), FPageList(std::make_unique<TfrxPageList>()) {
    SetLargeChange(300);
    SetSmallChange(8);
}

TfrxPreviewWorkspace::~TfrxPreviewWorkspace() = default;

TfrxCustomPreviewPages* TfrxPreviewWorkspace::PreviewPages() const {
    return FPreview ? FPreview->PreviewPages() : nullptr;
}

void TfrxPreviewWorkspace::SetLocked(bool value) {
    // Unlocking drops the snapshot; locking again while locked keeps the first one.
    if (!value)
        FCachedView.reset();
    else if (!FLocked) {
        // The snapshot is painted while FLocked is still false, so it shows the pages; its size is
        // at least 1 by 1.
        auto snapshot = std::make_unique<TBitmap>(std::max(1, Width()), std::max(1, Height()), pf24bit);
        TCanvas canvas(snapshot.get());
        PaintTo(canvas, 0, 0);
        FCachedView = std::move(snapshot);
    }
    FLocked = value;
}

TRect TfrxPreviewWorkspace::PageBounds(int index) const {
    return FPageList->GetPageBounds(index, ClientWidth(), FZoom, FRTLLanguage);
}

void TfrxPreviewWorkspace::UpdateScrollRanges() {
    const TPoint size = FPageList->GetMaxBounds();
    // The ranges reach 10 pixels beyond the layout on the right and bottom.
    SetHorzRange(size.X + 10);
    SetVertRange(size.Y + 10);
}

// ---- Scrolling -------------------------------------------------------------------------------

void TfrxPreviewWorkspace::SetPosition(int pageN, int top) {
    TfrxCustomPreviewPages* pages = PreviewPages();
    // pageN is one-based; out-of-range pages and pages the store cannot give change nothing.
    if (!pages || pageN < 1 || pageN > pages->Count())
        return;
    TfrxComponent* page = pages->GetPage(pageN - 1);
    if (!page)
        return;
    // top is in page units below the top margin, and 0 stands for the page's own top edge; the sum
    // is scaled by the zoom into pixels.
    const int a = top == 0 ? 0 : RoundLayout((TopMarginOf(page) * fr01cm + top) * FZoom);
    // Subtracting 10 keeps the gap above the page in view.
    SetVertPosition(Saturate(PageBounds(pageN - 1).Top - 10LL + a));
}

int TfrxPreviewWorkspace::GetTopPosition() const {
    const int pageNo = FPreview ? FPreview->PageNo() : FPageNo;
    TfrxCustomPreviewPages* pages = PreviewPages();
    TfrxComponent* page = pages && pageNo >= 1 && pageNo <= pages->Count() ? pages->GetPage(pageNo - 1) : nullptr;
    // The inverse of SetPosition: pixels below the page top become page units, less the top
    // margin; a page number out of range uses margin 0 and the fallback box.
    const long double position =
        (0.0L + VertPosition() - PageBounds(pageNo - 1).Top + 10) / FZoom - TopMarginOf(page) * fr01cm;
    return RoundLayout(position);
}

void TfrxPreviewWorkspace::ScrollToPage(int pageN) {
    // While FDisableUpdate is set, a page number that came from the view itself does not scroll
    // the view.
    if (FDisableUpdate)
        return;
    SetVertPosition(Saturate(PageBounds(pageN - 1).Top - 10LL));
}

void TfrxPreviewWorkspace::HorzPositionChanged() {
    // No window pixels exist to scroll: the view is drawn anew.
    FOffset.X = HorzPosition();
    Invalidate();
}

void TfrxPreviewWorkspace::VertPositionChanged() {
    FOffset.Y = VertPosition();
    Invalidate();
    // With FLockVScroll set, as SetCurrentTab does while restoring a tab, the page number stays as
    // it is.
    if (FLockVScroll || FIsThumbnail || !FPreview)
        return;
    // The page number follows the view; the view itself does not move for it.
    FDisableUpdate = true;
    const TScopeExit enable([this] { FDisableUpdate = false; });
    // A saved page number other than -1 wins over the page at the top of the view; FindPage's -1
    // becomes 0.
    const int saved = FPreview->SavedPageNo();
    FPreview->SetPageNo(saved != -1 ? saved : FPageList->FindPage(FOffset.Y, 0) + 1);
}

void TfrxPreviewWorkspace::Resize() {
    // The scroll page sizes follow the client size before the base class handles the resize.
    SetHorzPage(ClientWidth());
    SetVertPage(ClientHeight());
    TfrxScrollWin::Resize();
}

// ---- Painting --------------------------------------------------------------------------------

TRect TfrxPreviewWorkspace::ClientClip() {
    const TRect client = ClientRect();
    TCanvas& canvas = Canvas();
    if (!canvas.HasClip())
        return client;
    // The clip is in device pixels, so the origin taken in Paint is removed before it meets the
    // client rectangle; the result can be empty.
    const TRect clip = Shifted(canvas.ClipRect(), -FOrigin.X, -FOrigin.Y);
    return Rect(std::max(clip.Left, client.Left), std::max(clip.Top, client.Top), std::min(clip.Right, client.Right),
                std::min(clip.Bottom, client.Bottom));
}

void TfrxPreviewWorkspace::Paint() {
    TCanvas& canvas = Canvas();
    // The prepared pages clip in device pixels: the client origin becomes a plain offset.
    const TXForm base = canvas.GetWorldTransform();
    canvas.SaveState();
    const TScopeExit restore([&] {
        canvas.RestoreState();
        FOrigin = TPoint();
    });
    // Only a pure translation within int range is folded into FOrigin; any other transform stays
    // and FOrigin stays zero.
    if (base.eM11 == 1 && base.eM12 == 0 && base.eM21 == 0 && base.eM22 == 1 && std::fabs(base.eDx) < INT_MAX &&
        std::fabs(base.eDy) < INT_MAX) {
        FOrigin = Point(int(std::lround(base.eDx)), int(std::lround(base.eDy)));
        canvas.SetWorldTransform(TXForm{});
    }
    PaintPages(false);
    // The rubber band shows only while a selection drag is under way, with the selection button
    // enabled and an area that is not flat.
    if (FLocked || FPageList->Count() == 0 || !PreviewPages() || !FPreview ||
        !FPreview->PreviewButtons().Contains(pbSelection) || !FDown || FSelectRect.Left == FSelectRect.Right ||
        FSelectRect.Top == FSelectRect.Bottom)
        return;
    // The drag may go in any direction, so the corners are sorted first.
    const TRect band =
        Rect(std::min(FSelectRect.Left, FSelectRect.Right), std::min(FSelectRect.Top, FSelectRect.Bottom),
             std::max(FSelectRect.Left, FSelectRect.Right), std::max(FSelectRect.Top, FSelectRect.Bottom));
    canvas.Pen().SetColor(TColor(0xC0C0C0));
    canvas.Pen().SetStyle(psDot);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetMode(pmXor);
    canvas.Brush().SetStyle(bsClear);
    canvas.Rectangle(Shifted(band, FOrigin.X, FOrigin.Y));
    canvas.Pen().SetMode(pmCopy);
    canvas.Pen().SetStyle(psSolid);
    canvas.Brush().SetStyle(bsSolid);
}

void TfrxPreviewWorkspace::PaintPages(bool frameOnly) {
    if (!Painting() || !Visible())
        return;
    TCanvas& canvas = Canvas();
    const TRect client = ClientRect();
    const auto fill = [&](const TRect& r) {
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(FBackColor);
        canvas.FillRect(Shifted(r, FOrigin.X, FOrigin.Y));
    };
    // Locked, the snapshot from SetLocked is drawn when pages exist; otherwise the view is just
    // background.
    if (FLocked || FPageList->Count() == 0) {
        if (FCachedView && FPageList->Count() > 0)
            canvas.Draw(FOrigin.X, FOrigin.Y, *FCachedView);
        else
            fill(client);
        return;
    }
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (!pages)
        return;

    // At most 401 pages around the one at the top of the view are considered.
    const TRect clip = ClientClip();
    const int first = FPageList->FindPage(FOffset.Y, 0);
    std::vector<std::pair<int, TRect>> visible;
    for (int i = std::max(0, first - 60); i <= first + 340 && i < FPageList->Count(); ++i) {
        const TRect r = Shifted(PageBounds(i), -FOffset.X, -FOffset.Y);
        TRect test = r;
        test.Bottom = Saturate(test.Bottom + 1LL);
        // The extra pixel at the bottom keeps a page whose bottom lies exactly on the clip's top
        // among the visible ones.
        if (test.Top <= ClientHeight() && test.Bottom >= 0 && Meets(test, clip))
            visible.emplace_back(i, r);
    }
    // The background around the pages: the pages keep their pixels.
    std::vector<TRect> background{client};
    for (const auto& [index, r] : visible)
        Subtract(background, r);
    for (const TRect& r : background)
        fill(r);

    // The current page (FPageNo, one-based) gets a 2-pixel frame just outside it; a number outside
    // the list frames the fallback box.
    const TRect f = Shifted(PageBounds(FPageNo - 1), FOrigin.X - FOffset.X, FOrigin.Y - FOffset.Y);
    canvas.Pen().SetColor(FActiveFrameColor);
    canvas.Pen().SetWidth(2);
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetMode(pmCopy);
    // The fifth point lies one pixel past the first, so the last segment reaches beyond the
    // starting corner.
    const TPoint frame[] = {Point(f.Left - 1, f.Top - 1), Point(f.Right + 1, f.Top - 1),
                            Point(f.Right + 1, f.Bottom + 1), Point(f.Left - 1, f.Bottom + 1),
                            Point(f.Left - 1, f.Top - 2)};
    canvas.Polyline(frame);
    // frameOnly stops after background and frame, leaving the pages' pixels as they are.
    if (frameOnly)
        return;
    for (const auto& [index, r] : visible)
        PaintOnePage(*pages, index, r);
}

void TfrxPreviewWorkspace::PaintOnePage(TfrxCustomPreviewPages& pages, int index, const TRect& r) {
    TCanvas& canvas = Canvas();
    const TRect on = Shifted(r, FOrigin.X, FOrigin.Y);
    canvas.Pen().SetColor(FFrameColor);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetMode(pmCopy);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWhite);
    // A white sheet with a frame goes under the drawing, which uses the zoom for both axes.
    canvas.Rectangle(on);
    pages.DrawPage(index, canvas, FZoom, FZoom, on.Left, on.Top, FHighlightEditable);
    if (FIsThumbnail) {
        canvas.Font().SetName(u"Arial");
        canvas.Font().SetSize(8);
        canvas.Font().SetStyle({});
        canvas.Font().SetColor(clWhite);
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(FBackColor);
        canvas.SetBkMode(OPAQUE);
        canvas.SetBkColor(FBackColor);
        // Thumbnails carry their one-based page number in the top-left corner.
        canvas.TextOut(on.Left + 1, on.Top + 1, u" " + IntToStr(index + 1) + u" ");
    }
    const TfrxPreviewSearchState& search = PreviewSearchState();
    if (search.Found && index == FLastFoundPage) {
        // The match inverted, line by line (only the lines inside the clip are drawn).
        const TRect found = ScaledBox(search.FoundBounds, FZoom);
        const TRect clip = Shifted(ClientClip(), FOrigin.X, FOrigin.Y);
        canvas.Pen().SetColor(clWhite);
        canvas.Pen().SetWidth(1);
        canvas.Pen().SetMode(pmXor);
        // Rows from the match's top to its bottom, limited to the clip, each one pixel wider on
        // both sides than the match.
        const long long from = std::max<long long>(0LL + on.Top + found.Top, clip.Top);
        const long long to = std::min<long long>(0LL + on.Top + found.Bottom, clip.Bottom - 1LL);
        for (long long y = from; y <= to; ++y) {
            canvas.MoveTo(Saturate(0LL + on.Left + found.Left - 1), int(y));
            canvas.LineTo(Saturate(0LL + on.Left + found.Right + 1), int(y));
        }
        canvas.Pen().SetMode(pmCopy);
    }
}

// ---- Pointer ---------------------------------------------------------------------------------

TfrxPreviewIntEventParams TfrxPreviewWorkspace::EventParams(TfrxMouseIntEvents kind) const {
    TfrxPreviewIntEventParams params;
    params.MouseEventType = kind;
    params.EditMode = FHighlightEditable ? dtEditor : dtHand;
    return params;
}

void TfrxPreviewWorkspace::DispatchPageEvent(TMouseButton button, TShiftState shift, int x, int y,
                                             TfrxPreviewIntEventParams& params, int pageIndex) {
    // The default cursor is set first, so it is what the caller gets when no page is under the
    // pointer.
    params.Cursor = FDefaultCursor;
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (!pages || pageIndex < 0 || pageIndex >= FPageList->Count())
        return;
    const TRect b = PageBounds(pageIndex);
    // Page events get the page's origin in view pixels along with the zoom.
    pages->ObjectOver(pageIndex, x, y, button, shift, FZoom, 0.0L + b.Left - FOffset.X, 0.0L + b.Top - FOffset.Y,
                      params);
}

void TfrxPreviewWorkspace::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TfrxScrollWin::MouseDown(button, shift, x, y);
    if (FPageList->Count() == 0 || FLocked)
        return;
    TfrxPreviewIntEventParams params = EventParams(meMouseDown);
    // Right-button presses and thumbnails send no press to the pages.
    if (!FIsThumbnail && button != mbRight)
        DispatchPageEvent(button, shift, x, y, params,
                          FPageList->FindPage(Saturate(0LL + y + FOffset.Y), Saturate(0LL + x + FOffset.X)));
    // A press a page handled starts no drag; with Shift the drag draws a selection band instead of
    // scrolling.
    if (button == mbLeft && !params.RetResult) {
        FDown = true;
        FLastPoint = Point(x, y);
        if (shift.Contains(ssShift))
            FSelectRect = Rect(x, y, x, y);
    }
}

void TfrxPreviewWorkspace::MouseMove(TShiftState shift, int x, int y) {
    TfrxScrollWin::MouseMove(shift, x, y);
    if (FPageList->Count() == 0 || FLocked || FIsThumbnail)
        return;
    if (FDown) {
        if (shift.Contains(ssShift)) {
            FSelectRect.Right = x;
            FSelectRect.Bottom = y;
            Invalidate();
        } else {
            // Drag scrolling moves the view against the pointer: a move of 30 pixels right lowers
            // the horizontal position by 30.
            SetHorzPosition(Saturate(0LL + HorzPosition() - (0LL + x - FLastPoint.X)));
            SetVertPosition(Saturate(0LL + VertPosition() - (0LL + y - FLastPoint.Y)));
            FLastPoint = Point(x, y);
        }
        return;
    }
    TfrxPreviewIntEventParams params = EventParams(meMouseMove);
    DispatchPageEvent(mbLeft, shift, x, y, params,
                      FPageList->FindPage(Saturate(0LL + y + FOffset.Y), Saturate(0LL + x + FOffset.X)));
    SetCursor(params.Cursor);
}

void TfrxPreviewWorkspace::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TfrxScrollWin::MouseUp(button, shift, x, y);
    // The preview hears of every release outside thumbnails, even with no pages.
    if (!FIsThumbnail && FPreview)
        FPreview->PreviewClick();
    if (FPageList->Count() == 0 || FLocked)
        return;
    FDown = false;
    long long pointX = 0LL + x + FOffset.X;
    if (FRTLLanguage)
        pointX = ClientWidth() - pointX;
    const int page = FPageList->FindPage(Saturate(0LL + y + FOffset.Y), Saturate(pointX));
    if (FPreview) {
        // The page number changes; the view stays where it is.
        FDisableUpdate = true;
        const TScopeExit enable([this] { FDisableUpdate = false; });
        FPreview->SetPageNo(page + 1);
    }
    if (FIsThumbnail || button == mbRight)
        return;
    if (FHighlightEditable)
        shift.Include(ssAlt);
    if (FSelectRect.Left != FSelectRect.Right && FSelectRect.Top != FSelectRect.Bottom && FPreview &&
        FPreview->PreviewButtons().Contains(pbSelection)) {
        SelectInRect(page);
        FSelectRect = TRect();
        Invalidate();
    }
    TfrxPreviewIntEventParams params = EventParams(meMouseUp);
    DispatchPageEvent(button, shift, x, y, params, page);
    const std::uint32_t now = UIClock()->TickCount();
    // A release within the double-click time of the previous one is a double click; the stored
    // time then resets to 0.
    const bool doubleClick = now - FTimeOffset <= UIClock()->DoubleClickTime();
    FTimeOffset = doubleClick ? 0 : now;
    TfrxPreviewIntEventParams click = EventParams(doubleClick ? meDbClick : meClick);
    // Each release sends a mouse-up event and then a click or double-click event to the same page.
    DispatchPageEvent(button, shift, x, y, click, page);
}

void TfrxPreviewWorkspace::SelectInRect(int index) {
    TfrxCustomPreviewPages* pages = PreviewPages();
    if (!pages || !FPreview || index < 0 || index >= pages->Count())
        return;
    // A page the store cannot give has no objects to select.
    TfrxComponent* page = pages->GetPage(index);
    if (!page)
        return;
    long double marginX = 0, marginY = 0;
    if (const auto* reportPage = dynamic_cast<const TfrxReportPage*>(page)) {
        // With mirrored margins, odd indexes (even page numbers) measure from the right margin.
        marginX = reportPage->MirrorMargins() && index % 2 == 1 ? reportPage->RightMargin() : reportPage->LeftMargin();
        marginY = reportPage->TopMargin();
    }
    const TRect b = PageBounds(index);
    const long double ox = 0.0L + b.Left - FOffset.X + marginX * fr01cm * FZoom;
    const long double oy = 0.0L + b.Top - FOffset.Y + marginY * fr01cm * FZoom;
    // The band goes from view pixels to page units: minus the page's origin and margin, divided by
    // the zoom.
    const TfrxRect area = MakeFrxRect((std::min(FSelectRect.Left, FSelectRect.Right) - ox) / FZoom,
                                      (std::min(FSelectRect.Top, FSelectRect.Bottom) - oy) / FZoom,
                                      (std::max(FSelectRect.Left, FSelectRect.Right) - ox) / FZoom,
                                      (std::max(FSelectRect.Top, FSelectRect.Bottom) - oy) / FZoom);
    std::vector<TfrxComponent*> views;
    // Every view inside the area joins the preview's selection.
    page->GetContainedComponents(area, &TfrxView::StaticClassInfo(), &views, false);
    for (TfrxComponent* view : views)
        FPreview->PreviewSelection().Add(view);
}

void TfrxPreviewWorkspace::DblClick() {
    TfrxScrollWin::DblClick();
    if (!FIsThumbnail && FPreview)
        FPreview->PreviewDblClick();
}

bool TfrxPreviewWorkspace::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    return HandleMouseWheel(shift, wheelDelta, mousePos);
}

bool TfrxPreviewWorkspace::HandleMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    // The base class scrolls first; without pages or in a thumbnail the wheel counts as handled.
    TfrxScrollWin::DoMouseWheel(shift, wheelDelta, mousePos);
    if (!PreviewPages() || FIsThumbnail)
        return true;
    TfrxPreviewIntEventParams params = EventParams(meMouseWheel);
    params.WheelDelta = wheelDelta;
    params.MousePos = mousePos;
    params.RetResult = false;
    // The page at the view's top-left corner gets the wheel, not the one under the pointer.
    DispatchPageEvent(mbLeft, shift, 0, 0, params, FPageList->FindPage(FOffset.Y, FOffset.X));
    return params.RetResult;
}

// ---- Text search -----------------------------------------------------------------------------

void TfrxPreviewWorkspace::InvalidateEMFImage() {
    FEMFImage.reset();
    FEMFImagePage = -1;
}

void TfrxPreviewWorkspace::FindTextOnPages() {
    TfrxPreviewSearchState& search = PreviewSearchState();
    search.Found = false;
    TfrxSearchForm* form = FPreview ? FPreview->SearchForm() : nullptr;
    if (form)
        form->CleartrvFind();
    // Find-all starts from page 0; a single search goes on from the page and record the last match
    // left.
    if (search.FindAll)
        FLastFoundPage = 0;
    TfrxCustomPreviewPages* pages = PreviewPages();
    while (pages && FLastFoundPage >= 0 && FLastFoundPage < FPageList->Count()) {
        // A recording is reused while it is of the page being searched.
        if (!FEMFImage || FEMFImagePage != FLastFoundPage) {
            // Recorded whole before it replaces the one held: a page that fails to draw leaves
            // the held recording and its page together.
            auto recording = std::make_unique<TMetafile>();
            {
                TMetafileCanvas canvas(*recording);
                // Drawn at zoom 1 from the origin, so record bounds are in unzoomed page pixels,
                // which ScaledBox scales when painting and scrolling.
                pages->DrawPage(FLastFoundPage, canvas, 1, 1, 0, 0, false);
            }
            FEMFImage = std::move(recording);
            FEMFImagePage = FLastFoundPage;
        }
        search.RecordCounter = 0;
        for (const TMetafileRecord& record : FEMFImage->Records())
            if (!CollectTextRecord(record))
                break;
        if (!search.FindAll && search.Found) {
            ScrollToFoundText();
            if (FPreview)
                FPreview->SetAllowF3(true);
            return;
        }
        ++FLastFoundPage;
        // On the next page every record is eligible again.
        search.LastFoundRecord = -1;
    }
    // A single search that found nothing says so and turns F3 off.
    if (!search.FindAll && !search.Found) {
        MessageDlg(frxResourcesInstance().Get(u"clStrNotFound"), mtInformation, TMsgDlgButtons{mbOK});
        if (FPreview)
            FPreview->SetAllowF3(false);
    }
}

bool TfrxPreviewWorkspace::CollectTextRecord(const TMetafileRecord& record) {
    TfrxPreviewSearchState& search = PreviewSearchState();
    // Only text-out records count; without case sensitivity both sides are upper-cased. Only the
    // first occurrence in a record is seen.
    if (record.Kind == mrExtTextOut && !search.SearchText.empty()) {
        const String text = search.CaseSensitive ? record.Text : AnsiUpperCase(record.Text);
        const String wanted = search.CaseSensitive ? search.SearchText : AnsiUpperCase(search.SearchText);
        const std::size_t at = text.find(wanted);
        // Records up to the last match are skipped, so a repeated search moves on to the next one.
        if (at != String::npos && search.RecordCounter > search.LastFoundRecord) {
            if (search.FindAll) {
                if (TfrxSearchForm* form = FPreview ? FPreview->SearchForm() : nullptr) {
                    // Results are grouped under one node per page, made on the page's first
                    // result.
                    TTreeNode* pageNode = form->FindPageNode(FLastFoundPage);
                    if (!pageNode)
                        pageNode = form->AddPageNode(FLastFoundPage);
                    auto result = std::make_unique<TextSearchResult>();
                    result->PageIndex = FLastFoundPage;
                    result->Bounds = record.Bounds;
                    // find gives a zero-based index and FoundTextExcerpt takes a one-based one.
                    const int p = int(std::min<std::size_t>(at + 1, INT_MAX));
                    const int len = int(std::min<std::size_t>(search.SearchText.size(), INT_MAX));
                    form->AddResultNode(pageNode, FoundTextExcerpt(record.Text, p, len), std::move(result));
                }
            } else {
                search.Found = true;
                search.FoundBounds = record.Bounds;
                search.LastFoundRecord = search.RecordCounter;
                ++search.RecordCounter;
                // A single search stops scanning at its match, the counter already past it.
                return false;
            }
        }
    }
    ++search.RecordCounter;
    return true;
}

void TfrxPreviewWorkspace::ScrollToFoundText() {
    const TRect b = PageBounds(FLastFoundPage);
    const TRect f = ScaledBox(PreviewSearchState().FoundBounds, FZoom);
    if (0LL + b.Top + f.Top < FOffset.Y || 0LL + b.Top + f.Bottom > 0LL + FOffset.Y + ClientHeight())
        SetVertPosition(Saturate(0LL + b.Top + f.Bottom - ClientHeight() + 20));
    if (0LL + b.Left + f.Left < FOffset.X || 0LL + b.Left + f.Right > 0LL + FOffset.X + ClientWidth())
        SetHorzPosition(Saturate(0LL + b.Left + f.Right - ClientWidth() + 20));
    Invalidate();
}

} // namespace vgl
