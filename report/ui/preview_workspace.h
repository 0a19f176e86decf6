#pragma once
// The scrolling surface on which a preview shows prepared pages (TfrxPreviewWorkspace): the page
// area of a preview control and its thumbnail strip. It keeps the layout of the pages in rows
// (TfrxPageList), paints the visible part of it, scrolls, turns mouse and wheel input into page
// changes, hand-drag scrolling, rubber-band selection and pointer events for the prepared pages,
// and runs the text search over the text the pages draw.
//
// Layout values are 32-bit pixels at the workspace zoom. Every size, offset and row sum is
// computed with checked arithmetic and must stay within kLayoutLimit; a zoom or page that would
// go beyond it raises ERangeError and leaves the layout as it was.
//
// The workspace reaches the prepared pages, the page number and the rest of its preview control
// through IfrxPreviewControl only; it keeps no reference to the prepared pages.
//
// The search state (PreviewSearchState) and PreviewScaleFactor belong to the user-interface
// thread: each thread that runs preview models has its own, shared by its previews.

#include <cstdint>
#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/rtl/collection.h"
#include "report/model/report_cursors.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"
#include "report/ui/report_controls.h"

namespace vgl {

class TBitmap;
class TMetafile;
struct TMetafileRecord;
class TfrxSearchForm;
class TfrxSelectedObjectsList;

/// The greatest layout value (size, offset, sum) a workspace accepts.
constexpr int kLayoutLimit = 0x3FFFFFFF;

// ---- Search state --------------------------------------------------------------------------

/// The text search shared by the previews of the thread.
struct TfrxPreviewSearchState {
    String SearchText;
    bool CaseSensitive = false;
    bool FindAll = false;
    bool FromBeginning = false;
    /// A match is current; FoundBounds is its box in page pixels at zoom 1 from the page's
    /// top-left corner.
    bool Found = false;
    TRect FoundBounds;
    /// The record of the current match within its page (-1: none).
    int LastFoundRecord = -1;
    /// The record being examined.
    int RecordCounter = 0;
};

/// The thread's search state.
TfrxPreviewSearchState& PreviewSearchState();
/// The preview window's pixels per inch / 96 (1 at first); scales the thumbnail zoom.
long double PreviewScaleFactor();
void SetPreviewScaleFactor(long double value);

/// What a node of the search results carries (owned by the search panel).
struct TfrxSearchNodeData {
    virtual ~TfrxSearchNodeData() = default;
};

/// One match of a find-all search: its page (0-based) and box as in FoundBounds.
struct TextSearchResult : TfrxSearchNodeData {
    int PageIndex = 0;
    TRect Bounds;
};

/// A page node of the search results: the page (0-based) its matches lie on.
struct TfrxSearchPageData : TfrxSearchNodeData {
    int PageIndex = 0;
};

/// The match with up to ten characters of context on each side: `p` is the 1-based position of
/// the match in `text` and `len` its length.
String FoundTextExcerpt(const String& text, int p, int len);

// ---- The preview control, as its parts see it ------------------------------------------------

/// What the workspaces and the search panel of a preview control ask of it.
class IfrxPreviewControl {
public:
    virtual ~IfrxPreviewControl() = default;
    /// The prepared pages shown (none without).
    virtual TfrxCustomPreviewPages* PreviewPages() const = 0;
    /// The current page number (1-based) and setting it (clamped, the page scrolled into view).
    virtual int PageNo() const = 0;
    virtual void SetPageNo(int value) = 0;
    /// The page number a zoom change keeps (-1: none).
    virtual int SavedPageNo() const = 0;
    /// A search found a match that find-next may continue from.
    virtual bool AllowF3() const = 0;
    virtual void SetAllowF3(bool value) = 0;
    /// The control's click and double-click events.
    virtual void PreviewClick() = 0;
    virtual void PreviewDblClick() = 0;
    /// The objects selected in the preview.
    virtual TfrxSelectedObjectsList& PreviewSelection() = 0;
    /// The buttons the report's preview options allow (none without a report).
    virtual TfrxPreviewButtons PreviewButtons() const = 0;
    /// The search panel (none while designing).
    virtual TfrxSearchForm* SearchForm() const = 0;
    /// Shows or hides the search panel.
    virtual void SetFindFmVisible(bool value) = 0;
    /// The control takes the focus (when it can).
    virtual void FocusPreview() = 0;
};

// ---- Page layout -----------------------------------------------------------------------------

/// One page of the layout: its size at the zoom and its top-left corner in the layout.
class TfrxPageItem : public TCollectionItem {
    VGL_CLASS(TfrxPageItem, TCollectionItem)
    explicit TfrxPageItem(TCollection* collection) : TCollectionItem(collection) {}
    int Height = 0;
    int Width = 0;
    int OffsetX = 0;
    int OffsetY = 0;
};

class TfrxPageList : public TCollection {
    VGL_CLASS(TfrxPageList, TCollection)
    TfrxPageList();
    TfrxPageItem* GetItems(int index) const { return static_cast<TfrxPageItem*>(Items(index)); }
    /// Appends a page of Rnd(zoom × width) × Rnd(zoom × height) (halves to even). ERangeError
    /// when a side is not a number or lies beyond kLayoutLimit (nothing is appended then).
    void AddPage(long double width, long double height, long double zoom);
    /// Lays the pages out in rows for a usable width: 10 pixels between pages and above the
    /// first row, at least 10 on the left, each row centred; a row takes at least one page.
    /// ERangeError when a row or the total height would pass kLayoutLimit (the offsets are then
    /// those of before).
    void CalcBounds(int clientWidth);
    /// The page (0-based) shown at `offsetY` of the layout (-1 when the list is empty or every
    /// page lies lower): the last page whose top lies above offsetY + a fifth of its height
    /// (with offsetX 0), or with offsetX not 0 the page among 20 before and after it whose
    /// rectangle holds the point, if any.
    int FindPage(int offsetY, int offsetX = 0) const;
    /// The page's rectangle in the layout, mirrored in right-to-left layout; for an index
    /// outside the list an A4 page at the scale, centred in the width (10 when it is wider).
    /// ERangeError when the A4 page at that scale passes kLayoutLimit.
    TRect GetPageBounds(int index, int clientWidth, long double scale, bool rtl = false) const;
    /// (widest row with its trailing gap, bottom of the last page); (0, 0) for an empty list.
    TPoint GetMaxBounds() const;
    int MaxWidth() const { return FMaxWidth; }

private:
    int FMaxWidth = 0;
};

// ---- Workspace -------------------------------------------------------------------------------

class TfrxPreviewWorkspace : public TfrxScrollWin {
    VGL_CLASS(TfrxPreviewWorkspace, TfrxScrollWin)
    /// Background 808080, frames 606060, current-page frame 3CC7FF (BGR), zoom 1, the hand
    /// cursor, large change 300, small change 8.
    explicit TfrxPreviewWorkspace(TComponent* owner);
    ~TfrxPreviewWorkspace() override;

    TColor ActiveFrameColor() const { return FActiveFrameColor; }
    void SetActiveFrameColor(TColor value) { FActiveFrameColor = value; }
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor value) { FBackColor = value; }
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor value) { FFrameColor = value; }
    bool IsThumbnail() const { return FIsThumbnail; }
    void SetIsThumbnail(bool value) { FIsThumbnail = value; }
    bool Locked() const { return FLocked; }
    /// Locking takes a snapshot of the whole control, which painting shows until unlocked.
    void SetLocked(bool value);
    /// The snapshot shown while locked (none otherwise).
    const TBitmap* CachedView() const { return FCachedView.get(); }
    int PageNo() const { return FPageNo; }
    void SetPageNo(int value) { FPageNo = value; }
    IfrxPreviewControl* Preview() const { return FPreview; }
    void SetPreview(IfrxPreviewControl* value) { FPreview = value; }
    /// The preview's prepared pages (none without a preview).
    TfrxCustomPreviewPages* PreviewPages() const;
    long double Zoom() const { return FZoom; }
    void SetZoom(long double value) { FZoom = value; }
    bool RTLLanguage() const { return FRTLLanguage; }
    void SetRTLLanguage(bool value) { FRTLLanguage = value; }
    bool HighlightEditable() const { return FHighlightEditable; }
    void SetHighlightEditable(bool value) { FHighlightEditable = value; }
    TCursor DefaultCursor() const { return FDefaultCursor; }

    // ---- Layout ------------------------------------------------------------------------------
    TfrxPageList& PageList() const { return *FPageList; }
    /// A page of the size (pixels at zoom 1) at the current zoom.
    void AddPage(long double width, long double height) { FPageList->AddPage(width, height, FZoom); }
    void ClearPageList() { FPageList->Clear(); }
    void CalcPageBounds(int clientWidth) { FPageList->CalcBounds(clientWidth); }
    /// The page's rectangle for the client width, zoom and reading order.
    TRect PageBounds(int index) const;
    /// Ranges from the layout: its width and height, each plus 10.
    void UpdateScrollRanges();

    // ---- Scrolling ---------------------------------------------------------------------------
    /// Scrolls so that `top` (page pixels below the top margin; 0: the paper's top) of page
    /// `pageN` (1-based) is at the top of the view; nothing when the preview has no such page.
    void SetPosition(int pageN, int top);
    /// The position within the current page at the top of the view, in page pixels below the
    /// top margin.
    int GetTopPosition() const;
    /// Scrolls the page's top 10 pixels below the top of the view, unless DisableUpdate is set.
    void ScrollToPage(int pageN);
    /// The current scroll offset as last applied (HorzPosition, VertPosition).
    TPoint Offset() const { return FOffset; }
    bool DisableUpdate() const { return FDisableUpdate; }
    void SetDisableUpdate(bool value) { FDisableUpdate = value; }
    bool LockVScroll() const { return FLockVScroll; }
    void SetLockVScroll(bool value) { FLockVScroll = value; }

    // ---- Painting ----------------------------------------------------------------------------
    /// Paints the view on the canvas being painted (nothing outside painting); with `frameOnly`
    /// only the background and the current-page frame.
    void PaintPages(bool frameOnly);

    // ---- Pointer -----------------------------------------------------------------------------
    /// The button went down and has not come up.
    bool Down() const { return FDown; }
    /// The rubber band in client coordinates (empty: none).
    TRect SelectRect() const { return FSelectRect; }
    /// The wheel as the page area handles it: the inherited handling, then (with prepared pages,
    /// not on the thumbnail strip) a wheel event for the page objects. True when handled.
    bool HandleMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);

    // ---- Text search -------------------------------------------------------------------------
    /// One step of the search with PreviewSearchState: from LastFoundPage (from the first page
    /// with FindAll) to the first match (scrolled into view, AllowF3 set), or every match into
    /// the search panel's result tree with FindAll. A single search that finds nothing shows
    /// "Text not found" and clears AllowF3. An error while recording a page passes on; the
    /// recording held before stays with its page.
    void FindTextOnPages();
    /// Scrolls the current match into view.
    void ScrollToFoundText();
    int LastFoundPage() const { return FLastFoundPage; }
    void SetLastFoundPage(int value) { FLastFoundPage = value; }
    /// The page whose recording is held for the search (-1: none).
    int EMFImagePage() const { return FEMFImagePage; }
    /// Forgets the held recording (the layout changed).
    void InvalidateEMFImage();

protected:
    void Paint() override;
    void HorzPositionChanged() override;
    void VertPositionChanged() override;
    void Resize() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;
    /// OnDblClick, then (not on the thumbnail strip) the preview control's double click.
    void DblClick() override;

private:
    /// A pointer event for the page objects under (x, y) of the client area (the page under the
    /// point, or `pageIndex` when given).
    void DispatchPageEvent(TMouseButton button, TShiftState shift, int x, int y, TfrxPreviewIntEventParams& params,
                           int pageIndex = -1);
    TfrxPreviewIntEventParams EventParams(TfrxMouseIntEvents kind) const;
    /// The views inside the rubber band on page `index` join the preview's selection.
    void SelectInRect(int index);
    void PaintOnePage(TfrxCustomPreviewPages& pages, int index, const TRect& r);
    /// Examines one record; false stops the walk over the page's records.
    bool CollectTextRecord(const TMetafileRecord& record);
    /// The canvas's clip in client coordinates.
    TRect ClientClip();

    TColor FActiveFrameColor;
    TColor FBackColor;
    TCursor FDefaultCursor;
    bool FDisableUpdate = false;
    bool FDown = false;
    std::unique_ptr<TMetafile> FEMFImage;
    int FEMFImagePage = -1;
    TColor FFrameColor;
    bool FIsThumbnail = false;
    int FLastFoundPage = 0;
    TPoint FLastPoint;
    bool FLocked = false;
    TPoint FOffset;
    std::uint32_t FTimeOffset = 0;
    std::unique_ptr<TfrxPageList> FPageList;
    int FPageNo = 0;
    IfrxPreviewControl* FPreview = nullptr;
    bool FLockVScroll = false;
    long double FZoom = 1;
    bool FRTLLanguage = false;
    bool FHighlightEditable = false;
    TRect FSelectRect;
    std::unique_ptr<TBitmap> FCachedView;
    /// While painting: where the client area's origin lies on the canvas in device pixels.
    TPoint FOrigin;
};

} // namespace vgl
