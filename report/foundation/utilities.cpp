/*
 * Gathers the report engine's free helpers: rectangle overlap with a length tolerance, stream CRC
 * and hex text, number and text formatting, text splitting, page-range parsing, bracketed
 * expressions, component naming and dotted-path lookup, path and folder handling, and error
 * reporting. Two pieces of process-wide state, the global component lookup and the error message
 * log, each sit behind their own mutex. Readers copy the callable under the lock and call it
 * outside. Page-range texts are parsed only by ReadPageItems, which feeds ExpandPageNumbers,
 * TfrxPageNumberList and TfrxPageNumberSet alike.
 */
#include "report/foundation/utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/zlib/compression.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

// ---- Geometry ------------------------------------------------------------------------------

bool TfrxRectArea::InterceptsX(const TfrxRectArea& a) const {
    // An overlap counts only when it goes deeper than frxLengthTolerance from each end, so boxes
    // that just touch, or overlap by less, don't intercept.
    return a.X < X1 - frxLengthTolerance && a.X1 > X + frxLengthTolerance;
}

bool TfrxRectArea::InterceptsY(const TfrxRectArea& a) const {
    return a.Y < Y1 - frxLengthTolerance && a.Y1 > Y + frxLengthTolerance;
}

std::optional<TfrxRectArea> TfrxRectArea::InterceptX(const TfrxRectArea& a) const {
    if (!InterceptsX(a))
        return std::nullopt;
    // The result carries only the shared X span; its Y fields are zero.
    return TfrxRectArea(Max(X, a.X), 0, Min(X1, a.X1), 0);
}

std::optional<TfrxRectArea> TfrxRectArea::InterceptY(const TfrxRectArea& a) const {
    if (!InterceptsY(a))
        return std::nullopt;
    return TfrxRectArea(0, Max(Y, a.Y), 0, Min(Y1, a.Y1));
}

long double Max(long double x1, long double x2) {
    return x1 > x2 ? x1 : x2;
}

long double Min(long double x1, long double x2) {
    return x1 < x2 ? x1 : x2;
}

// Lengths within the tolerance count as equal.
bool FloatsDiffer(long double a, long double b) {
    return std::fabs(a - b) > frxLengthTolerance;
}

// ---- Streams and hex text ------------------------------------------------------------------

std::uint32_t StreamCRC32(TStream& stream) {
    // Restores the caller's position on every exit, a throw included. The destructor swallows a
    // failed seek, since throwing from it during unwinding would end the program.
    struct PositionKeeper {
        TStream& S;
        std::int64_t Saved;
        ~PositionKeeper() {
            try {
                S.SetPosition(Saved);
            } catch (...) {
                // The stream could be read but not repositioned: nothing better can be done here.
            }
        }
    } keeper{stream, stream.GetPosition()};

    const std::int64_t size = stream.GetSize();
    // The CRC covers the whole stream from its first byte, whatever its position was.
    stream.SetPosition(0);
    std::uint32_t crc = 0;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (std::int64_t left = size; left > 0;) {
        // Reads at most 64 KB at a time; a read giving zero or less ends the loop with the CRC of
        // what was read so far.
        const std::int64_t n = stream.Read(buffer.data(), std::min<std::int64_t>(left, std::int64_t(buffer.size())));
        if (n <= 0)
            break;
        // Each block continues the CRC of the blocks before it, starting from 0.
        crc = Crc32(std::span<const std::uint8_t>(buffer.data(), std::size_t(n)), crc);
        left -= n;
    }
    return crc;
}

String StreamToHexText(const TMemoryStream& stream) {
    const auto bytes = stream.Bytes();
    // Two characters per byte, high nibble first: byte 165 gives the digit for 10, then the digit
    // for 5.
    String result(bytes.size() * 2, u'0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        result[2 * i] = Char(HexDigit(bytes[i] >> 4));
        result[2 * i + 1] = Char(HexDigit(bytes[i]));
    }
    return result;
}

void HexTextToStream(StringView text, TStream& stream) {
    // Converted completely before anything is written, so a damaged text never leaves partial or
    // made-up bytes in the stream.
    std::vector<std::uint8_t> bytes(text.size() / 2);
    // An odd length leaves the last digit without a partner, so low is -1 and "ABC" raises at
    // position 3.
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        if (high < 0 || low < 0)
            throw EConvertError(u"Invalid hexadecimal data at position %d", {int(i + 1)});
        bytes[i / 2] = std::uint8_t(high << 4 | low);
    }
    // Writing starts at the beginning of the stream.
    stream.SetPosition(0);
    stream.WriteBuffer(bytes);
}

// ---- Numbers and texts ---------------------------------------------------------------------

long double TextToFloat(StringView text) {
    // Spaces are dropped and both "." and "," become the locale's decimal separator, so "1 234,5"
    // and "1234.5" read the same.
    const Char separator = FormatSettings().DecimalSeparator;
    String s;
    s.reserve(text.size());
    for (Char c : text) {
        if (c == u' ')
            continue;
        s += (c == u'.' || c == u',') ? separator : c;
    }
    return StrToFloat(s);
}

String FloatToDisplayText(long double value) {
    // Whole finite values print without decimals ("3"); all others, infinities and NaN included,
    // go through "%2.2f", so 3.14159 gives "3.14".
    if (std::isfinite(value) && value == std::trunc(value))
        return FloatToStr(value);
    return Format(u"%2.2f", {value});
}

String FloatToFixedText(long double value, int digits, Char separator) {
    // Raises for fewer than 0 or more than 18 decimals, before any conversion.
    if (digits < 0 || digits > 18)
        throw EConvertError(u"Invalid number of decimals: %d", {digits});
    String s;
    if (std::isfinite(value) && std::fabs(value) < 1e18L) {
        s = ToString(FloatToFixedAscii(value, digits));
    } else if (std::isfinite(value)) {
        // Beyond 18 integer digits the runtime's fixed form turns into an exponent form, which
        // no consumer of these texts reads; the C library writes every digit.
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%.*Lf", digits, value);
        s = ToString(buffer);
    } else {
        s = FloatToStr(value);
    }
    // The "." of each branch's output becomes the caller's separator: 2.5 with one digit and ","
    // gives "2,5".
    for (Char& c : s)
        if (c == u'.')
            c = separator;
    return s;
}

String IntToBinaryText(std::int32_t value) {
    // Works on the bit pattern, so negative values keep all 32 digits.
    const auto bits = std::uint32_t(value);
    String result;
    result.reserve(32);
    for (int i = 31; i >= 0; --i)
        result += (bits >> i & 1) ? u'1' : u'0';
    // Zero returns all 32 zeros here, which also keeps the loop below from shifting by a negative
    // count.
    if (bits == 0)
        return result;
    size_t skip = 0;
    // Drops leading zero bytes whole: 5 gives "00000101" and 256 gives "0000000100000000".
    while ((bits >> (24 - skip)) == 0)
        skip += 8;
    return result.substr(skip);
}

String ReplaceChar(StringView text, Char oldChar, Char newChar) {
    String result(text);
    for (Char& c : result)
        if (c == oldChar)
            c = newChar;
    return result;
}

String SlashesToBackslashes(StringView text) {
    return ReplaceChar(text, u'/', u'\\');
}

String IfThenStr(bool flag, const String& first, const String& second) {
    return flag ? first : second;
}

long double IfThenFloat(bool flag, long double first, long double second) {
    return flag ? first : second;
}

int IfThenInt(bool flag, int first, int second) {
    return flag ? first : second;
}

// "a,b" gives "a" and "b". A text with no break before its last character gives an empty list,
// because the final piece is added only after an earlier one.
void SplitTextByChar(TStrings& list, StringView text, Char separator) {
    list.Clear();
    if (text.empty() || (text.size() == 1 && text[0] == separator))
        return;
    size_t pieceStart = 0;
    const size_t last = text.size() - 1;
    for (size_t i = 0; i <= last; ++i) {
        // The last character is never tested as a separator, so the final piece always runs to the
        // end of the text, that character included.
        if (i == last) {
            if (list.Count() > 0)
                list.Add(String(text.substr(pieceStart)));
        } else if (text[i] == separator && i > pieceStart) {
            list.Add(String(text.substr(pieceStart, i - pieceStart)));
            pieceStart = i + 1;
        }
    }
}

// Empty fields between delimiters are kept, but a trailing delimiter adds no empty field: "a,,b,"
// gives "a", "" and "b". An empty text gives an empty list.
void FillListFromDelimited(StringView text, TStrings& list, Char delimiter) {
    list.Clear();
    size_t fieldStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == delimiter) {
            list.Add(String(text.substr(fieldStart, i - fieldStart)));
            fieldStart = i + 1;
        }
    }
    if (fieldStart < text.size())
        list.Add(String(text.substr(fieldStart)));
}

namespace {

// Reads a page-range text as ExpandPageNumbers does, item by item in the text's order: `single`
// takes a single number's text and value, `range` a range's first and last page (the last cut
// at `lastPage`; none when it ends before it starts) and whether the range names pages at all,
// existing or not: one that runs upward as written, or open at the end ("4-5" and "4-" name
// pages on a report of 3; "5-4" names none).
template <class Single, class Range> void ReadPageItems(StringView text, int lastPage, Single&& single, Range&& range) {
    // Only digits, commas and dashes are kept, so "1, 3 - 5" reads as "1,3-5".
    String s;
    for (Char c : text)
        if (IsDigit(c) || c == u',' || c == u'-')
            s += c;
    if (s.empty())
        return;
    // An open end is filled with lastPage: "4-" becomes "4-3" on a report of 3 pages.
    const bool openEnd = s.back() == u'-';
    if (openEnd)
        s += IntToStr(lastPage);
    for (std::size_t start = 0; start < s.size();) {
        std::size_t end = s.find(u',', start);
        if (end == String::npos)
            end = s.size();
        const StringView item = StringView(s).substr(start, end - start);
        // start passes the end of s only after the last item, and the open-end test below relies
        // on that.
        start = end + 1;
        if (item.empty())
            continue;
        const std::size_t dash = item.find(u'-');
        if (dash == StringView::npos) {
            single(item, StrToInt(item)); // raises for a number beyond 32 bits
            continue;
        }
        const int first = StrToInt(item.substr(0, dash));
        const int written = StrToInt(item.substr(dash + 1));
        // Cutting the range at the last page keeps "1-999999999" from naming pages that do not
        // exist.
        range(first, std::min(written, lastPage), first <= written || (openEnd && start > s.size()));
    }
}

} // namespace

// Single numbers are kept as their digit text and are not checked against lastPage; ranges are
// listed page by page.
void ExpandPageNumbers(StringView text, TStrings& list, int lastPage) {
    list.Clear();
    ReadPageItems(
        text, lastPage, [&](StringView item, int) { list.Add(String(item)); },
        [&](int first, int last, bool) {
            // A 64-bit counter, so the loop still ends when last is the largest int.
            for (std::int64_t page = first; page <= last; ++page)
                list.Add(IntToStr(page));
        });
}

TfrxPageNumberList::TfrxPageNumberList(StringView text, int lastPage) {
    // Any item that names pages clears FAll. Each non-empty range becomes a run of its first list
    // position and first page; FCount is 64 bits because runs can add up beyond int.
    const auto add = [this](int first, int last, bool named) {
        FAll = FAll && !named;
        if (first > last)
            return;
        // "1-3,7" makes the runs {0, 1} and {3, 7} with FCount 4.
        FRuns.push_back({FCount, first});
        FCount += std::int64_t(last) - first + 1;
    };
    ReadPageItems(
        text, lastPage, [&](StringView, int value) { add(value, value, true); }, add);
}

int TfrxPageNumberList::At(std::int64_t position) const {
    if (position < 0 || position >= FCount)
        throw EListError(u"List index out of bounds (" + IntToStr(position) + u")");
    // Empty runs are never stored, so run starts strictly grow. upper_bound finds the first run
    // that starts after position, and the run before it holds the position. With the runs above,
    // position 2 gives page 3 and position 3 gives page 7.
    const auto run = std::upper_bound(FRuns.begin(), FRuns.end(), position,
                                      [](std::int64_t p, const TRun& r) { return p < r.Start; }) -
                     1;
    return int(run->First + (position - run->Start));
}

TfrxPageNumberSet::TfrxPageNumberSet(StringView text, int lastPage) {
    // The runs of existing pages the items name, merged once all are read: each page is marked
    // once, however many items name it.
    std::vector<std::pair<int, int>> runs;
    const auto take = [&](int first, int last, bool named) {
        FAll = FAll && !named;
        if (first > last)
            return;
        // Clipped to existing pages: items outside 1 to lastPage mark nothing but still clear
        // FAll.
        first = std::max(first, 1);
        last = std::min(last, lastPage);
        if (first <= last)
            runs.emplace_back(first, last);
    };
    ReadPageItems(
        text, lastPage, [&](StringView, int value) { take(value, value, true); }, take);
    std::sort(runs.begin(), runs.end());
    // A negative lastPage gives an empty set.
    FPages.assign(std::size_t(std::max(lastPage, 0)), false);
    int marked = 0; // every page up to this one that a run names is marked
    for (const auto& [first, last] : runs) {
        // Runs are sorted by first page, and starting past marked skips pages an earlier run set,
        // so FCount counts each page once. (1, 5) then (3, 8) marks pages 1 to 5, then 6 to 8, and
        // gives a count of 8.
        for (int page = std::max(first, marked + 1); page <= last; ++page, ++FCount)
            FPages[std::size_t(page - 1)] = true;
        marked = std::max(marked, last);
    }
}

bool TfrxPageNumberSet::Contains(int page) const {
    // FAll stays set only when no item named pages, and then every page is in.
    if (FAll)
        return true;
    return page >= 1 && std::size_t(page) <= FPages.size() && FPages[std::size_t(page - 1)];
}

// start is the 1-based position of the opening text. On success, end becomes the 1-based position
// of the closing text's last character, and the inner text is returned: "[a[b]c]" from 1 gives
// "a[b]c" with end 7. On failure, end equals start and the result is empty.
String ExtractBracketedExpression(StringView text, StringView openBracket, StringView closeBracket, int& start,
                                  int& end) {
    end = start;
    if (openBracket.empty() || closeBracket.empty() || start < 1 || size_t(start) > text.size() ||
        text.substr(size_t(start) - 1, openBracket.size()) != openBracket)
        return {};
    const size_t open = size_t(start) - 1;
    size_t pos = open + openBracket.size();
    int depth = 1;
    bool inSingle = false, inDouble = false;
    while (pos < text.size()) {
        const Char c = text[pos];
        // Brackets inside quotes don't count, and a quote of one kind inside quotes of the other
        // kind is ordinary text.
        if (c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (!inSingle && !inDouble) {
            // The closing text is tested first, so that equal opening and closing texts
            // ("%...%") still pair up.
            if (text.substr(pos, closeBracket.size()) == closeBracket) {
                if (--depth == 0) {
                    end = int(pos + closeBracket.size());
                    return String(text.substr(open + openBracket.size(), pos - open - openBracket.size()));
                }
                pos += closeBracket.size();
                continue;
            }
            if (text.substr(pos, openBracket.size()) == openBracket) {
                ++depth;
                pos += openBracket.size();
                continue;
            }
        }
        ++pos;
    }
    return {}; // never closed: not an expression
}

// ---- Components and names ------------------------------------------------------------------

namespace {

// Matches by name, first against the object's reported class name, then against each ancestor's.
// Null gives false.
bool IsOfClass(const TObject* object, std::initializer_list<StringView> names) {
    if (!object)
        return false;
    auto matches = [&](StringView n) {
        for (StringView name : names)
            if (n == name)
                return true;
        return false;
    };
    if (matches(object->ClassName()))
        return true;
    for (TClass cls = object->ClassType(); cls; cls = cls->Parent())
        if (matches(cls->Name()))
            return true;
    return false;
}

bool IsReport(const TObject* object) {
    return IsOfClass(object, {u"TfrxReport"});
}

bool IsFormOrDataModule(const TObject* object) {
    return IsOfClass(object, {u"TCustomForm", u"TForm", u"TDataModule"});
}

bool IsFrame(const TObject* object) {
    return IsOfClass(object, {u"TCustomFrame", u"TFrame"});
}

std::mutex& GlobalLookupLock() {
    static std::mutex lock;
    return lock;
}

TFindGlobalComponent& GlobalLookup() {
    static TFindGlobalComponent lookup;
    return lookup;
}

constexpr size_t kMaxNamePart = 255;

} // namespace

// "Edit1" owned by form "Form1" gives "Form1.Edit1", and on frame "Frame1" owned by "Form1" it
// gives "Form1.Frame1.Edit1". With no owner, with owner as its owner, or owned by the owner of a
// report owner, the bare name is returned; other owner kinds give an empty text.
String ComponentFullName(const TComponent* owner, const TComponent* component) {
    if (!component)
        return {};
    const TComponent* componentOwner = component->Owner();
    if (!componentOwner || componentOwner == owner || (IsReport(owner) && owner->Owner() == componentOwner))
        return component->Name();
    if (IsFormOrDataModule(componentOwner))
        return componentOwner->Name() + u"." + component->Name();
    if (IsFrame(componentOwner)) {
        const String frameName = componentOwner->Name() + u"." + component->Name();
        if (const TComponent* frameOwner = componentOwner->Owner())
            return frameOwner->Name() + u"." + frameName;
        return frameName;
    }
    return {};
}

void SetFindGlobalComponent(TFindGlobalComponent lookup) {
    std::lock_guard guard(GlobalLookupLock());
    GlobalLookup() = std::move(lookup);
}

// Copied under the lock and called outside it, so a slow or re-entering lookup never holds the
// lock, and a concurrent SetFindGlobalComponent can't swap it mid-call.
TComponent* FindGlobalComponent(StringView name) {
    TFindGlobalComponent lookup;
    {
        std::lock_guard guard(GlobalLookupLock());
        lookup = GlobalLookup();
    }
    return lookup ? lookup(name) : nullptr;
}

// A dotless name is searched in owner, and for a report also in the report's owner. "Form1.Edit1"
// and "Form1.Frame1.Edit1" reach the form through the global lookup, then take one or two
// FindComponent steps. A part over 255 characters, or any other std::exception, becomes
// EClassNotFound "Missing <name>".
TComponent* FindComponentByPath(TComponent* owner, StringView name) {
    const auto missing = [&] { return EClassNotFound(u"Missing " + String(name)); };
    try {
        const size_t dot = name.find(u'.');
        if (dot == StringView::npos) {
            if (!owner)
                return nullptr;
            TComponent* found = owner->FindComponent(name);
            if (!found && IsReport(owner) && owner->Owner())
                found = owner->Owner()->FindComponent(name);
            return found;
        }
        const StringView formName = name.substr(0, dot);
        const StringView rest = name.substr(dot + 1);
        const size_t frameDot = rest.find(u'.');
        const StringView firstName = rest.substr(0, frameDot);
        // Only two levels below the form: in "A.B.C.D" the second name is "C.D".
        const StringView secondName = frameDot == StringView::npos ? StringView() : rest.substr(frameDot + 1);
        if (formName.size() > kMaxNamePart || firstName.size() > kMaxNamePart || secondName.size() > kMaxNamePart)
            throw missing();
        TComponent* form = FindGlobalComponent(formName);
        if (!form)
            return nullptr;
        TComponent* found = form->FindComponent(firstName);
        if (found && frameDot != StringView::npos)
            found = found->FindComponent(secondName);
        return found;
    } catch (const EClassNotFound&) {
        throw;
    } catch (const std::exception&) {
        throw missing();
    }
}

bool IsPrintablePictureView(const TObject* object) {
    if (!IsOfClass(object, {u"TfrxPictureView"}))
        return false;
    const auto* component = dynamic_cast<const TComponent*>(object);
    // The page background picture, named "_pagebackground", counts as not printable.
    return component && component->Name() != u"_pagebackground";
}

// ---- Files and folders ---------------------------------------------------------------------

String GetTempFolder() {
    return GetTempPath();
}

String GetTempFileNameInTemp() {
    return CreateTempFile(String(), u"fr");
}

String GetTempFileNameInFolder(const String& folder) {
    return CreateTempFile(folder, u"fr");
}

String GetModuleFileNameOrExe() {
    return ProgramFileName();
}

String GetModuleFolder() {
    return ProgramFolder();
}

bool DirectoryExistsAt(const String& folder) {
    return DirectoryExists(folder);
}

String CollapsePathDots(StringView path) {
    auto isDelimiter = [](Char c) { return c == u'\\' || c == u'/'; };
    size_t prefix;
    // A drive ("C:"), or any text whose third character is a delimiter, keeps its first two
    // characters as a prefix. A path starting with "/" has no prefix, and any other path is
    // returned unchanged.
    if (path.size() >= 3 && (path[1] == u':' || isDelimiter(path[2])))
        prefix = 2;
    else if (!path.empty() && path[0] == u'/')
        prefix = 0;
    else
        return String(path);

    // Segments after the prefix, each with the delimiter that precedes it.
    struct Segment {
        StringView Delimiter, Name;
    };
    std::vector<Segment> segments;
    size_t pos = prefix;
    while (pos < path.size()) {
        const size_t nameStart = isDelimiter(path[pos]) ? pos + 1 : pos;
        size_t nameEnd = nameStart;
        while (nameEnd < path.size() && !isDelimiter(path[nameEnd]))
            ++nameEnd;
        const bool followedByDelimiter = nameEnd < path.size();
        const Segment segment{path.substr(pos, nameStart - pos), path.substr(nameStart, nameEnd - nameStart)};
        // "C:\a\.\b\..\c" gives "C:\a\c". "." and ".." are dropped only when a delimiter follows,
        // so a trailing "\.." stays, and a ".." with nothing before it is simply removed.
        if (followedByDelimiter && segment.Name == u".") {
            // dropped with its delimiter
        } else if (followedByDelimiter && segment.Name == u"..") {
            if (!segments.empty())
                segments.pop_back();
        } else {
            segments.push_back(segment);
        }
        pos = nameEnd;
    }
    String result(path.substr(0, prefix));
    for (const Segment& segment : segments) {
        result += segment.Delimiter;
        result += segment.Name;
    }
    return result;
}

namespace {

void DeleteTree(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> entries;
    // Entries are collected before any removal, so the directory isn't changed while it is being
    // iterated. Errors are ignored throughout, leaving behind whatever couldn't be removed.
    for (fs::directory_iterator it(folder, error), endIt; !error && it != endIt; it.increment(error))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        // symlink_status doesn't follow links, so a link to a folder is removed as an entry and
        // its target's contents are kept.
        const fs::file_status status = fs::symlink_status(entry, error);
        if (!error && fs::is_directory(status))
            DeleteTree(entry);
        else
            fs::remove(entry, error);
    }
    fs::remove(folder, error);
}

} // namespace

void DeleteFolderTree(const String& folder) {
    namespace fs = std::filesystem;
    const fs::path path(FileNameToNative(folder));
    std::error_code error;
    // A link to a folder is not the folder: its target is left alone.
    if (folder.empty() || !fs::is_directory(fs::symlink_status(path, error)))
        return;
    DeleteTree(path);
}

// ---- Error reporting -----------------------------------------------------------------------

namespace {

std::mutex& MessageLogLock() {
    static std::mutex lock;
    return lock;
}

TfrxMessageLog& MessageLog() {
    static TfrxMessageLog log;
    return log;
}

} // namespace

void SetErrorMessageLog(TfrxMessageLog log) {
    std::lock_guard guard(MessageLogLock());
    MessageLog() = std::move(log);
}

void ErrorMessageBox(const String& text) {
    // When the table lacks "mbError", Get returns the key itself, which then serves as the
    // caption.
    const String caption = frxResourcesInstance().Get(u"mbError");
    TfrxMessageLog log;
    {
        std::lock_guard guard(MessageLogLock());
        // Copied under the lock and called outside it, as with the global component lookup.
        log = MessageLog();
    }
    if (log) {
        log(caption, text);
        return;
    }
    // Held for the write, so lines from different threads don't mix.
    std::lock_guard guard(MessageLogLock()); // one line at a time
    std::cerr << StringToUtf8(caption) << ": " << StringToUtf8(text) << std::endl;
}

void ReportErrorMessage(TfrxSilentMode silentMode, const String& message) {
    // simReThrow raises a plain Exception carrying the message; simSilent drops it.
    switch (silentMode) {
    case simMessageBoxes:
        ErrorMessageBox(message);
        break;
    case simReThrow:
        throw Exception(message);
    case simSilent:
        break;
    }
}

} // namespace vgl
