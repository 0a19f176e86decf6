// The layout engine's subreports: a subreport object in a band runs the data bands of its page
// where it stands. One printed on its parent has its bands copied into a collecting band, whose
// views then join the parent at their places; the others write to the store below the band, and
// output goes on below the one that ended latest.

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/scope_guard.h"
#include "report/model/bands.h"
#include "report/model/engine.h"
#include "report/model/engine_detail.h"
#include "report/model/memo_view.h"
#include "report/model/report_page.h"
#include "report/model/view.h"

namespace vgl {

using engine_detail::IsA;

void TfrxEngine::RunSubreportPage(TfrxSubreport* subreport) {
    TfrxReportPage* page = subreport->Page();
    if (!page)
        return;
    // Initialize refuses such templates; a handler may still point a subreport at a running page.
    if (page == FPage ||
        std::find(FRunningSubreports.begin(), FRunningSubreports.end(), page) != FRunningSubreports.end())
        throw EInvalidOperation(u"Subreport \"" + subreport->Name() + u"\" prints page \"" + page->Name() +
                                u"\" inside itself");
    // Initialize refuses deeper templates too; a page that two subreports print hides the longer
    // road from its check.
    if (FRunningSubreports.size() >= kMaxSubreportDepth)
        throw EInvalidOperation(SubreportTooDeep(subreport));
    FRunningSubreports.push_back(page);
    const TScopeExit leave([&] { FRunningSubreports.pop_back(); });
    RunPage(page);
}

void TfrxEngine::RenderInlineSubreports(TfrxReportComponent* container) {
    // Subreports printed on a subreport that is itself printed on its parent are not run: their
    // bands would land at the inner band's place, not the page's.
    if (FOutputTo)
        return;
    container->SetOriginalObjectsCount(container->Objects().Count());
    FOutputTo = std::make_unique<TfrxNullBand>(nullptr);
    // The collecting band goes on every path; the views it adopted stay with the container.
    const TScopeExit release([&] { FOutputTo.reset(); });

    TfrxCustomPreviewPages* store = PreviewPages();
    const long double savedX = CurX(), savedY = CurY(), savedPageX = FPageCurX;
    const int savedPage = store->CurPage();
    const bool savedKeepFooter = FKeepFooter;
    {
        const TScopeExit restore([&] {
            SetCurX(savedX);
            SetCurY(savedY);
            FPageCurX = savedPageX;
        });
        const std::vector<TfrxComponent*> children = container->Objects().Items();
        for (TfrxComponent* child : children) {
            auto* subreport = dynamic_cast<TfrxSubreport*>(child);
            if (!subreport || !subreport->PrintOnParent || !subreport->Visible())
                continue;
            FPageCurX = savedPageX + subreport->Left();
            SetCurX(subreport->Left());
            SetCurY(subreport->Top());
            RunSubreportPage(subreport);
            store->SetCurPage(savedPage);
            FKeepFooter = savedKeepFooter;
        }
    }

    // The collected views, at their places within the container (measured before any moves).
    struct TAdopted {
        TfrxComponent* Object;
        long double Left, Top;
    };
    std::vector<TAdopted> adopted;
    for (TfrxComponent* object : std::vector<TfrxComponent*>(FOutputTo->AllObjects()))
        if (IsA(object, u"TfrxView") && !IsA(object, u"TfrxSubreport"))
            adopted.push_back({object, object->AbsLeft(), object->AbsTop()});
    const bool band = IsA(container, u"TfrxBand");
    for (const TAdopted& a : adopted) {
        TfrxComponent* object = a.Object;
        // A copied band's background memo now belongs to the container.
        if (auto* from = dynamic_cast<TfrxBand*>(object->Parent()); from && from->FillMemo == object)
            from->FillMemo = nullptr;
        // The container frees it when the band is done; nothing else owns it then.
        if (TComponent* owner = object->Owner())
            owner->RemoveComponent(object);
        object->SetLeft(a.Left);
        object->SetTop(a.Top);
        object->SetParentFont(false);
        object->SetParent(container);
        if (!band)
            object->SetName(String());
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(object))
            stretchable->SetStretchMode(smDontStretch);
    }
}

void TfrxEngine::RunBandSubreports(TfrxBand* band) {
    std::vector<TfrxSubreport*> subreports;
    // Asked after every band: the object's class test answers for most of them.
    for (TfrxComponent* child : band->Objects().Items())
        if (auto* subreport =
                child->ClassTest(TfrxComponent::kIsSubreport) ? CachedCast<TfrxSubreport>(child) : nullptr;
            subreport && subreport->Visible() && !subreport->PrintOnParent)
            subreports.push_back(subreport);
    if (subreports.empty())
        return;

    // The band is printed at a page's start. The title and its child bands are printed once:
    // their subreports' rows flow on as any others, to further pages when they do not fit. A band
    // printed on every page stays where it stands (a break there would print it again, without
    // end), and so do its subreports' rows; each of them is written all the same.
    const bool savedFromAddPage = FCallFromAddPage, savedFromPHeader = FCallFromPHeader;
    const bool savedPageStartRows = FPageStartRows;
    const TScopeExit restoreFlags([&] {
        FCallFromAddPage = savedFromAddPage;
        FCallFromPHeader = savedFromPHeader;
        FPageStartRows = savedPageStartRows;
    });
    if (FCallFromAddPage && IsTitlePart(band)) {
        FCallFromAddPage = false;
        FCallFromPHeader = false;
        // The page's own entry comes first, as on any page its rows begin on.
        if (FPageOutlineDue)
            AddPageOutline();
        FPageOutlineDue = false;
    } else if (FCallFromAddPage) {
        FPageStartRows = true;
    }

    TfrxCustomPreviewPages* store = PreviewPages();
    const long double savedX = CurX(), savedPageX = FPageCurX;
    const int savedColumn = CurColumn();
    long double base = CurY();
    int basePage = store->CurPage();
    struct TEnd {
        int Page, Column;
        long double Y;
        bool operator>(const TEnd& other) const {
            if (Page != other.Page)
                return Page > other.Page;
            if (Column != other.Column)
                return Column > other.Column;
            return Y > other.Y;
        }
    };
    TEnd latest{basePage, savedColumn, CurY()};
    long double keepDelta = 0;
    for (TfrxSubreport* subreport : subreports) {
        FSubSavePageN = -1;
        FSubSaveCurY = -1;
        if (FKeeping)
            keepDelta = base - FKeepCurY;
        store->SetCurPage(basePage);
        FPageCurX = savedPageX + subreport->Left();
        SetCurColumn(savedColumn);
        SetCurX(savedX + subreport->Left());
        // The subreport's offset from the band's top.
        SetCurY(subreport->Top() + (base - band->StretchedHeight));
        RunSubreportPage(subreport);
        // A keep block the band was in moved to a new page: the next subreports start there.
        if (FSubSavePageN != -1 && FSubSaveCurY >= 0) {
            base = keepDelta + FSubSaveCurY;
            basePage = FSubSavePageN;
        }
        const TEnd end{store->CurPage(), CurColumn(), CurY()};
        if (end > latest)
            latest = end;
    }
    // Output goes on below the subreport that ended latest: by page, then column, then height.
    store->SetCurPage(latest.Page);
    SetCurColumn(latest.Column);
    SetCurX(savedPageX + (latest.Column > 1 ? ColumnOffset(latest.Column) : 0));
    SetCurY(latest.Y);
    FPageCurX = savedPageX;
}

} // namespace vgl
