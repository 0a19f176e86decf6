/*
 * Implements the ini-file types declared in the header. TCustomIniFile turns typed reads and
 * writes (integers, bools, floats, dates, hex-coded streams) into calls to the virtual ReadString,
 * WriteString and ReadSection. TMemIniFile keeps its sections in a vector, each owning a
 * TStringList of lines. A multimap from each folded name's hash to the vector position finds them,
 * and AddSection, EraseSection, Clear and SetStrings keep the two in step. TIniFile holds nothing:
 * every call loads a fresh TMemIniFile from the file name, and every changing call writes it back
 * through UpdateFile.
 */
#include "platform/rtl/ini_files.h"

#include <sys/stat.h>
#include <utility>

#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

VGL_DEFINE_CLASS(TCustomIniFile) {}
VGL_DEFINE_CLASS(TMemIniFile) {}
VGL_DEFINE_CLASS(TIniFile) {}

namespace {

// The value a key's text reads as, or `defaultValue` when it is empty or does not parse.
template <class T> T ParsedOr(const String& text, T defaultValue, bool (*parse)(StringView, T&)) {
    T value;
    // The empty check comes first, so `parse` is never called for a missing key, and `value` is
    // read only when `parse` returned true.
    return !text.empty() && parse(text, value) ? value : defaultValue;
}

bool HasLineBreak(StringView s) {
    // A lone CR counts as a line break as well as LF, since either would split the line when the
    // file is read back.
    return s.find_first_of(u"\r\n") != StringView::npos;
}

// A section, key or value that would be read back differently (or as other lines) is refused.
void CheckWritable(const String& section, const String& ident, const String& value) {
    if (HasLineBreak(section))
        throw EIniFileException(u"Invalid section name \"%s\": line breaks are not allowed", {section});
    // SetStrings splits a line at its first "=", so a key "a=b" with value "c" would read back as
    // key "a" with value "b=c".
    if (HasLineBreak(ident) || ident.find(u'=') != String::npos)
        throw EIniFileException(u"Invalid key name \"%s\": \"=\" and line breaks are not allowed", {ident});
    if (HasLineBreak(value))
        throw EIniFileException(u"Invalid value of key \"%s\": line breaks are not allowed", {ident});
}

bool RegularFileExists(const String& fileName) {
    struct stat info;
    // stat follows the path, and S_ISREG rejects directories and other non-regular files, so such
    // a path leaves the contents empty just like a missing file.
    return ::stat(FileNameToNative(fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// ---- TCustomIniFile -----------------------------------------------------------------------

int TCustomIniFile::ReadInteger(const String& section, const String& ident, int defaultValue) const {
    String text = ReadString(section, ident, String());
    // "0x1F" becomes "$1F": erasing the first character gives "x1F", and the new first character
    // is then replaced by '$'. The size check needs at least one digit after the prefix, so "0x"
    // on its own is passed on unchanged.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        text.erase(0, 1);
        text[0] = u'$';
    }
    return StrToIntDef(text, defaultValue);
}

void TCustomIniFile::WriteInteger(const String& section, const String& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const String& section, const String& ident, bool defaultValue) const {
    // The default goes through ReadInteger as 1 or 0, so a missing or non-numeric key gives it
    // back; "2" or "-1" read as true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& section, const String& ident, bool value) {
    WriteString(section, ident, value ? u"1" : u"0");
}

double TCustomIniFile::ReadFloat(const String& section, const String& ident, double defaultValue) const {
    return ParsedOr(ReadString(section, ident, String()), defaultValue, TryStrToFloat);
}

void TCustomIniFile::WriteFloat(const String& section, const String& ident, double value) {
    WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDate(const String& section, const String& ident, TDateTime defaultValue) const {
    return ParsedOr(ReadString(section, ident, String()), defaultValue, TryStrToDate);
}

void TCustomIniFile::WriteDate(const String& section, const String& ident, TDateTime value) {
    WriteString(section, ident, DateToStr(value));
}

TDateTime TCustomIniFile::ReadTime(const String& section, const String& ident, TDateTime defaultValue) const {
    return ParsedOr(ReadString(section, ident, String()), defaultValue, TryStrToTime);
}

void TCustomIniFile::WriteTime(const String& section, const String& ident, TDateTime value) {
    WriteString(section, ident, TimeToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(const String& section, const String& ident, TDateTime defaultValue) const {
    return ParsedOr(ReadString(section, ident, String()), defaultValue, TryStrToDateTime);
}

void TCustomIniFile::WriteDateTime(const String& section, const String& ident, TDateTime value) {
    WriteString(section, ident, DateTimeToStr(value));
}

void TCustomIniFile::WriteBinaryStream(const String& section, const String& ident, TStream& value) {
    // The position is saved before ReadRemaining moves the stream to its end.
    const std::int64_t oldPosition = value.GetPosition();
    std::vector<std::uint8_t> bytes;
    // The guard restores the position on every exit, including when WriteString throws for an
    // invalid section or key.
    const TScopeExit restorePosition([&] { value.SetPosition(oldPosition); });
    bytes = value.ReadRemaining();
    String text;
    // Each byte takes two hex digits, high nibble first, so byte 0x3C is written as "3C".
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text.push_back(Char(HexDigit(b >> 4)));
        text.push_back(Char(HexDigit(b)));
    }
    WriteString(section, ident, text);
}

std::int64_t TCustomIniFile::ReadBinaryStream(const String& section, const String& ident, TStream& value) const {
    const String text = ReadString(section, ident, String());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // Stopping at i + 1 drops an odd trailing character: "3C4" gives one byte.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
        // Decoding ends at the first pair that is not hex, but the bytes before it are still
        // written: "3CZZ41" gives the single byte 0x3C.
        if (hi < 0 || lo < 0)
            break;
        bytes.push_back(std::uint8_t(hi << 4 | lo));
    }
    // A missing key gives empty text, so nothing is written and 0 is returned.
    value.WriteBuffer(bytes);
    return std::int64_t(bytes.size());
}

bool TCustomIniFile::SectionExists(const String& section) const {
    TStringList keys;
    ReadSection(section, keys);
    // ReadSection lists only lines holding "=", so a section that exists but has no key lines
    // reads as absent.
    return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const String& section, const String& ident) const {
    TStringList keys;
    ReadSection(section, keys);
    return keys.IndexOf(ident) >= 0;
}

// ---- TMemIniFile --------------------------------------------------------------------------

TMemIniFile::TMemIniFile(const String& fileName) : TCustomIniFile(fileName) {
    // With no file to load, FEncoding stays Default, and UpdateFile later writes with that
    // encoding.
    if (fileName.empty() || !RegularFileExists(fileName))
        return;
    TStringList lines;
    lines.LoadFromFile(fileName);
    // The encoding found while loading is kept so that UpdateFile writes the file back in the same
    // encoding.
    FEncoding = lines.Encoding();
    SetStrings(lines);
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::TallyHeap(THeapTally& tally) const {
    TCustomIniFile::TallyHeap(tally);
    tally.AddVector(FSections);
    for (const Section& s : FSections) {
        tally.AddText(s.Name);
        tally.AddOwned(s.Lines.get());
    }
    // The index's nodes are estimated as one block of four pointers each, plus one pointer per
    // bucket.
    tally.Add(FSectionIndex.size() * THeapTally::BlockBytes(4 * sizeof(void*)) +
              FSectionIndex.bucket_count() * sizeof(void*));
}

const TMemIniFile::Section* TMemIniFile::FindSection(const String& name) const {
    // Names that differ only in case share a folded hash, and different names may collide, so
    // AnsiSameText confirms each candidate.
    const auto [from, to] = FSectionIndex.equal_range(AnsiFoldedHash(name));
    for (auto it = from; it != to; ++it)
        if (AnsiSameText(FSections[it->second].Name, name))
            return &FSections[it->second];
    return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(const String& name) {
    // The const overload does the lookup; the const_cast only drops the const that this call added
    // to a non-const object.
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

TMemIniFile::Section& TMemIniFile::AddSection(const String& name) {
    // A name that matches an existing section in any case returns that section, so "[Main]" and
    // "[MAIN]" merge and keep the first spelling.
    if (Section* existing = FindSection(name))
        return *existing;
    FSections.push_back(Section{name, std::make_unique<TStringList>()});
    try {
        // If adding the index entry throws, the section just pushed is popped again, so every
        // position in FSections keeps exactly one index entry.
        FSectionIndex.emplace(AnsiFoldedHash(name), FSections.size() - 1);
    } catch (...) {
        FSections.pop_back();
        throw;
    }
    return FSections.back();
}

String TMemIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) const {
    if (const Section* s = FindSection(section)) {
        const int i = s->Lines->IndexOfName(ident);
        if (i >= 0)
            return s->Lines->ValueFromIndex(i);
    }
    return defaultValue;
}

void TMemIniFile::WriteString(const String& section, const String& ident, const String& value) {
    // Checking before AddSection means a refused write does not leave an empty new section behind.
    CheckWritable(section, ident, value);
    TStringList& lines = *AddSection(section).Lines;
    const String line = ident + u"=" + value;
    const int i = lines.IndexOfNameToChange(ident);
    // An existing key is replaced in place and keeps its position; a new key is appended at the
    // end of the section.
    if (i >= 0)
        lines.Put(i, line);
    else
        lines.Add(line);
}

void TMemIniFile::ReadSection(const String& section, TStrings& strings) const {
    strings.BeginUpdate();
    // The guard ends the update even when Clear or Add throws, keeping BeginUpdate and EndUpdate
    // paired.
    const TScopeExit endUpdate([&] { strings.EndUpdate(); });
    strings.Clear();
    if (const Section* s = FindSection(section))
        for (int i = 0; i < s->Lines->Count(); ++i)
            if (s->Lines->Get(i).find(u'=') != String::npos)
                strings.Add(s->Lines->Names(i));
}

void TMemIniFile::ReadSections(TStrings& strings) const {
    strings.BeginUpdate();
    const TScopeExit endUpdate([&] { strings.EndUpdate(); });
    strings.Clear();
    // FSections is in the order sections were first added, which for a loaded file is file order.
    for (const Section& s : FSections)
        strings.Add(s.Name);
}

void TMemIniFile::ReadSectionValues(const String& section, TStrings& strings) const {
    strings.BeginUpdate();
    const TScopeExit endUpdate([&] { strings.EndUpdate(); });
    strings.Clear();
    if (const Section* s = FindSection(section))
        strings.AddStrings(*s->Lines);
}

void TMemIniFile::EraseSection(const String& section) {
    const Section* found = FindSection(section);
    if (!found)
        return;
    const size_t erased = size_t(found - FSections.data());
    // The index of the sections that stay is made first, so that a failure changes nothing.
    std::unordered_multimap<std::uint64_t, size_t> index;
    index.reserve(FSections.size());
    for (size_t i = 0; i < FSections.size(); ++i)
        if (i != erased)
            index.emplace(AnsiFoldedHash(FSections[i].Name), i < erased ? i : i - 1);
    FSections.erase(FSections.begin() + std::ptrdiff_t(erased));
    // The swap comes only after the new index is fully built, so an allocation failure while
    // building it leaves both the vector and the index as they were.
    FSectionIndex.swap(index);
}

void TMemIniFile::DeleteKey(const String& section, const String& ident) {
    if (Section* s = FindSection(section)) {
        const int i = s->Lines->IndexOfNameToChange(ident);
        if (i >= 0)
            s->Lines->Delete(i);
    }
}

void TMemIniFile::UpdateFile() {
    TStringList lines;
    GetStrings(lines);
    lines.SaveToFile(FileName(), FEncoding);
}

void TMemIniFile::Clear() {
    FSections.clear();
    FSectionIndex.clear();
}

void TMemIniFile::GetStrings(TStrings& list) const {
    list.BeginUpdate();
    const TScopeExit endUpdate([&] { list.EndUpdate(); });
    list.Clear();
    for (const Section& s : FSections) {
        // Lines read before the first section header are never stored, so they are not written
        // back.
        list.Add(u"[" + s.Name + u"]");
        list.AddStrings(*s.Lines);
        // An empty line follows every section, including the last one.
        list.Add(String());
    }
}

void TMemIniFile::SetStrings(const TStrings& list) {
    std::vector<Section> parsed;
    std::unordered_multimap<std::uint64_t, size_t> parsedIndex;
    // The old contents are swapped out into the locals so the parse can fill empty members, and so
    // the guard can swap them back when the parse throws. After a successful parse they are
    // destroyed with the locals.
    FSections.swap(parsed);
    FSectionIndex.swap(parsedIndex);
    const TScopeFail restore([&] {
        FSections.swap(parsed);
        FSectionIndex.swap(parsedIndex);
    });
    TStringList* current = nullptr;
    for (int i = 0; i < list.Count(); ++i) {
        // Whole lines are trimmed, so a ';' after leading blanks still marks a comment.
        const String s = Trim(list.Get(i));
        if (s.empty() || s[0] == u';')
            continue;
        if (s[0] == u'[' && s.back() == u']' && s.size() >= 2) {
            // "[ a ]" names section "a". `current` points at the list owned by the unique_ptr, so
            // it stays valid when FSections grows. A repeated header returns the existing section
            // and merges into it.
            current = AddSection(Trim(StringView(s).substr(1, s.size() - 2))).Lines.get();
        } else if (current != nullptr) {
            const size_t p = s.find(u'=');
            if (p != String::npos)
                current->Add(Trim(StringView(s).substr(0, p)) + u"=" + Trim(StringView(s).substr(p + 1)));
            else
                current->Add(s);
        }
    }
}

// ---- TIniFile -----------------------------------------------------------------------------

String TIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) const {
    // Each read loads and parses the whole file again.
    return TMemIniFile(FileName()).ReadString(section, ident, defaultValue);
}

void TIniFile::WriteString(const String& section, const String& ident, const String& value) {
    TMemIniFile ini(FileName());
    // If WriteString throws, UpdateFile is never reached and the file stays untouched.
    ini.WriteString(section, ident, value);
    ini.UpdateFile();
}

void TIniFile::ReadSection(const String& section, TStrings& strings) const {
    TMemIniFile(FileName()).ReadSection(section, strings);
}

void TIniFile::ReadSections(TStrings& strings) const {
    TMemIniFile(FileName()).ReadSections(strings);
}

void TIniFile::ReadSectionValues(const String& section, TStrings& strings) const {
    TMemIniFile(FileName()).ReadSectionValues(section, strings);
}

void TIniFile::EraseSection(const String& section) {
    TMemIniFile ini(FileName());
    ini.EraseSection(section);
    // The file is rewritten even when the section was missing, and the rewrite drops comment lines
    // and any lines before the first section.
    ini.UpdateFile();
}

void TIniFile::DeleteKey(const String& section, const String& ident) {
    TMemIniFile ini(FileName());
    ini.DeleteKey(section, ident);
    // As with EraseSection, the file is rewritten whether or not the key existed.
    ini.UpdateFile();
}

} // namespace vgl
