// The prepared-pages store answering pointer events over a page shown in a preview: which view
// is under the pointer, its enter and leave, its clicks and drags, drill-down headers, and the
// hyperlinks a click follows.
//
// Views remembered between events (the one under the pointer, the drill-down header there) live
// in cached pages, so the store forgets them whenever a page leaves the cache. While an event is
// handled its page is pinned in the cache; handlers (the report's events, editors, a detail
// report being prepared) may still clear the whole store, so after each of them the event goes
// on only while the page is still the pinned one.

#include <climits>
#include <memory>
#include <utility>

#include "platform/rtl/document_opener.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/model/bands.h"
#include "report/model/hyperlink.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "report/model/view.h"

namespace vgl {

namespace {

/// A point far off every page: a view left from there leaves every parent in view as well.
constexpr int kFarAway = INT_MIN / 2;

/// The parameters of an interactive event from `preview`; without one those of an event from a
/// preview with no editors, offsets 0, scale 1 and no edit mode.
TfrxInteractiveEventsParams EventParamsOf(TfrxCustomPreview* preview) {
    TfrxInteractiveEventsParams params;
    if (preview)
        preview->SetDefaultEventParams(params);
    else
        params.EventSender = esPreview;
    return params;
}

/// The view's leave, through the report's relay when there is one.
void LeaveView(TfrxReport* report, TfrxComponent* view, int x, int y, TfrxInteractiveEventsParams& params,
               TfrxComponent* nextView) {
    if (report)
        report->DoMouseLeave(view, x, y, params, nextView);
    else
        view->MouseLeave(x, y, nextView, params);
}

void EnterView(TfrxReport* report, TfrxComponent* view, TfrxComponent* previousView,
               TfrxInteractiveEventsParams& params) {
    if (report)
        report->DoMouseEnter(view, previousView, params);
    else
        view->MouseEnter(previousView, params);
}

/// The rectangle of the header (page units) holds the point.
bool HeaderHolds(const TfrxComponent& header, long double x, long double y) {
    const long double left = header.AbsLeft(), top = header.AbsTop();
    return left <= x && x <= left + header.Width() && top <= y && y <= top + header.Height();
}

} // namespace

void TfrxPreviewPages::ObjectOver(int index, int x, int y, TMouseButton button, TShiftState shift, long double scale,
                                  long double offsetX, long double offsetY, TfrxPreviewIntEventParams& eventParams) {
    if (index < 0 || index >= Count() || !(scale > 0))
        return;
    IfrxReportServices* services = ReportServicesOf(Report());
    TfrxCustomEngine* engine = services && services->Engine() ? services->Engine() : Engine();
    if (engine && engine->Running())
        return;
    TfrxComponent* page = GetPage(index);
    if (!page)
        return;
    // GetPage put the page first in the cache; a page pinned already (an event handled inside
    // another one) stays first, and then this event does nothing.
    LockPage();
    const TScopeExit unlock([this] { UnlockPage(); });
    const auto held = [this, page] { return FLockedPage == page; };
    if (!held())
        return;

    auto* report = dynamic_cast<TfrxReport*>(Report());
    TfrxCustomPreview* preview = services ? services->Preview() : nullptr;
    if (auto* reportPage = dynamic_cast<TfrxReportPage*>(page)) {
        const bool mirrored = reportPage->MirrorMargins() && index % 2 == 1;
        offsetX += (mirrored ? reportPage->RightMargin() : reportPage->LeftMargin()) * fr01cm * scale;
        offsetY += reportPage->TopMargin() * fr01cm * scale;
    }
    const long double pageX = (x - offsetX) / scale, pageY = (y - offsetY) / scale;
    // The entry points take whole page units; a point beyond the int range is off every page.
    const auto whole = [](long double v) {
        return v < static_cast<long double>(kFarAway) || v > -static_cast<long double>(kFarAway) ? kFarAway
                                                                                                 : int(Round(v));
    };
    const int px = whole(pageX), py = whole(pageY);

    TfrxInteractiveEventsParams params = EventParamsOf(preview);
    params.OffsetX = offsetX;
    params.OffsetY = offsetY;
    params.Scale = scale;
    params.EditMode = eventParams.EditMode;

    // The topmost view under the point and the drill-down header there; a drag leaving the page
    // area is over nothing.
    TfrxComponent* sender = nullptr;
    TfrxGroupHeader* drill = nullptr;
    if (!(eventParams.MouseEventType == meDragOver && eventParams.State == dsDragLeave))
        for (TfrxComponent* object : page->AllObjects()) {
            if (auto* header = dynamic_cast<TfrxGroupHeader*>(object);
                header && header->DrillDown && HeaderHolds(*header, pageX, pageY))
                drill = header;
            if (dynamic_cast<TfrxView*>(object) && object->IsContain(pageX, pageY))
                sender = object;
        }
    FLastDrill = drill;
    auto* view = dynamic_cast<TfrxView*>(sender);
    const bool linked = view && !view->Hyperlink()->IsEmpty();
    const String status = linked ? view->Hyperlink()->Value() : String();

    // Everything that runs handlers: it ends early once the page is gone.
    [&] {
        if (sender != FLastObjectOver) {
            TfrxComponent* previous = FLastObjectOver;
            if (previous) {
                // A leave that raises is not run again at the next event.
                const TScopeFail forget([this] { FLastObjectOver = nullptr; });
                LeaveView(report, previous, px, py, params, sender);
                if (!held())
                    return;
                // Its page may have left the cache meanwhile (the store forgot it then).
                if (FLastObjectOver != previous)
                    previous = nullptr;
                FLastObjectOver = nullptr;
            }
            if (sender) {
                EnterView(report, sender, previous, params);
                if (!held())
                    return;
            }
            FLastObjectOver = sender;
            if (preview) {
                const bool show = view && view->ShowHint();
                preview->SetHint(show ? view->Hint() : String());
                preview->SetShowHint(show);
                if (!show)
                    preview->CancelHint();
            }
        }
        if (view && view->Cursor() != crDefault)
            eventParams.Cursor = view->Cursor();
        if (drill)
            eventParams.Cursor = crHandPoint;

        const TfrxMouseIntEvents kind = eventParams.MouseEventType;
        if (sender) {
            switch (kind) {
            case meClick:
            case meDbClick: {
                bool modified = false;
                if (report)
                    report->DoPreviewClick(sender, button, kind == meDbClick, params, modified, shift);
                else
                    sender->MouseClick(kind == meDbClick, params);
                if (!held())
                    return;
                if (modified && preview)
                    preview->Repaint();
                if (kind == meClick && linked) {
                    TfrxHyperlink link;
                    link.Assign(view->Hyperlink());
                    FollowHyperlink(link);
                    if (!held())
                        return;
                }
                break;
            }
            case meMouseMove:
                eventParams.RetResult = sender->MouseMove(px, py, shift, params);
                break;
            case meMouseDown:
                eventParams.RetResult = sender->MouseDown(px, py, button, shift, params);
                break;
            case meMouseUp:
                eventParams.RetResult = report ? report->DoMouseUp(sender, px, py, params, shift, button)
                                               : sender->MouseUp(px, py, button, shift, params);
                break;
            case meDragOver:
                eventParams.RetResult =
                    sender->DragOver(eventParams.Sender, px, py, eventParams.State, eventParams.Accept, params);
                break;
            case meDragDrop:
                eventParams.RetResult = sender->DragDrop(eventParams.Sender, px, py, params);
                break;
            case meMouseWheel:
                eventParams.RetResult = sender->MouseWheel(shift, eventParams.WheelDelta, eventParams.MousePos, params);
                break;
            }
            if (!held())
                return;
            if (params.Refresh && preview)
                preview->Repaint();
            if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(sender))
                memo->ApplyPreviewHighlight();
        }

        if (drill && kind == meClick && button == mbLeft && report) {
            TStringList& drillState = report->DrillState();
            if (const int at = drillState.IndexOf(drill->DrillName); at >= 0)
                drillState.Delete(at);
            else
                drillState.Add(drill->DrillName);
            FLastObjectOver = nullptr;
            FLastDrill = nullptr;
            // The report is prepared again: the page goes with the old pages.
            if (preview)
                preview->RefreshReport();
        }
    }();

    if (report)
        report->SetProgressMessage(status, true);
    UnlockPage();
    if (report)
        report->RunDelayedCommands();
}

void TfrxPreviewPages::FireMouseLeave() {
    IfrxReportServices* services = ReportServicesOf(Report());
    TfrxCustomPreview* preview = services ? services->Preview() : nullptr;
    TfrxInteractiveEventsParams params = EventParamsOf(preview);
    TfrxComponent* view = std::exchange(FLastObjectOver, nullptr);
    FLastDrill = nullptr;
    const TScopeExit hideHint([preview] {
        if (preview) {
            preview->SetHint(String());
            preview->CancelHint();
        }
    });
    if (view)
        LeaveView(dynamic_cast<TfrxReport*>(Report()), view, kFarAway, kFarAway, params, nullptr);
}

// ---- Hyperlinks ------------------------------------------------------------------------------

namespace {

/// A new report for the detail template `link` names, loaded and prepared with the link's
/// variables set; none, with the reason in `report`'s Errors, when it did not load or prepare.
std::unique_ptr<TfrxReport> PreparedDetailReport(TfrxReport& report, const TfrxHyperlink& link) {
    auto detail = std::make_unique<TfrxReport>();
    detail->SetPreviewOptions(*report.PreviewOptions());
    detail->SetEngineOptions(*report.EngineOptions());
    detail->PictureCacheOptions().Assign(&report.PictureCacheOptions());
    detail->OnLoadTemplate = report.OnLoadTemplate; // a detail that inherits finds its base as the report does
    const String& name = link.DetailReport();
    TfrxHyperlink handed;
    handed.Assign(&link);
    const bool loaded = report.OnLoadDetailTemplate ? report.OnLoadDetailTemplate(detail.get(), name, &handed)
                                                    : detail->LoadFromFile(name);
    if (!loaded) {
        report.Errors().Add(u"Detail report \"" + name + u"\" could not be loaded");
        return nullptr;
    }
    link.AssignVariables(detail->Variables());
    if (!detail->PrepareReport()) {
        report.Errors().Add(u"Detail report \"" + name + u"\" could not be prepared");
        for (int i = 0; i < detail->Errors().Count(); ++i)
            report.Errors().Add(detail->Errors()[i]);
        return nullptr;
    }
    return detail;
}

} // namespace

void TfrxPreviewPages::FollowHyperlink(const TfrxHyperlink& link) {
    if (link.Kind() == hkURL) {
        // Handed on as it stands: the opener, when a desktop host installed one, decides.
        OpenDocument(link.Value());
        return;
    }
    IfrxReportServices* services = ReportServicesOf(Report());
    TfrxCustomPreview* preview = services ? services->Preview() : nullptr;
    if (!preview)
        return;
    // The report a detail link opens a new tab of; none when there is nothing to open or the tab
    // named `name` is there already (it is brought to the front).
    const auto reportForNewTab = [&](const String& name) -> TfrxReport* {
        auto* report = dynamic_cast<TfrxReport*>(Report());
        if (name.empty() || !report)
            return nullptr;
        if (preview->HasTab(name)) {
            preview->SwitchToTab(name);
            return nullptr;
        }
        return report;
    };
    switch (link.Kind()) {
    case hkAnchor:
        if (TfrxXMLItem* anchor = FindAnchor(link.Value())) {
            int page = 0, top = 0;
            if (TryStrToInt(anchor->GetProp(u"page"), page) && TryStrToInt(anchor->GetProp(u"top"), top) && page >= 0 &&
                page < INT_MAX)
                preview->SetPosition(page + 1, top);
        }
        break;
    case hkPageNumber:
        if (int pageNo = 0; TryStrToInt(Trim(link.Value()), pageNo))
            preview->SetPageNo(pageNo);
        break;
    case hkDetailReport: {
        const String& name = link.DetailReport();
        TfrxReport* report = reportForNewTab(name);
        if (!report)
            break;
        if (std::unique_ptr<TfrxReport> detail = PreparedDetailReport(*report, link)) {
            // The tab frees the report it was given.
            preview->AddPreviewTab(detail.get(), name, link.TabCaption(), true, nullptr);
            detail.release();
        }
        break;
    }
    case hkDetailPage: {
        const String& name = link.DetailPage();
        TfrxReport* report = reportForNewTab(name);
        if (!report)
            break;
        auto* detailPage = dynamic_cast<TfrxReportPage*>(report->FindObject(name));
        if (!detailPage || detailPage->Parent() != report)
            break;
        link.AssignVariables(report->Variables());
        // The page is prepared into a store of its own, which the new tab shows.
        TfrxPreviewPagesList& list = *report->PreviewPagesList();
        TfrxCustomPreviewPages* shown = list.Current();
        TfrxCustomPreviewPages* pages = list.AddAsCurrent();
        bool prepared = false;
        {
            const TScopeFail drop([&] {
                list.SetCurrent(shown);
                list.Delete(pages);
            });
            prepared = report->PreparePage(detailPage);
        }
        if (!prepared) {
            list.SetCurrent(shown);
            list.Delete(pages);
            break;
        }
        preview->AddPreviewTab(report, name, link.TabCaption(), false, detailPage);
        break;
    }
    default:
        break;
    }
}

} // namespace vgl
