// links: vgl_report_foundation
// Laying out text: a typical label memo (one to three lines), a 2,000-character paragraph and
// tagged paragraphs of 6 KB and 60 KB in a narrow box, each through the whole sequence a text view
// runs (set-up, wrapping, height) under the layout lock;
// and expanding a line of badly nested tags (many opened, then as many closes that match none),
// which memo text from a request may carry.

#include <benchmark/benchmark.h>

#include "platform/graphics/font_registry.h"
#include "report/foundation/draw_text.h"
#include "report/foundation/html_tags.h"

namespace {

using namespace vgl;

void LayOutOnce(TfrxDrawText& d, const TfrxWideStrings& text, int width, const TFont& font) {
    TfrxDrawTextLock lock(d);
    d.SetFont(font);
    d.SetOptions(true, true, false, false, true, true, 0);
    d.SetGaps(0, 0, 0);
    TRect r = Rect(0, 0, width, 2000);
    d.SetDimensions(1, 1, 1, r, r);
    d.SetText(text);
    benchmark::DoNotOptimize(d.CalcHeight());
}

void LayOut(TfrxDrawText& d, const TfrxWideStrings& text, int width, benchmark::State& state) {
    TFont font;
    font.SetName(u"Arial Narrow");
    font.SetSize(10);
    LayOutOnce(d, text, width, font); // the font's first measuring is not timed
    for (auto _ : state)
        LayOutOnce(d, text, width, font);
}

void BM_LabelMemo(benchmark::State& state) {
    RegisterLabelFonts();
    TfrxDrawText d;
    TfrxWideStrings text;
    text.Add(u"Musterfirma GmbH, z. Hd. <b>Frau Beispiel</b>");
    text.Add(u"Hauptstrasse 117, 12345 Musterstadt");
    LayOut(d, text, 150, state);
}
BENCHMARK(BM_LabelMemo);

void BM_LongParagraph(benchmark::State& state) {
    RegisterLabelFonts();
    TfrxDrawText d;
    String paragraph;
    const String sentence = u"Parcels that leave the depot before noon are delivered on the next working day. ";
    while (paragraph.size() < 2000)
        paragraph += sentence;
    paragraph.resize(2000);
    TfrxWideStrings text;
    text.Add(paragraph);
    LayOut(d, text, 300, state);
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LongParagraph);

// One paragraph of range(0) characters of tagged words (bold, italic, coloured and sub-scripted
// runs), wrapped in a box 100 pixels wide: a few words a line, so 1,420 line breaks at 60 KB. The
// time per character is the figure: it stays the same from 6 KB to 60 KB when wrapping costs in
// proportion to the text (60 KB took 78 times as long as 6 KB when every break copied the styles
// of the rest of the paragraph). glibc gives the 6 KB run's blocks back to the system and takes
// them again every round, which costs more than the layout; for the figure run with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=1000000000:glibc.malloc.mmap_threshold=100000000.
void BM_WrapTaggedParagraph(benchmark::State& state) {
    RegisterLabelFonts();
    TfrxDrawText d;
    const String words[] = {
        u"<b>Parcel</b> ",  u"<i>leaves</i> ", u"the ",        u"<font color=\"#0000FF\">depot</font> ",
        u"H<sub>2</sub>O ", u"before ",        u"<u>noon</u> "};
    String paragraph;
    for (std::size_t k = 0; paragraph.size() < std::size_t(state.range(0)); ++k)
        paragraph += words[k % std::size(words)];
    paragraph.resize(std::size_t(state.range(0)));
    TfrxWideStrings text;
    text.Add(paragraph);
    LayOut(d, text, 100, state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["lines"] = d.Text().Count();
}
BENCHMARK(BM_WrapTaggedParagraph)->Arg(6144)->Arg(61440)->Unit(benchmark::kMillisecond);

// range(0) "<i>" followed by range(0) "</b>": every close re-opens all the open tags.
void BM_MismatchedTags(benchmark::State& state) {
    String line;
    for (int k = 0; k < state.range(0); ++k)
        line += u"<i>";
    for (int k = 0; k < state.range(0); ++k)
        line += u"</b>";
    TfrxHTMLTagsList list;
    for (auto _ : state) {
        list.SetDefaults(clBlack, 10, {});
        String s = line;
        list.ExpandHTMLTags(s);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(line.size() * sizeof(Char)));
}
BENCHMARK(BM_MismatchedTags)->Arg(500)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
