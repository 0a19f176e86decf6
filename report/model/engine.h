#pragma once
// The layout engine: turns a report's pages into prepared pages in its store. At the start of a
// run it links the bands of every page (headers and footers to their data bands, details to their
// masters, group footers to their headers) and reports misplaced bands; then it runs the report
// pages once per record of the report's data set, each page once per record of the page's data
// set (or PageCount times), and in each page copy shows the page's views through one page-sized
// null band, then the data bands: every record of a master band with its header, footer and
// detail levels.
//
// A band that does not fit in the rest of the page goes to a new page, below the page header and
// the headers printed again on every page; StartNewPage bands start one, and a report page with
// PrintOnPreviousPage goes on on the last prepared page. The report title, printed once at the
// first page's start, goes on to further pages as any band; with TitleBeforeHeader the first
// page's header follows the title's part on that page.
//
// A data band's groups show their headers when a group starts and their footers, which still see
// the group's last record, when its condition changes; a group header with DrillDown shows its
// group's rows only when the report's DrillState names the group. A filler child adds rows after
// a data band's records (up to ToNRows rows, ToNRows more, or till the page ends), and the footers
// shown after the records move below them.
//
// A band that does not fit goes to a new page, or is split over pages when it may (AllowSplit)
// or is taller than a page. A keep block (a band with its child, a row with its details, a header
// with the first row, the last row with the footer, a whole group) that meets a page break moves
// to the new page whole, unless it would not fit on an empty page either.
//
// The aggregate list collects the aggregate calls of every page before the run, adds each shown
// data row to the totals fed by its band and resets a band's totals after it is shown. With
// DoublePass the report pages are laid out twice: the first pass learns the page count (and the
// totals of logical page runs, and the anchors' pages) and its pages are dropped; the second pass
// lays the pages out again from zeroed totals, knowing them.
//
// A page with Columns flows down its first column, then the next one (below the column header
// printed again), then to a new page; a column footer ends each column. A data band with Columns
// places its rows side by side; a line of rows that does not fit moves whole. A subreport runs its
// page's data bands inside the band that holds it: below the band, output goes on below the
// subreport that ended latest; printed on its parent (PrintOnParent), its bands are copied into
// the band, which grows by them. Objects of a horizontal band that lie inside a vertical band are
// repeated across the page once per vertical record (further vertical pages when the width is
// used up) and go back to their bands when the run ends.
//
// Initialize refuses a subreport whose page is already running where it prints (its own page, or
// the page of a subreport around it), and one whose page would run more than kMaxSubreportDepth
// subreports deep, with a line in the report's error list; a run that still gets there (a page
// printed by two subreports, a handler that changed a subreport's page) stops with the same text
// as an EInvalidOperation. A band heading a chain of more than kMaxChildChain child bands is
// refused the same way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "report/model/aggregates.h"
#include "report/model/report_services.h"
#include "report/model/shift_engine.h"

namespace vgl {

class TfrxBand;
class TfrxDataBand;
class TfrxDataSet;
class TfrxGroupHeader;
class TfrxReport;
class TfrxReportPage;
class TfrxStretcheable;
class TfrxSubreport;
class TStringList;

/// A band to print again at the top of a new page or column, with its horizontal offset.
struct TfrxHeaderListItem {
    TfrxBand* Band = nullptr;
    long double Left = 0;
    bool IsInKeepList = false;
};

/// The bands to reprint, in order; entries may hold no band.
class TfrxHeaderList {
public:
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    /// EListError outside 0..Count-1.
    const TfrxHeaderListItem& Items(int index) const;
    void AddItem(TfrxBand* band, long double left, bool inKeepList);
    /// Removes the first entry of the band; nothing when it has none.
    void RemoveItem(TfrxBand* band);
    /// The first entry of the band, or none.
    TfrxHeaderListItem* Find(TfrxBand* band);

private:
    std::vector<TfrxHeaderListItem> FItems;
};

class TfrxEngine : public TfrxCustomEngine {
public:
    /// Subreports inside subreports: a page runs at most this many subreports deep. Each level
    /// costs about 1.1 KB of stack (the eight frames from RunSubreportPage to the next one; 4.3 KB
    /// with the sanitizers), so that the deepest nesting takes 36 KB (140 KB) of the smallest
    /// stack a preparation runs on: a request thread of 1 MB, less the 75 KB of thread-local
    /// data glibc places in every thread's stack.
    static constexpr std::size_t kMaxSubreportDepth = 32;
    /// A band with its child, the child's child and so on: longer chains are refused. Each link
    /// costs the run about 10 KB and a tenth of a millisecond (its copy in the store's source page,
    /// its placement), so that a chain at the bound prepares in a fraction of a second.
    static constexpr std::size_t kMaxChildChain = 1000;

    explicit TfrxEngine(TfrxComponent* report);
    ~TfrxEngine() override;
    TfrxEngine(const TfrxEngine&) = delete;
    TfrxEngine& operator=(const TfrxEngine&) = delete;
    VGL_CLASS(TfrxEngine, TfrxCustomEngine)

    TfrxCustomAggregateList* Aggregates() override { return FAggregates.get(); }
    /// On a page with EndlessHeight FooterHeight + CurY (there is always room).
    long double PageHeight() const override;
    void EndPage() override;
    void BreakAllKeep() override;
    /// The next page column (its column footer, then the column header and the reprinted headers
    /// at the top of the next one, a keep block moved along), or NewPage after the last column.
    /// Like NewPage and ShowBand, EInvalidOperation while no run is going on.
    void NewColumn() override;
    /// Ends the page (footers, overlay; an endless page gets its real size) and starts the next
    /// one with its headers.
    void NewPage() override;
    void PrepareShiftTree(TfrxComponent* container) override;
    /// Shows the band and its ordinary child; answers the band when its child is a filler child.
    TfrxComponent* ShowBand(TfrxComponent* band) override;
    /// The current page's band of that class, shown; none when the page has none.
    TfrxComponent* ShowBand(TClass bandClass) override;
    void Stretch(TfrxComponent* container, bool skipGetData) override;
    void UnStretch(TfrxComponent* container) override;
    /// The split steps of ShowSplitBand; `splitObject` is not used (the engine keeps the list).
    void InitializeSplit(TfrxComponent* container, std::vector<TfrxComponent*>* savedObjects,
                         TfrxComponent* splitObject) override;
    bool SplitObjects(TfrxComponent* container, std::vector<TfrxComponent*>* savedObjects, TfrxComponent* splitObject,
                      long double height) override;
    void FinalizeSplit(TfrxComponent* container, std::vector<TfrxComponent*>* savedObjects, TfrxComponent* splitObject,
                       bool isObjectSplit, long double splitHeight) override;
    long double HeaderHeight(bool addReprintOnNewPage) override;
    long double FooterHeight() override;
    long double FreeSpace() override;
    Variant GetAggregateValue(const String& name, const String& expression, TfrxComponent* dataRow, int flags) override;
    /// A view whose value is computed on request (paCustom) goes to the post-processor now.
    void ProcessObject(TfrxReportComponent* reportObject) override;
    /// One pass over the report pages (or `page` alone), once per record of the report's data
    /// set; with DoublePass a first pass whose pages are dropped, then the final one. False,
    /// without pages, when Initialize refused the template; exceptions pass through after
    /// OnStopReport and Finalize ran.
    bool Run(bool runDialogs, bool clearLast, TfrxComponent* page) override;

    /// Prepares the run: the store, the start time, the band links of every page (objects of
    /// horizontal bands that lie inside a vertical band move into it); False (with lines in the
    /// report's error list) for misplaced bands, conflicting data sets, a data set without end and
    /// a subreport that would run inside its own page.
    bool Initialize();
    /// Ends the run: the objects moved into vertical bands go back, the report's data sets and the
    /// bands' virtual ones, Running, the store and the shift engine, each also when an earlier one
    /// fails.
    void Finalize();

    TfrxShiftEngineObject& ShiftEngine() { return *FShiftEngine; }
    TfrxHeaderList& HeaderList() { return *FHeaderList; }
    /// The vertical headers printed again at the left of every further vertical page.
    TfrxHeaderList& VHeaderList() { return *FVHeaderList; }
    /// The band being shown.
    TfrxBand* CurBand() const { return FCurBand; }
    /// The report page being run.
    TfrxReportPage* Page() const { return FPage; }

protected:
    /// Where a window system would process its pending messages between rows: nothing, for every
    /// report (no request thread runs other work inside a preparation).
    virtual void ProcessMessages() {}
    /// The extra height of a dot-matrix memo with a bottom frame line ending a container: one
    /// line (17), 0 for any other object (defined with the dot-matrix objects).
    virtual long double DotMatrixBottomExtra(TfrxComponent* component) const;

private:
    TfrxReport* Rep() const { return FRep; }
    bool Terminated() const;
    /// The report's report pages in order (subreport and invisible pages too).
    std::vector<TfrxReportPage*> ReportPages() const;

    // Band links, rebuilt for every run.
    /// Links the bands of FPage of one orientation; misplaced and unlinked bands add lines.
    void PrepareBands(TStringList& errors, bool vertical);
    void LinkGroups(std::vector<TfrxBand*>& list, TStringList& errors);
    void LinkHeadersFooters(std::vector<TfrxBand*>& list, TStringList& errors);
    void LinkDataLevels(std::vector<TfrxBand*>& list, bool vertical);
    /// One data set walked by two nested loops (report, page, master band).
    void CheckDataSetConflicts(TStringList& errors);
    /// A subreport whose page is the page it lies on, or the page of a subreport around it, would
    /// run that page inside itself without end; one whose page lies deeper than
    /// kMaxSubreportDepth would take the stack. One line per cycle, one for the first too deep.
    void RefuseSubreportNesting(TStringList& errors);
    /// A chain of child bands longer than kMaxChildChain: one line per band heading one.
    void RefuseLongChildChains(TStringList& errors);
    /// The line for a subreport whose page would run deeper than kMaxSubreportDepth.
    static String SubreportTooDeep(const TfrxSubreport* subreport);
    /// A plain user data set without a record count or OnCheckEOF never ends.
    void RefuseEndlessDataSets(TStringList& errors);

    // The run.
    void RunPass(TfrxComponent* page);
    /// Between the passes: the state one pass leaves behind that the next must not see.
    void ResetPassState();
    /// What both a new pass and the end of the run forget: the headers to repeat, the current
    /// and kept bands, the bands already shown and the deferred aggregates.
    void ResetBandState();
    void RunReportPages(TfrxComponent* page);
    void RunPage(TfrxReportPage* page);
    void RunPageCopy();
    /// The detail bands of a data band, or the master bands of a page.
    static const std::vector<TfrxBand*>& SubBandsOf(TfrxComponent* container);
    /// Whether the container has a row to show: `force`, a band without details, or a record of
    /// one of its detail (master) data sets that has (walked from the first record on).
    bool HasDetailData(TfrxComponent* container, bool force);
    void ShowPageObjects();

    // The data band loop.
    /// Every data band of the level (a page's masters, a band's details) over its data set.
    void ShowDataBands(TfrxComponent* container);
    void ShowDataBand(TfrxDataBand* band);
    /// The keep state of a data band's rows: the header kept with the first row, and where the
    /// last row began (a footer kept with it moves from there). For a band with columns also where
    /// the current line of rows began in the store, the top of its last row, and where its header
    /// began (store position, or -1, and Y) while the first line may still take it along.
    struct TRowKeep {
        bool Header = false;
        int FooterPosition = -1;
        int RowPosition = 0;
        long double RowTop = 0;
        int HeaderPosition = -1;
        long double HeaderY = 0;
    };
    /// A row the filter lets through and that has details (or need not): the header and the
    /// group headers before the first, a group change before a later one, the band, its details,
    /// and with FooterAfterEach the footer. True when the band's child is a filler child.
    bool ShowDataRow(TfrxDataBand* band, bool firstRow, TRowKeep& keep);
    bool PassesFilter(TfrxDataBand* band);
    void ResetBandDuplicates(TfrxBand* band);
    void NotifyBandShown(TfrxBand* band);
    /// After a row of a band with columns: the next row beside it, or after the last column the
    /// next line below the tallest row; a line that went past the page's bottom moves to the next
    /// column or page (with the header when the first line takes it along).
    void AdvanceDataColumn(TfrxDataBand* band, TRowKeep& keep);
    /// The band's CurColumn (which moves its Left to the column); a vertical band keeps its Left.
    static void SetBandColumn(TfrxDataBand* band, int column);
    void AddBandOutline(TfrxBand* band);
    void OutlineLevelUp(TfrxBand* band);

    // Groups, drill-down and filler rows.
    /// The value of the group's Condition; Null for a blank one.
    Variant GroupCondition(TfrxGroupHeader* header);
    /// The headers of the group chain `group` from level `from` inward: a new group at each level
    /// (its line numbers, its condition's value, its post-processing level, outline entry and
    /// reprinting).
    void ShowGroupHeaders(TfrxDataBand* band, TfrxGroupHeader* group, bool initial, std::size_t from);
    /// Before a later row: when a condition of the chain changed, the footers of the groups that
    /// ended (shown on the previous record) and the headers of the new ones. `keep` is the row
    /// state of a band with columns (none for a vertical band).
    void CheckGroupChange(TfrxDataBand* band, TfrxGroupHeader* group, TRowKeep* keep);
    /// The footers of the chain from the innermost level down to `from`; each group is left.
    void ShowGroupFooters(TfrxDataBand* band, TfrxGroupHeader* group, std::size_t from);
    /// Shows or hides what lies inside each collapsed or expanded group of the chain.
    void ApplyDrillDown(TfrxDataBand* band, TfrxGroupHeader* group);
    /// Sets a band's Visible for drill-down; the template's own value comes back when the run ends.
    void SetDrillVisible(TfrxBand* band, bool visible);
    /// Where the footers of a band with a filler child began: they are cut there and pasted below
    /// the filler rows.
    struct TFillerMark {
        TfrxDataBand* Band = nullptr;
        int Pages = 0;
        int Position = 0;
        std::size_t Outline = 0;
        int Anchor = -1;
        long double Top = 0;
    };
    TFillerMark MarkFiller(TfrxDataBand* band);
    /// The filler child's rows after the band's records, the footers moved below them (`cut`;
    /// without it the rows are only added).
    void FillChildRows(const TFillerMark& mark, bool cut);
    /// Moves the outline entries and anchors added since `mark` by the footers' move to `top`.
    void MoveMarkedEntries(const TFillerMark& mark, long double top);

    void ProcessFinishedBand(TfrxBand* band, int mode);
    /// The post-processor's values waiting for `mode`, computed with FCurBand set to `band`.
    void ProcessPostponed(TfrxBand* band, int mode);
    void PlaceBand(TfrxBand* band);
    /// Before a band moves to a new page: its memos that suppress repeated values forget the last
    /// one and the band is stretched again.
    void RestretchSuppressed(TfrxBand* band);
    /// A band too tall for the rest of the page, in parts over as many pages as it takes: each
    /// part holds what fits of every object, the objects below a split one follow it.
    void ShowSplitBand(TfrxBand* band);
    /// One part of a split band, written at CurY; a new page follows while objects are left.
    void OutputSplitPart(TfrxBand* band);
    /// Moves the objects left to split that lie below `object` and overlap it horizontally.
    void ShiftObjectsBelow(TfrxComponent* object, long double delta);
    /// A part is as high as its objects; the last part's bottom-aligned objects end at its bottom.
    void FitContainerHeight(TfrxComponent* container);
    /// A stretchable object left to split, whole: its remaining content at its saved height.
    void RestWhole(TfrxStretcheable* object);
    /// EInvalidOperation naming the operation while no run is going on.
    void RequireRun(const char16_t* operation) const;
    /// Starts a keep block at the store's `position` (-1: the current one).
    void BeginKeep(TfrxBand* band, int position = -1);
    /// The outline entries and anchors the kept block added move to `top` of the new page, or of
    /// the new column on the same page (`samePage`).
    void ShiftKeptEntries(int top, bool samePage = false);
    void FinishKeep(TfrxBand* band);
    void BeginPage();
    /// PrintOnPreviousPage: the page copy goes on below the last band of the store's last page.
    void ContinuePreviousPage(TfrxBand* title);
    /// A new page with its overlay, title and headers; answers the index of the page it added.
    /// The title is printed once and goes on to further pages as it needs (its subreports' rows,
    /// its parts, its child bands); the bands listed after it keep their room below it on the
    /// first page and are printed there before the page ends (ShowDueHeaders). A title that
    /// went on to another page ends the run: the new page printed its headers.
    int AddPageAndHeaders();
    /// The band a reprint-list entry prints at the top of a page (its page header's child in
    /// place of a page header left off the first page), or none when the entry is skipped there.
    TfrxBand* HeaderEntryBand(const TfrxHeaderListItem& item) const;
    /// Shows a band of the reprint list as AddPageAndHeaders does: where it stands, never
    /// breaking the page (the title excepted), with its line numbers.
    void ShowHeaderBand(TfrxBand* band);
    /// The page's report title or a band of its child chain: printed once, at the first page's
    /// start.
    bool IsTitlePart(const TfrxBand* band) const;
    /// Before the page a title went on from ends: the bands due after the title on it, below
    /// what is on the page (after a keep block was cut, `keepMoved`).
    void ShowDueHeaders(bool keepMoved);
    /// The room kept at the bottom of the page for the bands due after the title.
    long double DueHeight() const;
    void ShowColumnFooter();
    /// The next page column: its top, and the column header and reprinted headers there.
    void StartNextColumn();
    /// The band and its children, each written at CurX, CurY.
    void OutputColumnHeaderChain(TfrxBand* band);
    void OutputColumnHeader(TfrxBand* band);
    /// The left of a page column in pixels: its entry in ColumnPositions, or (column - 1) x
    /// ColumnWidth when the entry is missing or no number.
    long double ColumnOffset(int column) const;
    void ShowPageFooterBand(TfrxBand* band);
    /// A header or group header with ReprintOnNewPage joins the reprint list (the vertical one
    /// for a vertical band).
    void AddReprintHeader(TfrxBand* band);
    void RemoveReprintHeader(TfrxBand* band);
    void AddVerticalReprintHeader(TfrxBand* band);
    void RemoveVerticalReprintHeader(TfrxBand* band);

    // Subreports.
    /// The subreports printed on their parent: their pages run with the bands copied into
    /// FOutputTo, whose views then become children of the container at their absolute places.
    void RenderInlineSubreports(TfrxReportComponent* container);
    /// The other subreports of a band, after it is output; output goes on below the one that
    /// ended latest.
    void RunBandSubreports(TfrxBand* band);
    /// The subreport's page's data bands; EInvalidOperation naming the subreport when that page is
    /// running already or would run deeper than kMaxSubreportDepth.
    void RunSubreportPage(TfrxSubreport* subreport);
    /// Frees the objects a container got during the run (beyond its OriginalObjectsCount).
    static void FreeRunObjects(TfrxReportComponent* container);

    // Vertical bands.
    /// Objects of the horizontal band lying inside one of the page's vertical bands move into it.
    void MoveIntoVerticalBands(TfrxBand* band, const std::vector<TfrxBand*>& verticals);
    /// The expansion of a horizontal band across the vertical bands: copies of its crossing
    /// objects, one per vertical record, and where each vertical page begins among them.
    void BuildVerticalBands(TfrxBand* band);
    void ShowVerticalDataBands(const std::vector<TfrxBand*>& level);
    void ShowVerticalBand(TfrxBand* band);
    /// Writes the master band's part of each vertical page on that page.
    void OutputVerticalPages(TfrxBand* master, const std::vector<int>& pageStarts);
    void RestoreVerticalBandObjects();
    void OutlineToRoot();
    void AddPageOutline();
    void UpdatePageDimensions(long double width, long double height);
    /// The page's first band of that class (its title, headers, footers, overlay or summary).
    TfrxBand* FindBand(const char16_t* className) const;
    void SetCurObject(TfrxComponent* object);

    // The report the engine was made for, as a report (none for another owner): asked for by
    // nearly every step of a run.
    TfrxReport* const FRep;
    std::unique_ptr<TfrxAggregateList> FAggregates;
    bool FCallFromAddPage = false, FCallFromEndPage = false, FCallFromPHeader = false;
    /// Subreports of a band printed at a page's start run: their rows are their own, each written,
    /// not taken for the band printed again.
    bool FPageStartRows = false;
    /// The page copy begun has no outline entry yet.
    bool FPageOutlineDue = false;
    TfrxBand* FCurBand = nullptr;
    TfrxBand* FLastBandOnPage = nullptr;
    bool FDontShowHeaders = false;
    std::unique_ptr<TfrxHeaderList> FHeaderList;
    bool FFirstReportPage = false;
    long double FFirstColumnY = 0;
    bool FIsFirstBand = false, FIsFirstPage = false, FIsLastPage = false, FTitlePrinted = false;
    /// The master rows above the row being shown: each band's name and running number. Only the
    /// first FHBandNamesDepth entries count; the others keep their room for the next rows.
    std::vector<std::pair<String, int>> FHBandNamesTree;
    std::size_t FHBandNamesDepth = 0;
    TfrxBand* FKeepBand = nullptr;
    bool FKeepFooter = false, FKeeping = false, FKeepHeader = false;
    long double FKeepCurY = 0;
    TfrxXMLItem* FKeepOutline = nullptr;
    /// Without FKeepOutline: how many outline entries there were when the block began.
    std::size_t FKeepOutlineCount = 0;
    /// Where the last moved keep block was pasted: the page and its top there.
    int FSubSavePageN = -1;
    long double FSubSaveCurY = -1;
    int FKeepPosition = 0, FKeepAnchor = 0;
    long double FPrevFooterHeight = 0;
    /// While the title prints at the first page's start: the reprint-list entries after it, to be
    /// printed below it on that page (FDuePage), and the room they keep there.
    std::vector<TfrxHeaderListItem> FDueHeaders;
    int FDuePage = -1;
    long double FDueHeight = 0;
    TfrxReportPage* FPage = nullptr;
    long double FPageCurX = 0;
    TfrxBand* FStartNewPageBand = nullptr;
    /// NewPage is ending the page or starting the next one.
    bool FBreakingPage = false;
    bool FLockResetAggregates = false;
    /// The band endings held back while FLockResetAggregates is set, in their order.
    std::vector<std::pair<TfrxBand*, int>> FDeferredFinished;
    /// A filler child in mode rmTillPageEnds no longer fits.
    bool FBreakShowBandTree = false;
    /// The template's Visible of the bands drill-down showed or hid.
    std::vector<std::pair<TfrxBand*, bool>> FDrillVisible;
    std::unique_ptr<TfrxShiftEngineObject> FShiftEngine;
    /// The objects of the band being split that are not (wholly) output yet, and those moved
    /// down while the current part is made.
    std::vector<TfrxComponent*> FSplitObjects, FSplitShifted;
    /// The current part is the first on a page or column of its own.
    bool FSplitFresh = false;
    /// The virtual data sets of bands with a RowCount, initialised for the run.
    std::vector<TfrxDataSet*> FVirtualDataSets;
    /// How far a stretch got that raised part-way: whether the container's own BeforePrint ran
    /// and how many of its children were reached. UnStretch restores only those, since restoring
    /// an object that saved nothing would put back stale bounds and text.
    struct TPartialStretch {
        bool ContainerPrepared = false;
        std::size_t Reached = 0;
    };
    std::map<const TfrxComponent*, TPartialStretch> FPartialStretch;
    /// Stretch's work on a container once it is known: `progress` tells how far it got.
    void StretchObjects(TfrxReportComponent* container, TfrxBand* band, bool skipGetData, TPartialStretch& progress);
    /// Lists lent to the steps that walk a copy of a band's objects (printing them may change the
    /// band's list) or its chain of child bands: kept for the next band, one per level of
    /// nesting, so that no row allocates them. Each list lives apart, so that a deeper level's
    /// list never moves an outer one's.
    class TLentList {
    public:
        explicit TLentList(TfrxEngine& engine) : FEngine(engine), FList(Lend(engine)) {}
        ~TLentList() { --FEngine.FListsLent; }
        TLentList(const TLentList&) = delete;
        TLentList& operator=(const TLentList&) = delete;
        std::vector<TfrxComponent*>& operator*() const { return FList; }
        std::vector<TfrxComponent*>* operator->() const { return &FList; }

    private:
        static std::vector<TfrxComponent*>& Lend(TfrxEngine& engine) {
            if (engine.FListsLent >= engine.FLists.size())
                return NewList(engine);
            std::vector<TfrxComponent*>& list = *engine.FLists[engine.FListsLent++];
            list.clear();
            return list;
        }
        /// The first time a level of nesting is reached.
        static std::vector<TfrxComponent*>& NewList(TfrxEngine& engine);

        TfrxEngine& FEngine;
        std::vector<TfrxComponent*>& FList;
    };
    std::vector<std::unique_ptr<std::vector<TfrxComponent*>>> FLists;
    std::size_t FListsLent = 0;

    /// While subreports print on their parent: the band their bands are copied into.
    std::unique_ptr<TfrxBand> FOutputTo;
    /// The pages of the subreports running, outermost first.
    std::vector<TfrxReportPage*> FRunningSubreports;
    /// FindBand's answers for one page, read in one walk over its objects and again when the page
    /// or its object list changed: every free-space question asks for the footers, and a page of
    /// many bands (a long chain of child bands) would be walked each time.
    struct TPageBands {
        const TfrxComponent* Page = nullptr;
        std::uint64_t Changes = 0;
        std::array<TfrxBand*, 7> Bands{};
    };
    mutable TPageBands FPageBands;
    /// The classes of the page's bands FindBand keeps, in the order of TPageBands::Bands.
    static constexpr std::array<const char16_t*, 7> kPageBandClasses = {
        u"TfrxReportTitle",  u"TfrxPageHeader", u"TfrxPageFooter",   u"TfrxColumnHeader",
        u"TfrxColumnFooter", u"TfrxOverlay",    u"TfrxReportSummary"};
    static constexpr std::size_t kPageFooterSlot = 2, kColumnFooterSlot = 4;
    /// FindBand of the class at `slot` of kPageBandClasses (the current page has one).
    TfrxBand* PageBand(std::size_t slot) const;
    /// The horizontal band being expanded across the vertical bands, and where each vertical page
    /// begins among its children (the last entry: their count).
    TfrxBand* FVMasterBand = nullptr;
    std::vector<int> FVPageList;
    std::unique_ptr<TfrxHeaderList> FVHeaderList;
    /// The children of the horizontal bands objects moved out of, in their template order, and
    /// the template's AllowSplit of the bands expanded: both come back when the run ends.
    std::vector<std::pair<TfrxBand*, std::vector<TfrxComponent*>>> FVMovedFrom;
    std::vector<std::pair<TfrxBand*, bool>> FVAllowSplit;
};

} // namespace vgl
