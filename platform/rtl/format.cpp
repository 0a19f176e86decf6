/*
 * Implements the platform's Format. A Formatter walks the format text once, copying literal runs,
 * turning "%%" into "%" and handing each specifier to Specifier, which parses index,
 * justification, width and precision and then calls Convert for the argument's text. Arguments are
 * consumed in order through one cursor, FNext; an explicit index moves it, and later specifiers
 * continue from there. Convert checks the argument kind against the type letter and raises
 * EConvertError on a mismatch, and padding with spaces to the width is applied afterwards. The
 * four Format overloads differ only in how the arguments and settings arrive.
 */
#include "platform/rtl/format.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

// A null char pointer becomes an empty text rather than a failure.
TVarRec::TVarRec(const char* v) : FKind(vtString), FInt(0), FStr(Utf8ToString(v ? v : "")) {}
TVarRec::TVarRec(const std::string& v) : FKind(vtString), FInt(0), FStr(Utf8ToString(v)) {}

namespace {

// Widths and precisions above this are refused rather than allocated.
constexpr int kMaxWidth = 1 << 20;

[[noreturn]] void FormatError(StringView format) {
    // The message shows at most the first 31 characters of the format.
    throw EConvertError(u"Format '" + String(format.substr(0, 31)) + u"' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(StringView format) {
    throw EConvertError(u"No argument for format '" + String(format.substr(0, 31)) + u"'");
}

// Digits are produced lowest first and then reversed; the do-while gives "0" for zero rather than
// an empty text.
String Hex(std::uint64_t v) {
    String r;
    do {
        r += Char(HexDigit(unsigned(v)));
        v >>= 4;
    } while (v != 0);
    std::reverse(r.begin(), r.end());
    return r;
}

// Left-pads digits with zeros to `precision` (the minimum number of digits of %d %u %x).
String ZeroPad(String digits, int precision) {
    // Precision 0 or -1 leaves the digits alone; ZeroPad("42", 5) gives "00042".
    if (precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), u'0');
    return digits;
}

class Formatter {
public:
    // Only views and a reference to the settings are held, so the Formatter must not outlive the
    // format, the arguments or the settings; each Format builds it and runs it in one expression.
    Formatter(StringView format, std::span<const TVarRec> args, const TFormatSettings& settings)
        : FFormat(format), FArgs(args.data()), FCount(args.size()), FSettings(settings) {}

    String Run() {
        String out;
        out.reserve(FFormat.size() + 16);
        size_t i = 0;
        while (i < FFormat.size()) {
            const size_t percent = FFormat.find(u'%', i);
            if (percent == StringView::npos) {
                out.append(FFormat.substr(i));
                break;
            }
            out.append(FFormat.substr(i, percent - i));
            i = percent + 1;
            if (i < FFormat.size() && FFormat[i] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            i = Specifier(i, out);
        }
        return out;
    }

private:
    StringView FFormat;
    const TVarRec* FArgs;
    size_t FCount;
    const TFormatSettings& FSettings;
    // Index of the next argument to consume; NextArg advances it and an explicit index overwrites
    // it.
    size_t FNext = 0;

    const TVarRec& NextArg() {
        if (FNext >= FCount)
            ArgumentMissing(FFormat);
        return FArgs[FNext++];
    }

    bool At(size_t i, Char c) const { return i < FFormat.size() && FFormat[i] == c; }

    // A number, or "*" taking an Integer argument (which may be negative); nothing when neither.
    std::optional<int> Number(size_t& i) {
        if (At(i, u'*')) {
            ++i;
            const TVarRec& a = NextArg();
            if (a.GetKind() != TVarRec::vtInteger)
                FormatError(FFormat);
            const std::int64_t v = a.AsInt64();
            // The bound on a "*" value keeps a width or precision from requesting megabytes of
            // padding. Negative values are passed on for Specifier to interpret.
            if (v < -kMaxWidth || v > kMaxWidth)
                FormatError(FFormat);
            return static_cast<int>(v);
        }
        if (i >= FFormat.size() || FFormat[i] < u'0' || FFormat[i] > u'9')
            return std::nullopt;
        int v = 0;
        for (; i < FFormat.size() && FFormat[i] >= u'0' && FFormat[i] <= u'9'; ++i) {
            v = v * 10 + (FFormat[i] - u'0');
            // Checking after each digit keeps v at most 2^20, so v * 10 never overflows int.
            if (v > kMaxWidth)
                FormatError(FFormat);
        }
        return v;
    }

    // Parses one specifier after its "%" ([index ":"] ["-"] [width] ["." precision] type) and
    // appends its text; returns the position after it.
    size_t Specifier(size_t i, String& out) {
        bool left = false;
        int width = 0, precision = -1;
        std::optional<int> n = Number(i);
        // A number followed by ":" was an index, not a width: "%1:s %s" formats argument 1 and
        // then argument 2.
        if (At(i, u':')) {
            // The argument index (0-based); later specifiers continue after it.
            if (!n || *n < 0)
                FormatError(FFormat);
            FNext = static_cast<size_t>(*n);
            ++i;
            n.reset();
        }
        // A "-" is looked for only when no number came first, so in "%5-d" the "-" is read as the
        // type letter.
        if (!n && At(i, u'-')) {
            left = true;
            ++i;
        }
        if (!n)
            n = Number(i);
        if (n) {
            width = *n;
            if (width < 0) {
                // A negative width from the arguments left-justifies.
                left = true;
                width = -width;
            }
        }
        if (At(i, u'.')) {
            ++i;
            const std::optional<int> p = Number(i);
            // No digits mean 0; a negative precision from the arguments means none.
            precision = !p ? 0 : std::max(*p, -1);
        }
        if (i >= FFormat.size())
            FormatError(FFormat);
        const Char type = FFormat[i++];
        String text = Convert(type, precision);
        // Padding counts UTF-16 code units and never truncates: a text longer than the width
        // passes whole.
        if (width > static_cast<int>(text.size())) {
            const size_t pad = static_cast<size_t>(width) - text.size();
            if (left)
                text.append(pad, u' ');
            else
                text.insert(0, pad, u' ');
        }
        out += text;
        return i;
    }

    String Convert(Char type, int precision) {
        const TVarRec& a = NextArg();
        const TVarRec::Kind kind = a.GetKind();
        // vtBoolean is in neither group and matches no type letter below, so a Boolean argument
        // fails with every type.
        const bool integer = kind == TVarRec::vtInteger || kind == TVarRec::vtInt64 || kind == TVarRec::vtUInt64;
        const bool real = kind == TVarRec::vtExtended || kind == TVarRec::vtCurrency;
        switch (type) {
        case u'd':
        case u'D': {
            if (!integer)
                FormatError(FFormat);
            if (kind == TVarRec::vtUInt64)
                return ZeroPad(UIntToStr(a.AsUInt64()), precision);
            const std::int64_t v = a.AsInt64();
            const std::uint64_t magnitude =
                v < 0 ? 0ull - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            String digits = ZeroPad(UIntToStr(magnitude), precision);
            // The sign goes before the zero padding: -5 with precision 3 gives "-005".
            return v < 0 ? u"-" + digits : digits;
        }
        case u'u':
        case u'U':
        case u'x':
        case u'X': {
            if (!integer)
                FormatError(FFormat);
            // A negative Integer reads as its 32-bit pattern, a negative Int64 as its 64-bit one.
            std::uint64_t v = kind == TVarRec::vtInteger
                                  ? static_cast<std::uint32_t>(static_cast<std::int32_t>(a.AsInt64()))
                                  : a.AsUInt64();
            return ZeroPad(type == u'u' || type == u'U' ? UIntToStr(v) : Hex(v), precision);
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'n':
        case u'N':
        case u'm':
        case u'M': {
            if (!real)
                FormatError(FFormat);
            const long double v =
                kind == TVarRec::vtCurrency ? static_cast<long double>(a.AsInt64()) / 10000.0L : a.AsExtended();
            // OR with 0x20 folds the ASCII upper-case letters onto lower case, so each case label
            // serves both.
            switch (type | 0x20) {
            case u'e':
                // Without a precision, e and g use 15, f and n use 2 decimals, and m uses the
                // settings' CurrencyDecimals.
                return FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, FSettings);
            case u'g':
                return FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3, FSettings);
            case u'f':
                return FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, FSettings);
            case u'n':
                return FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, FSettings);
            default:
                return FloatToStrF(v, ffCurrency, 18, precision < 0 ? FSettings.CurrencyDecimals : precision,
                                   FSettings);
            }
        }
        case u'p':
        case u'P':
            if (kind != TVarRec::vtPointer)
                FormatError(FFormat);
            // Pointers are zero-padded to two hex digits per byte of a pointer, which is 16 on a
            // 64-bit target.
            return ZeroPad(Hex(a.AsUInt64()), 2 * static_cast<int>(sizeof(void*)));
        case u's':
        case u'S': {
            String s;
            if (kind == TVarRec::vtString)
                s = a.AsString();
            else if (kind == TVarRec::vtChar)
                s = String(1, static_cast<Char>(a.AsInt64()));
            else
                FormatError(FFormat);
            // For "s" the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (precision >= 0 && static_cast<size_t>(precision) < s.size())
                s.resize(static_cast<size_t>(precision));
            return s;
        }
        default:
            FormatError(FFormat);
        }
    }
};

} // namespace

String Format(StringView format, TVarRecs args) {
    // An initializer_list's elements are contiguous, so a span over begin() and size() views them
    // directly.
    return Formatter(format, std::span<const TVarRec>(args.begin(), args.size()), FormatSettings()).Run();
}

String Format(StringView format, std::span<const TVarRec> args) {
    return Formatter(format, args, FormatSettings()).Run();
}

String Format(StringView format, TVarRecs args, const TFormatSettings& settings) {
    return Formatter(format, std::span<const TVarRec>(args.begin(), args.size()), settings).Run();
}

String Format(StringView format, std::span<const TVarRec> args, const TFormatSettings& settings) {
    return Formatter(format, args, settings).Run();
}

} // namespace vgl
