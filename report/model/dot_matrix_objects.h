#pragma once
// The objects of a dot-matrix report: the page is laid out in character cells that a text
// printer reproduces. A cell is 9.6 pixels wide (ten characters per inch) and 17 high.
// TfrxDMPPage keeps its paper and margins in whole cells, TfrxDMPMemoView snaps its position and
// size to cells and sets its text in the fixed-pitch cell font, TfrxDMPLineView runs along cell
// centres and TfrxDMPCommand carries raw printer control codes. The printer effects of a text
// (bold, condensed, 12 or 15 characters per inch, ...) are the flags of TfrxDMPFontStyles; on
// screen only bold, italic and underline show. Turning these objects into printer commands is
// the business of a dot-matrix export, which this system does not have.

#include "platform/rtl/reflection_tags.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/report_page.h"

namespace vgl {

enum TfrxDMPFontStyle {
    fsxBold,
    fsxItalic,
    fsxUnderline,
    fsxSuperScript,
    fsxSubScript,
    fsxCondensed,
    fsxWide,
    fsx12cpi,
    fsx15cpi
};
VGL_DECLARE_ENUM(TfrxDMPFontStyle);
VGL_DECLARE_SET(TfrxDMPFontStyles, TfrxDMPFontStyle);

/// The width of a character cell in pixels at 96 per inch.
inline constexpr long double frxDMPCharWidth = 9.6L;
/// The height of a character cell (one printer line).
inline constexpr long double frxDMPCharHeight = 17;
/// The family of the cell font; the program carries a metric-compatible fixed-pitch face for it.
inline constexpr const char16_t* frxDMPFontName = u"Courier New";

/// The text object of a dot-matrix report. Left, Top, Width and Height snap to whole cells
/// (Left by truncation when the object is right-aligned); the screen font is the cell font in
/// the styles FontStyle shows; the frame runs half a cell outside the object.
class TfrxDMPMemoView : public TfrxCustomMemoView {
    VGL_CLASS(TfrxDMPMemoView, TfrxCustomMemoView)
    explicit TfrxDMPMemoView(TComponent* owner);

    String GetDescription() const override;
    void SetLeft(long double value) override;
    void SetTop(long double value) override;
    void SetWidth(long double value) override;
    void SetHeight(long double value) override;
    /// Sets the four values without snapping them.
    void SetBoundsDirect(long double left, long double top, long double width, long double height);

    TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
    /// Stores the styles, stops following the parent's font and resets the screen font.
    void SetFontStyle(TfrxDMPFontStyles value);
    bool IsFontStyleStored() const { return !ParentFont(); }
    /// The base rule; following the parent on a dot-matrix page also takes the page's FontStyle.
    void SetParentFont(bool value) override;
    bool TruncOutboundText() const { return FTruncOutboundText; }
    void SetTruncOutboundText(bool value) { FTruncOutboundText = value; }
    /// The screen font from FontStyle: the cell font at 12 points, bold, italic and underline as
    /// FontStyle has them; no character or line spacing, no gaps. The font's change notification
    /// is detached, so the font no longer ends ParentFont.
    void ResetFontOptions();

    /// The text's height rounded to whole lines, its width to whole cells.
    long double CalcHeight() override;
    long double CalcWidth() override;
    /// The frame, drawn half a cell outside the object on every side.
    void DrawFrame() override;
    bool IsEMFExportable() const override { return AllowVectorExport(); }
    /// The lines that fit the object: the first Height / 17 lines (rounded), each cut to Width /
    /// 9.6 characters (rounded) and followed by CR LF.
    String GetoutBoundText() const;

private:
    TfrxDMPFontStyles FFontStyle;
    bool FTruncOutboundText = false;
};

/// A line along cell centres: Left and Top land in the middle of a cell, Width on whole cells.
class TfrxDMPLineView : public TfrxCustomLineView {
    VGL_CLASS(TfrxDMPLineView, TfrxCustomLineView)
    explicit TfrxDMPLineView(TComponent* owner) : TfrxCustomLineView(owner) {}

    String GetDescription() const override;
    void SetLeft(long double value) override;
    void SetTop(long double value) override;
    void SetWidth(long double value) override;

    TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
    /// Stores the styles and stops following the parent's font.
    void SetFontStyle(TfrxDMPFontStyles value);
    bool IsFontStyleStored() const { return !ParentFont(); }
    void SetParentFont(bool value) override;

private:
    TfrxDMPFontStyles FFontStyle;
};

/// Raw printer control codes placed at a cell.
class TfrxDMPCommand : public TfrxView {
    VGL_CLASS(TfrxDMPCommand, TfrxView)
    explicit TfrxDMPCommand(TComponent* owner) : TfrxView(owner) {}

    String GetDescription() const override;
    void SetLeft(long double value) override;
    void SetTop(long double value) override;

    const String& Command() const { return FCommand; }
    void SetCommand(const String& value) { FCommand = value; }
    /// The codes as characters, each 0 to 255. A command that starts with "#" is a list of
    /// decimal numbers each led by "#" ("#27#64"); any other is pairs of hexadecimal digits
    /// ("1B40"), a last single digit dropped. Raises EConvertError for a number that does not
    /// convert (an empty one too: "#27#") or is above 255.
    String ToChr() const;

private:
    String FCommand;
};

/// A report page in whole cells: paper sizes given to it are rounded to whole cells, and its
/// defaults are margins of one cell and one line on a paper cut down to whole cells.
class TfrxDMPPage : public TfrxReportPage {
    VGL_CLASS(TfrxDMPPage, TfrxReportPage)
    explicit TfrxDMPPage(TComponent* owner);
    /// Created for prepared pages: the page refers to `report`.
    static TfrxDMPPage* CreateInPreview(TComponent* owner, TfrxComponent* report);

    void SetPaperWidth(long double value) override;
    void SetPaperHeight(long double value) override;
    void SetPaperSize(int value) override;
    /// The report page's defaults, then margins of one cell (left and right) and one line (top
    /// and bottom), the paper cut down to whole cells and lines.
    void SetDefaults() override;

    TfrxDMPFontStyles FontStyle() const { return FFontStyle; }
    /// Stores the styles, resets the page's font, and every object of the page that follows its
    /// parent's font follows it again (dot-matrix objects take the new styles).
    void SetFontStyle(TfrxDMPFontStyles value);
    /// The page's font: the cell font at 12 points, bold, italic and underline from FontStyle.
    void ResetFontOptions();

private:
    TfrxDMPFontStyles FFontStyle;
    bool FRoundPaper = true; // off while the report page's defaults are taken
};

/// Registers the cell font (the program's fixed-pitch faces, regular, bold, italic and bold
/// italic, under the family "Courier New"); a face registered before is not added again. Raises
/// EInvalidOperation when a face is missing from the program or cannot be registered.
void RegisterDMPFonts();
/// Registers TfrxDMPPage with the class registry and the memo, line and command with the object
/// registry (category ctDMP, images 2, 5 and 21). Only the first of several calls registers.
void RegisterDMPObjects();
/// Withdraws what RegisterDMPObjects registered; only the call matching the first registration
/// does.
void UnregisterDMPObjects();

} // namespace vgl
