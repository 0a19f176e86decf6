#include "report/foundation/xml_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "platform/rtl/file_utils.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_escaping.h"

namespace vgl {

namespace {

constexpr size_t kBufferSize = 4096;
// A tag longer than this (a memo's text of megabytes) is converted piece by piece while it is
// read, so that its bytes and its characters are never held whole at the same time.
constexpr size_t kTagPiece = size_t(1) << 20;
constexpr const char* kHeader = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)";

bool StartsWith(StringView s, StringView prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Position of the unloaded-node flag in the attribute text and its length, or npos. Asked for
// every element read, so the text is searched as it stands, without a lower-cased copy (no
// character but the capitals lower-cases to one of the flag's letters).
std::pair<size_t, size_t> FindUnloadFlag(StringView text) {
    constexpr StringView flag = u" ld=\"0\"";
    for (size_t pos = text.find(u'='); pos != StringView::npos; pos = text.find(u'=', pos + 1))
        if (pos >= 3 && SameText(text.substr(pos - 3, flag.size()), flag))
            return {pos - 3, 7};
    if (SameText(text, flag.substr(1)))
        return {0, 6};
    return {String::npos, 0};
}

// The text ends with '/', blanks after it aside.
bool EndsWithSlash(StringView text) {
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return !text.empty() && text.back() == u'/';
}

// Whether an open element's text that held an unload flag, with the flag taken out and the blanks
// at its end dropped, ends with '/' once written back and read again: each read takes out the
// first flag left in it (a second one, or one that the two sides of the first make) and drops the
// blanks before '>'.
bool ClosesWhenReadAgain(StringView text) {
    if (FindUnloadFlag(text).first == String::npos)
        return false; // the usual case: the text reads back as it stands
    String rest(text);
    for (auto [pos, len] = FindUnloadFlag(rest); pos != String::npos; std::tie(pos, len) = FindUnloadFlag(rest))
        rest.erase(pos, len);
    return EndsWithSlash(rest);
}

} // namespace

// ---- TfrxXMLReader ---------------------------------------------------------------------------

TfrxXMLReader::TfrxXMLReader(TStream& stream) : FStream(stream), FBuffer(kBufferSize) {
    FSize = stream.GetSize();
    FPosition = stream.GetPosition();
    FTag.reserve(kBufferSize);
}

TfrxXMLReader::~TfrxXMLReader() {
    try {
        FStream.SetPosition(FPosition);
    } catch (...) {
        // A destructor must not throw; the stream stays where the last read left it.
    }
}

void TfrxXMLReader::SetPosition(std::int64_t position) {
    FStream.SetPosition(position);
    FPosition = position;
    FBufPos = FBufEnd = 0;
}

void TfrxXMLReader::RaiseException() {
    throw TfrxInvalidXMLException(u"Invalid file format");
}

bool TfrxXMLReader::Refill() {
    if (FPosition >= FSize)
        return false;
    const std::int64_t want = std::min<std::int64_t>(kBufferSize, FSize - FPosition);
    const std::int64_t got = FStream.Read(FBuffer.data(), want);
    if (got <= 0)
        return false;
    FBufPos = 0;
    FBufEnd = size_t(got);
    return true;
}

void TfrxXMLReader::ConvertTagPiece(Tag& tag, bool& named) {
    size_t from = 0;
    if (!named) {
        const size_t blank = FTag.find(' ');
        if (blank == std::string::npos)
            return; // the name goes on: it is converted whole
        tag.Name = AnsiToString(std::string_view(FTag).substr(0, blank));
        from = blank + 1;
        named = true;
        // The text takes its room once, instead of growing and moving piece by piece: it has at
        // most one character for each byte.
        tag.Text.reserve(FTag.size() - from + std::size_t(BytesToTagEnd()));
    }
    size_t cut = FTag.size();
    if (!OldFormat) {
        // The piece ends before the last byte that is no continuation byte: no character is cut,
        // and an invalid sequence gives the same replacements as in the whole text.
        cut = FTag.size() - 1;
        while (cut > from && (std::uint8_t(FTag[cut]) & 0xC0) == 0x80)
            --cut;
    }
    if (cut > from) {
        const std::string_view piece = std::string_view(FTag).substr(from, cut - from);
        tag.Text += OldFormat ? AnsiToString(piece) : Utf8ToString(piece);
    }
    FTag.erase(0, std::max(cut, from));
}

std::int64_t TfrxXMLReader::BytesToTagEnd() {
    const std::uint8_t* begin = FBuffer.data() + FBufPos;
    if (const void* gt = std::memchr(begin, '>', FBufEnd - FBufPos))
        return static_cast<const std::uint8_t*>(gt) - begin;
    std::int64_t count = std::int64_t(FBufEnd - FBufPos);
    // The stream stands after the buffered bytes; it is put back there after the look (a read
    // that fails fails the load, and the reader's destructor sets the stream's position).
    const std::int64_t saved = FStream.GetPosition();
    std::vector<std::uint8_t> ahead(std::size_t(64) << 10);
    for (;;) {
        const std::int64_t got = FStream.Read(ahead.data(), std::int64_t(ahead.size()));
        if (got <= 0)
            break;
        if (const void* gt = std::memchr(ahead.data(), '>', std::size_t(got))) {
            count += static_cast<const std::uint8_t*>(gt) - ahead.data();
            break;
        }
        count += got;
    }
    FStream.SetPosition(saved);
    return count;
}

TfrxXMLReader::Tag TfrxXMLReader::ReadTag() {
    enum { Outside, InTag, InComment } state = Outside;
    int dashes = 0;
    Tag tag;
    bool named = false; // a long tag's name has been taken into `tag`
    size_t convertAt = kTagPiece;
    FTag.clear();
    for (;;) {
        if (FBufPos == FBufEnd && !Refill()) {
            if (state == Outside)
                return {};
            RaiseException(); // the data ends inside a tag or comment
        }
        if (state == Outside) {
            // Skip to the next '<': byte-order marks, content and line ends are not kept.
            const auto* begin = FBuffer.data() + FBufPos;
            const auto* lt = static_cast<const std::uint8_t*>(std::memchr(begin, '<', FBufEnd - FBufPos));
            if (!lt) {
                FPosition += std::int64_t(FBufEnd - FBufPos);
                FBufPos = FBufEnd;
                continue;
            }
            const size_t skipped = size_t(lt - begin) + 1;
            FPosition += std::int64_t(skipped);
            FBufPos += skipped;
            state = InTag;
            FTag.clear();
            continue;
        }
        const char b = char(FBuffer[FBufPos++]);
        ++FPosition;
        if (state == InTag) {
            if (b == '>')
                break;
            if (b == '<')
                RaiseException();
            FTag += b;
            if (FTag.size() == 3 && FTag == "!--") {
                FTag.clear();
                state = InComment;
                dashes = 0;
            } else if (FTag.size() >= convertAt) {
                ConvertTagPiece(tag, named);
                convertAt = FTag.size() + kTagPiece;
            }
        } else { // InComment: ends at "-->", but not at "--->"
            if (dashes == 2)
                if (b == '>')
                    state = Outside;
                else
                    dashes = 0;
            else if (b == '-')
                ++dashes;
            else
                dashes = 0;
        }
    }
    // Blanks before '>' are dropped, so "/" followed by blanks closes an empty element.
    while (!FTag.empty() && FTag.back() == ' ')
        FTag.pop_back();
    const std::string_view bytes(FTag);
    if (named) {
        if (bytes.empty()) // the blanks went on into the part converted already
            while (!tag.Text.empty() && tag.Text.back() == u' ')
                tag.Text.pop_back();
        tag.Text += OldFormat ? AnsiToString(bytes) : Utf8ToString(bytes);
    } else {
        const size_t blank = FTag.find(' ');
        tag.Name = AnsiToString(bytes.substr(0, blank));
        if (blank != std::string::npos) {
            const std::string_view text = bytes.substr(blank + 1);
            tag.Text = OldFormat ? AnsiToString(text) : Utf8ToString(text);
        }
    }
    // The room of an exceptionally long tag is given back instead of being kept for the next one.
    if (FTag.capacity() > kBufferSize) {
        std::string().swap(FTag);
        FTag.reserve(kBufferSize);
    }
    return tag;
}

void TfrxXMLReader::ReadHeader() {
    const Tag tag = ReadTag();
    if (!StartsWith(tag.Name, u"?xml"))
        RaiseException();
    const size_t v = tag.Text.find(u"version=");
    if (v != String::npos) {
        // after version="; a header that ends sooner has no version
        const String version = v + 9 <= tag.Text.size() ? tag.Text.substr(v + 9, 3) : String();
        OldFormat = version == u"1.0" && tag.Text.find(u"standalone=") == String::npos;
    } else {
        OldFormat = false;
    }
}

void TfrxXMLReader::ReadRootItem(TfrxXMLItem& item, bool readChildren) {
    String lastName;
    if (!ReadItem(item, readChildren, 0, lastName))
        RaiseException(); // the data holds no element, or a closing tag where one must start
}

bool TfrxXMLReader::ReadItem(TfrxXMLItem& item, bool readChildren, int depth, String& lastName) {
    if (depth > MaxDepth)
        RaiseException();
    const std::int64_t start = FPosition;
    Tag tag = ReadTag();
    lastName = tag.Name;
    if (tag.Name.empty() || tag.Name[0] == u'/')
        return false;

    const bool reloading = !item.FName.empty() && !item.FLoaded;
    bool complete = false;
    if (tag.Name.back() == u'/') {
        tag.Name.pop_back();
        complete = true;
    }
    if (!tag.Text.empty() && tag.Text.back() == u'/') {
        tag.Text.pop_back();
        complete = true;
    }
    const auto [flagPos, flagLen] = FindUnloadFlag(tag.Text);
    if (flagPos != String::npos)
        tag.Text.erase(flagPos, flagLen);
    if (!complete) {
        // The writer puts '>' right after an open element's text, where blanks are dropped and a
        // final '/' closes the element: such a text (a '/' before the unload flag) cannot be
        // written back, so the tag is malformed.
        while (!tag.Text.empty() && tag.Text.back() == u' ')
            tag.Text.pop_back();
        if ((!tag.Text.empty() && tag.Text.back() == u'/') ||
            (flagPos != String::npos && ClosesWhenReadAgain(tag.Text)))
            RaiseException();
    } else if (depth == 0 && (tag.Name.back() == u'/' || EndsWithSlash(tag.Text) || ClosesWhenReadAgain(tag.Text))) {
        // An empty root with a second '/' before the closing one ("<a x//>"). An empty element
        // is written back as it came, but a root gets what its document adds (prepared pages add
        // their parts): written as an open tag, it would close itself when read again.
        RaiseException();
    }
    if (!reloading) {
        item.FName = tag.Name;
        item.FText = std::move(tag.Text); // a long text is not held twice
    }

    if (!complete) {
        for (;;) {
            TfrxXMLItem* child = item.Add();
            if (!ReadItem(*child, readChildren, depth + 1, lastName)) {
                delete child; // a list end, not an element; the node leaves its parent
                break;
            }
        }
        // The children's list must end with this element's own closing tag; data that ends
        // first is a document cut off before its closing tags.
        if (lastName.empty() || lastName[0] != u'/' || !AnsiSameText(StringView(lastName).substr(1), tag.Name))
            RaiseException();
    }

    if (Observer)
        Observer->ItemRead(item, depth);
    // An element with nothing inside stays loaded: there is nothing to read later, and what it
    // holds (nothing) is known at once, as after a whole load.
    if (flagPos != String::npos && !readChildren) {
        if (item.FItems.empty())
            item.FUnloadable = true;
        else
            item.MarkUnloaded(&FStream, OldFormat, start);
    }
    return true;
}

// ---- TfrxXMLWriter ---------------------------------------------------------------------------

void TfrxXMLWriter::WriteLn(const std::string& line) {
    FBuffer += line;
    if (AutoIndent)
        FBuffer += "\r\n";
    if (FBuffer.size() > kBufferSize)
        FlushBuffer();
}

void TfrxXMLWriter::FlushBuffer() {
    if (!FBuffer.empty())
        FStream.WriteBuffer(FBuffer.data(), std::int64_t(FBuffer.size()));
    FBuffer.clear();
}

void TfrxXMLWriter::WriteHeader() {
    WriteLn(kHeader);
    FlushBuffer();
}

void TfrxXMLWriter::WriteRootItem(TfrxXMLItem& item) {
    WriteItem(item, 0);
    FlushBuffer();
}

void TfrxXMLWriter::WriteItem(TfrxXMLItem& item, int indent) {
    TStream* source = item.FSource ? item.FSource : TempStream;
    const bool reload = item.FUnloadable && !item.FLoaded && source;
    if (reload) {
        // Read the subtree back for this write; the node stays unloaded. The source may be the
        // stream being written (nested unloading), so its position is restored.
        const TScopeFail dropReloaded([&] { item.DestroyChildren(); });
        const std::int64_t saved = source->GetPosition();
        {
            TfrxXMLReader reader(*source);
            reader.OldFormat = item.FSourceOldFormat;
            reader.SetPosition(item.FOffset);
            reader.ReadRootItem(item, true);
        }
        source->SetPosition(saved);
    }

    const std::string pad = AutoIndent ? std::string(size_t(indent), ' ') : std::string();
    const std::string name = StringToAnsi(item.FName);
    std::string line = pad + "<" + name;
    std::string attributes = StringToUtf8(item.FText);
    if (item.FUnloadable)
        attributes += " ld=\"0\"";
    if (!attributes.empty()) {
        if (attributes[0] != ' ')
            line += ' ';
        line += attributes;
    }

    if (item.FPacked) {
        WriteLn(line + ">");
        WritePacked(item, indent);
        WriteLn(pad + "</" + name + ">");
    } else if (!item.FItems.empty()) {
        WriteLn(line + ">");
        const TScopeFail dropReloaded([&] {
            if (reload)
                item.DestroyChildren();
        });
        for (TfrxXMLItem* child : item.FItems)
            WriteItem(*child, indent + 2);
        WriteLn(pad + "</" + name + ">");
    } else if (!item.FValue.empty()) {
        // Content is escaped so that no '<' or '&' in it can break the document.
        WriteLn(line + ">" + StringToUtf8(XMLEscapeText(item.FValue)) + "</" + name + ">");
    } else {
        WriteLn(line + "/>");
    }
    if (reload)
        item.DestroyChildren();
}

void TfrxXMLWriter::WritePacked(const TfrxXMLItem& item, int indent) {
    // The elements still open, each with its line's indentation and name.
    std::vector<std::pair<std::string, std::string>> open;
    const auto close = [&](std::size_t depth) {
        while (open.size() > depth) {
            WriteLn(open.back().first + "</" + open.back().second + ">");
            open.pop_back();
        }
    };
    const std::vector<TfrxPackedRecord> records = item.PackedRecords();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TfrxPackedRecord& record = records[i];
        close(std::size_t(record.Depth) - 1);
        std::string pad = AutoIndent ? std::string(std::size_t(indent + 2 * record.Depth), ' ') : std::string();
        std::string name = StringToAnsi(record.Name);
        std::string line = pad + "<" + name;
        const std::string attributes = StringToUtf8(record.Text);
        if (!attributes.empty()) {
            if (attributes[0] != ' ')
                line += ' ';
            line += attributes;
        }
        if (i + 1 < records.size() && records[i + 1].Depth > record.Depth) {
            WriteLn(line + ">");
            open.emplace_back(std::move(pad), std::move(name));
        } else {
            WriteLn(line + "/>");
        }
    }
    close(0);
}

// ---- TfrxXMLDocument -------------------------------------------------------------------------

TfrxXMLDocument::TfrxXMLDocument() : FRoot(std::make_unique<TfrxXMLItem>()) {}

TfrxXMLDocument::~TfrxXMLDocument() {
    FRoot.reset();
    try {
        DeleteTempFile();
    } catch (...) {
    }
}

void TfrxXMLDocument::Clear() {
    FRoot->Clear();
    DeleteTempFile();
}

void TfrxXMLDocument::CreateTempFile() {
    if (FTempStream)
        return;
    const String name = ::vgl::CreateTempFile(DirectoryExists(TempDir) ? TempDir : String(), u"fr");
    const TScopeFail removeTemp([&] { DeleteFile(name); });
    FTempStream = std::make_unique<TFileStream>(name, fmOpenReadWrite);
    FTempFile = name;
}

void TfrxXMLDocument::DeleteTempFile() {
    if (FTempStream) {
        FTempStream.reset();
        DeleteFile(FTempFile);
        FTempFile.clear();
    }
    FLoadedStream.reset();
}

void TfrxXMLDocument::Load(TStream& stream, bool readChildren) {
    FRoot->Clear();
    FRoot->FOffset = 0;
    FRoot->FLoaded = true;
    FRoot->FSource = nullptr;
    FRoot->FName.clear();
    FRoot->FText.clear();
    TfrxXMLReader reader(stream);
    reader.Observer = ReadObserver;
    reader.ReadHeader();
    FOldVersion = reader.OldFormat;
    reader.ReadRootItem(*FRoot, readChildren);
}

void TfrxXMLDocument::LoadFromStream(TStream& stream) {
    DeleteTempFile();
    Load(stream, true);
}

void TfrxXMLDocument::LoadFromStream(std::unique_ptr<TStream> stream, bool allowPartialLoading) {
    // Checked before the streams are dropped: unloaded nodes of the current tree read from them.
    if (!stream)
        throw EArgumentException(u"TfrxXMLDocument.LoadFromStream: no stream");
    DeleteTempFile();
    if (!allowPartialLoading) {
        Load(*stream, true);
        return;
    }
    // Unloaded nodes point into this stream from now on.
    FLoadedStream = std::move(stream);
    Load(*FLoadedStream, false);
}

void TfrxXMLDocument::SaveToStream(TStream& stream) {
    TfrxXMLWriter writer(stream);
    writer.AutoIndent = AutoIndent;
    writer.TempStream = FTempStream.get();
    writer.WriteHeader();
    writer.WriteRootItem(*FRoot);
}

void TfrxXMLDocument::LoadFromFile(const String& fileName) {
    LoadFromStream(std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite), true);
}

void TfrxXMLDocument::SaveToFile(const String& fileName) {
    const String tempName = fileName + u".tmp";
    const std::string nativeTemp = FileNameToNative(tempName);
    {
        const TScopeFail removeTemp([&] { DeleteFile(tempName); });
        TFileStream file(tempName, fmCreate);
        SaveToStream(file);
    }
    // rename() replaces the target atomically; until it succeeds the original file and the
    // streams this document reads unloaded nodes from stay untouched.
    if (std::rename(nativeTemp.c_str(), FileNameToNative(fileName).c_str()) != 0) {
        const int error = errno;
        DeleteFile(tempName);
        throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + Utf8ToString(std::strerror(error)));
    }
    // The new file is opened before the old streams are dropped, so a failure here leaves the
    // current tree with the streams its unloaded nodes read from.
    LoadFromStream(std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite), true);
}

void TfrxXMLDocument::UnloadItem(TfrxXMLItem& item) {
    if (!item.FLoaded || !item.FUnloadable)
        return;
    CreateTempFile();
    const std::int64_t offset = FTempStream->Seek(0, soEnd);
    TfrxXMLWriter writer(*FTempStream);
    writer.WriteRootItem(item);
    item.MarkUnloaded(FTempStream.get(), false, offset);
}

void TfrxXMLDocument::UnloadUnchangedItem(TfrxXMLItem& item) {
    if (!item.FLoaded || !item.FUnloadable)
        return;
    if (!item.FSource || item.FModified) {
        UnloadItem(item);
        return;
    }
    // The source still holds the children at the node's offset.
    item.DestroyChildren();
    item.FLoaded = false;
}

void TfrxXMLDocument::LoadItem(TfrxXMLItem& item) {
    if (item.FLoaded || !item.FUnloadable || !item.FSource)
        return;
    const TScopeFail dropChildren([&] { item.DestroyChildren(); });
    TfrxXMLReader reader(*item.FSource);
    reader.OldFormat = item.FSourceOldFormat;
    reader.SetPosition(item.FOffset);
    reader.ReadRootItem(item, true);
    // The source is kept: the children are still there, so a later Clear of the node (which
    // unloads it) can read them back for writing or loading.
    item.FLoaded = true;
    item.FModified = false;
}

} // namespace vgl
