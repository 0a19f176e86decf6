// The PDF writers of the form controls: the check box drawn as strokes, and the list and combo
// boxes written as the memos they fill (into the page, or into a form field's appearance).

#include "platform/graphics/color.h"
#include "report/export/export_helpers.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_values.h"
#include "report/model/check_box_view.h"
#include "report/model/list_control_view.h"
#include "report/model/memo_view.h"

namespace vgl {

namespace {

constexpr long double kPoints = 0.75L; // points per report pixel
const char* const kCRLF = "\r\n";

AnsiString Fixed2(long double v) {
    return FloatToFixedAnsi(v, 2);
}

} // namespace

void TfrxPDFExport::WriteCheckBoxVector(const TfrxCheckBoxView& view) {
    WriteCheckBoxVector(view, view.Checked());
}

void TfrxPDFExport::WriteCheckBoxVector(const TfrxCheckBoxView& view, bool checked) {
    TStream& out = *OutStream;
    const TfrxFrame& frame = *view.Frame();
    const long double fw = frame.Width() * kPoints;
    // An appearance stream's box starts at its origin.
    const bool appearance = FPOH->IsBBoxReleative();
    const long double L = appearance ? 0 : view.AbsLeft(), T = appearance ? 0 : view.AbsTop();
    const long double W = view.Width(), H = view.Height();
    // A point of the box in pixels, as page points.
    auto at = [&](long double x, long double y) {
        return Fixed2(x * kPoints + FMarginLeft) + " " + Fixed2(FHeight - FMarginTop - y * kPoints);
    };
    auto stroke = [&](long double x1, long double y1, long double x2, long double y2) {
        return at(x1, y1) + " m " + at(x2, y2) + " l ";
    };
    AnsiString symbol;
    const bool on = checked;
    const TfrxCheckStyle checkStyle = view.CheckStyle();
    const TfrxUncheckStyle uncheckStyle = view.UncheckStyle();
    if ((on && checkStyle == csCross) || (!on && uncheckStyle == usCross)) {
        symbol = Fixed2(fw * 6) + " w 2 J " + stroke(L + W / 4, T + H / 4, L + 3 * W / 4, T + 3 * H / 4) +
                 stroke(L + 3 * W / 4, T + H / 4, L + W / 4, T + 3 * H / 4);
    } else if (on && checkStyle == csCheck) {
        symbol = Fixed2(fw * H / 10) + " w 2 J " + at(L + W / 5, T + H / 2) + " m " + at(L + W / 3, T + 3 * H / 4) +
                 " l " + at(L + 4 * W / 5, T + H / 7) + " l ";
    } else if ((on && checkStyle == csLineCross) || (!on && uncheckStyle == usLineCross)) {
        symbol = stroke(L, T, L + W, T + H) + stroke(L + W, T, L, T + H);
    } else if (on && checkStyle == csPlus) {
        symbol = stroke(L, T + H / 2, L + W, T + H / 2) + stroke(L + W / 2, T, L + W / 2, T + H);
    } else if (!on && uncheckStyle == usMinus) {
        symbol = stroke(L, T + H / 2, L + W, T + H / 2);
    }
    if (!symbol.empty()) {
        // The line cap and width stay with the check box: the objects after it set their own.
        PutRawLine(out, "q");
        PutRawLine(out, DashPattern(fsSolid, frame.Width() * 2));
        PutRawLine(out, ColorText(frame.Color(), FColorCache) + " RG" + kCRLF + Fixed2(fw * 2) + " w " +
                            ColorText(view.Color(), FColorCache) + " rg");
        symbol.pop_back();
        PutRawLine(out, symbol);
        PutRaw(out, AnsiString(view.Color() == clNone ? "S" : "B") + kCRLF);
        PutRawLine(out, "Q");
    }
    if (!appearance)
        WriteFrame(frame, ObjectRect(view));
}

void TfrxPDFExport::WriteListControlMemo(TfrxCustomListControlView& view, bool formFlag, int selectedLine) {
    TfrxMemoView memo(nullptr);
    view.FillMemo(memo);
    struct TDetach {
        TfrxMemoView& Memo;
        ~TDetach() { Memo.SetParent(nullptr); }
    } detach{memo};
    WriteMemo(memo, formFlag, selectedLine);
}

void TfrxPDFExport::WriteListAsMemo(TfrxListBoxView& view, bool formFlag) {
    WriteListControlMemo(view, formFlag, view.ItemIndex() >= 0 ? view.ItemIndex() - view.TopLineIndex() : -1);
}

void TfrxPDFExport::WriteComboAsMemo(TfrxComboBoxView& view, bool formFlag) {
    WriteListControlMemo(view, formFlag, -1);
}

} // namespace vgl
