// The graphics bindings as compiled scripts use them: fonts, pens, brushes, canvases, bitmaps,
// pictures and metafiles made and drawn from a script.
#include <gtest/gtest.h>

#include "tests/script/bindings/scripted.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {

namespace {

struct GraphicsCase {
    const char* Name;
    const char16_t* Source;
    const char* Logged;
};

class GraphicsFromAScript : public ::testing::TestWithParam<GraphicsCase> {};

TEST_P(GraphicsFromAScript, Logs) {
    test::TScripted s;
    EXPECT_EQ(s.Run(GetParam().Source), "");
    EXPECT_EQ(s.Log(), GetParam().Logged);
}

// A bold and italic font style logs as 3 and clRed as 255. A canvas without a surface can still
// measure text but raises, naming the method, when asked to draw. Empty or zero-sized sources, a
// reversed box and a line to huge coordinates must all draw nothing without raising, leaving pixel
// (3, 3) at 0. The last row leaves its objects unfreed, so the run must still succeed with the
// script releasing them.
const GraphicsCase kGraphicsCases[] = {
    {"FontPenAndBrushAreMadeAndSet",
     u"var f: TFont; p: TPen; b: TBrush; begin f := TFont.Create; f.Style := fsBold + fsItalic; Log(f.Style); "
     u"p := TPen.Create; p.Color := clRed; Log(p.Color); b := TBrush.Create; b.Color := clBtnFace; Log(b.Color); "
     u"f.Free; p.Free; b.Free end.",
     "3 255 -16777201"},
    {"CanvasWithoutSurfaceMeasuresButDoesNotDraw",
     u"var c: TCanvas; begin c := TCanvas.Create; Log(c.TextWidth('Hello') > c.TextWidth('H')); "
     u"Log(c.TextHeight('H') > 0); try c.Rectangle(0, 0, 10, 10) except Log(ExceptionMessage) end; "
     u"try c.Pixels[1, 1] := clRed except Log(ExceptionMessage) end; c.Free end.",
     "True True TCanvas.Rectangle: the canvas has no surface to draw on "
     "TCanvas.Pixels: the canvas has no surface to draw on"},
    {"AbstractGraphicIsNotMade",
     u"var g: TGraphic; begin try g := TGraphic.Create except Log(ExceptionMessage) end end.",
     "TGraphic is abstract: create a TBitmap or a TMetafile"},
    {"BitmapAndMetafileSizesAndPixels",
     u"var b: TBitmap; m: TMetafile; begin b := TBitmap.Create; Log(b.ClassName); b.Width := 20; b.Height := 10; "
     u"Log(b.Width); Log(b.Height); b.Canvas.Pixels[3, 4] := clRed; Log(b.Canvas.Pixels[3, 4]); "
     u"Log(b.Canvas.Pixels[4, 4] = clRed); m := TMetafile.Create; Log(m.ClassName); m.Width := 50; Log(m.Width); "
     u"b.Free; m.Free end.",
     "TBitmap 20 10 255 False TMetafile 50"},
    {"EmptyPictureHasNoSize", u"var p: TPicture; begin p := TPicture.Create; Log(p.Width); Log(p.Height); p.Free end.",
     "0 0"},
    {"BitmapCanvasBelongsToTheBitmap",
     u"var b: TBitmap; begin b := TBitmap.Create; try b.Canvas.Free except Log(ExceptionMessage) end; b.Free end.",
     "Cannot free TCanvas: the script did not create it and no owner holds it"},
    {"EmptyPicturesDrawNothing",
     u"var b, e: TBitmap; m: TMetafile; begin b := TBitmap.Create; b.Canvas.Rectangle(0, 0, 10, 10); "
     u"b.Canvas.TextOut(0, 0, 'x'); b.Width := 4; b.Height := 4; e := TBitmap.Create; m := TMetafile.Create; "
     u"b.Canvas.StretchDraw(0, 0, 4, 4, e); b.Canvas.Draw(1, 1, m); b.Canvas.StretchDraw(4, 4, 0, 0, m); "
     u"b.Canvas.LineTo(2000000000, -2000000000); Log(b.Canvas.Pixels[3, 3]) end.",
     "0"},
    {"UnfreedObjectsGoWithTheScript",
     u"var b: TBitmap; m: TMetafile; c: TMetafileCanvas; k: TCanvas; f: TFont; begin b := TBitmap.Create; "
     u"b.Width := 8; m := TMetafile.Create; c := TMetafileCanvas.Create(m, 0); c.LineTo(5, 5); k := TCanvas.Create; "
     u"f := TFont.Create; Log('left') end.",
     "left"},
};
INSTANTIATE_TEST_SUITE_P(Rows, GraphicsFromAScript, ::testing::ValuesIn(kGraphicsCases), test::RowName());

// The colour of one pixel of a picture file, as ImageMagick reads it.
std::string PixelOf(const test::TTempFile& file, int x, int y) {
    // The ImageMagick pixel escape prints the colour as srgb(r,g,b), which is the form the probes
    // below compare against.
    return test::Shell("convert " + file.Quoted() + " -format '%[pixel:p{" + std::to_string(x) + "," +
                       std::to_string(y) + "}]' info:");
}

} // namespace

// A bitmap stretched into (0, 0, 100, 50) of a blue 200 × 100 bitmap fills that box and nothing
// beyond it; the saved file is read by an independent decoder.
TEST(GraphicsBindings, StretchDrawFillsTheGivenBoxOfASavedBitmap) {
    // The test is skipped, not failed, on machines without ImageMagick's identify and convert.
    if (!test::HasTool("identify") || !test::HasTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    test::TTempFile file(".bmp");
    test::TScripted s;
    s.Script.AddVariable(u"Path", u"String", Utf8ToString(file.Path().string()));
    // The rectangles extend one pixel past each bitmap's width and height, with pen and brush in
    // the same colour. This fills the whole bitmap, as the blue probe at (199, 99) confirms. The
    // 10 × 10 red bitmap is then stretched into the 100 × 50 box.
    ASSERT_EQ(
        s.Run(u"var b, r: TBitmap; begin b := TBitmap.Create; b.Width := 200; b.Height := 100; "
              u"b.Canvas.Brush.Color := clBlue; b.Canvas.Pen.Color := clBlue; b.Canvas.Rectangle(0, 0, 201, 101); "
              u"r := TBitmap.Create; r.Width := 10; r.Height := 10; r.Canvas.Brush.Color := clRed; "
              u"r.Canvas.Pen.Color := clRed; r.Canvas.Rectangle(0, 0, 11, 11); "
              u"b.Canvas.StretchDraw(0, 0, 100, 50, r); b.SaveToFile(Path) end."),
        "");
    EXPECT_EQ(test::Shell("identify -format '%wx%h' " + file.Quoted()), "200x100");
    // The red corners (0, 0) and (99, 49), and the blue pixels just past them at x = 100 and y =
    // 50, pin the filled box to columns 0–99 and rows 0–49.
    const struct {
        int X, Y;
        const char* Colour;
    } probes[] = {{0, 0, "srgb(255,0,0)"},   {99, 49, "srgb(255,0,0)"},  {100, 49, "srgb(0,0,255)"},
                  {99, 50, "srgb(0,0,255)"}, {150, 75, "srgb(0,0,255)"}, {199, 99, "srgb(0,0,255)"}};
    for (const auto& p : probes)
        EXPECT_EQ(PixelOf(file, p.X, p.Y), p.Colour) << p.X << "," << p.Y;

    // The file reads back into a bitmap and into a picture, which saves it again.
    test::TTempFile copy(".bmp");
    test::TScripted again;
    again.Script.AddVariable(u"Path", u"String", Utf8ToString(file.Path().string()));
    again.Script.AddVariable(u"CopyPath", u"String", Utf8ToString(copy.Path().string()));
    // Reading back gives 200 × 100 with red (255) at (99, 49). Loading a path that does not exist
    // raises, which the script catches and logs as "no file".
    ASSERT_EQ(again.Run(u"var b: TBitmap; p: TPicture; begin b := TBitmap.Create; b.LoadFromFile(Path); "
                        u"Log(b.Width); Log(b.Height); Log(b.Canvas.Pixels[99, 49]); p := TPicture.Create; "
                        u"p.LoadFromFile(Path); Log(p.Width); Log(p.Height); p.SaveToFile(CopyPath); "
                        u"try b.LoadFromFile(Path + '.none') except Log('no file') end end."),
              "");
    EXPECT_EQ(again.Log(), "200 100 255 200 100 no file");
    EXPECT_EQ(test::Shell("identify -format '%wx%h' " + copy.Quoted()), "200x100");
}

// What a metafile canvas records shows where the metafile is drawn; the device handle is ignored.
TEST(GraphicsBindings, MetafileCanvasRecordsWhatTheMetafileDraws) {
    // The device handle 12345 plays no part. The red line recorded along y = 10 shows up at (5,
    // 10) and (30, 10) once the metafile is drawn onto a white bitmap. Pixel (5, 5), off the line,
    // keeps the white background's value.
    test::TScripted s;
    ASSERT_EQ(
        s.Run(u"var m: TMetafile; c: TMetafileCanvas; b: TBitmap; begin m := TMetafile.Create; "
              u"m.Width := 40; m.Height := 20; c := TMetafileCanvas.Create(m, 12345); c.Pen.Color := clRed; "
              u"c.MoveTo(0, 10); c.LineTo(40, 10); c.Free; b := TBitmap.Create; b.Width := 40; b.Height := 20; "
              u"b.Canvas.Brush.Color := clWhite; b.Canvas.Pen.Color := clWhite; b.Canvas.Rectangle(0, 0, 41, 21); "
              u"b.Canvas.Draw(0, 0, m); Log(b.Canvas.Pixels[5, 10]); Log(b.Canvas.Pixels[30, 10]); "
              u"Log(b.Canvas.Pixels[5, 5]) end."),
        "");
    EXPECT_EQ(s.Log(), "255 255 16777215");
}

} // namespace vgl
