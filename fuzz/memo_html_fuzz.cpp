// Memo text with HTML-like tags: the lines of the input (after two settings bytes, as UTF-16 or
// as Latin-1 text) expanded by TfrxHTMLTagsList, compared on short texts with the straightforward
// expansion the tests keep, then laid out by TfrxDrawText in a width, height, rotation and
// options from the settings, drawn into a metafile and cut where the text leaves its area.
// links: vgl_report_foundation
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/metafile.h"
#include "report/foundation/draw_text.h"
#include "report/foundation/html_tags.h"
#include "report/foundation/wide_strings.h"
// The straightforward expansion, compiled into this target.
#include "tests/report/foundation/html_tags_reference.cpp"

using namespace vgl;

namespace {

std::vector<String> Lines(const String& text) {
    std::vector<String> lines(1);
    for (Char c : text) {
        if (c == u'\n')
            lines.emplace_back();
        else if (c != u'\r')
            lines.back().push_back(c);
    }
    return lines;
}

template <class TList> std::vector<String> Expand(TList& list, const std::vector<String>& lines, TFontStyles style) {
    list.SetDefaults(clMaroon, 10, style);
    std::vector<String> kept;
    for (String line : lines) {
        list.NewLine();
        list.ExpandHTMLTags(line);
        list.SetPosition(list.Position() + 2);
        kept.push_back(line);
    }
    return kept;
}

bool SameTags(const TfrxHTMLTagsList& a, const TfrxHTMLTagsList& b) {
    if (a.Count() != b.Count() || a.Position() != b.Position())
        return false;
    for (int l = 0; l < a.Count(); ++l) {
        const auto& x = a.GetItems(l).Items();
        const auto& y = b.GetItems(l).Items();
        if (x.size() != y.size())
            return false;
        for (std::size_t k = 0; k < x.size(); ++k)
            if (x[k].Position != y[k].Position || x[k].Size != y[k].Size || x[k].AddY != y[k].AddY ||
                x[k].Style != y[k].Style || x[k].Color != y[k].Color || x[k].Default != y[k].Default ||
                x[k].Small != y[k].Small || x[k].DontWRAP != y[k].DontWRAP || x[k].SubType != y[k].SubType)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const bool fonts = (RegisterLabelFonts(), true);
    (void)fonts;
    fuzz::FuzzInput in(data, size);
    const std::uint8_t a = in.Byte(), b = in.Byte();
    const String text = a & 1 ? in.RestAsUtf16() : in.RestAsLatin1();
    const std::vector<String> lines = Lines(text);
    const TFontStyles style = TFontStyles::FromBits(std::uint8_t(b & 15));

    // One tag per kept character; the straightforward expansion agrees on short texts.
    TfrxHTMLTagsList fast;
    const std::vector<String> kept = Expand(fast, lines, style);
    std::size_t keptChars = 0, tags = 0;
    for (const String& line : kept)
        keptChars += line.size();
    for (int l = 0; l < fast.Count(); ++l)
        tags += std::size_t(fast.GetItems(l).Count());
    fuzz::Require(tags == keptChars);
    if (text.size() <= 400) {
        ReferenceHTMLTagsList reference;
        fuzz::Require(Expand(reference, lines, style) == kept);
        fuzz::Require(SameTags(fast, reference));
    }

    // Layout and drawing.
    TfrxDrawText draw;
    TfrxDrawTextLock lock(draw);
    TFont font;
    font.SetName(b & 16 ? u"Arial" : u"Arial Narrow");
    font.SetSize(1 + (b >> 5) * 4);
    font.SetStyle(style);
    draw.SetFont(font);
    static const int kRotations[] = {0, 90, 180, 270, 45};
    draw.SetOptions(!(a & 2), true, a & 4, a & 8, true, !(a & 16), kRotations[(a >> 5) % 5]);
    draw.SetGaps((a >> 5) & 1 ? 7 : 0, (b >> 4) & 1 ? 1.5L : 0, (b >> 3) & 1 ? -2 : 3);
    const int width = 1 + (a >> 2) * 9, height = 1 + (b >> 2) * 7;
    const TRect rect = Rect(5, 5, 5 + width, 5 + height);
    draw.SetDimensions(1, 1, 1, rect, rect);
    TfrxWideStrings source;
    for (const String& line : lines)
        source.Add(line);
    draw.SetText(source, b & 1);
    (void)draw.CalcHeight();
    (void)draw.CalcWidth();
    (void)draw.UnusedSpace();
    TMetafile metafile;
    {
        TMetafileCanvas canvas(metafile);
        draw.DrawText(canvas, TfrxHAlign(b & 3), TfrxVAlign((b >> 2) % 3), TfrxUnderlinesTextMode(a & 3), -1);
    }
    bool paraBreak = false;
    (void)draw.GetOutBoundsText(paraBreak);
    (void)draw.DeleteTags(text);
    return 0;
}
