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
// PrintOnPreviousPage goes on on the last prepared page.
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
// What is not built yet is refused by Initialize with a line in the report's error list naming
// the page or band and the option, so that no template is laid out with parts left out: data-band
// columns and subreports. A move to the next column of a page with columns ends the run with
// EInvalidOperation naming the page.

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
    /// On a page of one column NewPage; the next page column is not built (EInvalidOperation).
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
    /// Objects processed on request go to the post-processor, which is not built: nothing.
    void ProcessObject(TfrxReportComponent* reportObject) override;
    /// One pass over the report pages (or `page` alone), once per record of the report's data
    /// set; with DoublePass a first pass whose pages are dropped, then the final one. False,
    /// without pages, when Initialize refused the template; exceptions pass through after
    /// OnStopReport and Finalize ran.
    bool Run(bool runDialogs, bool clearLast, TfrxComponent* page) override;

    /// Prepares the run: the store, the start time, the band links of every page; False (with
    /// lines in the report's error list) for misplaced bands, conflicting data sets, a data set
    /// without end and what this engine does not lay out yet.
    bool Initialize();
    /// Ends the run: the report's data sets and the bands' virtual ones, Running, the store and the
    /// shift engine, each also when an earlier one fails.
    void Finalize();

    TfrxShiftEngineObject& ShiftEngine() { return *FShiftEngine; }
    TfrxHeaderList& HeaderList() { return *FHeaderList; }
    /// The band being shown.
    TfrxBand* CurBand() const { return FCurBand; }
    /// The report page being run.
    TfrxReportPage* Page() const { return FPage; }

protected:
    /// Where a window system would process its pending messages between rows: nothing, for every
    /// report (no request thread runs other work inside a preparation).
    virtual void ProcessMessages() {}
    /// The extra height of a dot-matrix memo with a bottom frame line ending a container (not
    /// built: 0).
    virtual long double DotMatrixBottomExtra(TfrxComponent*) const { return 0; }

private:
    TfrxReport* Rep() const;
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
    void RefuseWhatIsNotBuilt(TStringList& errors);
    /// A plain user data set without a record count or OnCheckEOF never ends.
    void RefuseEndlessDataSets(TStringList& errors);

    // The run.
    void RunPass(TfrxComponent* page);
    /// Between the passes: the state one pass leaves behind that the next must not see.
    void ResetPassState();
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
    /// A row the filter lets through and that has details (or need not): the header and the
    /// group headers before the first, a group change before a later one, the band, its details,
    /// and with FooterAfterEach the footer. True when the band's child is a filler child.
    /// The keep state of a data band's rows: the header kept with the first row, and where the
    /// last row began (a footer kept with it moves from there).
    struct TRowKeep {
        bool Header = false;
        int FooterPosition = -1;
    };
    bool ShowDataRow(TfrxDataBand* band, bool firstRow, TRowKeep& keep);
    bool PassesFilter(TfrxDataBand* band);
    void ResetBandDuplicates(TfrxBand* band);
    void NotifyBandShown(TfrxBand* band);
    void AdvanceDataColumn(TfrxDataBand* band);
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
    /// ended (shown on the previous record) and the headers of the new ones.
    void CheckGroupChange(TfrxDataBand* band, TfrxGroupHeader* group);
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
    /// The filler child's rows after the band's records, the footers moved below them.
    void FillChildRows(const TFillerMark& mark);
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
    /// The outline entries and anchors the kept block added move to the new page at `top`.
    void ShiftKeptEntries(int top);
    void FinishKeep(TfrxBand* band);
    void BeginPage();
    /// PrintOnPreviousPage: the page copy goes on below the last band of the store's last page.
    void ContinuePreviousPage(TfrxBand* title);
    void AddPageAndHeaders();
    void ShowColumnFooter();
    void ShowPageFooterBand(TfrxBand* band);
    void AddReprintHeader(TfrxBand* band);
    void RemoveReprintHeader(TfrxBand* band);
    void OutlineToRoot();
    void AddPageOutline();
    void UpdatePageDimensions(long double width, long double height);
    TfrxBand* FindBand(const char16_t* className) const;
    void SetCurObject(const String& name);

    std::unique_ptr<TfrxAggregateList> FAggregates;
    bool FCallFromAddPage = false, FCallFromEndPage = false, FCallFromPHeader = false;
    TfrxBand* FCurBand = nullptr;
    TfrxBand* FLastBandOnPage = nullptr;
    bool FDontShowHeaders = false;
    std::unique_ptr<TfrxHeaderList> FHeaderList;
    bool FFirstReportPage = false;
    long double FFirstColumnY = 0;
    bool FIsFirstBand = false, FIsFirstPage = false, FIsLastPage = false, FTitlePrinted = false;
    std::vector<std::pair<String, int>> FHBandNamesTree;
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
};

} // namespace vgl
