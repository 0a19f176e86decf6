#include "report/model/preview_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/data_links.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_escaping.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/bands.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/picture_view.h"
#include "report/model/post_processor.h"
#include "report/model/report.h"
#include "report/model/report_page.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxPreviewPages) {}

namespace {

constexpr long long kMegabyte = 1048576;
// Pages kept read back for a store without a report (the preview options' default).
constexpr int kDefaultPagesInCache = 50;

// Frees an item of the XML tree; it leaves its parent's list as it goes.
void FreeItem(TfrxXMLItem* item) {
    std::unique_ptr<TfrxXMLItem> owned(item);
}

void FreeItemsFrom(TfrxXMLItem& parent, int from) {
    from = std::max(from, 0);
    while (parent.Count() > from)
        FreeItem(parent.Items(parent.Count() - 1));
}

long double FloatProp(const TfrxXMLItem& item, const String& name, long double def) {
    return item.PropExists(name) ? TextToFloat(item.GetProp(name)) : def;
}

long double FloatProp(StringView text, const String& name, long double def) {
    return XMLTextPropExists(text, name) ? TextToFloat(XMLTextProp(text, name)) : def;
}

// Adds `item` and its subtree as packed records of `page` at `depth`.
void AddPackedTree(TfrxXMLItem& page, const TfrxXMLItem& item, int depth) {
    page.AddPacked(depth, item.Name(), item.Text());
    for (int i = 0; i < item.Count(); ++i)
        AddPackedTree(page, *item.Items(i), depth + 1);
}

bool IsWholePageItem(const TfrxXMLItem& item) {
    return item.Name() == u"TfrxReportPage" || item.Name() == u"TfrxDMPPage";
}

/// A new preview page referring to `report`: a dot-matrix page or a report page.
TfrxReportPage* NewPreviewPage(bool dotMatrix, TfrxComponent* report) {
    if (dotMatrix)
        return TfrxDMPPage::CreateInPreview(nullptr, report);
    return TfrxReportPage::CreateInPreview(nullptr, report);
}

bool IsOf(const TfrxComponent* c, StringView className) {
    return c && InheritsFromClassName(c, className);
}

} // namespace

// ---- TfrxSignaturePages ----------------------------------------------------------------------

void TfrxSignaturePages::Activate() {
    FActive = true;
    FNames.clear();
}

bool TfrxSignaturePages::IsContaine(const String& name) {
    if (std::find(FNames.begin(), FNames.end(), name) != FNames.end())
        return true;
    FNames.push_back(name);
    return false;
}

// ---- Life cycle ------------------------------------------------------------------------------

std::unique_ptr<TfrxCustomPreviewPages> CreateTfrxPreviewPages(TfrxComponent* report) {
    return std::make_unique<TfrxPreviewPages>(report);
}

TfrxPreviewPages::TfrxPreviewPages(TfrxComponent* report)
    : TfrxCustomPreviewPages(report), FDictionary(std::make_unique<TfrxDictionary>()),
      FPictureCache(std::make_shared<TfrxPictureCache>()), FXMLDoc(std::make_unique<TfrxXMLDocument>()),
      FSignaturePages(std::make_unique<TfrxSignaturePages>()) {
    FXMLDoc->Root()->SetName(u"preparedreport");
    if (IfrxReportServices* services = ReportServicesOf(report))
        if (TfrxPreviewPagesList* list = services->PreviewPagesList(); list && list->Count() > 0)
            FPictureCache->SetPictureCacheOptions(list->Main()->PictureCacheOptions());
    FPictureCache->OnThumbnailUpdated = [this](TObject*, TfrxThumbnailsUpdateState) { ThumbnailsUpdated(); };
    SetCurPage(-1);
    SetPrintScale(1);
}

TfrxPreviewPages::~TfrxPreviewPages() {
    FPictureCache->OnThumbnailUpdated = nullptr;
    DropPageCache();
}

void TfrxPreviewPages::DropPageCache() {
    ForgetReadViewsOf(FReadViewsPage);
    FLockedPage = nullptr;
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
    FPageCache.clear();
}

TfrxPictureCacheOptions& TfrxPreviewPages::PictureCacheOptions() {
    return FPictureCache->PictureCacheOptions();
}

void TfrxPreviewPages::Clear() {
    DropSpareViews();
    DropPageCache();
    ForgetBandsOnPage();
    FSourcePages.clear();
    FSourceTexts.clear();
    FXMLDoc->Clear();
    FXMLDoc->Root()->SetName(u"preparedreport");
    FDictionary->Clear();
    PostProcessor()->Clear();
    FHandedOut.clear();
    FPictureCache->Clear();
    SetCurPage(-1);
    FXMLSize = 0;
    FReadErrors = 0;
    FLongMemoTextsPossible = false;
    FLastY = 0;
    FPagesItem = nullptr;
    FFirstPageIndex = -1;
    FFirstObjectIndex = 0;
    FFirstOutlineIndex = 0;
    FLogicalPageNumbers = {};
}

void TfrxPreviewPages::Initialize() {
    ForgetBandsOnPage();
    auto* report = dynamic_cast<TfrxReport*>(Report());
    if (!report)
        return;
    FPictureCache->SetUseFileCache(report->PreviewOptions()->PictureCacheInFile());
    FPictureCache->SetTempDir(report->EngineOptions()->TempDir());
    FXMLDoc->TempDir = report->EngineOptions()->TempDir();
    report->InternalOnProgressStart(ptRunning);
}

void TfrxPreviewPages::Finish() {
    FLastY = 0;
    DropPageCache();
    for (auto& page : FSourcePages)
        page->SetOriginalComponent(nullptr);
    if (auto* report = dynamic_cast<TfrxReport*>(Report()))
        report->InternalOnProgressStop(ptRunning);
    FPictureCache->BuildFinished();
}

// ---- Helpers ---------------------------------------------------------------------------------

bool TfrxPreviewPages::UseFileCache() const {
    IfrxReportServices* services = ReportServicesOf(Report());
    return services && services->EngineOptions() && services->EngineOptions()->UseFileCache();
}

bool TfrxPreviewPages::IsFirstPass() const {
    TfrxCustomEngine* engine = Engine();
    return engine && engine->DoublePass() && !engine->FinalPass();
}

TfrxXMLItem* TfrxPreviewPages::PagesItem() {
    if (!FPagesItem)
        FPagesItem = FXMLDoc->Root()->FindItem(u"previewpages");
    return FPagesItem;
}

TfrxXMLItem* TfrxPreviewPages::CurPageItem() {
    if (CurPage() < 0 || CurPage() >= Count())
        return nullptr;
    TfrxXMLItem* item = PagesItem()->Items(CurPage());
    if (!item->Loaded() || !item->IsPacked()) {
        FXMLDoc->LoadItem(*item);
        // The page is written to as packed records: a cached copy lets go of its items first.
        ForgetSerializedItems(CurPage());
        item->Pack();
    }
    // Unloaded again, the page is written out anew (a page only read is not).
    item->SetModified(true);
    return item;
}

int TfrxPreviewPages::Count() const {
    if (FPagesItem)
        return FPagesItem->Count();
    const int index = FXMLDoc->Root()->Find(u"previewpages");
    return index < 0 ? 0 : FXMLDoc->Root()->Items(index)->Count();
}

String TfrxPreviewPages::SourceText(const TfrxComponent* sourceObject) const {
    auto it = FSourceTexts.find(sourceObject);
    return it == FSourceTexts.end() ? String() : it->second.Str();
}

int TfrxPreviewPages::SourcePageIndexOf(const String& itemName) const {
    if (itemName.size() <= 4 || itemName.compare(0, 4, u"page") != 0)
        return -1;
    const String digits = itemName.substr(4, MaxPageNumberDigits);
    int index = 0;
    for (Char ch : digits) {
        if (ch < u'0' || ch > u'9')
            return -1;
        index = index * 10 + (ch - u'0');
    }
    return index < SourcePageCount() ? index : -1;
}

// ---- Source pages ----------------------------------------------------------------------------

void TfrxPreviewPages::AddSourcePage(TfrxComponent* page) {
    if (!page)
        throw EArgumentException(u"No template page to copy");
    std::vector<std::pair<TfrxComponent*, TfrxComponent*>> copies; // template, copy; in copy order
    const std::function<TfrxComponent*(TfrxComponent*, TfrxComponent*)> copyTree = [&](TfrxComponent* original,
                                                                                       TfrxComponent* parentCopy) {
        TfrxComponent* copy = nullptr;
        std::unique_ptr<TfrxComponent> root;
        if (parentCopy) {
            copy = CachedCast<TfrxComponent>(&original->ClassInfo().CreateComponent(*parentCopy));
            copy->SetParent(parentCopy);
        } else {
            std::unique_ptr<TObject> made = original->ClassInfo().Create();
            root.reset(dynamic_cast<TfrxComponent*>(made.get()));
            if (!root)
                throw EInvalidOperation(u"A template page must be a report component");
            made.release();
            copy = root.get();
        }
        auto* picture = CachedCast<TfrxPictureView>(original);
        const bool pictureStored = picture && picture->IsPictureStored;
        if (picture)
            picture->IsPictureStored = false;
        const TScopeExit restore([&] {
            if (picture)
                picture->IsPictureStored = pictureStored;
        });
        copy->AssignToDict(original);
        copy->SetName(original->Name());
        if (parentCopy)
            copies.emplace_back(original, copy);
        for (TfrxComponent* child : original->Objects().Items())
            if (child->frComponentStyle().Contains(csPreviewVisible))
                copyTree(child, copy);
        return root ? root.release() : copy;
    };
    std::unique_ptr<TfrxComponent> pageCopy(copyTree(page, nullptr));
    pageCopy->SetOriginalComponent(page);
    FSourcePages.push_back(std::move(pageCopy));
    const int index = SourcePageCount() - 1;

    // Every template object in tree order, with its copy or none.
    const std::unordered_map<TfrxComponent*, TfrxComponent*> copyOf(copies.begin(), copies.end());
    std::vector<std::pair<TfrxComponent*, TfrxComponent*>> objects;
    for (TfrxComponent* original : std::vector<TfrxComponent*>(page->AllObjects())) {
        auto it = copyOf.find(original);
        objects.emplace_back(original, it == copyOf.end() ? nullptr : it->second);
    }

    TfrxXMLSerializer serializer;
    for (auto [original, copy] : objects) {
        if (!copy) {
            original->AddSourceObjects(*this);
            continue;
        }
        original->SetOriginalComponent(copy);
        copy->SetOriginalComponent(original);
        const String base = IsOf(copy, u"TfrxBand") ? String(u"b") : LowerCase(copy->BaseName().substr(0, 1));
        const String alias = FDictionary->AddUnique(base, u"Page" + IntToStr(index) + u"." + copy->Name(), copy);
        if (auto* memo = CachedCast<TfrxCustomMemoView>(copy)) {
            memo->SetDataSetName(String());
            memo->SetDataField(String());
        }
        FSourceTexts[copy] = serializer.WriteComponentRecord(copy);
        original->SetAliasName(alias);
        copy->SetAliasName(alias);
    }
}

void TfrxPreviewPages::AddToSourcePage(TfrxComponent* obj) {
    if (!obj)
        throw EArgumentException(u"No object to add to the source page");
    if (FSourcePages.empty())
        throw EInvalidOperation(u"There is no source page to add the object to");
    TfrxComponent* last = FSourcePages.back().get();
    auto* copy = dynamic_cast<TfrxComponent*>(&obj->ClassInfo().CreateComponent(*last));
    copy->SetParent(last);
    copy->AssignToDict(obj);
    copy->CreateUniqueName();
    const String alias = FDictionary->AddUnique(LowerCase(copy->BaseName().substr(0, 1)),
                                                u"Page" + IntToStr(SourcePageCount() - 1) + u"." + copy->Name(), copy);
    if (copy->frComponentStyle().Contains(csDefaultDiff)) {
        FSourceTexts[copy] = TfrxWrittenComponent{copy->ClassName(), {}, String()};
    } else {
        TfrxXMLSerializer serializer;
        FSourceTexts[copy] = serializer.WriteComponentRecord(copy);
    }
    obj->SetOriginalComponent(copy);
    obj->SetAliasName(alias);
    copy->SetAliasName(alias);
}

// ---- Pages and objects -----------------------------------------------------------------------

void TfrxPreviewPages::AddPage(TfrxComponent* page) {
    TfrxXMLItem* pages = PagesItem();
    IfrxReportServices* services = ReportServicesOf(Report());
    if (UseFileCache() && FXMLSize > services->EngineOptions()->MaxMemSize() * kMegabyte) {
        for (int i = pages->Count() - 2; i >= 0; --i) {
            TfrxXMLItem* item = pages->Items(i);
            if (!item->Loaded())
                break;
            if (item->Unloadable()) {
                ForgetSerializedItems(i);
                FXMLDoc->UnloadUnchangedItem(*item);
            }
        }
        FXMLSize = 0;
    }

    SetCurPage(CurPage() + 1);
    if (CurPage() < Count() && AddPageAction() != apAdd)
        return;

    int source = -1;
    for (int i = 0; i < SourcePageCount(); ++i)
        if (page && FSourcePages[std::size_t(i)]->OriginalComponent() == page) {
            source = i;
            break;
        }
    TfrxXMLItem* item = pages->Add(u"page" + IntToStr(source));
    if (pages->Count() > 2)
        item->SetUnloadable(true);
    if (auto* report = CachedCast<TfrxReport>(Report()))
        report->InternalOnProgress(ptRunning, CurPage() + 1);
    SetAddPageAction(apWriteOver);
    SetCurPage(Count() - 1);
    IncLogicalPageNumber();
}

void TfrxPreviewPages::AddObject(TfrxComponent* obj) {
    TfrxXMLItem* page = CurPageItem();
    if (!page)
        throw EInvalidOperation(u"There is no prepared page to write the object on");
    // The engine's pass does not change while a band and its objects are written: asked once.
    if (obj)
        DoAddObject(*page, obj, IsWholePageItem(*page), IsFirstPass(), 1);
}

void TfrxPreviewPages::DoAddObject(TfrxXMLItem& page, TfrxComponent* c, bool pageWhole, bool firstPass, int depth) {
    if (!c->Visible() || !c->frComponentStyle().Contains(csPreviewVisible))
        return;
    // A memo may hold a longer text than a memo prints (a script's event gave it one after it got
    // its data): the store keeps it, and a save looks for it.
    if (c->ClassTest(TfrxComponent::kIsCustomMemoObject) &&
        static_cast<const TfrxCustomMemoView*>(c)->Memo().TextLength() > TfrxCustomMemoView::kMaxTextLength + 2)
        FLongMemoTextsPossible = true;
    // A value known only later goes to the post-processor; the item carries its index. (The
    // object's class tests tell a view without a cast.)
    if (c->ClassTest(TfrxComponent::kIsView)) {
        if (auto* view = static_cast<TfrxView*>(c); view->IsPostProcessAllowed())
            view->SaveContentToDictionary(Report(), PostProcessor());
    }
    TfrxComponent* source = c->OriginalComponent();
    // An object written as a difference from its source is named by its alias, which it keeps:
    // read in place, so most objects copy no name.
    String className;
    StringView name;
    std::size_t textSize = 0;
    // Objects are packed records of their page item: no node object each. A difference from the
    // source is written straight into the page's records; a whole object's text is made first.
    const auto addMade = [&](const String& text) {
        page.AddPacked(depth, name, text);
        textSize = text.size();
    };
    if (!source || c->AliasName().empty() || pageWhole) {
        className = c->ClassName();
        name = className;
        String text = c->AllDiff(nullptr);
        if (c->ClassTest(TfrxComponent::kIsNullBand)) {
            TfrxXMLItem item;
            item.SetText(std::move(text));
            item.SetProp(u"l", FloatToStr(c->Left()));
            item.SetProp(u"t", FloatToStr(c->Top()));
            text = item.Text();
        }
        addMade(text);
    } else {
        name = c->AliasName();
        if (firstPass) {
            textSize =
                page.AddPackedWritten(depth, name, [&](String& out) { c->TfrxComponent::AppendDiff(out, source); });
        } else {
            // (Only a view with a cached picture has one to give: its class tests tell.)
            if (c->ClassTest(TfrxComponent::kIsCachedView))
                if (auto* view = CachedCast<IfrxCachedView>(c))
                    view->SetCachedGraphic(*FPictureCache);
            if (c->frComponentStyle().Contains(csDefaultDiff))
                addMade(c->AllDiff(source));
            else
                textSize = page.AddPackedWritten(depth, name, [&](String& out) { c->AppendDiff(out, source); });
        }
    }
    // Counted as the item it stood for when every object had a node of its own, so that pages
    // are unloaded after as much written as ever.
    FXMLSize += static_cast<long long>(name.size() + textSize + sizeof(TfrxXMLItem) + 16);
    for (TfrxComponent* child : c->Objects().Items())
        DoAddObject(page, child, pageWhole, firstPass, depth + 1);
}

void TfrxPreviewPages::AddPicture(TfrxReportComponent* pictureView) {
    auto* view = dynamic_cast<TfrxPictureView*>(pictureView);
    if (!view)
        return;
    view->SetImageIndex(view->IsEmpty() ? 0 : FPictureCache->AddPicture(view->GetGraphic()));
}

int TfrxPreviewPages::AddGraphic(TGraphic* graphic) {
    return FPictureCache->AddPicture(graphic);
}

TGraphic* TfrxPreviewPages::GetPicture(int cacheType, int imageIndex) {
    std::shared_ptr<IfrxCachedGraphic> graphic =
        FPictureCache->GetCachedBitmap(TfrxCachedGraphicType(cacheType), imageIndex);
    if (!graphic)
        return nullptr;
    if (std::find(FHandedOut.begin(), FHandedOut.end(), graphic) == FHandedOut.end())
        FHandedOut.push_back(graphic);
    return graphic->GetGraphic(TfrxCachedGraphicType(cacheType));
}

void TfrxPreviewPages::ApplyCachedGraphic(TfrxComponent* view) {
    // Asked of every object read back, exported or drawn: most are of no such class.
    if (!view || !view->ClassTest(TfrxComponent::kIsCachedView))
        return;
    if (auto* cached = CachedCast<IfrxCachedView>(view); cached && cached->IsUpdateRequired(FCachedGraphicState))
        cached->GetCachedGraphic(FCachedGraphicState, *FPictureCache);
}

namespace {

/// The source objects the short names of the pages being read stand for: pages name the same few
/// sources row after row. The entries hold for the dictionary state they were found in (its
/// Generation, renewed by every change of a dictionary and never shared by two): a dictionary
/// that changed or another store's empties them. Rows name their sources in the same order, so
/// each entry remembers the entry asked for after it (Next), which is tried first.
struct TPageReadSource {
    String Name;
    TfrxComponent* Source;
    std::size_t Next = SIZE_MAX;
};
thread_local std::vector<TPageReadSource> pageReadSources;
/// The entry asked for last, or SIZE_MAX.
thread_local std::size_t pageReadLast = SIZE_MAX;
/// The dictionary state the entries were found in (0: none).
thread_local std::uint64_t pageReadGeneration = 0;

TfrxComponent* PageReadSource(const TfrxDictionary& dictionary, StringView name) {
    if (dictionary.Generation() != pageReadGeneration) {
        pageReadSources.clear();
        pageReadLast = SIZE_MAX;
        pageReadGeneration = dictionary.Generation();
    }
    const auto matches = [&](const TPageReadSource& known) {
        if (known.Name.size() != name.size())
            return false;
        // Short names (a letter and a number): compared in place rather than by a call.
        for (std::size_t i = 0; i < name.size(); ++i)
            if (known.Name[i] != name[i])
                return false;
        return true;
    };
    const auto found = [&](std::size_t index) {
        if (pageReadLast != SIZE_MAX)
            pageReadSources[pageReadLast].Next = index;
        pageReadLast = index;
        return pageReadSources[index].Source;
    };
    if (pageReadLast != SIZE_MAX) {
        const std::size_t next = pageReadSources[pageReadLast].Next;
        if (next != SIZE_MAX && matches(pageReadSources[next]))
            return found(next);
    }
    for (std::size_t i = 0; i < pageReadSources.size(); ++i)
        if (matches(pageReadSources[i]))
            return found(i);
    TfrxComponent* source = dictionary.GetObject(String(name));
    if (pageReadSources.size() < 64) {
        pageReadSources.push_back({String(name), source});
        return found(pageReadSources.size() - 1);
    }
    return source;
}

} // namespace

// ---- Reading pages back ----------------------------------------------------------------------

TfrxComponent* TfrxPreviewPages::GetPage(int index) {
    if (index < 0 || index >= Count())
        return nullptr;
    const bool running = Engine() && Engine()->Running();
    if (!running) {
        auto it = std::find_if(FPageCache.begin(), FPageCache.end(), [&](const auto& e) { return e.first == index; });
        if (it != FPageCache.end()) {
            TfrxComponent* page = it->second.get();
            if (FPageCache.size() > 1 && page != FLockedPage) {
                auto entry = std::move(*it);
                FPageCache.erase(it);
                const std::size_t front = FLockedPage && FPageCache.front().second.get() == FLockedPage ? 1 : 0;
                FPageCache.insert(FPageCache.begin() + std::ptrdiff_t(front), std::move(entry));
            }
            return page;
        }
    }
    // The copies the macros remember for merging belong to this read alone, also when it fails.
    const TScopeExit resetSuppressed([&] { PostProcessor()->ResetSuppressed(); });
    std::unique_ptr<TfrxComponent> loaded(LoadPage(index));
    if (!loaded)
        return nullptr;
    auto* reportPage = dynamic_cast<TfrxReportPage*>(loaded.get());
    loaded->AlignChildren(false, reportPage ? reportPage->MirrorMode() : TfrxMirrorControlModes{});
    TfrxComponent* page = loaded.get();
    InsertIntoCache(index, std::move(loaded));
    if (!FReadViews.empty())
        FReadViewsPage = page;

    auto* report = CachedCast<TfrxReport>(Report());
    const int limit = report ? std::max(1, report->PreviewOptions()->PagesInCache()) : kDefaultPagesInCache;
    while (int(FPageCache.size()) > limit) {
        TfrxComponent* last = FPageCache.back().second.get();
        if (last == page || last == FLockedPage)
            break;
        EvictLastCacheEntry();
    }
    return page;
}

void TfrxPreviewPages::InsertIntoCache(int index, std::unique_ptr<TfrxComponent> page) {
    const std::size_t front =
        FLockedPage && !FPageCache.empty() && FPageCache.front().second.get() == FLockedPage ? 1 : 0;
    FPageCache.insert(FPageCache.begin() + std::ptrdiff_t(front), {index, std::move(page)});
}

void TfrxPreviewPages::UnloadPageItem(int index) {
    if (!UseFileCache() || index < 0 || index >= Count())
        return;
    TfrxXMLItem* item = PagesItem()->Items(index);
    if (item->Unloadable() && item->Loaded()) {
        ForgetSerializedItems(index);
        FXMLDoc->UnloadUnchangedItem(*item);
    }
}

void TfrxPreviewPages::EvictLastCacheEntry() {
    const int key = FPageCache.back().first;
    ForgetReadViewsOf(FPageCache.back().second.get());
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
    FPageCache.pop_back();
    UnloadPageItem(key);
}

TfrxReportPage* TfrxPreviewPages::LoadPage(int index) {
    ForgetReadViewsOf(FReadViewsPage);
    // A page that failed frees the band and its memos.
    const TScopeExit forgetFamily([this] { FFamily = nullptr; });
    TfrxXMLItem* item = PagesItem()->Items(index);
    if (!item->Loaded())
        FXMLDoc->LoadItem(*item);
    TfrxXMLSerializer serializer;
    std::unique_ptr<TfrxReportPage> page;
    if (IsWholePageItem(*item)) {
        page.reset(NewPreviewPage(item->Name() == u"TfrxDMPPage", Report()));
        // The rows of a band share their objects' names: each item is an object of its own.
        serializer.ReadOverNamedObjects = false;
        serializer.ReadRootComponent(page.get(), item);
    } else {
        if (FSignaturePages->Active() && FSignaturePages->IsContaine(item->Name()))
            return nullptr;
        // An item without a source page ("page-1") or with a number beyond the source pages
        // stands for no page.
        const int source = SourcePageIndexOf(item->Name());
        if (source < 0) {
            if (item->Name() != u"page-1")
                AddError(u"Prepared page " + IntToStr(index + 1) + u" names no source page: " + item->Name());
            return nullptr;
        }
        TfrxComponent* sourcePage = FSourcePages[std::size_t(source)].get();
        page.reset(NewPreviewPage(dynamic_cast<TfrxDMPPage*>(sourcePage) != nullptr, Report()));
        page->Assign(sourcePage);
        page->SetName(sourcePage->Name());
        // An export looks none of the page's objects up by name: their names are not indexed
        // one by one as they are read.
        if (FKeepSpareViews)
            page->ForgetNameIndex();
        if (item->Text().size() > 10)
            serializer.XMLToObj(item->Text(), *page);
        if (!item->IsPacked())
            ForgetSerializedItems(index); // a cached copy read from its items lets go of them
        if (item->Pack())
            ReadPackedObjects(*item, page.get(), serializer);
        else
            ReadPageObjects(*item, page.get(), serializer);
    }
    DropKeptChildren();
    for (int i = 0; i < serializer.Errors().Count(); ++i)
        AddError(serializer.Errors()[i]);
    return page.release();
}

TfrxComponent* TfrxPreviewPages::ReadPageObject(StringView name, StringView text, TfrxComponent* parent,
                                                TfrxXMLSerializer& serializer) {
    TfrxComponent* source = PageReadSource(*FDictionary, name);
    if (FFamily) {
        if (TfrxComponent* kept = ReadKeptChild(source, text, parent, serializer))
            return kept;
    }
    const auto written = source ? FSourceTexts.find(source) : FSourceTexts.end();
    Char letter = 0;
    TSpareViews* spares = nullptr;
    TfrxComponent* c = FKeepSpareViews && written != FSourceTexts.end()
                           ? ReadSpareView(source, text, parent, serializer, letter, spares)
                           : nullptr;
    if (letter) {
        // A kept memo given its text alone is as it was in all else: it has its source's name,
        // and no highlight, data link or macro to apply (IsSpareView; its source has no macro).
        FReadViews.push_back({c, source, text, letter, spares});
        return c;
    }
    const bool spare = c != nullptr;
    if (!c) {
        // A source object's written attributes come first, the item's differences after them.
        TComponent* made = nullptr;
        if (!source && !GetClass(String(name))) {
            // Neither a short name nor a class (a damaged file): the rest of the page is read.
            AddError(frxResourcesInstance().Get(u"xrCantFindClass") + u" " + String(name));
            return nullptr;
        }
        if (!source)
            made = serializer.ReadComponentStr(parent, String(name) + u" " + String(text));
        else if (written != FSourceTexts.end())
            made = serializer.ReadComponentRecord(parent, written->second, String(text));
        else
            made = serializer.ReadComponentStr(parent, u" " + String(text));
        if (!made)
            return nullptr;
        // Prepared objects of one source share its name, so the parent tree alone owns them.
        parent->RemoveComponent(made);
        c = CachedCast<TfrxComponent>(made);
        if (!c) {
            std::unique_ptr<TComponent> stray(made);
            return nullptr;
        }
        c->SetParent(parent);
    }
    if (source) {
        if (!SameUnits(c->Name(), source->Name()))
            c->SetName(source->Name());
        if (!spare) // a kept memo or band takes no picture
            ApplyCachedGraphic(c);
    }
    const std::uint32_t tests = c->ClassTests();
    if (tests & TfrxComponent::kIsCustomMemoObject)
        static_cast<TfrxCustomMemoView*>(c)->ApplyPreviewHighlight();
    if (auto* linked = tests & TfrxComponent::kIsDataLinkObject ? CachedCast<IfrxDataLinkObject>(c) : nullptr) {
        const String link = linked->GetLink(dlmOnLoading);
        if (!link.empty())
            frxDataLinkProtocolsInstance().LoadToObject(link, linked);
    }
    // A repeat that is hidden or merged into the copy before it is not shown (none without macros).
    if (PostProcessor()->Macroses().Count() > 0 && PostProcessor()->LoadValue(c)) {
        std::unique_ptr<TfrxComponent> dropped(c);
        return nullptr;
    }
    if (FKeepSpareViews && written != FSourceTexts.end())
        FReadViews.push_back({c, source, text, 0, spares});
    return c;
}

void TfrxPreviewPages::ReadPageObjects(TfrxXMLItem& item, TfrxComponent* parent, TfrxXMLSerializer& serializer) {
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem* child = item.Items(i);
        TfrxComponent* c = ReadPageObject(child->Name(), child->Text(), parent, serializer);
        if (!c)
            continue;
        c->SetSerializedItem(child);
        ReadPageObjects(*child, c, serializer);
        c->UpdateBounds();
    }
}

void TfrxPreviewPages::ReadPackedObjects(TfrxXMLItem& item, TfrxComponent* page, TfrxXMLSerializer& serializer) {
    // The object read at each depth, none where a record was not read: the records below a
    // record that was not read are skipped, as its item's children would be.
    std::vector<TfrxComponent*> open{page};
    // Taken for this page alone: a page read while one of its objects is exported is read whole.
    TObjectsAlone* const alone = std::exchange(FObjectsAlone, nullptr);
    const TScopeExit giveBack([&] { FObjectsAlone = alone; });
    const auto finish = [&](std::size_t depth) {
        while (open.size() > depth) {
            TfrxComponent* c = open.back();
            if (c && open.size() > 1)
                c->UpdateBounds();
            open.pop_back();
            if (alone && c && open.size() == 1)
                alone->Read(*page, *c);
        }
    };
    try {
        int index = 0;
        std::size_t at = 0;
        TfrxPackedRecord record;
        while (item.NextPackedRecord(at, record)) {
            const std::size_t depth = std::size_t(record.Depth);
            finish(depth);
            TfrxComponent* parent = open[depth - 1];
            TfrxComponent* c = parent ? ReadPageObject(record.Name, record.Text, parent, serializer) : nullptr;
            if (c)
                c->SetSerializedIndex(index);
            open.push_back(c);
            ++index;
        }
        finish(1);
    } catch (...) {
        // What failed is raised, not what finishing the page given so far raises.
        if (alone)
            try {
                alone->Failed(*page);
            } catch (...) {
            }
        throw;
    }
}

// ---- Spare views ------------------------------------------------------------------------------

namespace {

/// Whether an attribute text holds '#' (a character of the memo macros), as itself or as a
/// character reference; the '#' of other references is none.
bool HoldsMacroMark(StringView text) {
    for (std::size_t at = FindUnit(text, u'#'); at != StringView::npos; at = FindUnit(text, u'#', at + 1)) {
        if (at == 0 || text[at - 1] != u'&')
            return true;
        // "&#35;" or "&#x23;" (any case, any leading zeros) stands for '#' itself.
        const bool hex = at + 1 < text.size() && (text[at + 1] == u'x' || text[at + 1] == u'X');
        unsigned value = 0;
        std::size_t digit = at + (hex ? 2 : 1);
        for (; digit < text.size() && text[digit] != u';' && value <= 0xFFFF; ++digit) {
            const char16_t ch = text[digit];
            const int v = ch >= u'0' && ch <= u'9'          ? ch - u'0'
                          : hex && ch >= u'a' && ch <= u'f' ? ch - u'a' + 10
                          : hex && ch >= u'A' && ch <= u'F' ? ch - u'A' + 10
                                                            : -1;
            if (v < 0)
                return true; // not a reference read as one: counted as a mark
            value = value * (hex ? 16 : 10) + unsigned(v);
        }
        if (value == u'#')
            return true;
    }
    return false;
}

/// The letter of the one attribute of `text` when it holds a memo's text alone (as the
/// serializer's ReadMemoTextAlone takes it), else 0; with `value`, that attribute's value.
Char TextAloneLetter(StringView text, StringView* value = nullptr) {
    StringView found;
    const Char letter = TfrxXMLSerializer::MemoTextAloneLetter(text, found);
    if (letter != 0 && value)
        *value = found;
    return letter;
}

/// Whether two attribute texts are plain (name="value" pairs separated by blanks) and name the
/// same attributes in the same order.
bool SameAttributeNames(StringView a, StringView b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && a[i] == u' ')
            ++i;
        while (j < b.size() && b[j] == u' ')
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        // The names, compared as they are read: both end at the same '=' or they differ.
        const std::size_t start = i;
        while (i < a.size() && j < b.size() && a[i] == b[j] && a[i] != u'=' && a[i] != u' ' && a[i] != u'"') {
            ++i;
            ++j;
        }
        if (i == start || i + 1 >= a.size() || j + 1 >= b.size() || a[i] != u'=' || b[j] != u'=' || a[i + 1] != u'"' ||
            b[j + 1] != u'"')
            return false;
        const std::size_t closeA = a.find(u'"', i + 2), closeB = b.find(u'"', j + 2);
        if (closeA == StringView::npos || closeB == StringView::npos)
            return false;
        i = closeA + 1;
        j = closeB + 1;
    }
}

/// Reads a band's record again when it holds its bounds alone (l, t, w and h, each a plain number:
/// "-" and digits with a "." and digits after them or not), setting each as the record's full read
/// does, in their order (SetFloatProp of Left, Top, Width or Height from TextToFloat, which reads
/// a whole number of a few digits as that number exactly: such a one is taken as it is). The loading
/// steps around a full read change nothing of a band of the kinds that are kept (IsSpareView): it
/// takes no references and its Loaded only ends a loading state that a read as a report component
/// never sets. False, with nothing set, for any other record.
bool ReadBoundsAgain(TfrxComponent& band, StringView text) {
    struct TBound {
        Char Letter;
        StringView Value;
        /// The value when it is a whole number of at most 15 digits without a sign, else -1.
        long double Whole;
    };
    TBound bounds[4];
    std::size_t count = 0;
    for (std::size_t at = 0;;) {
        while (at < text.size() && text[at] == u' ')
            ++at;
        if (at == text.size())
            break;
        if (count == 4 || text.size() - at < 5 || text[at + 1] != u'=' || text[at + 2] != u'"')
            return false;
        const Char letter = text[at];
        if (letter != u'l' && letter != u't' && letter != u'w' && letter != u'h')
            return false;
        std::size_t end = at + 3;
        if (end < text.size() && text[end] == u'-')
            ++end;
        const auto digits = [&] {
            const std::size_t from = end;
            while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
                ++end;
            return end > from;
        };
        bool number = digits();
        bool whole = number && text[at + 3] != u'-' && end - (at + 3) <= 15;
        if (number && end < text.size() && text[end] == u'.') {
            whole = false;
            ++end;
            number = digits();
        }
        if (!number || end == text.size() || text[end] != u'"')
            return false;
        const StringView value = text.substr(at + 3, end - at - 3);
        std::int64_t n = -1;
        if (whole) {
            n = 0;
            for (const Char digit : value)
                n = n * 10 + (digit - u'0');
        }
        bounds[count++] = {letter, value, static_cast<long double>(n)};
        at = end + 1;
        if (at < text.size() && text[at] != u' ')
            return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const long double value = bounds[i].Whole >= 0 ? bounds[i].Whole : TextToFloat(bounds[i].Value);
        switch (bounds[i].Letter) {
        case u'l':
            band.SetLeft(value);
            break;
        case u't':
            band.SetTop(value);
            break;
        case u'w':
            band.SetWidth(value);
            break;
        default:
            band.SetHeight(value);
            break;
        }
    }
    return true;
}

/// Whether an object read from a record can be read again from the next record of its source:
/// one that reading and exporting change in nothing but its attributes, and that nothing else
/// refers to. A memo: reading does nothing more to it (no style, no highlight, no data link, no
/// macro of the post-processor, no place that its band's alignment or mirroring gives it), and
/// the export draws it without changing it (no automatic width). A band of the common kinds whose
/// children all left it, that has no child band or fill memo, and whose width the page sets anew
/// when it aligns its bands. Its font comes from its parent when ParentFont: see ReadSpareView.
/// A memo that was kept and given its text alone (`textAlone`) is as it was in all but its place.
/// A band may keep `children` memos in it (its last ones: see KeepSpareViews); its other
/// children would go with its page, and go before it is kept.
bool IsSpareView(TfrxComponent& c, bool textAlone, int children) {
    // A memo given its text alone is of its class already: its type is not looked up (asked of
    // every memo of an exported page, whose objects have left the nearest caches by then).
    if (textAlone || typeid(c) == typeid(TfrxMemoView)) {
        auto& memo = static_cast<TfrxMemoView&>(c);
        if (memo.Objects().Count() > 0)
            return false;
        if (!textAlone &&
            (memo.GetAlign() != baNone || memo.AutoWidth() || memo.MacroLoaded() || memo.Highlights()->Count() > 0 ||
             memo.FlowTo() || memo.DataSet() || !memo.Style().empty() || !memo.GetLink(dlmOnLoading).empty()))
            return false;
        TfrxComponent* parent = memo.Parent();
        return !parent || !parent->ClassTest(TfrxComponent::kIsBandObject) ||
               static_cast<TfrxBand*>(parent)->FillMemo != &memo;
    }
    const std::type_info& type = typeid(c);
    if (type == typeid(TfrxMasterData) || type == typeid(TfrxDetailData) || type == typeid(TfrxPageHeader) ||
        type == typeid(TfrxPageFooter) || type == typeid(TfrxGroupHeader) || type == typeid(TfrxGroupFooter) ||
        type == typeid(TfrxHeader) || type == typeid(TfrxFooter) || type == typeid(TfrxReportTitle) ||
        type == typeid(TfrxReportSummary)) {
        auto& band = static_cast<TfrxBand&>(c);
        return band.Objects().Count() >= children && !band.FillMemo && !band.Child() && !band.Vertical() &&
               CachedCast<TfrxReportPage>(band.Parent());
    }
    return false;
}

} // namespace

TfrxComponent* TfrxPreviewPages::ReadSpareView(const TfrxComponent* source, StringView text, TfrxComponent* parent,
                                               TfrxXMLSerializer& serializer, Char& letter, TSpareViews*& known) {
    const auto found = FSpareViews.find(source);
    if (found == FSpareViews.end())
        return nullptr;
    TSpareViews& spares = found->second;
    known = &spares;
    if (spares.Live == 0)
        return nullptr;
    TSpareView& spare = spares.Views[spares.Live - 1];
    // A memo's text alone names the same attribute as the text alone in the same letter.
    StringView value;
    const Char textLetter = spare.Letter ? TextAloneLetter(text, &value) : 0;
    // A new object takes its parent's font before its attributes are read; a kept one that took
    // its font from a parent with another font would keep what it had.
    if (!(spare.Letter ? textLetter == spare.Letter : SameAttributeNames(spare.More, text)) ||
        (spare.View->ParentFont() && !(spare.View->Font().Data() == parent->Font().Data())))
        return nullptr;
    TfrxComponent* c = spare.View.release();
    --spares.Live;
    // Placed first, as a new object is placed by its constructor: the parent tree owns it from here.
    c->SetParent(parent);
    if (spares.Band) {
        // A band holds what its attributes gave it (an export draws a band without changing it):
        // read from the same attributes again, it would stay as it is. Its size moves none of
        // the memos kept in it.
        if (!SameUnits(text, spare.More) && !ReadBoundsAgain(*c, text))
            serializer.ReadComponentAgain(parent, *c, text);
        if (spare.Kept > 0) {
            FFamily = c;
            std::swap(FFamilyKept, spare.Children);
            FFamilyCount = spare.Kept;
            FFamilyNext = 0;
            spare.Kept = 0;
        }
    } else if (textLetter) {
        // A plain memo (no style) needs no loading steps around its text alone.
        serializer.ReadMemoTextValue(*c, value, textLetter);
        if (spares.Unmacroed)
            letter = textLetter;
    } else if (!serializer.ReadMemoTextAlone(*c, text)) {
        serializer.ReadComponentAgain(parent, *c, text);
    }
    return c;
}

TfrxComponent* TfrxPreviewPages::ReadKeptChild(const TfrxComponent* source, StringView text, TfrxComponent* parent,
                                               TfrxXMLSerializer& serializer) {
    if (parent == FFamily && FFamilyNext < FFamilyCount) {
        TKeptChild& kept = FFamilyKept[FFamilyNext];
        TfrxComponent* c = FFamily->Objects().Items()[FFamilyNext];
        StringView value;
        const Char letter = kept.Source == source ? TextAloneLetter(text, &value) : 0;
        if (letter && letter == kept.Letter && !(c->ParentFont() && !(c->Font().Data() == parent->Font().Data()))) {
            serializer.ReadMemoTextValue(*c, value, letter);
            ++FFamilyNext;
            FReadViews.push_back({c, source, text, letter, kept.Spares});
            return c;
        }
    }
    DropKeptChildren();
    return nullptr;
}

void TfrxPreviewPages::DropKeptChildren() {
    if (!FFamily)
        return;
    TfrxComponent* band = FFamily;
    FFamily = nullptr;
    // Last first: a child leaves its parent's list from the end.
    for (std::size_t i = FFamilyCount; i-- > FFamilyNext;) {
        TKeptChild& kept = FFamilyKept[i];
        TfrxComponent* c = band->Objects().Items()[i];
        c->SetParent(nullptr);
        TSpareViews& spares = *kept.Spares;
        if (spares.Live == spares.Views.size())
            spares.Views.emplace_back();
        TSpareView& spare = spares.Views[spares.Live++];
        spare.View.reset(c);
        spare.More.clear();
        spare.Letter = kept.Letter;
    }
}

TfrxPreviewPages::TSpareView& TfrxPreviewPages::KeepSpareView(TfrxComponent* c, const TReadView& view,
                                                              TSpareViews& spares) {
    c->SetParent(nullptr);
    c->SetSerializedItem(nullptr);
    c->SetSerializedIndex(-1);
    if (spares.Live == spares.Views.size())
        spares.Views.emplace_back();
    TSpareView& spare = spares.Views[spares.Live++];
    spare.View.reset(c);
    spare.Letter = spares.Band ? 0 : view.Letter ? view.Letter : TextAloneLetter(view.More);
    // A memo's record of its text alone is compared by its letter: the text is not kept.
    if (spare.Letter)
        spare.More.clear();
    else
        spare.More.assign(view.More);
    spare.Kept = 0;
    return spare;
}

void TfrxPreviewPages::KeepSpareViews(TfrxComponent* page) {
    const TScopeExit forget([&] {
        ForgetReadViewsOf(FReadViewsPage);
        FKeptInBand.clear();
    });
    auto* reportPage = CachedCast<TfrxReportPage>(page);
    if (!page || page != FReadViewsPage || !reportPage || !reportPage->MirrorMode().Empty())
        return;
    // The memos that may stay in their band (FKeptInBand, all of one band, last first) stay
    // there when the band is kept with them as its last children; otherwise they are kept alone.
    TfrxComponent* band = nullptr;
    const auto keepAlone = [&] {
        for (const TReadView* view : FKeptInBand)
            KeepSpareView(view->View, *view, *view->Spares);
        FKeptInBand.clear();
        band = nullptr;
    };
    // Last first: a child leaves its parent's list from the end.
    for (auto it = FReadViews.rbegin(); it != FReadViews.rend(); ++it) {
        TfrxComponent* c = it->View;
        if (band && c != band && c->Parent() != band)
            keepAlone();
        int children = 0;
        if (c == band) {
            // Its memos kept in it are its last children, in their order.
            const auto& items = c->Objects().Items();
            const std::size_t count = FKeptInBand.size();
            bool last = items.size() >= count;
            for (std::size_t i = 0; last && i < count; ++i)
                last = items[items.size() - 1 - i] == FKeptInBand[i]->View;
            if (last)
                children = int(count);
            else
                keepAlone();
        }
        if (!IsSpareView(*c, it->Letter != 0, children) || HoldsMacroMark(it->More)) {
            if (c == band)
                keepAlone();
            continue;
        }
        TSpareViews& spares = it->Spares ? *it->Spares : FSpareViews[it->Source];
        if (!spares.Checked) {
            const auto* memo = CachedCast<const TfrxCustomMemoView>(it->Source);
            spares.Marked = memo && memo->Text().find(u'#') != String::npos;
            spares.Band = typeid(*c) != typeid(TfrxMemoView);
            spares.Unmacroed = !PostProcessor()->GetMacroList(it->Source->Name());
            spares.Checked = true;
        }
        if (spares.Marked) {
            if (c == band)
                keepAlone();
            continue;
        }
        if (spares.Band) {
            // Of a band's children, those that are not kept would go with the page: they go now.
            for (int i = c->Objects().Count() - children; i-- > 0;)
                delete c->Objects().Items()[std::size_t(i)];
        }
        if (c == band) {
            TSpareView& spare = KeepSpareView(c, *it, spares);
            if (spare.Children.size() < FKeptInBand.size())
                spare.Children.resize(FKeptInBand.size());
            for (std::size_t i = 0; i < FKeptInBand.size(); ++i) {
                const TReadView& view = *FKeptInBand[FKeptInBand.size() - 1 - i];
                TKeptChild& kept = spare.Children[i];
                view.View->SetSerializedItem(nullptr);
                view.View->SetSerializedIndex(-1);
                kept.Source = view.Source;
                kept.Spares = view.Spares;
                kept.Letter = view.Letter;
            }
            spare.Kept = FKeptInBand.size();
            FKeptInBand.clear();
            band = nullptr;
            continue;
        }
        it->Spares = &spares;
        if (!spares.Band && spares.Unmacroed && c->Anchors() == TfrxAnchors{fraLeft, fraTop} &&
            (band || (c->Parent() && c->Parent()->ClassTest(TfrxComponent::kIsBandObject)))) {
            if (!it->Letter)
                it->Letter = TextAloneLetter(it->More);
            if (it->Letter) {
                band = c->Parent();
                FKeptInBand.push_back(&*it);
                continue;
            }
        }
        KeepSpareView(c, *it, spares);
    }
    keepAlone();
}

void TfrxPreviewPages::ForgetReadViewsOf(const TfrxComponent* page) {
    if (page != FReadViewsPage)
        return;
    FReadViews.clear();
    FReadViewsPage = nullptr;
}

void TfrxPreviewPages::DropSpareViews() {
    FKeepSpareViews = false;
    ForgetReadViewsOf(FReadViewsPage);
    FSpareViews.clear();
}

TfrxPoint TfrxPreviewPages::GetPageSize(int index) {
    if (index < 0 || index >= Count())
        return {};
    TfrxXMLItem* item = PagesItem()->Items(index);
    long double width = 0, height = 0;
    if (IsWholePageItem(*item)) {
        TfrxComponent* page = GetPage(index);
        if (!page)
            return {};
        width = page->Width();
        height = page->Height();
    } else {
        const int source = SourcePageIndexOf(item->Name());
        if (source < 0)
            return {};
        width = FSourcePages[std::size_t(source)]->Width();
        height = FSourcePages[std::size_t(source)]->Height();
    }
    TfrxPoint result{RoundHalfEven(width), RoundHalfEven(height)};
    if (item->Text().size() > 10) {
        const String paperWidth = item->GetProp(u"PaperWidth");
        const String paperHeight = item->GetProp(u"PaperHeight");
        if (!paperWidth.empty())
            result.X = RoundHalfEven(TextToFloat(paperWidth) * fr01cm);
        if (!paperHeight.empty())
            result.Y = RoundHalfEven(TextToFloat(paperHeight) * fr01cm);
    }
    return result;
}

// ---- Passes, cutting and pasting -------------------------------------------------------------

void TfrxPreviewPages::BeginPass() {
    PagesItem(); // the document's items come in the order of first use: the pages first
    FFirstPageIndex = Count() - 1;
    if (FFirstPageIndex >= 0) {
        TfrxXMLItem* page = PagesItem()->Items(FFirstPageIndex);
        if (!page->Loaded())
            FXMLDoc->LoadItem(*page);
        FFirstObjectIndex = page->Count();
        FFirstOutlineIndex = FXMLDoc->Root()->FindItem(u"outline")->Count();
    }
    ResetLogicalPageNumber();
}

void TfrxPreviewPages::ClearFirstPassPages() {
    TfrxXMLItem* root = FXMLDoc->Root();
    if (FFirstPageIndex == -1) {
        for (int i = 0; i < root->Count(); ++i) {
            TfrxXMLItem* child = root->Items(i);
            if (!SameText(child->Name(), u"anchors") && !SameText(child->Name(), u"logicalpagenumbers"))
                child->Clear();
        }
    } else {
        TfrxXMLItem* pages = PagesItem();
        if (FFirstPageIndex < pages->Count()) {
            TfrxXMLItem* page = pages->Items(FFirstPageIndex);
            if (!page->Loaded())
                FXMLDoc->LoadItem(*page);
            ForgetSerializedItems(FFirstPageIndex);
            page->DeleteItemsFrom(FFirstObjectIndex);
            page->SetModified(true);
        }
        FreeItemsFrom(*pages, FFirstPageIndex + 1);
        FreeItemsFrom(*root->FindItem(u"outline"), FFirstOutlineIndex);
    }
    // Pages read back during the first pass no longer match their items.
    DropPageCache();
    ForgetBandsOnPage();
    ResetLogicalPageNumber();
    SetCurPage(FFirstPageIndex);
    FXMLSize = 0;
}

int TfrxPreviewPages::GetCurPosition() {
    TfrxXMLItem* page = CurPageItem();
    return page ? page->Count() : 0;
}

void TfrxPreviewPages::DeleteObjects(int position) {
    ForgetBandsOnPage();
    if (TfrxXMLItem* page = CurPageItem()) {
        ForgetSerializedItems(CurPage());
        page->DeleteItemsFrom(position);
    }
}

void TfrxPreviewPages::CutObjects(int position) {
    ForgetBandsOnPage();
    TfrxXMLItem* page = CurPageItem();
    if (!page)
        return;
    ForgetSerializedItems(CurPage());
    page->MoveItemsTo(position, *FXMLDoc->Root()->FindItem(u"cutted"));
}

void TfrxPreviewPages::PasteObjects(long double x, long double y) {
    TfrxXMLItem* root = FXMLDoc->Root();
    const int at = root->Find(u"cutted");
    if (at < 0)
        return;
    TfrxXMLItem* cutted = root->Items(at);
    const TScopeExit dropCutted([&] { FreeItem(cutted); });
    if (cutted->Count() == 0)
        return;
    TfrxXMLItem* page = CurPageItem();
    if (!page)
        throw EInvalidOperation(u"There is no prepared page to paste the objects on");
    TfrxXMLItem* first = cutted->Items(0);
    long double dx = x - FloatProp(*first, u"l", 0);
    const bool nullBand =
        first->Name() == u"TfrxNullBand" || IsOf(FDictionary->GetObject(first->Name()), u"TfrxNullBand");
    if (nullBand && dx < 0 && x == 0)
        dx = 0;
    const long double dy = y - FloatProp(*first, u"t", 0);
    ForgetSerializedItems(CurPage());
    for (int i = 0; i < cutted->Count(); ++i) {
        TfrxXMLItem* item = cutted->Items(i);
        if (dx != 0)
            item->SetProp(u"l", FloatToStr(FloatProp(*item, u"l", 0) + dx));
        item->SetProp(u"t", FloatToStr(FloatProp(*item, u"t", 0) + dy));
        AddPackedTree(*page, *item, 1);
    }
}

bool TfrxPreviewPages::BandExists(TfrxComponent* band) {
    TfrxXMLItem* page = CurPageItem();
    if (!page || !band)
        return false;
    // Asked once per band a page header reprints: the items are read once, not at every question.
    TBandsOnPage& known = FBandsOnPage;
    if (known.Page != page || known.Scanned > page->Count()) {
        ForgetBandsOnPage();
        known.Page = page;
    }
    // A page repeats the same few names (a row's band, its memos): each name is looked up once
    // per scan, as a name found again adds nothing.
    std::unordered_set<StringView> names;
    for (; known.Scanned < page->Count(); ++known.Scanned) {
        const StringView name = page->ChildRecord(known.Scanned).Name;
        if (!names.insert(name).second)
            continue;
        const TfrxComponent* source = FDictionary->GetObject(String(name));
        if (!source)
            continue;
        known.Templates.insert(source->OriginalComponent());
        known.PageFooter = known.PageFooter || IsOf(source, u"TfrxPageFooter");
        known.ColumnFooter = known.ColumnFooter || IsOf(source, u"TfrxColumnFooter");
    }
    return known.Templates.count(band) > 0 || (known.PageFooter && IsOf(band, u"TfrxPageFooter")) ||
           (known.ColumnFooter && IsOf(band, u"TfrxColumnFooter"));
}

long double TfrxPreviewPages::GetLastY(long double columnPosition) {
    long double result = 0;
    if (TfrxXMLItem* page = CurPageItem()) {
        for (int i = 0; i < page->Count(); ++i) {
            const TfrxPackedRecord record = page->ChildRecord(i);
            TfrxComponent* source = FDictionary->GetObject(String(record.Name));
            if (!IsOf(source, u"TfrxBand") || IsOf(source, u"TfrxPageFooter") || IsOf(source, u"TfrxOverlay"))
                continue;
            const long double left = FloatProp(record.Text, u"l", source->Left());
            if (columnPosition == 0 || std::fabs(columnPosition - left) < 0.001L || IsOf(source, u"TfrxPageHeader") ||
                IsOf(source, u"TfrxReportTitle")) {
                const long double bottom =
                    FloatProp(record.Text, u"t", source->Top()) + FloatProp(record.Text, u"h", source->Height());
                result = std::max(result, bottom);
            }
        }
    }
    if (result == 0 && FLastY != 0)
        result = FLastY;
    return result;
}

void TfrxPreviewPages::UpdatePageDimension(int index, long double width, long double height) {
    if (index < 0 || index >= Count())
        return;
    TfrxXMLItem* item = PagesItem()->Items(index);
    item->SetProp(u"PaperSize", u"256");
    item->SetProp(u"PaperWidth", FloatToDisplayText(width));
    item->SetProp(u"PaperHeight", FloatToDisplayText(height));
}

void TfrxPreviewPages::UpdatePageDimensions(TfrxComponent* page, long double width, long double height) {
    for (auto& source : FSourcePages)
        if (source->OriginalComponent() == page)
            if (auto* reportPage = dynamic_cast<TfrxReportPage*>(source.get())) {
                reportPage->SetPaperSize(256);
                reportPage->SetPaperWidth(width / fr01cm);
                reportPage->SetPaperHeight(height / fr01cm);
                return;
            }
    throw EInvalidOperation(u"No source page was made from that page");
}

void TfrxPreviewPages::UpdatePageLastColumn(int column, long double columnPos, bool reset) {
    TfrxXMLItem* page = CurPageItem();
    if (!page)
        return;
    if (reset || column > 0)
        page->SetProp(u"c", IntToStr(column));
    if (reset || columnPos != 0)
        page->SetProp(u"cp", FloatToStr(columnPos));
}

void TfrxPreviewPages::GetLastColumnPos(int& column, long double& columnPos) {
    TfrxXMLItem* page = CurPageItem();
    if (!page)
        return;
    if (page->PropExists(u"c"))
        column = StrToInt(page->GetProp(u"c"));
    if (page->PropExists(u"cp"))
        columnPos = TextToFloat(page->GetProp(u"cp"));
}

// ---- Anchors and logical page numbers --------------------------------------------------------

TfrxXMLItem* TfrxPreviewPages::FindAnchorRoot() {
    return frxAnchorRoot(*FXMLDoc->Root());
}

void TfrxPreviewPages::AddAnchor(const String& text) {
    frxAddAnchor(*FXMLDoc->Root(), text, CurPage(), Engine() ? int(RoundHalfEven(Engine()->CurY())) : 0);
}

TfrxXMLItem* TfrxPreviewPages::FindAnchor(const String& text) {
    return frxFindAnchor(*FXMLDoc->Root(), text);
}

int TfrxPreviewPages::GetAnchorPage(const String& text) {
    return frxGetAnchorPage(*FXMLDoc->Root(), text);
}

int TfrxPreviewPages::GetAnchorCurPosition() {
    return frxGetAnchorCurPosition(*FXMLDoc->Root());
}

void TfrxPreviewPages::ShiftAnchors(int from, int newTop) {
    frxShiftAnchors(*FXMLDoc->Root(), from, newTop);
}

void TfrxPreviewPages::DeleteAnchors(int from) {
    frxDeleteAnchors(*FXMLDoc->Root(), from);
}

void TfrxPreviewPages::IncLogicalPageNumber() {
    FLogicalPageNumbers.Increment(*FXMLDoc->Root(), Engine());
}

void TfrxPreviewPages::ResetLogicalPageNumber() {
    FLogicalPageNumbers.Reset(*FXMLDoc->Root(), Engine(), CurPage(), FFirstPageIndex);
}

int TfrxPreviewPages::GetLogicalPageNo() {
    return TfrxLogicalPageNumbers::PageNo(*FXMLDoc->Root(), CurPage(), FirstPage());
}

int TfrxPreviewPages::GetLogicalTotalPages() {
    return TfrxLogicalPageNumbers::TotalPages(*FXMLDoc->Root(), CurPage(), FirstPage(),
                                              Engine() ? Engine()->TotalPages() : 0);
}

// ---- Page cache ------------------------------------------------------------------------------

void TfrxPreviewPages::LockPage() {
    if (FPageCache.empty())
        return;
    FLockedPage = nullptr;
    FLockedPage = FPageCache.front().second.get();
}

void TfrxPreviewPages::ClearPageCache() {
    TfrxCustomPreview* preview = nullptr;
    if (IfrxReportServices* services = ReportServicesOf(Report()))
        preview = services->Preview();
    // Every Lock counts (only the first answers true), so every one is given back.
    if (preview)
        preview->Lock();
    const bool locked = preview != nullptr;
    const TScopeExit unlock([&] {
        if (locked)
            preview->Unlock(false);
    });
    std::vector<std::pair<int, std::unique_ptr<TfrxComponent>>> kept;
    for (auto& entry : FPageCache) {
        if (entry.second.get() == FLockedPage) {
            kept.push_back(std::move(entry));
            continue;
        }
        const int key = entry.first;
        ForgetReadViewsOf(entry.second.get());
        entry.second.reset();
        UnloadPageItem(key);
    }
    FPageCache = std::move(kept);
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
}

} // namespace vgl
