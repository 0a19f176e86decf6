#pragma once
// TfrxDrawText: the text layout engine of every text object. It measures at 600 pixels per inch
// on its own measuring canvas, wraps source lines into output lines (word wrap, Russian syllable
// breaking, forced breaks, first-line indent), answers height and width questions, cuts the text
// at the bottom of a rectangle so that the rest continues elsewhere, and draws the lines on an
// output canvas so that the drawing follows the 600-dpi measurement.
//
// Report units are 96-dpi pixels (ScrPPI); measuring units are 600-dpi pixels (DefPPI);
// k = DefPPI / ScrPPI = 6.25. All rounding is to nearest with halves to even.
//
// Every use of an instance takes that instance's lock (Lock/Unlock or TfrxDrawTextLock) for its
// whole sequence: SetFont, SetOptions, SetGaps, SetDimensions, SetText,
// SetParaBreaks (when splitting), then the queries or DrawText. CalcWidth and DrawText consume the
// run-start flags of the tags, so SetText runs again before each such pass.
//
// A font whose charset is not DEFAULT_CHARSET (unless UseDefaultCharset) measures and draws its
// text through its code page ("?" for characters the page lacks). A <font color> value that is
// neither "#" with hex digits nor a colour name is ordinary text and opens nothing; a forced break
// keeps the continuation's own source position, so split text prints every character once; the
// hyphen of a syllable break joins the in-bounds text only when the cut lies inside a paragraph;
// a line pitch of zero or less lets every line fit (UnusedSpace 0).

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "report/foundation/html_tags.h"
#include "report/foundation/vector_canvas.h"
#include "report/foundation/wide_strings.h"

namespace vgl {

enum TfrxHAlign { haLeft, haRight, haCenter, haBlock };
enum TfrxVAlign { vaTop, vaBottom, vaCenter };
enum TfrxUnderlinesTextMode { ulmNone, ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines };

/// Paragraph flags of an output line (held in the line's object slot of `Text`).
constexpr int pfFirstLine = 1; ///< the first line of a paragraph
constexpr int pfLastLine = 2;  ///< the last line of a paragraph

/// Adds `step` to `n` of the positions values[a..b], spread evenly by halving the range: the
/// left half gets n div 2 of them, the right half the rest; one increment goes to the middle
/// (left of centre). Nothing when n <= 0 or the range is empty.
void SpreadIncrements(std::span<int> values, int a, int b, int step, int n);

class TfrxDrawText : public TObject {
public:
    TfrxDrawText();
    ~TfrxDrawText() override;
    TfrxDrawText(const TfrxDrawText&) = delete;
    TfrxDrawText& operator=(const TfrxDrawText&) = delete;
    String ClassName() const override { return u"TfrxDrawText"; }

    /// Enter / leave this instance's recursive lock, which serialises the sequences of its users.
    /// Instances share nothing that needs it: each report's layout runs beside the others.
    void Lock();
    void Unlock();
    /// Lock / unlock this instance's measuring canvas.
    void LockCanvas();
    void UnlockCanvas();

    /// Copies the font into the measuring canvas at height round(Size × 600 / 72).
    void SetFont(const TFont& font);
    /// `rotation` in degrees is stored normalised into 0..359 (-90 becomes 270).
    void SetOptions(bool wordWrap, bool htmlTags, bool rtlReading, bool wordBreak, bool clipped, bool wysiwyg,
                    int rotation);
    /// Indent of a paragraph's first line, extra advance per character, extra space between lines
    /// (report units; line spacing may be negative).
    void SetGaps(long double paragraphGap, long double charSpacing, long double lineSpacing);
    /// `originalRect`: the text area in report units (wrapping, splitting); `scaledRect`: the area
    /// on the output canvas in its pixels (drawing, clipping).
    void SetDimensions(long double scaleX, long double scaleY, long double printScale, const TRect& originalRect,
                       const TRect& scaledRect);
    /// The rectangle (device pixels) that clipped text is drawn in: the scaled rectangle, unless
    /// set after SetDimensions. A memo sets its whole box (its gaps too), the box the PDF export
    /// clips its text to, so that marks stacked above a line's first letters, which reach beyond
    /// the text's cell, show where the PDF shows them.
    void SetClipRect(const TRect& clipRect) { FClipRect = clipRect; }
    /// Wraps the source lines from `topLineIndex` on into `Text`. An empty source line becomes one
    /// blank. With `firstParaBreak` the first line is not indented.
    void SetText(const TStrings& text, bool firstParaBreak = false, int topLineIndex = 0);
    /// Whether SetText of `line` as the only source line (with `firstParaBreak`) gives that line
    /// alone and unchanged, an empty one a blank: no tags are recognised, it has no soft hyphen,
    /// and it is not word-wrapped, shorter than two characters or no wider than its first line.
    /// Changes nothing; false also when it cannot tell without the layout pass.
    bool KeepsLineWhole(StringView line, bool firstParaBreak) { return WholeLineRule().Keeps(line, firstParaBreak); }
    /// What KeepsLineWhole tells a line by under the present font, options, gaps and rectangle.
    /// It holds the font's measure: it gives the same answers for as long as those are set the
    /// same way again and the font registry does not change.
    class TWholeLineRule {
    public:
        bool Keeps(StringView line, bool firstParaBreak) const;

    private:
        friend class TfrxDrawText;
        bool FTags = false, FWordWrap = false, FCutsRightToLeft = false;
        std::shared_ptr<const TFontMeasure> FMeasure; ///< none when the text takes a code page
        int FLine = 0, FFirstLine = 0, FCharSpacing = 0;
    };
    TWholeLineRule WholeLineRule();
    /// `firstParaBreak`: the first line continues a paragraph (not a first line any more);
    /// `lastParaBreak`: the paragraph goes on after the last line (justified like a middle line).
    void SetParaBreaks(bool firstParaBreak, bool lastParaBreak);
    /// `txt` without the tags that would be recognised.
    String DeleteTags(StringView txt) const;

    /// Draws the output lines of the last SetText on `c` inside ScaledRect (a clipped layout in its
    /// clip rectangle); `selectedLine` (-1 for none) is drawn on a highlight bar. The caller sets
    /// c's pen for underlines. A clipped layout without tags skips the lines that cannot show and
    /// narrows the runs that cross the clip's edges (LineMayShow, CutToClip); lines with tags are
    /// drawn whole, since a tag may raise a line above its font's height.
    void DrawText(TCanvas& c, TfrxHAlign hAlign, TfrxVAlign vAlign, TfrxUnderlinesTextMode underlinesTextMode,
                  int selectedLine);

    /// Height of the wrapped text in report units (0 without lines).
    long double CalcHeight();
    /// Width of the widest output line in report units (0 without lines).
    long double CalcWidth();
    /// GetFontHeight(measuring canvas) / k + LineSpacing.
    long double LineHeight();
    /// The measuring font's em height in report units.
    long double TextHeight();
    /// The free height below the last whole line that fits OriginalRect (0 when none fits; an
    /// exact 0 is reported as 0.0001).
    long double UnusedSpace();
    /// The text that does not fit OriginalRect, with tags that restore the style of its first
    /// character when tags are allowed; cuts Text and the in-bounds text to what fits.
    /// `paraBreak` tells that the last kept line ends inside a paragraph.
    String GetOutBoundsText(bool& paraBreak);
    /// The processed source text (after GetOutBoundsText: the part that fits), CR LF after lines.
    String GetInBoundsText() const { return FPlainText; }
    /// The y of every drawn line plus one closing entry.
    std::vector<int> GetLineY();
    /// The line font height on `canvas`: minus its font Height with UseOldLineHeight, else the
    /// text-metric height.
    int GetFontHeight(TCanvas& canvas) const;

    TCanvas& Canvas() { return *FCanvas; }
    int DefPPI() const { return FDefPPI; }
    int ScrPPI() const { return FScrPPI; }
    int Rotation() const { return FRotation; }
    const TfrxWideStrings& Text() const { return FText; }
    /// The output lines, each followed by CR LF.
    String WrappedText() const { return FText.Text(); }
    /// The paragraph flags (pfFirstLine, pfLastLine) of output line `line`; 0 outside.
    int ParagraphFlags(int line) const;
    /// The tag lists of the output lines.
    TfrxHTMLTagsList& HTMLTags() { return FHTMLTags; }

    bool UseDefaultCharset() const { return FUseDefaultCharset; }
    void SetUseDefaultCharset(bool value) { FUseDefaultCharset = value; }
    bool UseMonoFont() const { return FMonoFont; }
    void SetUseMonoFont(bool value) { FMonoFont = value; }
    /// Read without the layout lock as well (a memo's whole-line rule asks it for every memo).
    bool UseOldLineHeight() const { return FUseOldLineHeight.load(std::memory_order_relaxed); }
    void SetUseOldLineHeight(bool value) { FUseOldLineHeight.store(value, std::memory_order_relaxed); }
    /// A recorder that receives a copy of every text run drawn while Wysiwyg is on (not owned).
    /// With `drawRuns` false the runs go to the recorder only and not to DrawText's canvas (lines
    /// and fills still do): for a scratch canvas whose pixels nobody reads. Setting no recorder
    /// draws the runs again.
    TVectorCanvas* VC() const { return FVC; }
    void SetVC(TVectorCanvas* value, bool drawRuns = true) {
        FVC = value;
        FDrawRecordedRuns = value == nullptr || drawRuns;
    }

private:
    struct Device;
    long double K() const { return (long double)FDefPPI / FScrPPI; }
    /// Whether a line with right-to-left text that does not fit is cut at its logical end: a
    /// clipped layout that does not wrap and has no tags.
    bool CutsRightToLeft() const { return (FOptions & ETO_CLIPPED) != 0 && !FWordWrap && !FHTMLTags.AllowTags(); }
    /// The widths SetText wraps to, in measuring units: the line's, a paragraph's first line's,
    /// and the extra advance per character.
    struct TWrapWidths {
        int Line = 0, FirstLine = 0, CharSpacing = 0;
    };
    TWrapWidths WrapWidths() const;
    void WrapLine(String s, int maxWidth, int charSpacing, int firstWidth);
    void SetParagraphFlags(int line, int flags);
    int TextMetricHeight(TCanvas& canvas) const;
    void ApplyTagFont(TCanvas& c, const TfrxHTMLTag& tag, const Device& device, int dpi) const;
    /// Whether a line starting at (x, y) in the text direction of the angle may show inside the
    /// clip rectangle.
    bool LineMayShow(int x, int y, int fontHeight, long double sinR, long double cosR) const;
    /// Narrows the run [from, to) of `text`, which starts at (x, y) and advances by `advances`
    /// in the direction of the angle, to the characters up to each edge of the clip rectangle
    /// plus one; with `moveStart` the characters before the rectangle go too and (x, y) moves to
    /// the first one kept. A run with a negative advance stays whole.
    void CutToClip(StringView text, std::span<const int> advances, int& from, int& to, int& x, int& y, long double cosR,
                   long double sinR, bool moveStart) const;
    void DrawTextLine(TCanvas& c, const String& line, TfrxHAlign align, int index, int width, int y, int x,
                      const Device& device);
    void DrawSelectedLine(TCanvas& c, const String& line, TfrxHAlign align, int index, int width, int y, int x,
                          const Device& device);

    std::unique_ptr<TBitmap> FBMP;
    TCanvas* FCanvas = nullptr;
    std::recursive_mutex FCanvasMutex;
    std::recursive_mutex FLayoutMutex;
    int FDefPPI = 600;
    int FScrPPI = 96;
    std::vector<int> FTempArray;
    int FFontSize = 10;
    TfrxHTMLTagsList FHTMLTags;
    long double FCharSpacing = 0;
    long double FLineSpacing = 0;
    long double FParagraphGap = 0;
    int FOptions = 0;
    TRect FOriginalRect;
    TRect FScaledRect;
    TRect FClipRect; ///< what clipped text is drawn in (SetClipRect)
    long double FScaleX = 1, FScaleY = 1, FPrintScale = 1;
    String FPlainText;
    int FRotation = 0;
    bool FRTLReading = false;
    TfrxWideStrings FText;
    bool FWordBreak = false;
    bool FWordWrap = false;
    bool FWysiwyg = true;
    bool FMonoFont = false;
    bool FUseDefaultCharset = false;
    TVectorCanvas* FVC = nullptr;
    bool FDrawRecordedRuns = true;
    std::atomic<bool> FUseOldLineHeight = true;
    std::vector<int> FLineY;
};

/// Holds the layout lock of `drawText` for its lifetime.
class TfrxDrawTextLock {
public:
    explicit TfrxDrawTextLock(TfrxDrawText& drawText) : FDrawText(drawText) { FDrawText.Lock(); }
    ~TfrxDrawTextLock() { FDrawText.Unlock(); }
    TfrxDrawTextLock(const TfrxDrawTextLock&) = delete;
    TfrxDrawTextLock& operator=(const TfrxDrawTextLock&) = delete;

private:
    TfrxDrawText& FDrawText;
};

/// Holds the measuring canvas lock of `drawText` for its lifetime: the layout calls made meanwhile,
/// which each take it, only count their re-entries.
class TfrxDrawTextCanvasLock {
public:
    explicit TfrxDrawTextCanvasLock(TfrxDrawText& drawText) : FDrawText(drawText) { FDrawText.LockCanvas(); }
    ~TfrxDrawTextCanvasLock() { FDrawText.UnlockCanvas(); }
    TfrxDrawTextCanvasLock(const TfrxDrawTextCanvasLock&) = delete;
    TfrxDrawTextCanvasLock& operator=(const TfrxDrawTextCanvasLock&) = delete;

private:
    TfrxDrawText& FDrawText;
};

/// The process-wide instance, for users without a report of their own (created on first use).
TfrxDrawText& frxDrawText();

} // namespace vgl
