/*
 * Reads one token of a requested kind at a time from FText, which is the source with a NUL added,
 * so At and Cur can look one unit past the end. Positions are 1-based, and FSize does not count
 * the NUL. Most readers first call SkipSpaces, which passes over blanks, comments and
 * continuations and sets FLastPosition to where the token starts. A reader then moves FPosition
 * past what it read, or on failure leaves it at (or resets it to) where the reading began. When
 * UseY is set, SetText records where each line starts in FYList, and AppendXYPosition and
 * GetPlainPosition convert positions to and from line and column through it. Keyword lists are
 * shared between parsers until one parser asks for a list it can change.
 */
#include "script/engine/script_parser.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

bool InSet(const std::bitset<256>& set, Char c) {
    // Characters above 255 are in no set; IsIdentChar and GetWord admit those from 127 up
    // separately.
    return c < 256 && set.test(c);
}
bool IsDecimal(Char c) {
    return c >= u'0' && c <= u'9';
}
bool IsHex(Char c) {
    return HexDigitValue(c) >= 0;
}
bool IsPunctuation(Char c) {
    // Printable ASCII other than letters, digits and space: '!' to '/', ':' to '@', '[' to '`',
    // and '{' to '~'.
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
bool IsStringStop(Char c) {
    // Every control character except tab stops a string, including NUL, CR and LF, so a quoted
    // string cannot span lines.
    return c <= 8 || (c >= 10 && c <= 31);
}

std::bitset<256> DefaultIdentifierCharset() {
    std::bitset<256> set;
    for (int c = '0'; c <= '9'; ++c)
        set.set(size_t(c));
    for (int c = 'A'; c <= 'Z'; ++c)
        set.set(size_t(c));
    for (int c = 'a'; c <= 'z'; ++c)
        set.set(size_t(c));
    set.set('_');
    return set;
}

void SplitPair(StringView value, String& opening, String& closing) {
    TStringList parts;
    // Comma-text rules apply: "(*,*)" gives "(*" and "*)", and a value without a comma leaves the
    // closing half empty.
    parts.SetCommaText(value);
    opening = parts.Count() > 0 ? parts[0] : String();
    closing = parts.Count() > 1 ? parts[1] : String();
}

// Appends the decimal digits of `value`, as IntToStr writes them.
void AppendDecimal(String& out, std::int64_t value) {
    // 24 units hold the 19 digits of the largest 64-bit magnitude plus the sign.
    Char digits[24];
    size_t at = sizeof(digits) / sizeof(digits[0]);
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the most negative value in range: its magnitude, 2^63,
    // fits in uint64 but not in int64.
    std::uint64_t rest = negative ? 0 - std::uint64_t(value) : std::uint64_t(value);
    do {
        digits[--at] = Char(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        digits[--at] = u'-';
    out.append(digits + at, sizeof(digits) / sizeof(digits[0]) - at);
}

} // namespace

namespace {

std::shared_ptr<TStringList> NewKeywordList() {
    auto list = std::make_shared<TStringList>();
    list->SetSorted(true);
    list->Duplicates = dupIgnore;
    return list;
}

// The words of a parser that has none: shared by all of them.
const std::shared_ptr<const TStringList>& NoKeywords() {
    // Built once and never changed. Every parser reset by Clear points at this list until it asks
    // for its own.
    static const std::shared_ptr<const TStringList> none = NewKeywordList();
    return none;
}

} // namespace

TfsParser::TfsParser() {
    Clear();
}

TfsParser::~TfsParser() = default;

TStringList& TfsParser::Keywords() {
    // Copy on first write: the shared list is const and other parsers may read it. After the copy,
    // FOwnKeywords points at the same object that FKeywords owns.
    if (!FOwnKeywords) {
        std::shared_ptr<TStringList> own = NewKeywordList();
        own->AddStrings(*FKeywords);
        FOwnKeywords = own.get();
        FKeywords = std::move(own);
    }
    return *FOwnKeywords;
}

void TfsParser::ShareKeywords(std::shared_ptr<const TStringList> keywords) {
    // A null argument falls back to the shared empty list, so FKeywords is never null and
    // IsKeyWord can dereference it.
    FKeywords = keywords ? std::move(keywords) : NoKeywords();
    FOwnKeywords = nullptr;
}

void TfsParser::Clear() {
    ShareKeywords(nullptr);
    SpecStrChar = false;
    CommentLine1 = u"//";
    // SetCommentBlock1(u"{,}") and SetCommentBlock2(u"(*,*)") with their halves written out: a
    // parser is made for every prototype a script registers.
    FCommentBlock1 = u"{,}";
    FCommentBlock11 = u"{";
    FCommentBlock12 = u"}";
    FCommentBlock2 = u"(*,*)";
    FCommentBlock21 = u"(*";
    FCommentBlock22 = u"*)";
    HexSequence = u"$";
    IdentifierCharset = DefaultIdentifierCharset();
    SkiPChar.clear();
    SkipEOL = true;
    StringQuotes = u"'";
    SkipSpace = true;
}

void TfsParser::SetCommentBlock1(StringView value) {
    FCommentBlock1 = String(value);
    SplitPair(value, FCommentBlock11, FCommentBlock12);
}

void TfsParser::SetCommentBlock2(StringView value) {
    FCommentBlock2 = String(value);
    SplitPair(value, FCommentBlock21, FCommentBlock22);
}

void TfsParser::SetText(StringView source) {
    FText = String(source);
    // The sentinel makes FText one unit longer than the source; Text and TextView strip it again.
    FText += u'\0';
    FSize = int(source.size());
    FPosition = FLastPosition = 1;
    if (UseY) {
        FYList.assign(1, 0);
        for (int i = 0; i < FSize; ++i) {
            if (source[size_t(i)] == u'\n')
                FYList.push_back(i + 1);
        }
    }
}

void TfsParser::SetPosition(int value) {
    FPosition = FLastPosition = value;
}

void TfsParser::ConstructCharset(StringView text) {
    IdentifierCharset.reset();
    // Characters above 255 fold onto their low byte, so U+0141 sets the bit of 'A' (0x41).
    for (const Char c : text)
        IdentifierCharset.set(c & 0xFF);
}

bool TfsParser::IsBlank(Char c) const {
    // With SkipEOL off, only CR stops the blank skipping, so GetEOL can still find a line end; LF
    // is below 32 and stays blank.
    if (c == u'\r' && !SkipEOL)
        return false;
    return c <= 32;
}

bool TfsParser::IsIdentChar(Char c) const {
    // Units from 127 up count as identifier characters whatever the charset says.
    return InSet(IdentifierCharset, c) || c >= 127;
}

bool TfsParser::Matches(int pos, StringView s) const {
    // A match may not run past FSize, so the sentinel never takes part; positions below 1 fail
    // too.
    if (s.empty() || pos < 1 || pos + int(s.size()) - 1 > FSize)
        return false;
    return StringView(FText).substr(size_t(pos - 1), s.size()) == s;
}

void TfsParser::SkipSpaces() {
    // A continuation character is followed by a skip and then the consumption of one line end.
    // Consecutive continuations would nest those steps once per character; they are counted
    // instead, so that a long run of them cannot exhaust the stack.
    int pendingLineEnds = 0;
    for (;;) {
        while (FPosition <= FSize && IsBlank(Cur()))
            ++FPosition;
        if (FPosition <= FSize && !SkiPChar.empty() && Cur() == SkiPChar[0]) {
            ++FPosition;
            ++pendingLineEnds;
            continue;
        }
        // At the last character no comment is looked for, so a one-unit opener there is left for
        // the readers.
        if (FPosition < FSize) {
            // An empty marker is replaced by a space, which cannot match here because blanks were
            // just skipped.
            const bool line1 = Matches(FPosition, CommentLine1.empty() ? StringView(u" ") : StringView(CommentLine1));
            const bool line2 = Matches(FPosition, CommentLine2.empty() ? StringView(u" ") : StringView(CommentLine2));
            if (line1 || line2) {
                // With SkipEOL off, a line comment that does not start a line stops before its CR,
                // so the line end is left for GetEOL.
                const bool stopAtCR = FPosition != 1 && At(FPosition - 1) != u'\n' && !SkipEOL;
                while (FPosition <= FSize && Cur() != u'\n' && !(stopAtCR && Cur() == u'\r'))
                    ++FPosition;
                continue;
            }
            String closing;
            if (!FCommentBlock1.empty() && Matches(FPosition, FCommentBlock11))
                closing = FCommentBlock12;
            else if (!FCommentBlock2.empty() && Matches(FPosition, FCommentBlock21))
                closing = FCommentBlock22;
            if (!closing.empty()) {
                // Steps forward by the length of the closing marker, so with "(*" and "*)" the
                // text "(*)" is not a closed comment.
                FPosition += int(closing.size());
                while (FPosition <= FSize && !Matches(FPosition, closing))
                    ++FPosition;
                // A block comment that is never closed runs to the end of the text.
                if (FPosition <= FSize)
                    FPosition += int(closing.size());
                continue;
            }
        }
        // Each pending continuation consumes one run of CR and LF. The loop then looks for blanks,
        // comments and continuations again, as the nested steps would.
        if (pendingLineEnds == 0)
            break;
        --pendingLineEnds;
        while (FPosition <= FSize && (Cur() == u'\n' || Cur() == u'\r'))
            ++FPosition;
    }
    FLastPosition = FPosition;
}

bool TfsParser::GetEOL() {
    SkipSpaces();
    if (FPosition > FSize || (Cur() != u'\n' && Cur() != u'\r'))
        return false;
    // The whole run of CR and LF is consumed, so blank lines in a row count as a single line end.
    while (FPosition <= FSize && (Cur() == u'\n' || Cur() == u'\r'))
        ++FPosition;
    return true;
}

String TfsParser::GetWord() {
    if (SkipSpace)
        SkipSpaces();
    if (FPosition > FSize)
        return String();
    const Char first = Cur();
    // A word starts with a charset character that is not a decimal digit, or with any unit from
    // 127 up; digits may follow.
    if (!((InSet(IdentifierCharset, first) && !IsDecimal(first)) || first >= 127))
        return String();
    const int start = FPosition;
    while (FPosition <= FSize && IsIdentChar(Cur()))
        ++FPosition;
    return FText.substr(size_t(start - 1), size_t(FPosition - start));
}

String TfsParser::GetIdent() {
    String word = GetWord();
    if (!word.empty() && IsKeyWord(word))
        return String();
    return word;
}

bool TfsParser::IsKeyWord(const String& word) const {
    if (!CaseSensitive) {
        int index;
        return FKeywords->Find(word, index);
    }
    for (int i = 0; i < FKeywords->Count(); ++i) {
        if (FKeywords->Get(i) == word)
            return true;
    }
    return false;
}

String TfsParser::GetChar() {
    // Skips no blanks and takes exactly one punctuation unit.
    if (FPosition > FSize || !IsPunctuation(Cur()))
        return String();
    return String(1, FText[size_t(FPosition++ - 1)]);
}

bool TfsParser::ReadQuotedPart(String& value) {
    // Reads one quoted section that starts at the delimiter. If the section is not closed, the
    // position returns to the delimiter and `value` stays unchanged.
    if (StringQuotes.empty() || FPosition > FSize || Cur() != StringQuotes[0])
        return false;
    const Char quote = StringQuotes[0];
    const int start = FPosition;
    String part;
    ++FPosition;
    bool closed = false;
    while (FPosition <= FSize) {
        Char c = Cur();
        // Escapes apply only with SpecStrChar. \n and \r work in either case; \x takes up to eight
        // hex digits ("\x41" adds 'A', and a bare \x adds nothing); any other escaped unit is
        // added as it is, so \' adds a quote.
        if (SpecStrChar && c == u'\\') {
            ++FPosition;
            if (FPosition > FSize)
                break;
            c = Cur();
            const Char lower = AsciiLowerChar(c);
            if (lower == u'n') {
                part += u'\n';
            } else if (lower == u'r') {
                part += u'\r';
            } else if (lower == u'x') {
                int digits = 0;
                unsigned code = 0;
                // Looks ahead before stepping, so the position rests on the last digit; the
                // ++FPosition at the loop's end then passes it.
                while (FPosition + 1 <= FSize && IsHex(At(FPosition + 1)) && digits < 8) {
                    ++FPosition;
                    const Char h = Cur();
                    code = code * 16 + unsigned(HexDigitValue(h));
                    ++digits;
                }
                if (digits > 0)
                    part += Char(code);
            } else {
                part += c;
            }
        } else if (c == quote) {
            // Without escapes, a doubled delimiter stands for one: 'it''s' reads as it's.
            if (!SpecStrChar && At(FPosition + 1) == quote) {
                part += quote;
                ++FPosition;
            } else {
                ++FPosition;
                closed = true;
                break;
            }
        } else {
            part += c;
        }
        // The test is made on the unit the position rests on, so a control character or line end
        // inside the string leaves it unclosed.
        if (IsStringStop(Cur()))
            break;
        ++FPosition;
    }
    if (!closed) {
        FPosition = start;
        return false;
    }
    value += part;
    return true;
}

bool TfsParser::ReadControlPart(String& value) {
    // A '#' followed by a number adds the character with that code, so #13#10 adds CR and LF.
    // Codes outside 0 to 65535, or a '#' with no number after it, reset the position to the '#'.
    if (FPosition > FSize || Cur() != u'#')
        return false;
    const int start = FPosition;
    ++FPosition;
    const int digitsStart = FPosition;
    if (!ReadInteger()) {
        FPosition = start;
        return false;
    }
    String digits = FText.substr(size_t(digitsStart - 1), size_t(FPosition - digitsStart));
    // A hex prefix other than '$' is rewritten to '$' before TryStrToInt64 reads it: with "0x",
    // the digits "0x41" become "$41".
    if (HexSequence != u"$" && digits.rfind(HexSequence, 0) == 0)
        digits = u"$" + digits.substr(HexSequence.size());
    std::int64_t code = 0;
    if (!TryStrToInt64(digits, code) || code < 0 || code > 0xFFFF) {
        FPosition = start;
        return false;
    }
    value += Char(code);
    return true;
}

String TfsParser::GetString() {
    if (SkipSpace)
        SkipSpaces();
    String value;
    bool any = false;
    // Quoted and '#' parts may alternate and are joined, so 'a'#9'b' gives a, a tab, then b.
    while (ReadQuotedPart(value) || ReadControlPart(value))
        any = true;
    if (!any)
        return String();
    // Whatever StringQuotes is, the value read is wrapped in single quotes; quotes inside it are
    // not doubled.
    return u"'" + value + u"'";
}

bool TfsParser::ReadInteger() {
    if (!HexSequence.empty() && Matches(FPosition, HexSequence)) {
        const int after = FPosition + int(HexSequence.size());
        // The prefix counts only when a hex digit follows it, so "$" alone is not a number.
        if (IsHex(At(after))) {
            FPosition = after;
            while (FPosition <= FSize && IsHex(Cur()))
                ++FPosition;
            return true;
        }
        // A hex prefix starting with a digit ("0x") falls through to the decimal reading.
    }
    if (FPosition > FSize || !IsDecimal(Cur()))
        return false;
    while (FPosition <= FSize && IsDecimal(Cur()))
        ++FPosition;
    return true;
}

String TfsParser::GetNumber() {
    if (SkipSpace)
        SkipSpaces();
    const int start = FPosition;
    const bool ok = ReadInteger();
    if (ok) {
        // A '.' without a digit after it ends the number before the '.' ("1..2" is 1, then "..").
        if (Cur() == u'.' && IsDecimal(At(FPosition + 1))) {
            FPosition += 1;
            while (FPosition <= FSize && IsDecimal(Cur()))
                ++FPosition;
        }
        // An exponent needs digits after the E and its optional sign: "2.5E-3" is read whole,
        // while "1e" stops before the e.
        if ((Cur() == u'E' || Cur() == u'e') && FPosition <= FSize) {
            int p = FPosition + 1;
            if (At(p) == u'+' || At(p) == u'-')
                ++p;
            if (IsDecimal(At(p))) {
                while (p <= FSize && IsDecimal(At(p)))
                    ++p;
                FPosition = p;
            }
        }
    }
    if (!ok) {
        FPosition = start;
        return String();
    }
    // The text is cut from FLastPosition, where SkipSpaces left the start of the token.
    String result = FText.substr(size_t(FLastPosition - 1), size_t(FPosition - FLastPosition));
    if (HexSequence != u"$" && !HexSequence.empty())
        result = StringReplace(result, HexSequence, u"$", rfReplaceAll);
    return result;
}

String TfsParser::GetFRString() {
    // A position past the end of the text is the end: an empty expression.
    if (FPosition > FSize)
        return String();
    // A position below 1 is moved to the start of the text.
    const int start = std::max(FPosition, 1);
    FPosition = start;
    // Starts inside one open '<' or '['. Brackets inside single or double quotes do not count, and
    // the other kind of quote inside a string is plain text. For "a[1]>x" it returns "a[1]" and
    // leaves the position on the '>'.
    int depth = 1;
    bool outSingle = true;
    bool outDouble = true;
    while (FPosition <= FSize) {
        const Char c = Cur();
        if (outSingle && outDouble) {
            if (c == u'<' || c == u'[')
                ++depth;
            else if (c == u'>' || c == u']')
                --depth;
        }
        if (outSingle && c == u'"')
            outDouble = !outDouble;
        else if (outDouble && c == u'\'')
            outSingle = !outSingle;
        if (depth == 0)
            break;
        ++FPosition;
    }
    // Without a closing bracket, the rest of the text is returned.
    return FText.substr(size_t(start - 1), size_t(std::min(FPosition, FSize + 1) - start));
}

String TfsParser::GetXYPosition() const {
    String out;
    AppendXYPosition(out);
    return out;
}

void TfsParser::AppendXYPosition(String& out) const {
    // Y = number of entries smaller than the position: the line of the last call or the next one
    // when it fits, else a binary search.
    const size_t n = FYList.size();
    size_t y = FLineHint;
    const auto fits = [&](size_t line) {
        return line >= 1 && line <= n && FYList[line - 1] < FPosition && (line == n || FYList[line] >= FPosition);
    };
    if (!fits(y) && !fits(++y)) {
        y = size_t(std::lower_bound(FYList.begin(), FYList.end(), FPosition) - FYList.begin());
        if (y == 0) {
            // A position before the text: column counted from the start of the first line.
            AppendDecimal(out, 0);
            out += u':';
            AppendDecimal(out, FPosition - FYList[0]);
            return;
        }
    }
    FLineHint = y;
    AppendDecimal(out, std::int64_t(y));
    out += u':';
    AppendDecimal(out, FPosition - FYList[y - 1]);
}

int TfsParser::GetPlainPosition(TfsPoint pt) const {
    if (pt.Y < 1 || pt.Y > int(FYList.size()))
        return -1;
    return pt.X + FYList[size_t(pt.Y - 1)];
}

} // namespace vgl
