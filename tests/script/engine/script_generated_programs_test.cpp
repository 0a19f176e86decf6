// Generated programs pin the interpreter's results: a few hundred expressions and statements
// (integer edge values, mixed kinds, overflow, division by zero, conversions, compound
// assignments, text building, loops at the integer bounds, calls with var parameters, indexing),
// made by a fixed generator in all four languages, each run over several rows of values. Every
// result, with its kind, and every error, with its class, message and position, must equal the
// committed file data/generated_programs_expected.txt. VGL_UPDATE_EXPECTED=1 writes the file anew.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"

namespace vgl {
namespace {

// ---- Values the programs start from ------------------------------------------------------------

// The rows' values by kind: 0 Integer, 1 Int64, 2 Double, 3 String, 4 Boolean, 5 and 6 any kind.
std::vector<Variant> ValueTable(int kind) {
    // Each call builds a new list. The sizes differ by kind (10, 8, 7, 6, 2 and 22 entries), so
    // one growing index walks through each table at its own period. Kinds 5 and 6 share the
    // default table, which mixes every kind, Null and Empty among them.
    switch (kind) {
    case 0:
        return {Variant(0),         Variant(1),         Variant(-1),    Variant(7),     Variant(-7),
                Variant(INT32_MAX), Variant(INT32_MIN), Variant(46341), Variant(65536), Variant(3)};
    case 1:
        return {Variant(0LL),       Variant(2147483648LL), Variant(-2147483649LL), Variant(INT64_MAX),
                Variant(INT64_MIN), Variant(3037000500LL), Variant(-1LL),          Variant(5LL)};
    case 2:
        return {Variant(0.0), Variant(0.5), Variant(-2.5),        Variant(1e300),
                Variant(1.5), Variant(3.0), Variant(2147483647.5)};
    case 3:
        return {Variant(u""), Variant(u"12"), Variant(u"abc"), Variant(u" 7"), Variant(u"2.5"), Variant(u"-3")};
    case 4:
        return {Variant(true), Variant(false)};
    default:
        return {Variant(0),
                Variant(5),
                Variant(-3),
                Variant(INT32_MAX),
                Variant(INT32_MIN),
                Variant(4294967296LL),
                Variant(INT64_MAX),
                Variant(INT64_MIN),
                Variant(2.5),
                Variant(-0.5),
                Variant(u"7"),
                Variant(u"x"),
                Variant(u""),
                Variant(true),
                Variant(false),
                Null(),
                Variant(),
                Variant(short(-5)),
                Variant(static_cast<unsigned char>(200)),
                Variant(4000000000u),
                Variant::FromCurrency(12345),
                Variant::FromDate(45000.5)};
    }
}

// Wraps any index into the table of `kind` with a double remainder, so negative and oversized
// indexes both land in range; for the two-entry Boolean table, index -3 gives ((-3 % 2) + 2) % 2 =
// 1 and so false, and index 5 also gives 1.
Variant TableValue(int kind, int index) {
    const std::vector<Variant> table = ValueTable(kind);
    const int n = int(table.size());
    return table[size_t(((index % n) + n) % n)];
}

// ---- The generator ------------------------------------------------------------------------------

// A fixed linear congruential generator: the same programs on every platform.
struct Rng {
    // The whole generator state, seeded once in GenerateCases and advanced by every draw.
    std::uint64_t State;
    unsigned Below(unsigned n) {
        // Unsigned 64-bit arithmetic wraps, so the step is taken modulo 2^64 on every platform.
        State = State * 6364136223846793005ULL + 1442695040888963407ULL;
        // Only the high bits are used, because the low bits of a power-of-two-modulus linear
        // congruential generator repeat with short periods.
        return unsigned((State >> 33) % n);
    }
    // True for draws 0 to percent - 1 out of 100, so Chance(75) holds three times in four.
    bool Chance(unsigned percent) { return Below(100) < percent; }
};

// The enumerators index kLanguageNames, so their order must match that array.
enum Language { lDovezi, lDpp, lVador, lJScript };
// These names are both the engine's SyntaxType values and the language words in the expected
// file's headers, so renaming one changes every header line of that language.
const char16_t* const kLanguageNames[] = {u"DoveziVorude", u"D++Evuzez", u"VadorAvarov", u"JScript"};

enum Op { oAdd, oSub, oMul, oDivF, oDivI, oMod, oAnd, oOr, oXor, oShl, oShr, oEq, oNe, oLt, oGt, oLe, oGe, oCat };

String OpText(Op op, Language l) {
    // `c` marks the two C-like languages, which spell the logical and bitwise operators with
    // symbols.
    const bool c = l == lDpp || l == lJScript;
    switch (op) {
    case oAdd:
        return u"+";
    case oSub:
        return u"-";
    case oMul:
        return u"*";
    case oDivF:
        return u"/";
    case oDivI:
        // Only VadorAvarov uses a backslash; the C-like languages also get `div`.
        return l == lVador ? u"\\" : u"div";
    case oMod:
        return c ? u"%" : u"mod";
    case oAnd:
        return c ? u"&&" : u"and";
    case oOr:
        return c ? u"||" : u"or";
    case oXor:
        return c ? u"^" : u"xor";
    case oShl:
        return c ? u"<<" : u"shl";
    case oShr:
        return c ? u">>" : u"shr";
    case oEq:
        return c ? u"==" : u"=";
    case oNe:
        return c ? u"!=" : u"<>";
    case oLt:
        return u"<";
    case oGt:
        return u">";
    case oLe:
        return u"<=";
    case oGe:
        return u">=";
    case oCat:
        return u"&";
    }
    // Reached only for a value outside the enumeration.
    return u"+";
}

String Quote(const String& text, Language l) {
    // DoveziVorude quotes texts with apostrophes, the other three with double quotes.
    return l == lDovezi ? u"'" + text + u"'" : u"\"" + text + u"\"";
}

// Builds random source text in language L. Every choice comes from the shared R, so the order of
// the draws fixes the programs.
class Generator {
public:
    // R is held by reference, so every draw a Generator makes advances the caller's stream.
    Generator(Language language, Rng& rng) : L(language), R(rng) {}

    // A leaf: a variable (mostly) or a literal.
    String Leaf() {
        // The typed languages refuse most operators between a text or a Boolean and a number at
        // compile time: those two come up less there.
        static const char16_t* const vars[] = {u"x", u"x", u"y", u"f", u"v", u"v", u"w", u"w", u"s", u"b"};
        // Three leaves in four are variables. x, v and w appear twice in `vars`, so each is drawn
        // twice as often as the others.
        if (R.Chance(75))
            return vars[R.Below(L == lJScript || R.Chance(30) ? 10 : 8)];
        // The number literals include the 32-bit and 64-bit edges and values just past them, so
        // literal parsing and kind promotion are exercised.
        static const char16_t* const numbers[] = {u"0",          u"1",          u"3",          u"7",
                                                  u"2147483647", u"2147483648", u"4294967296", u"9223372036854775807",
                                                  u"0.5",        u"2.5"};
        // Four in five of the non-variable leaves are numbers; the remaining 5% of all leaves are
        // quoted texts.
        if (R.Chance(80))
            return numbers[R.Below(10)];
        static const char16_t* const texts[] = {u"abc", u"12", u"", u"1.5"};
        return Quote(texts[R.Below(4)], L);
    }

    Op BinaryOp() {
        // The 24 entries weight the draw: oAdd appears four times, oMul three times, and oSub and
        // oMod twice each.
        static const Op ops[] = {oAdd, oAdd, oAdd, oSub, oSub, oMul, oMul, oDivF, oDivI, oMod, oMod, oAnd,
                                 oOr,  oXor, oShl, oShr, oEq,  oNe,  oLt,  oGt,   oLe,   oGe,  oAdd, oMul};
        Op op = ops[R.Below(24)];
        // VadorAvarov gets no shift spelling, so a shift becomes a concatenation. It costs no
        // extra draw, so the stream stays in step.
        if (L == lVador && (op == oShl || op == oShr))
            op = oCat;
        return op;
    }

    String Expr(int depth) {
        // At depth 0 the short-circuit skips the Chance draw.
        if (depth == 0 || R.Chance(25))
            return Leaf();
        // Shapes 0 and 1 are the unary forms, and shapes 2 to 9 (80%) are binary.
        const unsigned shape = R.Below(10);
        if (shape == 0)
            return u"(-" + Expr(depth - 1) + u")";
        if (shape == 1)
            return (L == lDpp || L == lJScript ? u"(!" : u"(not ") + Expr(depth - 1) + u")";
        // Every form is fully parenthesized, so the languages' different precedence rules cannot
        // change what a program means. The two Expr calls and BinaryOp sit in one expression whose
        // evaluation order the compiler chooses, which is why the test skips under clang.
        return u"(" + Expr(depth - 1) + u" " + OpText(BinaryOp(), L) + u" " + Expr(depth - 1) + u")";
    }

    // A text-building step: the target joined with two or three pieces, the natural form.
    String Natural(const String& target) {
        static const char16_t* const pieces[] = {u"IntToStr(x)", u"s", u"v", u"w", u"x", u"f", u"y"};
        // The short-circuit draws Chance(70) only for VadorAvarov, which joins with `&` seven
        // times in ten; every other language always uses `+`.
        const String join = L == lVador && R.Chance(70) ? u" & " : u" + ";
        String e = target;
        // Two or three pieces follow the target.
        const unsigned n = 2 + R.Below(2);
        for (unsigned i = 0; i < n; ++i)
            e += join + (R.Chance(30) ? Quote(R.Chance(50) ? u"," : u"7", L) : String(pieces[R.Below(7)]));
        return e;
    }

    Language L;
    Rng& R;
};

// ---- Programs -----------------------------------------------------------------------------------

struct Case {
    Language L;
    // The group label printed after the language in each header line, such as "expr" or "loop".
    String Kind;
    String Source;
};

// The statement terminator in VadorAvarov and the separator between program parts everywhere;
// OneLine prints it as " | ".
const String kCr = u"\r\n";

// The statements that give the row's values to the variables.
String Assignments(Language l, Rng& rng) {
    // The names follow the Pick kinds: x gets kind 0 (Integer), b gets kind 4 (Boolean), and v and
    // w get kinds 5 and 6, which can hold any kind.
    static const char16_t* const names[] = {u"x", u"y", u"f", u"s", u"b", u"v", u"w"};
    String out;
    for (int kind = 0; kind < 7; ++kind) {
        // Each variable gets Pick(kind, base + k * step) with base 0..22 and step 1..5, so every
        // row k gives new values. For example, base 4 and step 3 in row 2 give Pick(0, 10), which
        // wraps to index 0 and so Variant(0). The two draws share one expression, so their order
        // is the compiler's.
        const String stmt = String(names[kind]) + (l == lDovezi ? u" := " : u" = ") + u"Pick(" + IntToStr(kind) +
                            u", " + IntToStr(int(rng.Below(23))) + u" + k * " + IntToStr(int(1 + rng.Below(5))) + u")";
        out += stmt + (l == lVador ? kCr : String(u"; "));
    }
    return out;
}

// The whole program: declarations, the function R(k) whose body is `body` (statements that leave
// the result in the function's result), and an empty main block. `locals` declares the variables
// inside R instead of the program.
String Program(Language l, bool locals, const String& assignments, const String& body) {
    switch (l) {
    case lDovezi: {
        const String decl = u"var x: Integer; y: Int64; f: Extended; s: String; b: Boolean; v, w: Variant; "
                            u"i, c: Integer; arr: array[0..4] of Variant;" +
                            kCr;
        // `locals` moves the same declaration text from the program level into R, so the case runs
        // against globals or locals. G rewrites its var parameter as a * 2 + 1 at each level: with
        // a = 3 and n = 1, a becomes 7 and then 15.
        return (locals ? String() : decl) +
               u"function G(var a: Integer; n: Variant): Variant; begin a := a * 2 + 1; "
               u"if n > 0 then Result := G(a, n - 1) + a else Result := a end;" +
               kCr + u"function R(k: Integer): Variant;" + kCr + (locals ? decl : String()) + u"begin " + assignments +
               kCr + body + kCr + u"end;" + kCr + u"begin end.";
    }
    case lDpp: {
        // Declares the same variables with D++Evuzez types; arr[5] has the five slots that the
        // index cases address.
        const String decl = u"int x; Int64 y; float f; string s; bool b; Variant v, w; int i, c; Variant arr[5];";
        return (locals ? String() : decl) + kCr +
               u"Variant G(int &a, Variant n) { a = a * 2 + 1; if (n > 0) return G(a, n - 1) + a; return a; }" + kCr +
               u"Variant R(int k) { " + (locals ? decl : String()) + kCr + assignments + kCr + body + kCr + u"}" + kCr +
               u"{}";
    }
    case lVador: {
        // VadorAvarov leaves v, w and arr without a type.
        const String decl = u"Dim x As Integer, y As Int64, f As Double, s As String, b As Boolean, v, w, "
                            u"i As Integer, c As Integer, arr[5]" +
                            kCr;
        return (locals ? String() : decl) + u"Function G(ByRef a, n)" + kCr + u"a = a * 2 + 1" + kCr +
               u"If n > 0 Then" + kCr + u"Return G(a, n - 1) + a" + kCr + u"End If" + kCr + u"Return a" + kCr +
               u"End Function" + kCr + u"Function R(k)" + kCr + (locals ? decl : String()) + assignments + body + kCr +
               u"End Function" + kCr;
    }
    case lJScript:
        // JScript is built after the switch.
        break;
    }
    // JScript declares the variables without types, and G marks its by-reference parameter with &.
    const String decl = u"var x, y, f, s, b, v, w, i, c, arr[5];";
    return (locals ? String() : decl) + kCr +
           u"function G(&a, n) { a = a * 2 + 1; if (n > 0) return G(a, n - 1) + a; return a; }" + kCr +
           u"function R(k) { " + (locals ? decl : String()) + kCr + assignments + kCr + body + kCr + u"}";
}

// `result := e` as the last statement of R.
String ReturnOf(Language l, const String& e) {
    // DoveziVorude gets no semicolon, because Program puts `end;` on the next line, and
    // VadorAvarov ends statements with line breaks.
    return l == lDovezi ? u"Result := " + e : u"return " + e + (l == lVador ? String() : String(u";"));
}

String Assign(Language l, const String& target, const String& e) {
    // Each statement ends with its language's terminator, so Assign results can be concatenated
    // directly.
    return target + (l == lDovezi ? u" := " : u" = ") + e + (l == lVador ? kCr : String(u"; "));
}

// A counted loop of `count` (an expression) passes over `body`, counting in i.
String Loop(Language l, const String& from, const String& to, const String& body) {
    switch (l) {
    case lDovezi:
        // The upper bound is inclusive in all three spellings, so the bounds 5 and 1 run no pass.
        return u"for i := " + from + u" to " + to + u" do begin " + body + u" end; ";
    case lVador:
        return u"For i = " + from + u" To " + to + kCr + body + u"Next" + kCr;
    default:
        return u"for (i = " + from + u"; i <= " + to + u"; i++) { " + body + u" } ";
    }
}

// One seeded generator drives all groups in a fixed order. Changing a group's count or adding a
// draw anywhere shifts every later program, so the expected file must be rewritten. The groups
// make 360 + 40 + 70 + 60 + 6 × 24 = 674 cases.
std::vector<Case> GenerateCases() {
    std::vector<Case> cases;
    Rng rng{20260154};
    const auto add = [&](Language l, const String& kind, const String& body, bool locals) {
        // Assignments draws inside `add`, after the call site has built the body and the `locals`
        // flag. The order between those two arguments is itself the compiler's.
        cases.push_back({l, kind, Program(l, locals, Assignments(l, rng), body)});
    };
    const auto language = [&] {
        // Draws 0–3 pick DoveziVorude (40%), and the other three languages get 20% each.
        const unsigned r = rng.Below(10);
        return r < 4 ? lDovezi : r < 6 ? lDpp : r < 8 ? lVador : lJScript;
    };
    static const char16_t* const targets[] = {u"x", u"y", u"f", u"s", u"v", u"w"};
    // Expressions.
    for (int n = 0; n < 360; ++n) {
        const Language l = language();
        Generator g(l, rng);
        // Depth 3 allows up to eight leaves per expression.
        add(l, u"expr", ReturnOf(l, g.Expr(3)), rng.Chance(50));
    }
    // Typed writes: a value converted to the target's kind.
    for (int n = 0; n < 40; ++n) {
        const Language l = language();
        Generator g(l, rng);
        const String t = targets[rng.Below(6)];
        // The value is stored into a typed variable and then read back, so the result shows the
        // conversion to that variable's kind.
        add(l, u"assign", Assign(l, t, g.Expr(2)) + ReturnOf(l, t), rng.Chance(50));
    }
    // Compound assignments, the target on either side, in a loop of three passes.
    for (int n = 0; n < 70; ++n) {
        const Language l = language();
        Generator g(l, rng);
        const String t = targets[rng.Below(6)];
        // Addition is weighted to half of the draws, and "/" is one in six.
        static const Op ops[] = {oAdd, oAdd, oSub, oMul, oDivF, oAdd};
        const String op = OpText(ops[rng.Below(6)], l);
        const String e = g.Expr(1);
        String stmt;
        const unsigned form = rng.Below(4);
        // Form 0 puts the target on the left and form 1 on the right. Form 2 is the
        // operator-assignment spelling; DoveziVorude and "/" skip it and fall to form 3, which
        // nests a second operation with an extra leaf.
        if (form == 0)
            stmt = Assign(l, t, t + u" " + op + u" " + e);
        else if (form == 1)
            stmt = Assign(l, t, e + u" " + op + u" " + t);
        else if (form == 2 && l != lDovezi && op != u"/")
            stmt = t + u" " + op + u"= " + e + (l == lVador ? kCr : String(u"; "));
        else
            stmt = Assign(l, t, u"(" + t + u" " + op + u" " + e + u") " + op + u" " + g.Leaf());
        // Three passes make overflow and text growth show after repetition.
        add(l, u"compound", Loop(l, u"1", u"3", stmt) + ReturnOf(l, t), rng.Chance(50));
    }
    // The natural form of text building.
    for (int n = 0; n < 60; ++n) {
        const Language l = language();
        Generator g(l, rng);
        // s is chosen 60% of the time, and v and w 20% each.
        const String t = rng.Chance(60) ? u"s" : rng.Chance(50) ? u"v" : u"w";
        add(l, u"natural", Loop(l, u"1", u"3", Assign(l, t, g.Natural(t))) + ReturnOf(l, t), rng.Chance(50));
    }
    // Increments and decrements.
    for (int n = 0; n < 24; ++n) {
        const Language l = language();
        const String t = targets[rng.Below(6)];
        const bool up = rng.Chance(50);
        // DoveziVorude uses Inc/Dec; the others use the postfix operators.
        const String stmt = l == lDovezi ? String(up ? u"Inc(" : u"Dec(") + t + u"); "
                                         : t + (up ? u"++" : u"--") + (l == lVador ? kCr : String(u"; "));
        // The statement runs twice, so the target moves by two.
        add(l, u"increment", stmt + stmt + ReturnOf(l, t), rng.Chance(50));
    }
    // Counted loops at the integer bounds.
    for (int n = 0; n < 24; ++n) {
        const Language l = language();
        // Pairs of bounds a few values apart, or empty ranges: no loop runs long.
        static const char16_t* const bounds[][2] = {{u"x", u"x + 2"},
                                                    {u"x - 2", u"x"},
                                                    {u"2147483645", u"2147483647"},
                                                    {u"-2147483648", u"-2147483646"},
                                                    {u"5", u"1"},
                                                    {u"(v mod 3)", u"(w mod 3)"},
                                                    {u"(y mod 7)", u"(y mod 7) + 1"},
                                                    {u"(f * 0) + 0.5", u"(f * 0) + 2"},
                                                    {u"2147483647", u"2147483647"},
                                                    {u"(x mod 4)", u"(w mod 5)"}};
        // Each row of bounds holds one `from` and one `to` expression.
        const auto* pair = bounds[rng.Below(10)];
        const String body = Assign(l, u"c", u"c + i");
        String from = pair[0], to = pair[1];
        // The bounds are written with `mod`, and the C-like languages need %.
        if (l == lDpp || l == lJScript) {
            from = StringReplace(from, u" mod ", u" % ", rfReplaceAll);
            to = StringReplace(to, u" mod ", u" % ", rfReplaceAll);
        }
        // c sums the loop variable, and the result prints c and i after the loop; the bounds 5 and
        // 1 give "0/" followed by i as the loop leaves it.
        add(l, u"loop",
            Assign(l, u"c", u"0") + Loop(l, from, to, body) +
                ReturnOf(l, u"IntToStr(c) + " + Quote(u"/", l) + u" + IntToStr(i)"),
            rng.Chance(50));
    }
    // Calls with a var parameter and recursion.
    for (int n = 0; n < 24; ++n) {
        const Language l = language();
        // v and w as depths take a different kind in each row.
        static const char16_t* const depth[] = {u"0", u"1", u"3", u"v", u"w"};
        const String d = depth[rng.Below(5)];
        // c is a copy of x handed to the var parameter, so the result shows G's value, c as G left
        // it, and x untouched.
        add(l, u"call",
            Assign(l, u"c", u"x") + ReturnOf(l, u"VarToStr(G(c, " + d + u")) + " + Quote(u"/", l) +
                                                    u" + IntToStr(c) + " + Quote(u"/", l) + u" + IntToStr(x)"),
            rng.Chance(50));
    }
    // Indexing arrays and texts, in and out of range.
    for (int n = 0; n < 24; ++n) {
        const Language l = language();
        Generator g(l, rng);
        // 0 and 4 are the first and last slots of arr, 5 and -1 lie outside, and the rest depend
        // on the row.
        static const char16_t* const index[] = {u"0", u"4", u"5", u"-1", u"x", u"(x mod 5)", u"v"};
        const String at = index[rng.Below(7)];
        const String at2 = index[rng.Below(7)];
        const String e = g.Expr(1);
        String body = Assign(l, u"arr[" + at + u"]", e) + Assign(l, u"arr[" + at2 + u"]", u"arr[" + at + u"] + 1");
        if (rng.Chance(50))
            body += ReturnOf(l, u"arr[" + at2 + u"]");
        else
            body += Assign(l, u"s[1]", u"s[2]") + ReturnOf(l, String(u"s + s[") + index[rng.Below(4)] + u"]");
        // Only " mod " with its spaces is replaced, as written in `index` and in Generator output.
        if (l == lDpp || l == lJScript) {
            // The C-like languages write the remainder as %.
            for (size_t p; (p = body.find(u" mod ")) != String::npos;)
                body.replace(p, 5, u" % ");
        }
        add(l, u"index", body, rng.Chance(50));
    }
    // Conditions of every kind of value.
    for (int n = 0; n < 24; ++n) {
        const Language l = language();
        Generator g(l, rng);
        const String cond = g.Expr(2);
        String body;
        // Returning 1 or 2 shows whether each kind of value counts as true.
        if (l == lDovezi)
            body = u"if " + cond + u" then Result := 1 else Result := 2";
        else if (l == lVador)
            body = u"If " + cond + u" Then" + kCr + u"Return 1" + kCr + u"End If" + kCr + u"Return 2";
        else
            body = u"if (" + cond + u") return 1; return 2;";
        add(l, u"condition", body, rng.Chance(50));
    }
    return cases;
}

// ---- Running ------------------------------------------------------------------------------------

std::string Show(const Variant& v) {
    // Each result prints as its kind name, followed by its value where one exists.
    const TVarType t = VarType(v);
    std::string kind = StringToUtf8(VarTypeAsText(t));
    // Empty and Null print the kind alone.
    if (v.IsEmpty() || v.IsNull())
        return kind;
    if (v.IsArray())
        return kind + " " + std::to_string(VarArrayElements(v).size());
    char buffer[64];
    switch (t) {
    case varSingle:
    case varDouble: {
        // %.17g prints enough digits to tell any two doubles apart, so a change in the last bit
        // changes the file.
        std::snprintf(buffer, sizeof buffer, "%.17g", v.AsDouble());
        return kind + " " + buffer;
    }
    case varOleStr:
    case varString:
    case varUString:
        // Texts are quoted so that empty and space-led values stay visible.
        return kind + " '" + StringToUtf8(v.AsString()) + "'";
    default:
        return kind + " " + StringToUtf8(v.AsString());
    }
}

// Rows k = 0..7 feed each program's Pick indexes.
constexpr int kRows = 8;

std::string RunCase(const Case& c) {
    // A new script per case, so no variable or compiled state crosses between cases.
    TfsScript script(nullptr);
    script.AddRTTI();
    // Pick hands the script the TableValue entry for its two integer arguments.
    script.AddMethod(u"function Pick(Kind: Integer; K: Integer): Variant",
                     TfsCallMethodEvent([](TObject*, TClass, const String&, Variant& params) {
                         return TableValue(VarArrayGet(params, {0}).AsInteger(), VarArrayGet(params, {1}).AsInteger());
                     }));
    // A shallow bound, so that every build type (sanitizers' larger frames among them) meets the
    // same limit on runaway recursion.
    script.MaxCallDepth = 100;
    script.SyntaxType = kLanguageNames[c.L];
    script.Lines().SetText(c.Source);
    // A compile error replaces all rows with one line giving the message and position.
    if (!script.Compile())
        return "  compile: " + StringToUtf8(script.ErrorMsg) + " @" + StringToUtf8(script.ErrorPos) + "\n";
    // Errors of statements inside R leave their position in R's own program.
    auto* r = dynamic_cast<TfsProcVariable*>(script.FindLocal(u"R"));
    if (!r)
        return "  no function R\n";
    std::string out;
    for (int k = 0; k < kRows; ++k) {
        std::string shown;
        try {
            // Each row catches its own exception, so later rows still run, and prints the error's
            // class, message and position.
            shown = Show(script.CallFunction(u"R", VarArrayOf({Variant(k)})));
        } catch (const Exception& e) {
            shown = "! " + StringToUtf8(e.ClassName()) + " " + StringToUtf8(e.Message()) + " @" +
                    StringToUtf8(r->Prog().ErrorPos);
        }
        out += "  " + std::to_string(k) + ": " + shown + "\n";
    }
    return out;
}

std::string OneLine(const String& source) {
    std::string text = StringToUtf8(source);
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;)
        text.replace(p, 2, " | ");
    return text;
}

std::string RunAll(const std::vector<Case>& cases) {
    std::string out;
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        // The header line also gives FirstDifference its case name.
        out += "#" + std::to_string(n) + " " + StringToUtf8(kLanguageNames[c.L]) + " " + StringToUtf8(c.Kind) + "\n";
        out += "  " + OneLine(c.Source) + "\n";
        out += RunCase(c);
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    // A missing file inserts nothing, so the result is empty and the comparison fails instead of
    // crashing.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first case whose lines differ, with both versions.
std::string FirstDifference(const std::string& got, const std::string& expected) {
    std::istringstream a(got), b(expected);
    std::string la, lb, header;
    int line = 0;
    while (true) {
        // Both streams advance together, one line per pass.
        const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
        ++line;
        // Both texts ended together with no difference, so the empty text means equal.
        if (!ha && !hb)
            return std::string();
        // Remembers the last case header of the produced text, so the report names the case.
        if (ha && la.starts_with("#"))
            header = la;
        // A shorter text also counts as a difference.
        if (la != lb || ha != hb)
            return "line " + std::to_string(line) + " in " + header + "\n  got:      " + la + "\n  expected: " + lb;
    }
}

TEST(ScriptGeneratedPrograms, ResultsEqualTheCommittedFile) {
#if defined(__clang__)
    // The generator draws its numbers inside argument lists, whose order of evaluation is the
    // compiler's: clang writes other programs than the committed file holds.
    GTEST_SKIP() << "the committed programs were generated by a GCC build";
#endif
    // The static runs InitializeScriptEngine once per process, however often the test runs.
    static const bool initialized = (InitializeScriptEngine(), true);
    (void)initialized;
    const std::vector<Case> cases = GenerateCases();
    // Guards against a generator that silently makes far fewer cases.
    ASSERT_GE(cases.size(), 500u);
    const std::string path = std::string(VGL_TEST_DATA_DIR) + "/generated_programs_expected.txt";
    const std::string got = RunAll(cases);
    // With the variable set, the file is written before it is read, so that run compares equal.
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        std::ofstream(path, std::ios::binary) << got;
    const std::string expected = ReadFile(path);
    // Only the first differing line is printed, instead of both whole texts.
    EXPECT_TRUE(got == expected) << FirstDifference(got, expected);
}

} // namespace
} // namespace vgl
