#pragma once
// TfrxPreviewPages: the prepared-pages store. A report run writes its pages into one XML tree
// whose root is "preparedreport"; exports, printing and the preview read pages back from it as
// object trees.
//
// The store is compact. Before a run every template page is copied once into a source page; each
// printable object of the copy is a source object with a short name ("b3", "m12") kept in the
// dictionary. A prepared object is written as one item named by that short name whose attributes
// hold only what differs from its source object; reading a page back joins the source object's
// own attribute text with the item's difference (later attributes win). The objects' items are
// packed records of their page item (TfrxXMLItem's packed children), not a node object each: a
// prepared row costs its names and texts and little more. Whoever reads a page item's children
// as items makes them items (an edited object's page stays so); the store writes and reads the
// records as they are, and saves the same document either way. Page items may be unloaded
// to the document's temporary file when the tree grows, pages read back stay in a small
// most-recently-used cache, and pictures go to the picture cache, the items keeping an index.
//
// Saving (preview_pages_storage.cpp) writes the whole tree after filling in the report's few
// settings, the source pages, the dictionary, the pictures and the post-processor's values; loading
// reads them back, keeping the report's four settings only, and names each damaged dictionary entry
// or source page in the report's Errors instead of reading it. A file may hold at most
// kMaxBlankPages pages with nothing to print: a blank page item takes a few bytes of the file and
// costs loading and exporting as much as any page (about 40 us and 350 bytes of PDF), so that a
// file of millions would cost hundreds of times its size, while the bound costs a fraction of a
// second. A page prints nothing when reading it back draws nothing: it stands for no source
// page, or of the objects a read takes (those that name a source object of the dictionary or a
// class, under objects taken) none is a view that draws (a band alone draws nothing; AddEmptyPage
// makes pages of no object; a plain memo of no text, frame, shadow, fill, underlines, highlight,
// link, data link or post-processing, given nothing but its text and place, draws nothing) or none
// carries an attribute. The source pages and the dictionary, which the engine writes after the
// pages, are read first, so each page is judged as it is read and a load of more raises
// EReadError as soon as the bound is passed; a store of more raises EWriteError when it is
// saved, before anything is written. A memo text longer than a memo prints
// (TfrxCustomMemoView::kMaxTextLength, unescaped and without its closing line break) on a page, on
// a source page or as a post-processed value raises EReadError naming it as it is read; a store
// that holds one (a script gave a memo a longer text after it got its data, an edit) keeps and
// exports it, and raises EWriteError naming it when it is saved, before anything is written.
// LoadFromStream with partial loading
// leaves the page items after the first two in the caller's stream and reads each from there when
// it is first needed: that stream must stay alive and unchanged (and must not be the stream the
// store is saved to) until Clear or the next load. Without partial loading, or with a compressor
// class registered, the stream is read whole and free again when LoadFromStream returns. A load
// that fails leaves the store cleared.
//
// One store belongs to one report and is used by one thread at a time.

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/rtl/ustring.h"
#include "report/foundation/picture_cache_options.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/dictionary.h"
#include "report/model/outline.h"
#include "report/model/picture_cache.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"

namespace vgl {

class TfrxHyperlink;
class TfrxPageNumberSet;
class TfrxReport;
class TfrxReportPage;
class TfrxXMLSerializer;

/// The names of page items that carry signature objects. While active, IsContaine lists each
/// name it is asked about and answers whether it was listed before.
class TfrxSignaturePages : public TObject {
public:
    String ClassName() const override { return u"TfrxSignaturePages"; }
    /// Active, list emptied.
    void Activate();
    void Deactivate() { FActive = false; }
    bool Active() const { return FActive; }
    /// True when `name` is listed already; otherwise it is listed and the answer is false.
    bool IsContaine(const String& name);
    int Count() const { return int(FNames.size()); }

private:
    std::vector<String> FNames;
    bool FActive = false;
};

class TfrxPreviewPages : public TfrxCustomPreviewPages {
public:
    /// An empty store for `report` (the report may be none in tests of the store alone). When the
    /// report's prepared-pages list exists, the picture cache takes a copy of its main store's
    /// picture-cache options.
    explicit TfrxPreviewPages(TfrxComponent* report);
    ~TfrxPreviewPages() override;
    TfrxPreviewPages(const TfrxPreviewPages&) = delete;
    TfrxPreviewPages& operator=(const TfrxPreviewPages&) = delete;
    VGL_CLASS(TfrxPreviewPages, TfrxCustomPreviewPages)

    // ---- Reading pages ---------------------------------------------------------------------
    /// Number of prepared pages.
    int Count() const override;
    /// Prepared page `index` read back as a page object (owned by the store's page cache, valid
    /// until the cache lets it go). None for an index outside 0..Count-1, for an item whose
    /// source page does not exist, and for a page the active signature-pages filter lists.
    TfrxComponent* GetPage(int index) override;
    /// The page's size in pixels (paper attributes of an endless page win); (0, 0) for an
    /// invalid index.
    TfrxPoint GetPageSize(int index) override;
    TfrxPictureCacheOptions& PictureCacheOptions() override;
    TfrxXMLItem* DocumentRoot() const override { return FXMLDoc->Root(); }

    // ---- Life cycle ------------------------------------------------------------------------
    void Clear() override;
    /// The picture cache's file and the document's temporary folder follow the report's options;
    /// the report's progress starts.
    void Initialize() override;
    /// The page cache is emptied, the source pages forget their template pages, the report's
    /// progress stops and the picture cache is told the build is finished.
    void Finish() override;

    // ---- Writing ---------------------------------------------------------------------------
    /// Copies the template page into a new source page and names its printable objects in the
    /// dictionary; template and source objects are linked both ways.
    void AddSourcePage(TfrxComponent* page) override;
    /// Makes a source object in the last source page for an object made during the run.
    /// EInvalidOperation when there is no source page.
    void AddToSourcePage(TfrxComponent* obj) override;
    /// A new page item for the template page (or, while pages are being written over, the next
    /// existing one). With UseFileCache, page items are unloaded once MaxMemSize megabytes were
    /// written; the first two page items always stay in memory.
    void AddPage(TfrxComponent* page) override;
    /// Writes the object and its visible printable children under the current page item.
    /// EInvalidOperation when there is no current page.
    void AddObject(TfrxComponent* obj) override;
    void AddPicture(TfrxReportComponent* pictureView) override;
    int AddGraphic(TGraphic* graphic) override;
    /// The shared original picture of the index (the cache keeps its decoded copy alive while
    /// the page that asked for it is cached); none for an unreadable index.
    TGraphic* GetPicture(int cacheType, int imageIndex) override;
    void BeginPass() override;
    void ClearFirstPassPages() override;
    int GetCurPosition() override;
    void DeleteObjects(int position) override;
    void CutObjects(int position) override;
    void PasteObjects(long double x, long double y) override;
    bool BandExists(TfrxComponent* band) override;
    long double GetLastY(long double columnPosition) override;
    /// Paper attributes (millimetres) on page item `index`; nothing for an invalid index.
    void UpdatePageDimension(int index, long double width, long double height);
    /// Custom paper on the source page made from `page` (sizes in pixels) and in its source text.
    /// EInvalidOperation when no source page was made from it.
    void UpdatePageDimensions(TfrxComponent* page, long double width, long double height);
    void UpdatePageLastColumn(int column, long double columnPos, bool reset);
    /// Reads `c` and `cp` of the current page item; absent attributes leave the values.
    void GetLastColumnPos(int& column, long double& columnPos);

    // ---- Anchors and logical page numbers ---------------------------------------------------
    void AddAnchor(const String& text);
    /// The last anchor with that text (case-insensitive in the user locale), or none.
    TfrxXMLItem* FindAnchor(const String& text);
    TfrxXMLItem* FindAnchorRoot();
    /// 1-based page of the anchor; 1 when no anchor has that text.
    int GetAnchorPage(const String& text);
    int GetAnchorCurPosition() override;
    void ShiftAnchors(int from, int newTop) override;
    void DeleteAnchors(int from) override;
    void IncLogicalPageNumber() override;
    void ResetLogicalPageNumber() override;
    int GetLogicalPageNo() override;
    int GetLogicalTotalPages() override;

    // ---- Editing and merging (preview_pages_edit.cpp) ------------------------------------------
    // The outline entries, anchors and logical page numbers follow the pages: an entry of a
    // deleted page goes (an outline entry's sub-entries stay, under its parent), later ones move
    // down by one, and they move up by one for an inserted page. A cached page whose item is
    // replaced or freed forgets it (SerializedItem); cache keys follow their pages.

    /// Stores the edit of an object read back from a page: its item's attribute text is written
    /// anew against its source object (in full without one, for a class with csDefaultDiff and
    /// for a picture view) and the page item stays in memory from then on. Nothing for none, for
    /// an object that was not read back from this store or whose item was let go.
    /// csFrxModifyObject is set on the object during the call.
    void ModifyObject(TfrxComponent* component) override;
    /// The item an object of a cached page was read back from: its SerializedItem, or for an
    /// object read from packed records the item its record becomes when the page item's records
    /// are made items (then kept as its SerializedItem); none when it is not known.
    TfrxXMLItem* SerializedItemOf(TfrxComponent* component);
    /// Replaces page item `index` by the page written whole with its objects (kept in memory).
    /// Nothing for an index outside the pages or no page; EArgumentException for an object that
    /// is not a report page.
    void ModifyPage(int index, TfrxComponent* page) override;
    /// Frees page `index`; nothing for an index outside the pages or when it is the only page.
    /// Its outline entries go (their sub-entries lifted under the entry's parent in its place),
    /// with its anchors and its logical-number item; everything of later pages moves down by one,
    /// the logical numbers are counted again and cache entries and CurPage follow their pages.
    void DeletePage(int index) override;
    /// Inserts an empty page of the same source page before page `index`; nothing for an index
    /// outside the pages. Its logical page number is the one of the page it was inserted before,
    /// whose run it joins, except before a page that starts a later run: that page keeps the
    /// start, and the empty page ends the run before it. Outline entries, anchors and logical
    /// numbers of the pages from `index` on move up by one.
    void AddEmptyPage(int index) override;
    /// AddFromPreviewPages of the report's current store; nothing without a report or store.
    void AddFrom(TfrxComponent* report) override;
    /// Appends each page of `previewPages` written whole (kept in memory; a page that reads as
    /// no page stays no page), its anchors and its outline (under the root) moved by the page
    /// count before the merge. The other store's last Y is what GetLastY answers on a page
    /// without bands from then on; the other store's CurPage becomes -1, this store's its last
    /// page. Nothing for none; EArgumentException for the store itself.
    void AddFromPreviewPages(TfrxCustomPreviewPages* previewPages) override;

    // ---- Page cache and drawing -------------------------------------------------------------
    /// Pins the first cached page (at the front of the cache through every cache clear).
    void LockPage();
    void UnlockPage() { FLockedPage = nullptr; }
    /// Frees every cached page but the locked one (unloading unloadable items first with
    /// UseFileCache).
    void ClearPageCache();
    /// Lets a view that takes its picture from the cache fetch it for the current cache state.
    void ApplyCachedGraphic(TfrxComponent* view);
    TfrxCachedGraphicType CachedGraphicState() const { return FCachedGraphicState; }
    void SetCachedGraphicState(TfrxCachedGraphicType value) { FCachedGraphicState = value; }
    int PageCacheCount() const { return int(FPageCache.size()); }
    /// The page index of cache entry `position` (front first).
    int PageCacheKey(int position) const { return FPageCache.at(std::size_t(position)).first; }
    void DrawPage(int index, TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                  long double offsetY, bool highlightEditable) override;
    /// Whether the view, drawn at the scale and offset, may show inside the canvas's clip (20
    /// pixels of slack); every view counts on a recording canvas.
    bool IsViewVisibleOnCanvas(TfrxComponent* view, TCanvas& canvas, long double scaleX, long double scaleY,
                               long double offsetX, long double offsetY);
    /// The page pinned by LockPage, or none.
    TfrxComponent* LockedPage() const { return FLockedPage; }

    // ---- Pointer events over a shown page (preview_pages_mouse.cpp) ---------------------------
    /// Nothing for an index out of range, a page that cannot be read, a scale not above 0 or
    /// while the engine runs. Otherwise, with the page pinned in the cache throughout: the view
    /// under the point (the topmost whose containment test holds; none for a drag leaving the
    /// page area) and the drill-down group header there are found; when the view changed, the
    /// old one's leave and the new one's enter run through the report, and the preview's hint
    /// follows the view's Hint and ShowHint. The event then goes to the view: a click through
    /// the report's DoPreviewClick and then to the view's hyperlink (followed on a copy), a
    /// button release through its DoMouseUp, the rest to the view's entry points (their answer
    /// in RetResult, a drag's in Accept). A text view applies its active highlight. A left click
    /// on a drill-down header adds its DrillName to the report's DrillState (or takes it out)
    /// and has the preview refresh the report. The cursor becomes the view's own, the hand over
    /// a drill-down header; the hyperlink's value goes to the status line. The report's delayed
    /// commands run last. Once a handler cleared the store or let go of the page, the event
    /// ends there.
    void ObjectOver(int index, int x, int y, TMouseButton button, TShiftState shift, long double scale,
                    long double offsetX, long double offsetY, TfrxPreviewIntEventParams& eventParams) override;
    /// The remembered view (if any) leaves through the report, with the preview's event
    /// parameters or defaults without a preview; the remembered view and drill header are
    /// forgotten, and the preview's hint is emptied and taken down.
    void FireMouseLeave() override;
    /// The view under the pointer at the last event, and the drill-down header there (none when
    /// the page they lie on left the cache).
    TfrxComponent* LastObjectOver() const { return FLastObjectOver; }
    TfrxComponent* LastDrill() const { return FLastDrill; }
    /// Exports the pages through the filter: its start, every page with its objects, its finish. False,
    /// with the reason in the report's Errors reported by its silent mode, when a step fails, and
    /// also when the store lost something while reading its file or a page back (an object of an
    /// unknown class, an attribute it could not read, a page naming no source page): the
    /// document is written without it, and is not reported as made whole.
    bool Export(TfrxCustomExportFilter* filter) override;
    /// Prints the pages on the printer PrintOptions name (the selected printer otherwise): the
    /// copies, page numbers, odd or even pages, order and print mode of PrintOptions, through
    /// the print dialog hook with ShowDialog. True when every page asked for went to the printer
    /// and the spooler took the job. Otherwise false, with the reason in the report's Errors and
    /// the message log: no printers, no print dialog, a cancelled dialog (nothing logged), a
    /// printer that is not initialised, a document the spooler did not open or refused, or a
    /// report terminated while printing (the job is aborted). PrintOptions come back as they
    /// were, also when a step raises; an error while drawing aborts the job and passes on. A
    /// report marked DotMatrixReport goes to the export of DMPExportFilterSlot when it is set.
    bool Print() override;

    // ---- Saving and loading (preview_pages_storage.cpp; see the comment at the top) --------
    void LoadFromStream(TStream& stream, bool allowPartialLoading = false) override;
    void SaveToStream(TStream& stream) override;
    bool SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName) override;
    bool LoadFromFile(const String& fileName, bool exceptionIfNotFound = false) override;
    void SaveToFile(const String& fileName) override;

    // ---- Parts -----------------------------------------------------------------------------
    TfrxXMLDocument& XMLDoc() { return *FXMLDoc; }
    TfrxDictionary& Dictionary() { return *FDictionary; }
    TfrxPictureCache& PictureCache() { return *FPictureCache; }
    TfrxSignaturePages& SignaturePages() { return *FSignaturePages; }
    int SourcePageCount() const { return int(FSourcePages.size()); }
    TfrxComponent* SourcePages(int index) const { return FSourcePages.at(std::size_t(index)).get(); }
    /// The source text of a source object (its class name and attribute text); empty for
    /// anything else.
    String SourceText(const TfrxComponent* sourceObject) const;
    /// The source page index an item name "page<i>" stands for, or -1 (no such source page, a
    /// negative or malformed number).
    int SourcePageIndexOf(const String& itemName) const;
    /// Estimated size written into page items since the last unload.
    long long XMLSize() const { return FXMLSize; }

    /// Most digits read from a page item's source-page number.
    static constexpr int MaxPageNumberDigits = 5;
    /// Most pages with nothing to print a loaded file may hold.
    static constexpr int kMaxBlankPages = 10000;
    /// Lines the store added to the report's Errors for what it lost of the pages while reading a
    /// file or a page back, since it was last cleared.
    int ReadErrors() const { return FReadErrors; }

private:
    TfrxXMLItem* PagesItem();
    TfrxXMLItem* CurPageItem();
    TfrxReportPage* LoadPage(int index);
    void ReadPageObjects(TfrxXMLItem& item, TfrxComponent* parent, TfrxXMLSerializer& serializer);
    /// The objects of a page item that holds them as packed records.
    void ReadPackedObjects(TfrxXMLItem& item, TfrxComponent* page, TfrxXMLSerializer& serializer);
    /// One object read back under `parent` from its item's name and text; none when it is not
    /// read (an unknown name, a post-processed repeat).
    TfrxComponent* ReadPageObject(StringView name, StringView text, TfrxComponent* parent,
                                  TfrxXMLSerializer& serializer);
    void DoAddObject(TfrxXMLItem& page, TfrxComponent* c, bool pageWhole, bool firstPass, int depth);
    void EvictLastCacheEntry();
    /// The objects of the cached page `index` let go of their items (SerializedItem and
    /// SerializedIndex).
    void ForgetSerializedItems(int index);

    /// Cache keys from `from` on move by `delta`; the key of a page that went is -1.
    void ShiftCacheKeys(int from, int delta);
    /// Enters the current level of `from` under the current entry of this outline, pages moved
    /// by `offset`.
    void CopyOutline(TfrxCustomOutline& from, int offset);
    /// The picture cache's thumbnails changed: the report's preview refreshes its thumbnails.
    void ThumbnailsUpdated();
    void InsertIntoCache(int index, std::unique_ptr<TfrxComponent> page);
    bool IsFirstPass() const;
    /// Unloads the page item of `index` when UseFileCache is on and it is unloadable.
    void UnloadPageItem(int index);
    bool UseFileCache() const;
    // Saving and loading steps (preview_pages_storage.cpp).
    void BeforeSave();
    void LoadDocument(TStream& stream, bool allowPartialLoading);
    /// What PagePrints learnt of the source objects and classes of the pages it judged.
    struct TPageJudge;
    /// Whether reading the page item back draws anything, by the source pages and the dictionary
    /// read so far; its children may be items or packed records.
    bool PagePrints(const TfrxXMLItem& page, TPageJudge& judge) const;
    /// The first memo text longer than TfrxCustomMemoView::kMaxTextLength that reading page item
    /// `page` (the `number`th) back would give a memo, as the line that refuses it; none when
    /// there is none.
    std::optional<String> LongMemoText(const TfrxXMLItem& page, int number) const;
    /// The same of the source pages, then of the post-processor's values in `values` (their
    /// item in the document).
    std::optional<String> LongMemoTextOfSourcePages() const;
    static std::optional<String> LongMemoTextOfValues(const TfrxXMLItem& values);
    /// Raises EWriteError when the store holds a memo text that a load of the file would refuse.
    void RefuseLongMemoTextsBeforeSave();
    /// Raises EWriteError when the store holds more pages that print nothing than a file may
    /// hold: a file the store could not load again is not written.
    void RefuseBlankPagesBeyondTheBound();
    /// The source pages and the dictionary read before the document, with the lines they give
    /// the report's Errors.
    struct TEarlyDefinitions {
        bool SourcePagesRead = false;
        bool DictionaryRead = false;
        std::vector<String> SourcePageErrors, DictionaryErrors;
    };
    void AfterLoad(const TEarlyDefinitions& early);
    void ApplyReportItem(TfrxXMLItem& item);
    /// Reads the source pages of the item; their error lines go to `errors`, or for none to the
    /// report's Errors.
    void LoadSourcePages(const TfrxXMLItem& item, bool oldFormat, std::vector<String>* errors);
    void LoadDictionary(const TfrxXMLItem& item, std::vector<String>* errors);
    /// Adds the line to the report's Errors and, unless it only concerns the report's settings,
    /// counts it as something of the pages lost in reading.
    void AddError(const String& line, bool pagesLost = true);
    /// Frees every cached page (the locked one too); the remembered view and header go with them.
    void DropPageCache();
    /// Follows a hyperlink of a clicked view (preview_pages_mouse.cpp).
    void FollowHyperlink(const TfrxHyperlink& link);
    // Export steps (preview_pages_export.cpp).
    void ExportPage(TfrxCustomExportFilter& filter, int index, const TfrxPageNumberSet& pageList, int pageCount);
    /// Hands `c` to the filter; the export ends when `report` (the store's, looked up once a page)
    /// or the filter was terminated.
    void ExportObject(TfrxCustomExportFilter& filter, TfrxComponent* c, int pageCount, TfrxReport* report);
    /// The error line of an export or a print whose page numbers name pages of which none of the
    /// `pageCount` exists ("7", "0", "4-5" of 3 pages): a document of no page, or a print of no
    /// sheet, would look like a good one.
    static String NoNamedPageLine(const String& pageNumbers, int pageCount);
    // One print (preview_pages_print.cpp).
    class TPrintRun;

    std::unique_ptr<TfrxDictionary> FDictionary;
    int FFirstObjectIndex = 0;
    int FFirstPageIndex = -1;
    int FFirstOutlineIndex = 0;
    TfrxLogicalPageNumbers FLogicalPageNumbers;
    /// Page index with the page read back; most recently used first.
    std::vector<std::pair<int, std::unique_ptr<TfrxComponent>>> FPageCache;
    TfrxXMLItem* FPagesItem = nullptr;
    std::shared_ptr<TfrxPictureCache> FPictureCache;
    std::vector<std::unique_ptr<TfrxComponent>> FSourcePages;
    /// Source texts of the source objects.
    std::unordered_map<const TfrxComponent*, TfrxWrittenComponent> FSourceTexts;
    std::unique_ptr<TfrxXMLDocument> FXMLDoc;
    long long FXMLSize = 0;
    int FReadErrors = 0;
    /// The store may hold a memo text longer than a memo prints: one was written, or pages were
    /// edited or taken from another store since it was cleared. A save then looks for one.
    bool FLongMemoTextsPossible = false;
    long double FLastY = 0;
    TfrxComponent* FLockedPage = nullptr;
    /// Views of cached pages: forgotten whenever a page leaves the cache.
    TfrxComponent* FLastObjectOver = nullptr;
    TfrxComponent* FLastDrill = nullptr;
    TfrxCachedGraphicType FCachedGraphicState = cgOriginal;
    std::unique_ptr<TfrxSignaturePages> FSignaturePages;
    /// Decoded pictures handed out by GetPicture, kept while the store lives or until Clear.
    std::vector<std::shared_ptr<IfrxCachedGraphic>> FHandedOut;
    /// What BandExists knows of one page item: the templates of the source objects of its first
    /// Scanned items, and whether a page or column footer is among them. Items added later are
    /// read at the next question; anything that takes items off a page forgets it all.
    struct TBandsOnPage {
        const TfrxXMLItem* Page = nullptr;
        int Scanned = 0;
        std::unordered_set<const TfrxComponent*> Templates;
        bool PageFooter = false, ColumnFooter = false;
    } FBandsOnPage;
    void ForgetBandsOnPage() { FBandsOnPage = {}; }

    /// Memos an export took off the page it finished, kept to take the place of the next page's
    /// objects of the same source: such a memo differs from a new one read from its source only
    /// in the attributes of the record that it was read from (More), so a record with attributes
    /// of the same names is read into it alone. Kept during an export only (Export).
    struct TSpareViews;
    /// A memo kept in its band: its source, that source's spare views, and the letter of the
    /// record it was read from (as in TSpareView; never 0).
    struct TKeptChild {
        const TfrxComponent* Source = nullptr;
        TSpareViews* Spares = nullptr;
        Char Letter = 0;
    };
    struct TSpareView {
        std::unique_ptr<TfrxComponent> View;
        /// The record the view was read from; empty for a memo with a Letter, whose record is
        /// compared by its letter alone.
        String More;
        /// The letter of a memo's record that holds its text alone ('x' or 'u'), else 0.
        Char Letter = 0;
        /// A band's memos that stayed in it, in their order: the first Kept of Children. Each is a
        /// plain memo anchored at the left and top (the band's size moves none of them), of a
        /// source without a macro, read from its text alone.
        std::vector<TKeptChild> Children;
        std::size_t Kept = 0;
    };
    /// The spare views of one source: the first Live of Views (the rest keep their texts' room).
    /// A source whose text or records may hold a macro (Marked) keeps none: the export replaces
    /// macros in the text it reads.
    struct TSpareViews {
        std::vector<TSpareView> Views;
        std::size_t Live = 0;
        /// Band: the views are bands (else plain memos). Unmacroed: the post-processor holds no
        /// macro of the source's name.
        bool Checked = false, Marked = false, Band = false, Unmacroed = false;
    };
    std::unordered_map<const TfrxComponent*, TSpareViews> FSpareViews;
    /// The objects read from records while spare views are kept, with their source and the
    /// attribute text they were read from (valid while their page's item is unchanged).
    struct TReadView {
        TfrxComponent* View;
        const TfrxComponent* Source;
        StringView More;
        /// The letter of More when a kept memo was read from it as its text alone, else 0: all
        /// but its text is as it was when it was kept.
        Char Letter = 0;
        /// The spare views of Source, when known.
        TSpareViews* Spares = nullptr;
    };
    std::vector<TReadView> FReadViews;
    /// The page FReadViews were read for; none while it is being read.
    const TfrxComponent* FReadViewsPage = nullptr;
    /// The band being read that was kept with memos in it: the memos' records (the first
    /// FFamilyCount of FFamilyKept), of which FFamilyNext were read into them in their order.
    /// The rest leave the band for their sources' spare views (DropKeptChildren) at the first
    /// record that is not the next one's.
    TfrxComponent* FFamily = nullptr;
    std::vector<TKeptChild> FFamilyKept;
    std::size_t FFamilyCount = 0, FFamilyNext = 0;
    /// The memos KeepSpareViews may keep in their band, last first.
    std::vector<const TReadView*> FKeptInBand;
    bool FKeepSpareViews = false;
    /// What a page read for an export that takes its objects one by one (see ExportPage) is
    /// given while it is read.
    struct TObjectsAlone {
        /// Each object of the page's top level, as soon as it and all in it are read.
        std::function<void(TfrxComponent& page, TfrxComponent& object)> Read;
        /// The page when reading it failed, before it is freed.
        std::function<void(TfrxComponent& page)> Failed;
    };
    TObjectsAlone* FObjectsAlone = nullptr;
    /// Whether the pages of the running export are given band by band, once its first page
    /// given so has told (see ExportPage).
    std::optional<bool> FBandByBand;
    /// Forgets the read views when `page` (which is about to be freed) holds them.
    void ForgetReadViewsOf(const TfrxComponent* page);
    /// A kept view of `source` read from `text` under `parent`, or none. `letter` becomes the
    /// letter of `text` when a memo of a source without a macro was given its text alone;
    /// `spares` the source's spare views when it has any.
    TfrxComponent* ReadSpareView(const TfrxComponent* source, StringView text, TfrxComponent* parent,
                                 TfrxXMLSerializer& serializer, Char& letter, TSpareViews*& spares);
    /// The next memo kept in FFamily read from `text` when it is of `source` and `text` holds its
    /// text alone as its record did; otherwise none, and the kept memos leave the band.
    TfrxComponent* ReadKeptChild(const TfrxComponent* source, StringView text, TfrxComponent* parent,
                                 TfrxXMLSerializer& serializer);
    void KeepSpareViews(TfrxComponent* page);
    /// Takes `c` (read from `view`) off its parent into its source's spare views.
    TSpareView& KeepSpareView(TfrxComponent* c, const TReadView& view, TSpareViews& spares);
    /// The kept memos of FFamily not read again leave it for their sources' spare views.
    void DropKeptChildren();
    void DropSpareViews();
};

/// How pages lie on a sheet in the split and join print modes: columns, rows, and whether the
/// sheet is turned to landscape.
struct TfrxSheetGrid {
    int Cols = 1, Rows = 1;
    bool Turned = false;
    friend bool operator==(const TfrxSheetGrid&, const TfrxSheetGrid&) = default;
};

/// Sheets across one side of a page (millimetres): the whole sheets it takes, one more for a rest
/// of 11 mm or more, at least one.
int frxTileCount(long double page, long double sheet);
/// The sheets a page is split into (sizes in millimetres), the sheet turned when that takes
/// fewer sheets.
TfrxSheetGrid frxSplitGrid(long double pageWidth, long double pageHeight, long double sheetWidth,
                           long double sheetHeight);
/// Pages side by side across one side of a sheet: the most that fit with 11 mm to spare over
/// the edge, at least one.
int frxJoinCount(long double sheet, long double page);
/// The pages joined on one sheet, the sheet turned when that holds more.
TfrxSheetGrid frxJoinGrid(long double pageWidth, long double pageHeight, long double sheetWidth,
                          long double sheetHeight);

/// The print dialog: gets the report and the duplex of its print options; confirmed, it has
/// selected the printer in the process's printer list and set `duplex`. report/ui installs it.
using TfrxPrintDialogHook = std::function<bool(TfrxComponent& report, TfrxDuplexMode& duplex)>;
/// Installs the print dialog (none: printing with ShowDialog fails); answers the one it replaces.
TfrxPrintDialogHook SetPrintDialogHook(TfrxPrintDialogHook hook);

/// The prepared-pages class the report's list and the store base create (start-up).
std::unique_ptr<TfrxCustomPreviewPages> CreateTfrxPreviewPages(TfrxComponent* report);

} // namespace vgl
