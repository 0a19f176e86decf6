// Saving and loading the prepared-pages store: the tree with the report's few settings, the
// source pages, the dictionary, the pictures and the post-processor's values; files and
// transports.
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_escaping.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/io_transport.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_compression.h"
#include "report/model/report_page.h"

namespace vgl {

namespace {

// Longest object name a dictionary entry may carry.
constexpr std::size_t kMaxObjectName = 255;
// Most digits of a dictionary entry's source page number.
constexpr std::size_t kMaxPageDigits = 9;

String ResourceText(const String& name) {
    return frxResourcesInstance().Get(name);
}

// The caller's stream, lent to the document for a partial load: the document reads unloaded
// items from it but never frees it.
class TBorrowedStream : public TStream {
public:
    explicit TBorrowedStream(TStream& stream) : FStream(stream) {}
    String ClassName() const override { return u"TBorrowedStream"; }
    std::int64_t Read(void* buffer, std::int64_t count) override { return FStream.Read(buffer, count); }
    std::int64_t Write(const void* buffer, std::int64_t count) override { return FStream.Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FStream.Seek(offset, origin); }
    std::int64_t GetSize() override { return FStream.GetSize(); }

private:
    TStream& FStream;
};

// An instance of the registered compressor class, or none while none is registered.
std::unique_ptr<TfrxCustomCompressor> MakeCompressor() {
    TClass cls = frxCompressorClass();
    if (!cls || !cls->CanCreate())
        return nullptr;
    std::unique_ptr<TObject> made = cls->Create();
    auto* compressor = dynamic_cast<TfrxCustomCompressor*>(made.get());
    if (!compressor)
        return nullptr;
    made.release();
    return std::unique_ptr<TfrxCustomCompressor>(compressor);
}

// The attributes of an attribute text (name="value" or name='value', separated by blanks), values
// unescaped; none when the text is not made of such attributes or a value is badly escaped.
std::optional<std::vector<std::pair<String, String>>> ParseAttributes(const String& text) {
    std::vector<std::pair<String, String>> result;
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto isBlank = [](Char c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    for (;;) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i == n)
            return result;
        const std::size_t nameStart = i;
        while (i < n && text[i] != u'=' && !isBlank(text[i]))
            ++i;
        if (i == nameStart || i == n || text[i] != u'=' || i + 1 == n)
            return std::nullopt;
        String name = text.substr(nameStart, i - nameStart);
        const Char quote = text[i + 1];
        if (quote != u'"' && quote != u'\'')
            return std::nullopt;
        const std::size_t valueStart = i + 2;
        const std::size_t close = text.find(quote, valueStart);
        if (close == String::npos)
            return std::nullopt;
        try {
            result.emplace_back(std::move(name),
                                XMLUnescapeText(StringView(text).substr(valueStart, close - valueStart)));
        } catch (const EConvertError&) {
            return std::nullopt;
        }
        i = close + 1;
        if (i < n && !isBlank(text[i]))
            return std::nullopt;
    }
}

const String* FindAttribute(const std::vector<std::pair<String, String>>& attributes, StringView name) {
    for (const auto& [key, value] : attributes)
        if (SameText(key, name))
            return &value;
    return nullptr;
}

std::optional<bool> ParseBoolean(const String& text) {
    if (text == u"1" || SameText(text, u"True"))
        return true;
    if (text == u"0" || SameText(text, u"False"))
        return false;
    return std::nullopt;
}

String BooleanText(bool value) {
    return value ? String(u"1") : String(u"0");
}

bool IsDigits(StringView text) {
    if (text.empty())
        return false;
    for (Char c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Loads every unloaded item of the subtree; `skipChildrenOf` keeps the items below it as they
// are (page items stay where a partial load left them).
void LoadSubtree(TfrxXMLDocument& doc, TfrxXMLItem& item, const TfrxXMLItem* skipChildrenOf) {
    if (!item.Loaded())
        doc.LoadItem(item);
    if (&item == skipChildrenOf)
        return;
    for (int i = 0; i < item.Count(); ++i)
        LoadSubtree(doc, *item.Items(i), skipChildrenOf);
}

// Whether the element or one of its descendants carries attributes. Every object the engine
// writes on a page does (a band its place at least, an object written whole its properties): an
// element without any, however deep, names no object or one as its source was, placed by nothing.
bool CarriesAttributes(const TfrxXMLItem& item) {
    std::vector<const TfrxXMLItem*> open{&item};
    while (!open.empty()) {
        const TfrxXMLItem* at = open.back();
        open.pop_back();
        if (!at->Text().empty())
            return true;
        for (int i = 0; i < at->Count(); ++i)
            open.push_back(at->Items(i));
    }
    return false;
}

String BlankPagesMessage() {
    return u"The prepared report holds more than " + IntToStr(TfrxPreviewPages::kMaxBlankPages) +
           u" pages with nothing to print: at most " + IntToStr(TfrxPreviewPages::kMaxBlankPages) + u" are read";
}

// Counts the page items of a file as the reader meets them: one whose elements carry no
// attributes prints nothing. The read stops as soon as there are more of them than a file may
// hold, so that a file of millions costs no more than the bound.
class TBlankPageCounter : public IfrxXMLReadObserver {
public:
    void ItemRead(const TfrxXMLItem& item, int depth) override {
        if (depth != 2 || !SameText(item.Parent()->Name(), u"previewpages"))
            return;
        for (int i = 0; i < item.Count(); ++i)
            if (CarriesAttributes(*item.Items(i)))
                return;
        Blank.push_back(&item);
        if (Blank.size() > std::size_t(TfrxPreviewPages::kMaxBlankPages))
            throw EReadError(BlankPagesMessage());
    }

    std::vector<const TfrxXMLItem*> Blank; // in the order read
};

} // namespace

// ---- Saving ----------------------------------------------------------------------------------

void TfrxPreviewPages::BeforeSave() {
    TfrxXMLItem* root = FXMLDoc->Root();

    TfrxXMLItem* reportItem = root->FindItem(u"report");
    reportItem->Clear();
    if (auto* report = dynamic_cast<TfrxReport*>(Report())) {
        TfrxXMLItem* settings = reportItem->Add(report->ClassName());
        settings->SetText(u"DotMatrixReport=\"" + BooleanText(report->DotMatrixReport()) +
                          u"\" PreviewOptions.OutlineVisible=\"" +
                          BooleanText(report->PreviewOptions()->OutlineVisible()) +
                          u"\" PreviewOptions.OutlineWidth=\"" + IntToStr(report->PreviewOptions()->OutlineWidth()) +
                          u"\" ReportOptions.Name=\"" + XMLEscapeText(report->ReportOptions()->Name()) + u"\"");
    }

    TfrxXMLItem* sourcePages = root->FindItem(u"sourcepages");
    sourcePages->Clear();
    for (const auto& page : FSourcePages) {
        TfrxXMLSerializer serializer;
        TfrxXMLItem* item = sourcePages->Add();
        serializer.WriteRootComponent(page.get(), true, item);
        // The serializer writes no name for the root; pages read back are named after it.
        if (!page->Name().empty() && !item->PropExists(u"Name")) {
            const String& rest = item->Text();
            item->SetText(u"Name=\"" + XMLEscapeText(page->Name()) + u"\"" +
                          (rest.empty() || rest.front() == u' ' ? u"" : u" ") + rest);
        }
    }

    TfrxXMLItem* dictionary = root->FindItem(u"dictionary");
    dictionary->Clear();
    for (int i = 0; i < FDictionary->NameCount(); ++i) {
        TfrxXMLItem* entry = dictionary->Add(FDictionary->NameAt(i));
        entry->SetProp(u"name", FDictionary->SourceNameAt(FDictionary->SourceIndexAt(i)));
    }

    FPictureCache->SaveToXML(*root);

    TfrxXMLItem* values = root->FindItem(u"postprocessing");
    values->Clear();
    PostProcessor()->SaveToXML(*values);
}

void TfrxPreviewPages::SaveToStream(TStream& stream) {
    std::unique_ptr<TfrxCustomCompressor> compressor;
    if (IfrxReportServices* services = ReportServicesOf(Report()))
        if (services->ReportOptions() && services->ReportOptions()->Compressed())
            compressor = MakeCompressor();
    BeforeSave();
    if (!compressor) {
        FXMLDoc->SaveToStream(stream);
        return;
    }
    compressor->SetReport(Report());
    compressor->SetIsTemplateFile(false);
    compressor->CreateStream();
    FXMLDoc->SaveToStream(*compressor->Stream());
    compressor->Stream()->SetPosition(0);
    compressor->Compress(stream);
}

// ---- Loading ---------------------------------------------------------------------------------

void TfrxPreviewPages::AddError(const String& line, bool pagesLost) {
    if (pagesLost)
        ++FReadErrors;
    if (TStringList* errors = Report() ? Report()->ReportErrors() : nullptr)
        errors->Add(line);
}

void TfrxPreviewPages::LoadFromStream(TStream& stream, bool allowPartialLoading) {
    Clear();
    const TScopeFail clear([&] { Clear(); });
    std::unique_ptr<TfrxCustomCompressor> compressor = MakeCompressor();
    TStream* source = &stream;
    if (compressor) {
        allowPartialLoading = false;
        compressor->SetReport(Report());
        compressor->SetIsTemplateFile(false);
        bool decompressed = false;
        try {
            decompressed = compressor->Decompress(stream);
        } catch (const Exception&) {
            AddError(ResourceText(u"clDecompressError"));
            IfrxReportServices* services = ReportServicesOf(Report());
            TStringList* errors = Report() ? Report()->ReportErrors() : nullptr;
            if (services && services->EngineOptions() && errors)
                ReportErrorMessage(services->EngineOptions()->NewSilentMode(),
                                   ResourceText(u"clErrors") + u"\r\n" + errors->Text());
            return;
        }
        if (decompressed) {
            source = compressor->Stream();
            source->SetPosition(0);
        }
    }
    TBlankPageCounter blankPages;
    FXMLDoc->ReadObserver = &blankPages;
    {
        const TScopeExit unobserved([&] { FXMLDoc->ReadObserver = nullptr; });
        LoadDocument(*source, allowPartialLoading);
    }
    AfterLoad();
    // Pages left unloaded were judged as they were read.
    int blank = 0;
    for (const TfrxXMLItem* page : blankPages.Blank)
        blank += !page->Loaded();
    RefuseBlankPages(blank);
}

bool TfrxPreviewPages::PagePrints(const TfrxXMLItem& page) const {
    // An item of no source page's number stands for no page, unless it holds a page written whole
    // under its class's name; of its objects only those naming a source object or a class are read.
    const bool whole = page.Name() == u"TfrxReportPage" || page.Name() == u"TfrxDMPPage";
    if (!whole && SourcePageIndexOf(page.Name()) < 0)
        return false;
    for (int i = 0; i < page.Count(); ++i) {
        const TfrxXMLItem& object = *page.Items(i);
        if ((FDictionary->GetObject(object.Name()) || GetClass(object.Name())) && CarriesAttributes(object))
            return true;
    }
    return false;
}

void TfrxPreviewPages::RefuseBlankPages(int blank) {
    for (int i = 0; i < FPagesItem->Count() && blank <= kMaxBlankPages; ++i)
        if (const TfrxXMLItem& page = *FPagesItem->Items(i); page.Loaded() && !PagePrints(page))
            ++blank;
    if (blank > kMaxBlankPages)
        throw EReadError(BlankPagesMessage());
}

void TfrxPreviewPages::LoadDocument(TStream& stream, bool allowPartialLoading) {
    if (allowPartialLoading)
        FXMLDoc->LoadFromStream(std::make_unique<TBorrowedStream>(stream), true);
    else
        FXMLDoc->LoadFromStream(stream);
}

void TfrxPreviewPages::AfterLoad() {
    TfrxXMLItem* root = FXMLDoc->Root();
    FPagesItem = root->FindItem(u"previewpages");
    // Only page items are read on demand; anything else a file marks as unloaded is read now.
    LoadSubtree(*FXMLDoc, *root, FPagesItem);

    if (const int at = root->Find(u"report"); at >= 0)
        ApplyReportItem(*root->Items(at));

    if (const int at = root->Find(u"sourcepages"); at >= 0) {
        TfrxXMLItem* sourcePages = root->Items(at);
        for (int i = 0; i < sourcePages->Count(); ++i) {
            TfrxXMLItem* item = sourcePages->Items(i);
            const String& className = item->Name();
            TClass cls = GetClass(className);
            if (!(SameText(className, u"TfrxReportPage") || SameText(className, u"TfrxDMPPage")) || !cls ||
                !cls->InheritsFrom(&TfrxReportPage::StaticClassInfo()) || !cls->CanCreate()) {
                AddError(ResourceText(u"xrCantFindClass") + u" " + className);
                continue;
            }
            std::unique_ptr<TObject> made = cls->Create();
            std::unique_ptr<TfrxComponent> page(dynamic_cast<TfrxComponent*>(made.get()));
            made.release();
            TfrxXMLSerializer serializer;
            serializer.OldFormat = FXMLDoc->OldVersion();
            serializer.ReadRootComponent(page.get(), item);
            for (int k = 0; k < serializer.Errors().Count(); ++k)
                AddError(serializer.Errors()[k]);
            TfrxXMLSerializer writer;
            for (TfrxComponent* object : page->AllObjects())
                FSourceTexts[object] = writer.WriteComponentRecord(object);
            FSourcePages.push_back(std::move(page));
        }
        sourcePages->Clear();
    }

    if (const int at = root->Find(u"dictionary"); at >= 0)
        LoadDictionary(*root->Items(at));

    FPictureCache->LoadFromXML(*root);

    if (const int at = root->Find(u"postprocessing"); at >= 0) {
        std::unique_ptr<TfrxXMLItem> values(root->Items(at));
        PostProcessor()->LoadFromXML(*values);
    }

    // As when the pages were made: page items after the first two may go to the temporary file.
    for (int i = 2; i < FPagesItem->Count(); ++i)
        FPagesItem->Items(i)->SetUnloadable(true);
}

void TfrxPreviewPages::ApplyReportItem(TfrxXMLItem& item) {
    auto* report = dynamic_cast<TfrxReport*>(Report());
    if (!report || item.Count() == 0)
        return;
    // Only the settings the store writes are taken; nothing else of the report is read from a
    // prepared-pages file.
    const std::optional<std::vector<std::pair<String, String>>> attributes = ParseAttributes(item.Items(0)->Text());
    if (!attributes) {
        AddError(u"The report settings of the prepared pages are malformed", false);
        return;
    }
    const auto readBoolean = [&](StringView name, auto set) {
        if (const String* text = FindAttribute(*attributes, name)) {
            if (std::optional<bool> value = ParseBoolean(*text))
                set(*value);
            else
                AddError(u"The report setting " + String(name) + u" is not a Boolean: \"" + *text + u"\"", false);
        }
    };
    readBoolean(u"DotMatrixReport", [&](bool v) { report->SetDotMatrixReport(v); });
    readBoolean(u"PreviewOptions.OutlineVisible", [&](bool v) { report->PreviewOptions()->SetOutlineVisible(v); });
    if (const String* text = FindAttribute(*attributes, u"PreviewOptions.OutlineWidth")) {
        int width = 0;
        if (TryStrToInt(*text, width))
            report->PreviewOptions()->SetOutlineWidth(width);
        else
            AddError(u"The report setting PreviewOptions.OutlineWidth is not a number: \"" + *text + u"\"", false);
    }
    if (const String* text = FindAttribute(*attributes, u"ReportOptions.Name"))
        report->ReportOptions()->SetName(*text);
}

void TfrxPreviewPages::LoadDictionary(TfrxXMLItem& item) {
    // The objects of each source page by name (ASCII case-insensitive, the first of a name wins),
    // so that a long dictionary is not a walk of the page per entry.
    std::vector<std::unordered_map<String, TfrxComponent*>> objectsByName(FSourcePages.size());
    for (std::size_t p = 0; p < FSourcePages.size(); ++p)
        for (TfrxComponent* object : FSourcePages[p]->AllObjects())
            objectsByName[p].emplace(LowerCase(object->Name()), object);
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem* entry = item.Items(i);
        const auto attributes = ParseAttributes(entry->Text());
        const String* value = attributes ? FindAttribute(*attributes, u"name") : nullptr;
        // "Page" + source page index + "." + object name.
        const std::size_t dot = value ? value->find(u'.') : String::npos;
        const bool split = dot != String::npos && dot >= 4;
        const StringView digits = split ? StringView(*value).substr(4, dot - 4) : StringView();
        const StringView objectName = split ? StringView(*value).substr(dot + 1) : StringView();
        if (entry->Name().empty() || !split || !SameText(value->substr(0, 4), u"Page") || !IsDigits(digits) ||
            digits.size() > kMaxPageDigits || objectName.empty() || objectName.size() > kMaxObjectName) {
            AddError(u"Dictionary entry \"" + entry->Name() + u"\" is malformed");
            continue;
        }
        const int page = StrToInt(digits);
        TfrxComponent* object = nullptr;
        if (page < SourcePageCount()) {
            const auto& names = objectsByName[std::size_t(page)];
            if (auto it = names.find(LowerCase(objectName)); it != names.end())
                object = it->second;
        }
        if (!object) {
            AddError(u"Dictionary entry \"" + entry->Name() + u"\" names no source object: " + *value);
            continue;
        }
        FDictionary->Add(entry->Name(), u"Page" + IntToStr(page) + u"." + String(objectName), object);
    }
}

// ---- Files and transports --------------------------------------------------------------------

bool TfrxPreviewPages::LoadFromFile(const String& fileName, bool exceptionIfNotFound) {
    const bool exists = FileExists(fileName);
    if (!exists && !exceptionIfNotFound)
        return false;
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite); // a missing file raises EFOpenError
    LoadFromStream(file, false);
    return exists;
}

void TfrxPreviewPages::SaveToFile(const String& fileName) {
    TfrxIOTransportFile transport{TfrxNoRegister{}};
    transport.SetBasePath(ExtractFilePath(fileName));
    SaveToFilter(&transport, fileName);
}

bool TfrxPreviewPages::SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName) {
    if (!filter)
        throw EArgumentException(u"No transport to save the prepared pages to");
    filter->SetFilterAccess(faWrite);
    if (fileName.empty() && filter->FileName().empty())
        if (IfrxReportServices* services = ReportServicesOf(Report()))
            filter->SetFileName(ExtractFileName(services->FileName()));
    filter->SetReport(Report());
    const TScopeExit close([&] { filter->CloseFilter(); });
    const bool opened = filter->OpenFilter();
    if (!opened)
        return false;
    TStream* stream = filter->GetStream(fileName);
    if (!stream)
        return true;
    const TScopeExit release([&] { filter->FreeStream(stream, fileName); });
    if (!filter->DoFilterProcessStream(*stream, this))
        SaveToStream(*stream);
    return true;
}

} // namespace vgl
