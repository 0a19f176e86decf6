/*
 * Sets up the built-in part of a script: the elementary type names, the constants True, False, nil
 * and Null, the string and array helpers, two exception variables, and the built-in functions.
 * Each group of functions shares one handler that compares the called member's name against its
 * own names and returns an empty Variant for a name it does not handle. The functions' prototypes
 * are parsed once per process against a scratch script that holds only the type names. Each
 * script's constructor then copies those parsed helpers. A handler that builds a text or an array
 * charges the run's memory before making it, through fsChargeMemory.
 */
#include "script/engine/script_functions.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "platform/rtl/automation.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/mask_text.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/utilities.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_values.h"

namespace vgl {

namespace {

using Args = TfsMethodHelper*;

// The i-th parameter of the call, counted from 0 in the order the prototype lists the parameters.
Variant Arg(Args caller, int i) {
    return caller->GetVParam(i);
}

// Each thread has its own generator, so concurrent requests never share a seed.
std::mt19937_64& Generator() {
    // Each thread seeds its own generator from random_device on first use, so Randomize reseeds
    // only the calling thread's generator.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

// Handler for the to-text conversions. A name not listed here gives an empty Variant.
Variant ConvToText(TObject*, TClass, const TfsMemberName& name, Args c) {
    if (name == u"INTTOSTR")
        return IntToStr(Arg(c, 0).AsInt64());
    if (name == u"FLOATTOSTR")
        return FloatToStr(fsFloatOf(Arg(c, 0)));
    if (name == u"DATETOSTR")
        return DateToStr(Arg(c, 0).AsDate());
    if (name == u"TIMETOSTR")
        return TimeToStr(Arg(c, 0).AsDate());
    if (name == u"DATETIMETOSTR")
        return DateTimeToStr(Arg(c, 0).AsDate());
    // BoolToStr gives the texts "-1" and "0", not the words True and False.
    if (name == u"BOOLTOSTR")
        return String(Arg(c, 0).AsBoolean() ? u"-1" : u"0");
    return Variant();
}

Variant ConvFromText(TObject*, TClass, const TfsMemberName& name, Args c) {
    // The first argument is read as text once, before any name is tested, because every name this
    // handler serves takes a text.
    const String s = Arg(c, 0).AsString();
    if (name == u"STRTOINT")
        return StrToInt(s);
    // The cast makes the Variant hold a 64-bit integer rather than a narrower one.
    if (name == u"STRTOINT64")
        return static_cast<long long>(StrToInt64(s));
    if (name == u"STRTOFLOAT")
        return fsTextToFloat(s);
    if (name == u"STRTODATE")
        return Variant::FromDate(StrToDate(s));
    if (name == u"STRTOTIME")
        return Variant::FromDate(StrToTime(s));
    if (name == u"STRTODATETIME")
        return Variant::FromDate(StrToDateTime(s));
    if (name == u"STRTOBOOL")
        return StrToBool(s);
    return Variant();
}

// A text result of `length` characters is about to be made: it counts toward the run's memory.
void ChargeText(size_t length) {
    // One character beyond the length is charged, so a text of 10 characters charges 11 *
    // sizeof(Char) bytes.
    fsChargeMemory((length + 1) * sizeof(Char));
}

// A formatted text: what its arguments foresee counts toward the run's memory before it is made,
// with `workspace` characters the making holds besides (copies of the arguments, the room the
// result grows through), so that formatting a text into itself twice over cannot double it
// unseen; what the result came to beyond the foreseen length counts after.
String ChargedFormat(size_t foreseen, size_t workspace, const std::function<String()>& make) {
    // Example for Format with a 10-character format and arguments whose texts total 20: foreseen
    // is 30 and workspace is 40, so 70 characters are charged first. If the result comes to 35,
    // another 5 are charged after it is made.
    ChargeText(foreseen + workspace);
    String result = make();
    if (result.size() > foreseen)
        ChargeText(result.size() - foreseen);
    return result;
}

// The length of a value's text as formatting takes it in: a text's own, anything else's at most
// 64; an array's, the sum of its elements'.
size_t FormattedLength(const Variant& v) {
    // A value with no text of its own is reckoned at 64 characters. So is an array nested in an
    // array, because TextRef gives none for it.
    const auto one = [](const Variant& x) -> size_t {
        const String* text = x.TextRef();
        return text ? text->size() : 64;
    };
    if (!v.IsArray())
        return one(v);
    size_t length = 0;
    for (const Variant& element : VarArrayElements(v))
        length += one(element);
    return length;
}

// Handler for Format and its kin. Format counts the arguments' texts twice more as workspace. The
// fixed-width formats foresee the format's length plus 64 and hold no workspace.
Variant FormatCall(TObject*, TClass, const TfsMemberName& name, Args c) {
    const String format = Arg(c, 0).AsString();
    if (name == u"FORMAT") {
        const Variant args = Arg(c, 1);
        const size_t texts = FormattedLength(args);
        // The arguments are converted to TVarRec records inside the charged maker, so their copies
        // fall within the workspace already charged.
        return ChargedFormat(format.size() + texts, 2 * texts, [&] {
            const std::vector<TVarRec> recs = fsVariantToVarRecs(args);
            return Format(format, std::span<const TVarRec>(recs));
        });
    }
    if (name == u"FORMATFLOAT")
        return ChargedFormat(format.size() + 64, 0, [&] { return FormatFloat(format, fsFloatOf(Arg(c, 1))); });
    if (name == u"FORMATDATETIME")
        return ChargedFormat(format.size() + 64, 0, [&] { return FormatDateTime(format, Arg(c, 1).AsDate()); });
    if (name == u"FORMATMASKTEXT") {
        const String text = Arg(c, 1).AsString();
        return ChargedFormat(format.size() + text.size(), 0, [&] { return FormatMaskText(format, text); });
    }
    return Variant();
}

int WordArg(Args c, int i) {
    return Arg(c, i).AsInteger();
}

// Handler for the date functions. DecodeDate and DecodeTime return nothing and write their parts
// back through the var parameters that follow the date.
Variant DateCall(TObject*, TClass, const TfsMemberName& name, Args c) {
    if (name == u"ENCODEDATE")
        return Variant::FromDate(EncodeDate(WordArg(c, 0), WordArg(c, 1), WordArg(c, 2)));
    if (name == u"DECODEDATE") {
        int y, m, d;
        DecodeDate(Arg(c, 0).AsDate(), y, m, d);
        c->SetVParam(1, y);
        c->SetVParam(2, m);
        c->SetVParam(3, d);
        return Variant();
    }
    if (name == u"ENCODETIME")
        return Variant::FromDate(EncodeTime(WordArg(c, 0), WordArg(c, 1), WordArg(c, 2), WordArg(c, 3)));
    if (name == u"DECODETIME") {
        int h, m, s, ms;
        DecodeTime(Arg(c, 0).AsDate(), h, m, s, ms);
        c->SetVParam(1, h);
        c->SetVParam(2, m);
        c->SetVParam(3, s);
        c->SetVParam(4, ms);
        return Variant();
    }
    if (name == u"DATE")
        return Variant::FromDate(Date());
    if (name == u"TIME")
        return Variant::FromDate(Time());
    if (name == u"NOW")
        return Variant::FromDate(Now());
    if (name == u"DAYOFWEEK")
        return DayOfWeek(Arg(c, 0).AsDate());
    if (name == u"ISLEAPYEAR")
        return IsLeapYear(Arg(c, 0).AsInteger());
    if (name == u"DAYSINMONTH") {
        // Month lengths for a common year; February is adjusted below.
        static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int year = Arg(c, 0).AsInteger();
        const int month = Arg(c, 1).AsInteger();
        // The month is checked before it indexes the table. For example, month 13 raises instead
        // of reading past the end.
        if (month < 1 || month > 12)
            throw EConvertError(Format(u"Invalid month: %d", {month}));
        // Year 2024, month 2 gives 29 because IsLeapYear holds; month 4 gives days[3], which is
        // 30.
        return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
    }
    return Variant();
}

// The 1-based position argument of Copy, Delete and Insert, clipped to what an int holds.
int PosArg(Args c, int i) {
    const std::int64_t v = Arg(c, i).AsInt64();
    // The clamp to half the int range keeps the sum or difference of two such positions inside an
    // int. For example, from + count cannot overflow.
    return int(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

String NameCase(const String& s) {
    // Lowers the whole text first, then raises the first character and each character that follows
    // a blank. So "jOHN smith" becomes "John Smith".
    String r = AnsiLowerCase(s);
    for (size_t i = 0; i < r.size(); ++i) {
        if (i == 0 || r[i - 1] == u' ') {
            const String up = AnsiUpperCase(r.substr(i, 1));
            // An upper-case mapping that gives more than one character is not applied, and the
            // character stays lowered.
            if (up.size() == 1)
                r[i] = up[0];
        }
    }
    return r;
}

// A text argument, read without copying a text value.
struct TextArg {
    // When the argument holds a text, View points into Value's own string and nothing is copied.
    // Otherwise the converted text is kept in Holder and View points at it. Either way View stays
    // valid only while this object lives.
    TextArg(Args c, int i) : Value(Arg(c, i)) {
        if (const String* text = Value.TextRef())
            View = *text;
        else
            View = Holder = Value.AsString();
    }
    Variant Value;
    String Holder;
    StringView View;
};

// Handler for the string functions. Delete, Insert and SetLength write their result through a var
// parameter and return an empty Variant.
Variant StringCall(TObject*, TClass, const TfsMemberName& name, Args c) {
    if (name == u"LENGTH") {
        const Variant v = Arg(c, 0);
        if (v.IsArray())
            return VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
        if (const String* text = v.TextRef())
            return int(text->size());
        return int(v.AsString().size());
    }
    if (name == u"COPY") {
        const TextArg s(c, 0);
        const int count = PosArg(c, 2);
        // What Copy can give is charged: at most count characters and never more than the text. A
        // negative count charges nothing.
        ChargeText(std::min(size_t(std::max(count, 0)), s.View.size()));
        return Copy(s.View, PosArg(c, 1), count);
    }
    if (name == u"POS")
        return Pos(TextArg(c, 0).View, TextArg(c, 1).View);
    if (name == u"DELETE" || name == u"DELETESTR") {
        const TextArg arg(c, 0);
        ChargeText(arg.View.size());
        String s(arg.View);
        const int from = PosArg(c, 1);
        const int count = PosArg(c, 2);
        // A start outside 1..length or a count of 0 or less leaves the text unchanged. The count
        // is cut to the characters left: deleting 10 from position 2 of "Hello" removes 4 and
        // leaves "H".
        if (from >= 1 && from <= int(s.size()) && count > 0)
            s.erase(size_t(from - 1), size_t(std::min(count, int(s.size()) - from + 1)));
        c->SetVParam(0, Variant(std::move(s)));
        return Variant();
    }
    if (name == u"INSERT") {
        // Insert takes the inserted text first and the target var parameter second.
        const TextArg sub(c, 0), arg(c, 1);
        ChargeText(sub.View.size() + arg.View.size());
        String s;
        s.reserve(sub.View.size() + arg.View.size());
        s.append(arg.View);
        int pos = PosArg(c, 2);
        // A position past the end appends and one before the start prepends. So inserting "X" at 9
        // into "abc" gives "abcX".
        pos = std::clamp(pos, 1, int(s.size()) + 1);
        s.insert(size_t(pos - 1), sub.View);
        c->SetVParam(1, Variant(std::move(s)));
        return Variant();
    }
    if (name == u"UPPERCASE" || name == u"LOWERCASE" || name == u"TRIM" || name == u"NAMECASE") {
        const TextArg s(c, 0);
        // Case mapping may lengthen a text; a sixteenth more is room enough for what it does.
        ChargeText(s.View.size() + s.View.size() / 16);
        if (name == u"UPPERCASE")
            return AnsiUpperCase(s.View);
        if (name == u"LOWERCASE")
            return AnsiLowerCase(s.View);
        if (name == u"TRIM")
            return Trim(s.View);
        return NameCase(String(s.View));
    }
    if (name == u"COMPARETEXT")
        return AnsiCompareText(TextArg(c, 0).View, TextArg(c, 1).View);
    if (name == u"CHR") {
        const int code = Arg(c, 0).AsInteger();
        if (code < 0 || code > 0xFFFF)
            throw EConvertError(Format(u"Character code %d out of range", {code}));
        return Variant(char16_t(code));
    }
    if (name == u"ORD") {
        const String s = Arg(c, 0).AsString();
        // An empty text gives 0; otherwise the first UTF-16 code unit.
        return s.empty() ? 0 : int(s[0]);
    }
    if (name == u"SETLENGTH") {
        // The first argument is read as a copy, changed, and then written back through var
        // parameter 0.
        Variant v = Arg(c, 0);
        const int len = Arg(c, 1).AsInteger();
        if (len < 0)
            throw ERangeError(Format(u"SetLength: negative length %d", {len}));
        if (v.IsArray()) {
            std::size_t inner = 1;
            for (int d = 1; d < VarArrayDimCount(v); ++d)
                inner *= size_t(std::max(VarArrayHighBound(v, d) - VarArrayLowBound(v, d) + 1, 0));
            fsChargeMemory(inner * size_t(len) * sizeof(Variant));
            VarArrayRedim(v, len - 1);
        } else {
            ChargeText(size_t(len));
            String s;
            if (const String* text = v.TextRef())
                s = text->substr(0, size_t(len));
            else
                s = v.AsString();
            s.resize(size_t(len), u' '); // added characters are blanks
            v = Variant(std::move(s));
        }
        c->SetVParam(0, v);
        return Variant();
    }
    return Variant();
}

// Handler for the math functions. Pi is answered before the argument is read, since Pi takes none.
Variant MathCall(TObject*, TClass, const TfsMemberName& name, Args c) {
    if (name == u"PI")
        return double(3.1415926535897932385L);
    // Every other function reads its argument as a long double, so the computation runs at that
    // width and the result is narrowed to a double.
    const long double e = fsFloatOf(Arg(c, 0));
    if (name == u"ROUND")
        return static_cast<long long>(Round(e));
    if (name == u"TRUNC") {
        // NaN, an infinity, or a magnitude at or beyond the 64-bit integer limit raises before the
        // cast.
        if (!std::isfinite(e) || e >= 9.2233720368547758e18L || e <= -9.2233720368547758e18L)
            throw EInvalidOp(u"Invalid floating point operation");
        return static_cast<long long>(std::trunc(e));
    }
    // Int and Frac give doubles. For example, 3.75 gives 3 and 0.75, and -3.75 gives -3 and -0.75,
    // because both truncate toward zero.
    if (name == u"INT")
        return double(std::trunc(e));
    if (name == u"FRAC")
        return double(e - std::trunc(e));
    // Outside a function's domain the language raises, as its floating point unit does, rather
    // than handing on NAN or an infinity; so does a result beyond the double's range.
    if (name == u"SQRT") {
        if (e < 0)
            throw EInvalidOp(u"Invalid floating point operation");
        return double(std::sqrt(e));
    }
    if (name == u"ABS")
        return double(std::fabs(e));
    if (name == u"SIN")
        return double(std::sin(e));
    if (name == u"COS")
        return double(std::cos(e));
    if (name == u"ARCTAN")
        return double(std::atan(e));
    // Tan is computed as the quotient of sine and cosine.
    if (name == u"TAN")
        return double(std::sin(e) / std::cos(e));
    if (name == u"EXP")
        return fsFloatResult(std::exp(e), e, 0);
    if (name == u"LN") {
        // Zero and negative arguments raise different exceptions: division by zero for 0, an
        // invalid operation below 0.
        if (e == 0)
            throw EZeroDivide(u"Floating point division by zero");
        if (e < 0)
            throw EInvalidOp(u"Invalid floating point operation");
        return double(std::log(e));
    }
    return Variant();
}

// Handler for the remaining functions. Inc and Dec write their result back through var parameter
// 0, and the prototypes give the step a default of 1.
Variant OtherCall(TObject*, TClass, const TfsMemberName& name, Args c) {
    if (name == u"VARTOSTR") {
        // A text is handed on as it is, not copied.
        const Variant v = Arg(c, 0);
        if (v.VType() == varUString)
            return v;
        // A non-text value is charged by FormattedLength before VarToStr turns it into text.
        return ChargedFormat(FormattedLength(v), 0, [&] { return VarToStr(v); });
    }
    if (name == u"INC") {
        // Addition follows fsValueAdd's rules for the two values, so the result's kind comes from
        // the operands.
        c->SetVParam(0, fsValueAdd(Arg(c, 0), Arg(c, 1)));
        return Variant();
    }
    if (name == u"DEC") {
        c->SetVParam(0, fsValueSubtract(Arg(c, 0), Arg(c, 1)));
        return Variant();
    }
    if (name == u"RAISEEXCEPTION")
        throw Exception(Arg(c, 0).AsString());
    if (name == u"SHOWMESSAGE") {
        // No window here: the text goes to the message log.
        ErrorMessageBox(VarToStr(Arg(c, 0)));
        return Variant();
    }
    if (name == u"RANDOMIZE") {
        Generator().seed(std::random_device{}());
        return Variant();
    }
    if (name == u"RANDOM")
        return std::uniform_real_distribution<double>(0.0, 1.0)(Generator());
    if (name == u"VALIDINT") {
        int v;
        // Only whether the text parses is returned; the parsed value is dropped.
        return TryStrToInt(Arg(c, 0).AsString(), v);
    }
    if (name == u"VALIDFLOAT") {
        double v;
        return fsTryTextToFloat(Arg(c, 0).AsString(), v);
    }
    if (name == u"VALIDDATE") {
        const Variant a = Arg(c, 0);
        TDateTime d;
        try {
            // A date value is first turned into text and then parsed again. Any Exception raised
            // while reading the argument or parsing gives false.
            return TryStrToDate(a.VType() == varDate ? DateToStr(a.AsDate()) : a.AsString(), d);
        } catch (const Exception&) {
            return false;
        }
    }
    if (name == u"EXTRACTFILEPATH")
        return ExtractFilePath(Arg(c, 0).AsString());
    if (name == u"CREATEOLEOBJECT")
        return CreateOleObject(Arg(c, 0).AsString());
    if (name == u"VARARRAYCREATE") {
        const Variant bounds = Arg(c, 0);
        // The bounds come as one array of low, high pairs, one pair for each dimension.
        if (!bounds.IsArray())
            throw EVariantError(u"VarArrayCreate: bounds must be an array");
        std::vector<int> b;
        for (int i = VarArrayLowBound(bounds, 1); i <= VarArrayHighBound(bounds, 1); ++i)
            b.push_back(VarArrayGet(bounds, {i}).AsInteger());
        // A script indexes arrays of at most three dimensions.
        if (b.size() > 6)
            throw EVariantError(u"Array of more than 3 dimensions");
        // The elements count toward the run's memory before they are made.
        std::size_t elements = 1;
        // The count of elements multiplies the pairs' extents. A pair with high below low makes it
        // 0, and each step caps it at 2^40. For example, bounds 0, 9, 1, 5 give 10 * 5 = 50
        // elements, charged as 50 * sizeof(Variant) bytes.
        for (size_t k = 0; k + 1 < b.size(); k += 2) {
            const std::int64_t n = std::int64_t(b[k + 1]) - b[k] + 1;
            elements = n <= 0 ? 0 : std::min<std::size_t>(elements * size_t(n), std::size_t(1) << 40);
        }
        fsChargeMemory(elements * sizeof(Variant));
        // The second argument is taken as the element type code.
        return VarArrayCreate(std::span<const int>(b), TVarType(Arg(c, 1).AsInteger()));
    }
    if (name == u"VARTYPE")
        return int(VarType(Arg(c, 0)));
    return Variant();
}

// The elementary type names.
void RegisterTypes(TfsScript& s) {
    // Maps each type name to the script's internal kinds. All these integer names share fvtInt,
    // and the date and time names are floats.
    for (const char16_t* t : {u"Byte", u"Word", u"Integer", u"Longint", u"Cardinal", u"TColor", u"TAlphaColor"})
        s.AddType(t, fvtInt);
    s.AddType(u"Int64", fvtInt64);
    s.AddType(u"Boolean", fvtBool);
    for (const char16_t* t :
         {u"Real", u"Single", u"Double", u"Extended", u"Currency", u"TDate", u"TTime", u"TDateTime"})
        s.AddType(t, fvtFloat);
    s.AddType(u"Char", fvtChar);
    s.AddType(u"String", fvtString);
    s.AddType(u"Variant", fvtVariant);
    // Pointer is held as a Variant, the same as Variant itself.
    s.AddType(u"Pointer", fvtVariant);
    s.AddType(u"Array", fvtArray);
    s.AddType(u"Constructor", fvtConstructor);
}

// The built-in functions, parsed once against a script holding the built-in type names (every
// prototype names only those), in registration order.
const std::vector<std::unique_ptr<TfsMethodHelper>>& PreparedFunctions() {
    // Built at the first call only, as a function-local static. The scratch script exists only
    // while the list is being built.
    static const std::vector<std::unique_ptr<TfsMethodHelper>> prepared = [] {
        TfsScript types(nullptr);
        RegisterTypes(types);
        std::vector<std::unique_ptr<TfsMethodHelper>> list;
        auto add = [&](const char16_t* syntax, TfsCallMethodNewEvent handler, const String& category) {
            auto m = std::make_unique<TfsMethodHelper>(syntax, &types);
            m->OnCallNew = std::move(handler);
            m->Category = category;
            // Each function's description is set to its own name.
            m->Description = m->Name;
            list.push_back(std::move(m));
        };
        for (const char16_t* p :
             {u"function IntToStr(i: Integer): String", u"function FloatToStr(e: Extended): String",
              u"function DateToStr(e: Extended): String", u"function TimeToStr(e: Extended): String",
              u"function DateTimeToStr(e: Extended): String", u"function BoolToStr(B: Boolean): string;"})
            add(p, TfsCallMethodNewEvent(ConvToText), u"ctConv");
        // VarToStr is listed with the conversions but is served by OtherCall.
        add(u"function VarToStr(v: Variant): String", TfsCallMethodNewEvent(OtherCall), u"ctConv");
        for (const char16_t* p :
             {u"function StrToInt(s: String): Integer", u"function StrToInt64(s: String): Int64",
              u"function StrToFloat(s: String): Extended", u"function StrToDate(s: String): Extended",
              u"function StrToTime(s: String): Extended", u"function StrToDateTime(s: String): Extended",
              u"function StrToBool(const S: string): Boolean;"})
            add(p, TfsCallMethodNewEvent(ConvFromText), u"ctConv");

        for (const char16_t* p : {u"function Format(Fmt: String; Args: array): String",
                                  u"function FormatFloat(Fmt: String; Value: Extended): String",
                                  u"function FormatDateTime(Fmt: String; DateTime: TDateTime): String",
                                  u"function FormatMaskText(EditMask: string; Value: string): string"})
            add(p, TfsCallMethodNewEvent(FormatCall), u"ctFormat");

        for (const char16_t* p :
             {u"function EncodeDate(Year, Month, Day: Word): TDateTime",
              u"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)",
              u"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime",
              u"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", u"function Date: TDateTime",
              u"function Time: TDateTime", u"function Now: TDateTime", u"function DayOfWeek(aDate: TDateTime): Integer",
              u"function IsLeapYear(Year: Word): Boolean", u"function DaysInMonth(nYear, nMonth: Integer): Integer"})
            add(p, TfsCallMethodNewEvent(DateCall), u"ctDate");

        for (const char16_t* p :
             {u"function Length(s: Variant): Integer", u"function Copy(s: String; from, count: Integer): String",
              u"function Pos(substr, s: String): Integer", u"procedure Delete(var s: String; from, count: Integer)",
              u"procedure DeleteStr(var s: String; from, count: Integer)",
              u"procedure Insert(s: String; var s2: String; pos: Integer)", u"function Uppercase(s: String): String",
              u"function Lowercase(s: String): String", u"function Trim(s: String): String",
              u"function NameCase(s: String): String", u"function CompareText(s, s1: String): Integer",
              u"function Chr(i: Integer): Char", u"function Ord(ch: Char): Integer",
              u"procedure SetLength(var S: Variant; L: Integer)"})
            add(p, TfsCallMethodNewEvent(StringCall), u"ctString");

        for (const char16_t* p :
             {u"function Round(e: Extended): Integer", u"function Trunc(e: Extended): Integer",
              u"function Int(e: Extended): Integer", u"function Frac(X: Extended): Extended",
              u"function Sqrt(e: Extended): Extended", u"function Abs(e: Extended): Extended",
              u"function Sin(e: Extended): Extended", u"function Cos(e: Extended): Extended",
              u"function ArcTan(X: Extended): Extended", u"function Tan(X: Extended): Extended",
              u"function Exp(X: Extended): Extended", u"function Ln(X: Extended): Extended", u"function Pi: Extended"})
            add(p, TfsCallMethodNewEvent(MathCall), u"ctMath");

        for (const char16_t* p :
             {u"procedure Inc(var i: Integer; incr: Integer = 1)", u"procedure Dec(var i: Integer; decr: Integer = 1)",
              u"procedure RaiseException(Param: String)", u"procedure ShowMessage(Msg: Variant)",
              u"procedure Randomize", u"function Random: Extended", u"function ValidInt(cInt: String): Boolean",
              u"function ValidFloat(cFlt: String): Boolean", u"function ValidDate(cDate: String): Boolean",
              u"function ExtractFilePath(const FileName: string): string;",
              u"function CreateOleObject(ClassName: String): Variant",
              u"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant",
              u"function VarType(V: Variant): Integer"})
            add(p, TfsCallMethodNewEvent(OtherCall), u"ctOther");

        return list;
    }();
    return prepared;
}

} // namespace

// Type names are registered before the function copies are added, since the prototypes name those
// types.
TfsSysFunctions::TfsSysFunctions(TfsScript* script) : TfsRTTIModule(script) {
    TfsScript& s = *script;
    RegisterTypes(s);

    s.AddConst(u"True", u"Boolean", true);
    s.AddConst(u"False", u"Boolean", false);
    // nil is an Integer 0 held as a Variant constant, while Null is the Variant Null value.
    s.AddConst(u"nil", u"Variant", 0);
    s.AddConst(u"Null", u"Variant", Null());
    s.Add(u"__StringHelper", std::make_unique<TfsStringHelper>());
    s.Add(u"__ArrayHelper", std::make_unique<TfsArrayHelper>(u"__ArrayHelper", -1, fvtVariant, u""));
    // The two exception variables start as empty texts.
    s.AddVariable(u"ExceptionClassName", u"String", String());
    s.AddVariable(u"ExceptionMessage", u"String", String());

    // The functions are parsed once per process and copied into each script.
    for (const auto& model : PreparedFunctions()) {
        // Each script gets its own TfsMethodHelper object built from the prepared model.
        auto m = std::make_unique<TfsMethodHelper>(*model);
        // The name is read before m is moved into Add, since the order in which the call's
        // arguments are evaluated is not fixed.
        const String name = m->Name;
        s.Add(name, std::move(m));
    }

    // Integer constants named after the Variant type codes, so a script can compare VarType's
    // result by name.
    static const struct {
        const char16_t* Name;
        int Code;
    } codes[] = {
        {u"varEmpty", 0},    {u"varNull", 1},     {u"varSmallint", 2},    {u"varInteger", 3},  {u"varSingle", 4},
        {u"varDouble", 5},   {u"varCurrency", 6}, {u"varDate", 7},        {u"varOleStr", 8},   {u"varDispatch", 9},
        {u"varError", 10},   {u"varBoolean", 11}, {u"varVariant", 12},    {u"varUnknown", 13}, {u"varShortInt", 16},
        {u"varByte", 17},    {u"varWord", 18},    {u"varLongWord", 19},   {u"varInt64", 20},   {u"varStrArg", 72},
        {u"varString", 256}, {u"varAny", 257},    {u"varTypeMask", 4095}, {u"varArray", 8192}, {u"varByRef", 16384}};
    for (const auto& c : codes)
        s.AddConst(c.Name, u"Integer", c.Code);
}

std::unique_ptr<TfsRTTIModule> fsCreateSysFunctions(TfsScript* script) {
    // The factory hands the caller a new module built for the given script.
    return std::make_unique<TfsSysFunctions>(script);
}

} // namespace vgl
