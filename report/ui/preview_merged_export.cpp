// Exporting every tab of the preview as one document: the tabs' pages one after another in a
// temporary store, with the hyperlinks made to point into the merged document.

#include <climits>

#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/model/hyperlink.h"
#include "report/model/report.h"
#include "report/model/view.h"
#include "report/ui/preview.h"

namespace vgl {

void TfrxPreview::CompositeExport(TfrxCustomExportFilter* filter) {
    ExportMergedTabs(filter);
}

void TfrxPreview::ExportMergedTabs(TfrxCustomExportFilter* filter) {
    TfrxCustomPreviewPages* current = PreviewPages();
    IfrxReportServices* services = ReportServicesOf(Report());
    TfrxPreviewPagesList* list = services ? services->PreviewPagesList() : nullptr;
    if (!filter || !current || !list || FTabItems->Count() == 0)
        return;
    TfrxCustomPreviewPages* first = FTabItems->GetItems(0)->PreviewPages;
    if (!first)
        return;
    TMemoryStream stream;
    first->SaveToStream(stream);
    stream.SetPosition(0);

    TfrxCustomPreviewPages* merged = list->Add();
    const TScopeExit drop([list, merged] { list->Delete(merged); });
    merged->SetEngine(current->Engine());
    merged->LoadFromStream(stream, false);
    MergeTabPages(*merged);
    // Current while it exports: a filter that lays all pages out together (an image of every
    // page) sizes it by the report's current store. Under a lock the control does not lay the
    // merged pages out meanwhile; the store shown is current again before the lock ends.
    TfrxCustomPreviewPages* shown = list->Current();
    Lock();
    const TScopeExit unlock([this] { Unlock(true); });
    list->SetCurrent(merged);
    const TScopeExit showAgain([list, shown] { list->SetCurrent(shown); });
    merged->Export(filter);
}

void TfrxPreview::MergeTabPages(TfrxCustomPreviewPages& pages) {
    int offset = 0;
    for (int i = 0; i < FTabItems->Count(); ++i) {
        TfrxCustomPreviewPages* tabPages = FTabItems->GetItems(i)->PreviewPages;
        if (i > 0 && tabPages)
            pages.AddFromPreviewPages(tabPages);
        const int count = tabPages ? tabPages->Count() : 0;
        for (int j = 0; j < count; ++j) {
            TfrxComponent* page = pages.GetPage(offset + j);
            if (!page)
                continue;
            for (TfrxComponent* object : page->Objects().Items())
                RetargetHyperlinks(object, offset);
            pages.ModifyPage(offset + j, page);
        }
        offset += count;
    }
}

void TfrxPreview::RetargetHyperlinks(TfrxComponent* obj, int offset) {
    if (!obj)
        return;
    for (TfrxComponent* child : obj->Objects().Items())
        RetargetHyperlinks(child, offset);
    obj->SetVisible(false);
    auto* view = dynamic_cast<TfrxView*>(obj);
    TfrxHyperlink* link = view ? view->Hyperlink() : nullptr;
    if (!link)
        return;
    switch (link->Kind()) {
    case hkPageNumber: {
        // A value that is no page number cannot be moved: it stays as it is.
        int pageNo = 0;
        if (TryStrToInt(Trim(link->Value()), pageNo) && 0LL + pageNo + offset <= INT_MAX &&
            0LL + pageNo + offset >= INT_MIN)
            link->SetValue(IntToStr(pageNo + offset));
        break;
    }
    case hkDetailReport:
    case hkDetailPage: {
        // The tab the link opens is named by its detail page or report.
        String tabName = link->Kind() == hkDetailPage ? link->DetailPage() : link->DetailReport();
        if (tabName.empty())
            tabName = link->Value();
        link->SetDetailPage(String());
        link->SetReportVariable(String());
        link->SetExpression(String());
        const int firstPage = FirstPageOfTab(tabName);
        if (firstPage < 1) {
            link->SetKind(hkURL);
            link->SetValue(String());
        } else {
            link->SetKind(hkPageNumber);
            link->SetValue(IntToStr(firstPage));
        }
        break;
    }
    default:
        break;
    }
}

int TfrxPreview::FirstPageOfTab(const String& name) const {
    long long first = 1;
    for (int i = 0; i < FTabItems->Count(); ++i) {
        const TfrxPreviewTabItem* tab = FTabItems->GetItems(i);
        if (tab->Name == name)
            return first <= INT_MAX ? int(first) : 0;
        first += tab->PreviewPages ? tab->PreviewPages->Count() : 0;
    }
    return 0;
}

} // namespace vgl
