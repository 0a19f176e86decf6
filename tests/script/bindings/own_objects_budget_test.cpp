// The memory budget of a run counts what the objects a script makes through the bindings hold:
// each program fills one object in a loop of N steps, or makes it grow by N in one step, inside a
// try that must not catch the limit. Under a 64 MB budget a large N stops with the engine's
// memory limit while the child process running it grows by less than the budget and 64 MB more;
// a small N runs to its end. Objects the host hands to a script stay outside the count.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rtl/string_list.h"
#include "tests/script/bindings/scripted.h"
#include "tests/support/child_peak.h"
#include "tests/support/rows.h"
#include "tests/support/sanitizers.h"

namespace vgl {
namespace {

constexpr std::int64_t kMiB = std::int64_t(1) << 20;
constexpr std::int64_t kBudget = 64 * kMiB;

// The sanitizers' redzones, shadow memory and quarantine make the resident size no measure of
// what the scripts hold: there only the error is checked.
constexpr bool kPeakIsMeaningful = !VGL_TEST_SANITIZED_HEAP;

struct TFillCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Source; // fills one object; logs "caught" from its except part
    int Within;             // an N whose object fits the budget well
    const char* WithinLog;  // what the run logs then
    int Over = 1000000000;  // an N whose object does not fit
};

const TFillCase kFills[] = {
    {"StringList", u"DoveziVorude",
     u"var l: TStringList; i: Integer; begin l := TStringList.Create; try for i := 1 to N do "
     u"l.Add('line number ' + IntToStr(i)) except Log('caught') end; Log(l.Count) end.",
     300000, "300000"},
    {"StringListValues", u"VadorAvarov",
     u"Dim l, i\r\nl = new TStringList\r\nTry\r\nFor i = 1 To N\r\nl.Values(\"key\" & i) = \"value\"\r\nNext\r\n"
     u"Catch\r\nLog(\"caught\")\r\nEnd Try\r\nLog(l.Count)\r\n",
     200000, "200000"},
    {"MemoryStream", u"JScript",
     u"var m = new TMemoryStream; var s = \"0123456789abcdef\"; try { for (var i = 0; i < N; i++) "
     u"m.Write(s, 16); } except { Log(\"caught\"); } Log(m.Size);",
     1000000, "16000000"},
    {"StringsSavedToAStream", u"DoveziVorude",
     u"var l: TStringList; m: TMemoryStream; i: Integer; begin l := TStringList.Create; for i := 1 to 1000 do "
     u"l.Add('line number ' + IntToStr(i)); m := TMemoryStream.Create; try for i := 1 to N do l.SaveToStream(m) "
     u"except Log('caught') end; Log(m.Size) end.",
     100, "1689300"},
    {"MemIniFile", u"D++Evuzez",
     u"{ TMemIniFile ini = new TMemIniFile(\"\"); int i; try { for (i = 0; i < N; i++) "
     u"ini.WriteString(\"s\" + IntToStr(i % 10), \"key\" + IntToStr(i), \"value\"); } except { Log(\"caught\"); } "
     u"Log(ini.ReadString(\"s1\", \"key1\", \"none\")); }",
     200000, "value"},
    {"Bitmap", u"D++Evuzez",
     u"{ TBitmap b = new TBitmap; int i; b.Width = 2000; try { for (i = 1; i <= N; i++) { b.Height = i * 50; "
     u"b.Canvas.Pixels[1, i * 50 - 1] = clRed; } } except { Log(\"caught\"); } Log(b.Height); }",
     40, "2000"},
    {"FormWithAListBox", u"VadorAvarov",
     u"Dim f, l, i\r\nf = new TForm(nil)\r\nl = new TListBox(f)\r\nl.Parent = f\r\nTry\r\nFor i = 1 To N\r\n"
     u"l.Items.Add(\"item \" & i)\r\nNext\r\nCatch\r\nLog(\"caught\")\r\nEnd Try\r\nLog(l.Items.Count)\r\n",
     300000, "300000"},
    {"Collection", u"JScript",
     u"var st = new TfrxStyles(nil); try { for (var i = 0; i < N; i++) st.Add(); } except { Log(\"caught\"); } "
     u"Log(st.Count);",
     30000, "30000"},
    // One step that would make an object far larger stops before it is made.
    {"StreamWrittenFarAhead", u"JScript",
     u"var m = new TMemoryStream; try { m.Position = N; m.Write(\"x\", 1); } except { Log(\"caught\"); } "
     u"Log(m.Size);",
     1000000, "1000001"},
    {"StreamsCopiedIntoEachOther", u"DoveziVorude",
     u"var a, b: TMemoryStream; i: Integer; begin a := TMemoryStream.Create; b := TMemoryStream.Create; "
     u"a.Write('0123456789', 10); try for i := 1 to N do begin b.CopyFrom(a, 0); a.CopyFrom(b, 0) end "
     u"except Log('caught') end; Log(a.Size) end.",
     12, "750250"},
    {"TextOfManyLines", u"VadorAvarov",
     u"Dim l, s, i\r\nl = new TStringList\r\ns = \"x\" & Chr(13)\r\nFor i = 1 To N\r\ns = s & s\r\nNext\r\n"
     u"Try\r\nl.Text = s\r\nCatch\r\nLog(\"caught\")\r\nEnd Try\r\nLog(l.Count)\r\n",
     16, "65536", 22},
    {"StreamOfManyLinesLoaded", u"DoveziVorude",
     u"var l: TStringList; m: TMemoryStream; s: String; i: Integer; begin s := #13#10; for i := 1 to N do "
     u"s := s + s; m := TMemoryStream.Create; m.Write(s, Length(s)); m.Position := 0; l := TStringList.Create; "
     u"try l.LoadFromStream(m) except Log('caught') end; Log(l.Count) end.",
     16, "65536", 22},
    {"LargeBitmap", u"D++Evuzez",
     u"{ TBitmap b = new TBitmap; try { b.Width = N; b.Height = N; b.Canvas.Pixels[0, 0] = clRed; } "
     u"except { Log(\"caught\"); } Log(b.Width); }",
     500, "500", 16000},
};

struct TRunResult {
    char Error[160] = {};
    char Logged[64] = {};
};

void RunFill(const TFillCase& c, int n, TRunResult& out) {
    test::TScripted s;
    s.Script.SyntaxType = c.Language;
    s.Script.MemoryLimitBytes = kBudget;
    // The run time limit counts wall time: on a machine busy with other work a fill that takes a
    // few seconds alone can take far longer, and the memory limit is what these runs are about.
    s.Script.RunTimeLimitMs = 10 * 60 * 1000;
    s.Script.AddVariable(u"N", u"Integer", n);
    const std::string error = s.Run(c.Source);
    std::strncpy(out.Error, error.c_str(), sizeof out.Error - 1);
    std::strncpy(out.Logged, s.Log().c_str(), sizeof out.Logged - 1);
}

class OwnObjectsBudget : public ::testing::TestWithParam<TFillCase> {};

TEST_P(OwnObjectsBudget, StopsALargeObjectAndLetsASmallOneEnd) {
    const TFillCase& c = GetParam();
    // Freed memory the process still keeps would serve the child without raising its peak.
    malloc_trim(0);
    const std::int64_t block = test::BlockGrowthInChild(size_t(kBudget));
    const test::TChildRun<TRunResult> over =
        test::RunInChild<TRunResult>([&c](TRunResult& out) { RunFill(c, c.Over, out); });
    ASSERT_GE(over.Growth, 0) << "the child gave no answer";
    EXPECT_STREQ(over.Result.Error, "run: Script memory limit of 64 MB exceeded");
    EXPECT_STREQ(over.Result.Logged, ""); // no script try caught it
    if (kPeakIsMeaningful) {
        EXPECT_LT(over.Growth, block + 64 * kMiB) << "grew by " << over.Growth / kMiB << " MB";
    }

    TRunResult within;
    RunFill(c, c.Within, within);
    EXPECT_STREQ(within.Error, "");
    EXPECT_STREQ(within.Logged, c.WithinLog);
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnObjectsBudget, ::testing::ValuesIn(kFills), test::RowName());

// A list the host hands to the script is the host's: what it holds already, and what the script
// adds to it, count against no budget of the script's.
TEST(OwnObjectsBudget, ObjectsOfTheHostStayOutside) {
    TStringList hosts;
    for (int i = 0; i < 400000; ++i)
        hosts.Add(u"a line the host made, number " + IntToStr(i));
    test::TScripted s;
    s.Script.MemoryLimitBytes = 16 * kMiB;
    s.Script.AddObject(u"HostList", &hosts);
    EXPECT_EQ(s.Run(u"var i: Integer; begin for i := 1 to 100000 do HostList.Add('more ' + IntToStr(i)); "
                    u"Log(HostList.Count) end."),
              "");
    EXPECT_EQ(s.Log(), "500000");
    // The script's own list of the same lines does not fit.
    EXPECT_EQ(s.Run(u"var l: TStringList; begin l := TStringList.Create; l.Assign(HostList) end."),
              "run: Script memory limit of 16 MB exceeded");
}

} // namespace
} // namespace vgl
