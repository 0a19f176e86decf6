// Saving and loading the prepared-pages store: the tree with the report's few settings, the
// source pages, the dictionary, the pictures and the post-processor's values; files and
// transports.
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
#include "report/model/fills.h"
#include "report/model/hyperlink.h"
#include "report/model/io_transport.h"
#include "report/model/memo_view.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_compression.h"
#include "report/model/report_page.h"
#include "report/model/view.h"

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

// The store refuses a memo text longer than a memo prints: laying it out would cost out of all
// proportion to the file.
String LongMemoMessage(const String& what, std::size_t length) {
    return what + u" has " + IntToStr(std::int64_t(length)) + u" characters, more than the " +
           IntToStr(std::int64_t(TfrxCustomMemoView::kMaxTextLength)) + u" a memo prints";
}

String BlankPagesMessage(const char16_t* done = u"read") {
    return u"The prepared report holds more than " + IntToStr(TfrxPreviewPages::kMaxBlankPages) +
           u" pages with nothing to print: at most " + IntToStr(TfrxPreviewPages::kMaxBlankPages) + u" are " + done;
}

// Calls `f(record, hasChildren)` for the objects of a page item in document order, whether its
// children are items or packed records, until `f` answers true; true when it did.
template <class F> bool AnyPageRecord(const TfrxXMLItem& page, F&& f) {
    if (page.IsPacked()) {
        std::size_t at = 0;
        TfrxPackedRecord record, next;
        for (bool more = page.NextPackedRecord(at, record); more;) {
            const bool hasNext = page.NextPackedRecord(at, next);
            if (f(record, hasNext && next.Depth > record.Depth))
                return true;
            record = next;
            more = hasNext;
        }
        return false;
    }
    std::vector<std::pair<const TfrxXMLItem*, int>> open;
    for (int i = page.Count() - 1; i >= 0; --i)
        open.emplace_back(page.Items(i), 1);
    while (!open.empty()) {
        const auto [item, depth] = open.back();
        open.pop_back();
        if (f(TfrxPackedRecord{depth, item->Name(), item->Text()}, item->Count() > 0))
            return true;
        for (int i = item->Count() - 1; i >= 0; --i)
            open.emplace_back(item->Items(i), depth + 1);
    }
    return false;
}

// Whether a memo read back with an empty text draws nothing at all: a plain memo without frame,
// shadow, fill, underlines, an active highlight, a link an export would make a clickable area of,
// a data link that loads it or post-processing that could give it any of them or a text.
bool DrawsNothingWithoutText(const TfrxComponent& c) {
    if (c.ClassType() != &TfrxMemoView::StaticClassInfo())
        return false;
    const auto& memo = static_cast<const TfrxMemoView&>(c);
    const TfrxFrame& frame = *memo.Frame();
    const auto* fill = dynamic_cast<const TfrxBrushFill*>(memo.Fill());
    const TfrxHighlightCollection& highlights = *memo.Highlights();
    return frame.Typ().Empty() && !frame.DropShadow() && fill && fill->BackColor() == clNone &&
           (fill->Style() == bsSolid || fill->Style() == bsClear) && memo.UnderlinesTextMode() == ulmNone &&
           (highlights.Count() == 0 || !highlights.Items(0)->Active()) && memo.Hyperlink()->Value().empty() &&
           memo.URL().empty() && memo.GetLink(dlmOnLoading).empty() && !memo.IsPostProcessAllowed();
}

} // namespace

struct TfrxPreviewPages::TPageJudge {
    struct TMemo {
        bool DrawsNothingWithoutText = false;
        bool TextEmpty = false;
    };
    // By source object, or by class for an object written under its class's name.
    std::unordered_map<const void*, TMemo> Memos;

    const TMemo& MemoOf(const TfrxComponent* source, TClass cls) {
        const void* key = source ? static_cast<const void*>(source) : static_cast<const void*>(cls);
        if (const auto it = Memos.find(key); it != Memos.end())
            return it->second;
        TMemo memo;
        if (source) {
            memo.DrawsNothingWithoutText = DrawsNothingWithoutText(*source);
            memo.TextEmpty = memo.DrawsNothingWithoutText && static_cast<const TfrxMemoView*>(source)->Text().empty();
        } else if (cls == &TfrxMemoView::StaticClassInfo()) {
            // An object written under its class's name starts from the class's defaults.
            const TfrxMemoView defaults(nullptr);
            memo.DrawsNothingWithoutText = DrawsNothingWithoutText(defaults);
            memo.TextEmpty = defaults.Text().empty();
        }
        return Memos.emplace(key, memo).first->second;
    }

    // Whether a memo item of these attributes draws nothing: besides its place it is given at
    // most a text, an empty one (or its source's empty text stands).
    bool BlankMemo(const TfrxComponent* source, TClass cls, StringView text) {
        const TMemo& memo = MemoOf(source, cls);
        if (!memo.DrawsNothingWithoutText)
            return false;
        bool ownText = false;
        std::size_t at = 0;
        StringView name, value;
        while (NextXMLAttribute(text, at, name, value)) {
            if (name == u"u" || name == u"x" || SameText(name, u"Text")) {
                if (!value.empty())
                    return false;
                ownText = true;
            } else if (name != u"l" && name != u"t" && name != u"w" && name != u"h") {
                return false;
            }
        }
        // Anything the attribute reader leaves is read some other way: it may draw.
        for (; at < text.size(); ++at)
            if (text[at] > u' ')
                return false;
        return ownText || memo.TextEmpty;
    }
};

namespace {

// Where the source pages and the dictionary of a prepared file begin: the first child of the
// root element of each name, found by walking the tags of the file the way TfrxXMLReader reads
// them (a tag runs from '<' to the next '>'; "<!--" opens a comment that "-->" ends; a tag whose
// name starts with '/' closes an element; one that ends with '/', blanks aside, is an element
// with nothing inside), without keeping anything of what lies between. The engine writes them
// after the pages, which are judged with them as they are read. A file the reader would refuse
// may give anything here (the reader refuses it all the same).
struct TDefinitionsAt {
    std::int64_t SourcePages = -1;
    std::int64_t Dictionary = -1;
};

class TTagWalker {
public:
    explicit TTagWalker(TStream& stream) : FStream(stream), FBuffer(std::size_t(64) << 10) {
        FOffset = stream.GetPosition();
    }

    struct TTag {
        std::int64_t Start = 0; // the offset of its '<'
        std::string Name;       // its first bytes up to the first blank (at most kNameBytes)
        bool Closing = false;
        bool Complete = false;
    };
    static constexpr std::size_t kNameBytes = 16;

    // The next tag that is no comment; false at the end of the data or at a tag the reader
    // refuses (one cut off by the end, holding a '<', or of no name). The name is taken only when
    // asked for: the bytes of other tags are passed over as a block.
    bool Next(TTag& tag, bool wantName) {
        for (;;) {
            if (!SkipTo('<'))
                return false;
            tag.Start = FOffset + std::int64_t(FAt) - 1;
            tag.Name.clear();
            std::size_t length = 0;
            bool named = false;
            char first = 0, last = 0; // the first byte and the last that is no blank
            bool comment = false, ended = false;
            // Byte by byte while the first three bytes (a comment's "!--") or the name are read.
            while (length < 3 || (wantName && !named)) {
                if (FAt == FEnd && !Refill())
                    return false;
                const char b = char(FBuffer[FAt++]);
                if (b == '>') {
                    ended = true;
                    break;
                }
                if (b == '<')
                    return false;
                if (++length == 1)
                    first = b;
                // No blank among the first three bytes "!--": all are in the name so far.
                if (length == 3 && b == '-' && tag.Name == "!-") {
                    comment = true;
                    break;
                }
                if (!named) {
                    if (b == ' ' || tag.Name.size() > kNameBytes)
                        named = true;
                    else
                        tag.Name += b;
                }
                if (b != ' ')
                    last = b;
            }
            if (comment) {
                if (!SkipComment())
                    return false;
                continue;
            }
            // The rest up to '>' as a block: no '<' in it, and its last byte that is no blank.
            while (!ended) {
                if (FAt == FEnd && !Refill())
                    return false;
                const std::uint8_t* begin = FBuffer.data() + FAt;
                const auto* gt = static_cast<const std::uint8_t*>(std::memchr(begin, '>', FEnd - FAt));
                const std::uint8_t* end = gt ? gt : FBuffer.data() + FEnd;
                if (std::memchr(begin, '<', std::size_t(end - begin)))
                    return false;
                for (const std::uint8_t* at = end; at != begin; --at)
                    if (at[-1] != ' ') {
                        last = char(at[-1]);
                        break;
                    }
                FAt = std::size_t(end - FBuffer.data()) + (gt ? 1 : 0);
                ended = gt != nullptr;
            }
            if (first == 0 || first == ' ')
                return false;
            tag.Closing = first == '/';
            tag.Complete = !tag.Closing && last == '/';
            return true;
        }
    }

private:
    bool Refill() {
        FOffset += std::int64_t(FEnd);
        const std::int64_t got = FStream.Read(FBuffer.data(), std::int64_t(FBuffer.size()));
        FAt = 0;
        FEnd = got > 0 ? std::size_t(got) : 0;
        return FEnd > 0;
    }

    // Moves past the next `byte`; false when the data ends first.
    bool SkipTo(char byte) {
        for (;;) {
            if (FAt == FEnd && !Refill())
                return false;
            if (const void* found = std::memchr(FBuffer.data() + FAt, byte, FEnd - FAt)) {
                FAt = std::size_t(static_cast<const std::uint8_t*>(found) - FBuffer.data()) + 1;
                return true;
            }
            FAt = FEnd;
        }
    }

    // Moves past "-->" (two dashes and '>'; a third dash starts the count again).
    bool SkipComment() {
        int dashes = 0;
        for (;;) {
            if (FAt == FEnd && !Refill())
                return false;
            const char b = char(FBuffer[FAt++]);
            if (dashes == 2) {
                if (b == '>')
                    return true;
                dashes = 0;
            } else {
                dashes = b == '-' ? dashes + 1 : 0;
            }
        }
    }

    TStream& FStream;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FAt = 0, FEnd = 0;
    std::int64_t FOffset = 0; // the stream offset of FBuffer[0]
};

bool IsName(const std::string& name, std::string_view wanted) {
    if (name.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != wanted[i])
            return false;
    }
    return true;
}

// The places of the source pages and the dictionary in the data from the stream's position on;
// the stream is put back there.
TDefinitionsAt LocateDefinitions(TStream& stream) {
    const std::int64_t start = stream.GetPosition();
    const TScopeExit back([&] { stream.SetPosition(start); });
    TDefinitionsAt at;
    TTagWalker walker(stream);
    TTagWalker::TTag tag;
    if (!walker.Next(tag, false)) // the header
        return at;
    int depth = 0;
    while (walker.Next(tag, depth == 1)) {
        if (tag.Closing) {
            if (--depth <= 0)
                break; // the root's end
            continue;
        }
        if (depth == 1) {
            if (at.SourcePages < 0 && IsName(tag.Name, "sourcepages"))
                at.SourcePages = tag.Start;
            else if (at.Dictionary < 0 && IsName(tag.Name, "dictionary"))
                at.Dictionary = tag.Start;
            if (at.SourcePages >= 0 && at.Dictionary >= 0)
                break;
        }
        if (!tag.Complete)
            ++depth;
        else if (depth == 0)
            break; // an empty root
    }
    return at;
}

// The element that begins at `offset` with its subtree, read as the document's reader reads it;
// none when it is malformed (the document's own read raises for it). The stream is put back.
std::unique_ptr<TfrxXMLItem> ReadElementAt(TStream& stream, std::int64_t offset, bool oldFormat) {
    if (offset < 0)
        return nullptr;
    const std::int64_t start = stream.GetPosition();
    const TScopeExit back([&] { stream.SetPosition(start); });
    auto item = std::make_unique<TfrxXMLItem>();
    try {
        TfrxXMLReader reader(stream);
        reader.OldFormat = oldFormat;
        reader.SetPosition(offset);
        reader.ReadRootItem(*item, true);
    } catch (const TfrxInvalidXMLException&) {
        return nullptr;
    }
    return item;
}

// Judges the page items of a file as the reader meets them: their memo texts by the memo limit
// (`check`, given the page's number, raises), and the pages by what reading them back would draw:
// the read stops as soon as more of them print nothing than a file may hold, so that a file of
// millions costs no more than the bound.
class TBlankPageCounter : public IfrxXMLReadObserver {
public:
    TBlankPageCounter(std::function<bool(const TfrxXMLItem&)> prints,
                      std::function<void(const TfrxXMLItem&, int)> check)
        : FPrints(std::move(prints)), FCheck(std::move(check)) {}
    TBlankPageCounter(const TBlankPageCounter&) = delete;
    TBlankPageCounter& operator=(const TBlankPageCounter&) = delete;

    void ItemRead(const TfrxXMLItem& item, int depth) override {
        if (depth != 2 || !SameText(item.Parent()->Name(), u"previewpages"))
            return;
        FCheck(item, ++FPages);
        if (FPrints(item))
            return;
        if (++FBlank > TfrxPreviewPages::kMaxBlankPages)
            throw EReadError(BlankPagesMessage());
    }

private:
    std::function<bool(const TfrxXMLItem&)> FPrints;
    std::function<void(const TfrxXMLItem&, int)> FCheck;
    int FBlank = 0, FPages = 0;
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

void TfrxPreviewPages::RefuseBlankPagesBeyondTheBound() {
    TfrxXMLItem& pages = *PagesItem();
    const int count = pages.Count();
    TPageJudge judge;
    int blank = 0;
    // Judged while the pages left could still carry the count past the bound.
    for (int i = 0; i < count && blank + (count - i) > kMaxBlankPages; ++i) {
        TfrxXMLItem& item = *pages.Items(i);
        bool prints = false;
        if (item.Loaded()) {
            prints = PagePrints(item, judge);
        } else {
            FXMLDoc->LoadItem(item);
            const TScopeExit unload([&] { FXMLDoc->UnloadUnchangedItem(item); });
            prints = PagePrints(item, judge);
        }
        if (!prints && ++blank > kMaxBlankPages)
            throw EWriteError(BlankPagesMessage(u"saved"));
    }
}

void TfrxPreviewPages::RefuseLongMemoTextsBeforeSave() {
    // The source pages are few objects in memory; the pages and the values are looked through
    // only when something may have given a memo a longer text since the store was cleared or
    // loaded (a load refuses them).
    std::optional<String> refusal = LongMemoTextOfSourcePages();
    if (FLongMemoTextsPossible) {
        TfrxXMLItem& pages = *PagesItem();
        for (int i = 0; i < pages.Count() && !refusal; ++i) {
            TfrxXMLItem& item = *pages.Items(i);
            if (item.Loaded()) {
                refusal = LongMemoText(item, i + 1);
            } else {
                FXMLDoc->LoadItem(item);
                const TScopeExit unload([&] { FXMLDoc->UnloadUnchangedItem(item); });
                refusal = LongMemoText(item, i + 1);
            }
        }
        if (const int at = FXMLDoc->Root()->Find(u"postprocessing"); !refusal && at >= 0)
            refusal = LongMemoTextOfValues(*FXMLDoc->Root()->Items(at));
    }
    if (refusal)
        throw EWriteError(*refusal);
}

void TfrxPreviewPages::SaveToStream(TStream& stream) {
    RefuseBlankPagesBeyondTheBound();
    std::unique_ptr<TfrxCustomCompressor> compressor;
    if (IfrxReportServices* services = ReportServicesOf(Report()))
        if (services->ReportOptions() && services->ReportOptions()->Compressed())
            compressor = MakeCompressor();
    BeforeSave();
    RefuseLongMemoTextsBeforeSave();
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
    // The source pages and the dictionary are read first, so that each page is judged as it is
    // read; their errors are reported where a whole read reports them.
    const TDefinitionsAt definitionsAt = LocateDefinitions(*source);
    bool oldFormat = false;
    {
        const std::int64_t start = source->GetPosition();
        const TScopeExit back([&] { source->SetPosition(start); });
        TfrxXMLReader reader(*source);
        try {
            reader.ReadHeader();
            oldFormat = reader.OldFormat;
        } catch (const TfrxInvalidXMLException&) {
        }
    }
    TEarlyDefinitions early;
    if (std::unique_ptr<TfrxXMLItem> item = ReadElementAt(*source, definitionsAt.SourcePages, oldFormat)) {
        LoadSourcePages(*item, oldFormat, &early.SourcePageErrors);
        early.SourcePagesRead = true;
    }
    if (std::unique_ptr<TfrxXMLItem> item = ReadElementAt(*source, definitionsAt.Dictionary, oldFormat)) {
        LoadDictionary(*item, &early.DictionaryErrors);
        early.DictionaryRead = true;
    }
    TPageJudge judge;
    TBlankPageCounter blankPages([this, &judge](const TfrxXMLItem& page) { return PagePrints(page, judge); },
                                 [this](const TfrxXMLItem& page, int number) {
                                     if (std::optional<String> refusal = LongMemoText(page, number))
                                         throw EReadError(*refusal);
                                 });
    FXMLDoc->ReadObserver = &blankPages;
    {
        const TScopeExit unobserved([&] { FXMLDoc->ReadObserver = nullptr; });
        LoadDocument(*source, allowPartialLoading);
    }
    AfterLoad(early);
}

bool TfrxPreviewPages::PagePrints(const TfrxXMLItem& page, TPageJudge& judge) const {
    // An item of no source page's number stands for no page, unless it holds a page written whole
    // under its class's name.
    const bool whole = page.Name() == u"TfrxReportPage" || page.Name() == u"TfrxDMPPage";
    if (!whole && SourcePageIndexOf(page.Name()) < 0)
        return false;
    // Of the objects only those naming a source object or a class are read, and below them only
    // those that do too. Only views draw (a band alone draws nothing, and nor does a memo that is
    // given no text and nothing that draws), and every object the engine writes that prints is
    // placed by an attribute of its own or of an object around it: an object without any names
    // one as its source was, placed by nothing.
    bool draws = false, attributes = false;
    int skipBelow = 0; // the depth of an object not read: the records below it are skipped
    return AnyPageRecord(page, [&](const TfrxPackedRecord& object, bool hasChildren) {
        if (skipBelow > 0 && object.Depth > skipBelow)
            return false;
        skipBelow = 0;
        const String name(object.Name);
        const TfrxComponent* source = FDictionary->GetObject(name);
        TClass cls = source ? nullptr : GetClass(name);
        if (!source && !cls) {
            skipBelow = object.Depth;
            return false;
        }
        const bool view = source ? (source->ClassTests() & TfrxComponent::kIsView) != 0
                                 : cls->InheritsFrom(&TfrxView::StaticClassInfo());
        // A memo with objects of its own is not judged by its attributes alone.
        draws = draws || (view && (hasChildren || !judge.BlankMemo(source, cls, object.Text)));
        attributes = attributes || !object.Text.empty();
        return draws && attributes;
    });
}

std::optional<String> TfrxPreviewPages::LongMemoText(const TfrxXMLItem& page, int number) const {
    // Only an object whose attribute text is longer than the limit may give a memo a longer text:
    // the others cost a comparison each. A page is read back without the old format's decoding
    // (LoadPage), so its texts are measured so too.
    std::optional<String> found;
    AnyPageRecord(page, [&](const TfrxPackedRecord& object, bool) {
        if (object.Text.size() <= TfrxCustomMemoView::kMaxTextLength)
            return false;
        const String name(object.Name);
        const TfrxComponent* source = FDictionary->GetObject(name);
        TClass cls = source ? nullptr : GetClass(name);
        if (!(source ? source->IsMemoView() : cls && cls->InheritsFrom(&TfrxCustomMemoView::StaticClassInfo())))
            return false;
        std::size_t at = 0;
        StringView attribute, value;
        while (NextXMLAttribute(object.Text, at, attribute, value)) {
            if (value.size() <= TfrxCustomMemoView::kMaxTextLength ||
                !TfrxXMLSerializer::IsMemoTextAttribute(attribute))
                continue;
            std::size_t length = 0;
            try {
                length = TfrxXMLSerializer::MemoTextLength(value);
            } catch (const Exception&) {
                continue; // the read of the page names a value it cannot unescape
            }
            if (length > TfrxCustomMemoView::kMaxTextLength) {
                found = LongMemoMessage(u"Prepared page " + IntToStr(number) + u": the text of " +
                                            (source ? source->Name() : name),
                                        length);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<String> TfrxPreviewPages::LongMemoTextOfSourcePages() const {
    // The text of a source memo is what its prepared copies print unless they carry their own.
    for (std::size_t i = 0; i < FSourcePages.size(); ++i)
        for (TfrxComponent* object : FSourcePages[i]->AllObjects())
            if (object->IsMemoView())
                if (const std::size_t length = static_cast<TfrxCustomMemoView*>(object)->Memo().TextLength();
                    length > TfrxCustomMemoView::kMaxTextLength + 2)
                    return LongMemoMessage(u"Source page " + IntToStr(std::int64_t(i + 1)) + u": the text of " +
                                               object->Name(),
                                           length - 2);
    return std::nullopt;
}

std::optional<String> TfrxPreviewPages::LongMemoTextOfValues(const TfrxXMLItem& values) {
    // A value is the text its view prints in place of its own.
    for (int i = 0; i < values.Count(); ++i) {
        const TfrxXMLItem& macro = *values.Items(i);
        for (int j = 0; j < macro.Count(); ++j) {
            const String value = macro.Items(j)->GetProp(u"cnt");
            const std::size_t length = value.size() - (value.ends_with(u"\r\n") ? 2 : 0);
            if (length > TfrxCustomMemoView::kMaxTextLength)
                return LongMemoMessage(u"A post-processed value of " + macro.Name(), length);
        }
    }
    return std::nullopt;
}

void TfrxPreviewPages::LoadDocument(TStream& stream, bool allowPartialLoading) {
    if (allowPartialLoading)
        FXMLDoc->LoadFromStream(std::make_unique<TBorrowedStream>(stream), true);
    else
        FXMLDoc->LoadFromStream(stream);
}

void TfrxPreviewPages::AfterLoad(const TEarlyDefinitions& early) {
    TfrxXMLItem* root = FXMLDoc->Root();
    FPagesItem = root->FindItem(u"previewpages");
    // Only page items are read on demand; anything else a file marks as unloaded is read now.
    LoadSubtree(*FXMLDoc, *root, FPagesItem);

    if (const int at = root->Find(u"report"); at >= 0)
        ApplyReportItem(*root->Items(at));

    const auto addErrors = [this](const std::vector<String>& lines) {
        for (const String& line : lines)
            AddError(line);
    };
    if (const int at = root->Find(u"sourcepages"); at >= 0) {
        TfrxXMLItem* sourcePages = root->Items(at);
        if (!early.SourcePagesRead)
            LoadSourcePages(*sourcePages, FXMLDoc->OldVersion(), nullptr);
        sourcePages->Clear();
    }
    addErrors(early.SourcePageErrors);

    if (early.DictionaryRead)
        addErrors(early.DictionaryErrors);
    else if (const int at = root->Find(u"dictionary"); at >= 0)
        LoadDictionary(*root->Items(at), nullptr);

    FPictureCache->LoadFromXML(*root);

    if (const int at = root->Find(u"postprocessing"); at >= 0) {
        std::unique_ptr<TfrxXMLItem> values(root->Items(at));
        if (std::optional<String> refusal = LongMemoTextOfValues(*values))
            throw EReadError(*refusal);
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

void TfrxPreviewPages::LoadSourcePages(const TfrxXMLItem& item, bool oldFormat, std::vector<String>* errors) {
    const auto error = [&](const String& line) {
        if (errors)
            errors->push_back(line);
        else
            AddError(line);
    };
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem* pageItem = item.Items(i);
        const String& className = pageItem->Name();
        TClass cls = GetClass(className);
        if (!(SameText(className, u"TfrxReportPage") || SameText(className, u"TfrxDMPPage")) || !cls ||
            !cls->InheritsFrom(&TfrxReportPage::StaticClassInfo()) || !cls->CanCreate()) {
            error(ResourceText(u"xrCantFindClass") + u" " + className);
            continue;
        }
        std::unique_ptr<TObject> made = cls->Create();
        std::unique_ptr<TfrxComponent> page(dynamic_cast<TfrxComponent*>(made.get()));
        made.release();
        TfrxXMLSerializer serializer;
        serializer.OldFormat = oldFormat;
        serializer.ReadRootComponent(page.get(), pageItem);
        for (int k = 0; k < serializer.Errors().Count(); ++k)
            error(serializer.Errors()[k]);
        TfrxXMLSerializer writer;
        for (TfrxComponent* object : page->AllObjects())
            FSourceTexts[object] = writer.WriteComponentRecord(object);
        FSourcePages.push_back(std::move(page));
    }
    if (std::optional<String> refusal = LongMemoTextOfSourcePages())
        throw EReadError(*refusal);
}

void TfrxPreviewPages::LoadDictionary(const TfrxXMLItem& item, std::vector<String>* errors) {
    const auto error = [&](const String& line) {
        if (errors)
            errors->push_back(line);
        else
            AddError(line);
    };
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
            error(u"Dictionary entry \"" + entry->Name() + u"\" is malformed");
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
            error(u"Dictionary entry \"" + entry->Name() + u"\" names no source object: " + *value);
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
