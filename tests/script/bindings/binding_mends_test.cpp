// Faults the graphics, ini and event bindings guard against: missing objects, objects freed under
// others, corners given the other way round, damaged ini sections, and events whose procedure does
// not fit them or runs again while it runs.
#include <gtest/gtest.h>

#include "tests/script/bindings/event_host.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl::test {

namespace {

// One scripted scenario: the source that runs first, an optional host-side step, and the log
// expected after both.
struct MendCase {
    const char* Name;
    const char16_t* Source;
    // Null when the script's own run produces the whole log.
    void (*Fire)(TEventScripted& s);
    const char* Logged;
};

class BindingMends : public ::testing::TestWithParam<MendCase> {};

TEST_P(BindingMends, Logs) {
    TEventScripted s;
    // Each case gets a fresh temporary ini path, handed to the script as the variable Path.
    TTempFile path(".ini");
    s.Script.AddVariable(u"Path", u"String", Utf8ToString(path.Path().string()));
    // The script must finish without an error of its own. Each fault it meets is caught inside the
    // script and logged with ExceptionMessage.
    ASSERT_EQ(s.Run(GetParam().Source), "");
    if (GetParam().Fire)
        GetParam().Fire(s);
    EXPECT_EQ(s.Log(), GetParam().Logged);
}

// In CornersGivenTheOtherWayRound, the rectangle and the ellipse take (100, 50) before (0, 0) and
// still fill their middle (50, 25): red 255, then blue 16711680; (110, 55) lies outside both and
// reads 0. In IniCountBeyondTheSectionsKeys the section has only two keys, Count and Items0, so a
// Count of 2000000000 is refused and the list keeps "kept". A key given twice yields both values,
// "1,2".
const MendCase kMends[] = {
    {"DrawingWithoutAGraphic",
     u"var b: TBitmap; begin b := TBitmap.Create; b.Width := 4; b.Height := 4; "
     u"try b.Canvas.Draw(0, 0, nil) except Log(ExceptionMessage) end; "
     u"try b.Canvas.StretchDraw(0, 0, 2, 2, nil) except Log(ExceptionMessage) end end.",
     nullptr, "TCanvas.Draw needs a graphic TCanvas.StretchDraw needs a graphic"},
    {"MetafileCanvasWithoutAMetafile",
     u"var c: TMetafileCanvas; begin try c := TMetafileCanvas.Create(nil, 0) except Log(ExceptionMessage) end end.",
     nullptr, "TMetafileCanvas.Create needs a metafile"},
    {"MetafileOutlivesItsCanvas",
     u"var m: TMetafile; c: TMetafileCanvas; begin m := TMetafile.Create; c := TMetafileCanvas.Create(m, 0); "
     u"try m.Free except Log(ExceptionMessage) end; c.LineTo(3, 3); c.Free; m.Free; Log('both freed') end.",
     nullptr, "The metafile cannot be freed while a TMetafileCanvas records into it: free the canvas first both freed"},
    {"CornersGivenTheOtherWayRound",
     u"var b: TBitmap; begin b := TBitmap.Create; b.Width := 120; b.Height := 60; b.Canvas.Brush.Color := clRed; "
     u"b.Canvas.Rectangle(100, 50, 0, 0); Log(b.Canvas.Pixels[50, 25]); b.Canvas.Brush.Color := clBlue; "
     u"b.Canvas.Ellipse(100, 50, 0, 0); Log(b.Canvas.Pixels[50, 25]); Log(b.Canvas.Pixels[110, 55]) end.",
     nullptr, "255 16711680 0"},
    {"IniCountBeyondTheSectionsKeys",
     u"var i: TMemIniFile; l: TStringList; begin i := TMemIniFile.Create(Path); i.WriteString('S', 'Count', "
     u"'2000000000'); i.WriteString('S', 'Items0', 'a'); l := TStringList.Create; l.Add('kept'); "
     u"try i.ReadTStrings('S', l) except Log(ExceptionMessage) end; Log(l.CommaText) end.",
     nullptr, "Section S is damaged: its Count 2000000000 is more than its 2 keys kept"},
    {"IniKeyPresentTwice",
     u"var i: TMemIniFile; l: TStringList; begin i := TMemIniFile.Create(Path); l := TStringList.Create; "
     u"l.Add('[S]'); l.Add('k=1'); l.Add('k=2'); i.SetStrings(l); i.ReadSectionValuesEx('S', l); Log(l.CommaText) end.",
     nullptr, "1,2"},
    {"IniListAndStreamOperationsWithoutTheirObject",
     u"var i: TIniFile; begin i := TIniFile.Create(Path); try i.ReadSection('S', nil) except Log(ExceptionMessage) "
     u"end; "
     u"try i.ReadTStrings('S', nil) except Log(ExceptionMessage) end; "
     u"try i.WriteBinaryStream('S', 'k', nil) except Log(ExceptionMessage) end; i.SaveIniFileToStream(nil); "
     u"Log('saved to nothing') end.",
     nullptr,
     "TIniFile.ReadSection needs a TStrings object TCustomIniFile.ReadTStrings needs a TStrings object "
     "TCustomIniFile.WriteBinaryStream needs a TStream object saved to nothing"},
    {"ScriptClearedBeforeTheHostFires", u"procedure Click; begin Log('ran') end; begin Host.OnClick := 'Click' end.",
     [](TEventScripted& s) {
         // A copy of the bound handler is taken before the clear, so it can be called afterwards.
         const TNotifyEvent kept = s.Host.OnClick;
         // Clearing the script unbinds the host's OnClick, which the note records as "cleared".
         s.Script.Clear();
         s.Note(s.Host.OnClick ? u"still bound" : u"cleared");
         // The kept copy runs nothing, so "ran" never appears.
         kept(&s.Host);
     },
     "cleared"},
    {"ParametersBeyondTheEventsAreNull",
     u"procedure Click(Sender: TObject; Extra: Variant; More: Integer); begin Log(VarType(Extra)); Log(VarType(More)) "
     u"end; begin Host.OnClick := 'Click' end.",
     [](TEventScripted& s) {
         // The event is fired twice. Each call gives Extra and More as Null (VarType 1), so
         // nothing from the first call carries into the second.
         s.Fire([](TEventHost& h) { h.OnClick(&h); });
         s.Fire([](TEventHost& h) { h.OnClick(&h); });
     },
     "1 1 1 1"},
    {"KeyPressProcedureWithoutTheKey",
     u"procedure Press(Sender: TObject); begin Log('pressed') end; begin Host.OnKeyPress := 'Press' end.",
     [](TEventScripted& s) {
         // The procedure takes only Sender, so the key is neither passed in nor written back; the
         // note shows it is still 'a'.
         char16_t key = u'a';
         s.Fire([&key](TEventHost& h) { h.OnKeyPress(&h, key); });
         s.Note(String(1, key));
     },
     "pressed a"},
    {"CloseActionOutOfRange",
     u"procedure Cl(Sender: TObject; var Action: Integer); begin Action := 256 + 2 end; "
     u"begin Host.OnClose := 'Cl' end.",
     [](TEventScripted& s) {
         // The script sets 258, outside 0..3. The host gets the error and keeps caHide, noted as
         // 1.
         TCloseAction action = caHide;
         s.Fire([&action](TEventHost& h) { h.OnClose(&h, action); });
         s.Note(IntToStr(int(action)));
     },
     "host: Close action 258 is out of range (0..3) 1"},
    {"ReentryKeepsTheOuterLocalsAndVarParameters",
     u"var Depth: Integer; procedure Q(Sender: TObject; var CanClose: Boolean); var Mine: Integer; "
     u"begin Depth := Depth + 1; Mine := Depth * 10; CanClose := Depth = 1; if Depth = 1 then FireCloseQuery; "
     u"Log(Mine); Log(CanClose) end; begin Depth := 0; Host.OnCloseQuery := 'Q' end.",
     [](TEventScripted& s) {
         // The outer call sets Depth 1, Mine 10 and CanClose True, then fires again. The inner
         // call sets Depth 2, Mine 20 and CanClose False and logs "20 False". After "fired", the
         // outer call still logs 10 and True, and the host receives True.
         bool canClose = false;
         s.Fire([&canClose](TEventHost& h) { h.OnCloseQuery(&h, canClose); });
         s.Note(canClose ? u"outer True" : u"outer False");
     },
     "20 False fired False 10 True outer True"},
};
// One test runs for each row of kMends.
INSTANTIATE_TEST_SUITE_P(Rows, BindingMends, ::testing::ValuesIn(kMends), RowName());

} // namespace

} // namespace vgl::test
