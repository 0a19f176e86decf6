// A memo drawn in parts, as a band split over pages draws it: the parts joined give the text back,
// line for line, whatever the height of each part.

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/memo_view.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"

namespace vgl {
namespace {

struct TPartsCase {
    const char* Name;
    int Lines;
    long double Height; // of every part
    const char16_t* Break;
};

class MemoParts : public ::testing::TestWithParam<TPartsCase> {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
    }
};

TEST_P(MemoParts, JoinedPartsGiveTheTextBack) {
    const TPartsCase& c = GetParam();
    String text, expected;
    for (int i = 1; i <= c.Lines; ++i) {
        text += u"Line " + IntToStr(i) + (i < c.Lines ? String(c.Break) : String());
        // The last line gets no separator, yet the expected text ends every line with "\r\n",
        // because the memo's text always comes back with a final line break.
        expected += u"Line " + IntToStr(i) + u"\r\n";
    }
    TfrxMemoView memo(nullptr);
    memo.SetBounds(0, 0, 300, c.Height);
    memo.SetText(text);
    memo.InitPart();
    String joined;
    int parts = 0;
    // Stops when no text is left for another part; the cap of Lines + 1 parts ends the loop if a
    // part takes no line.
    while (!memo.PartMemo().empty() && parts <= c.Lines) {
        // Sets the same height before each part, so every part gets an equal text area.
        memo.SetHeight(c.Height);
        memo.DrawPart();
        // Each part's own lines are appended in order, so the joined string must match the whole
        // text.
        joined += memo.Text();
        ++parts;
    }
    EXPECT_EQ(StringToUtf8(joined), StringToUtf8(expected));
    // More than one part shows that the text really was split.
    EXPECT_GT(parts, 1);
    // Once the last part is drawn, no further data part is reported at this height.
    EXPECT_FALSE(memo.HasNextDataPart(c.Height));
}

// For example, 200 lines in parts of height 50 give many small parts, while 2000 lines with "\n"
// breaks check that lone line feeds come back as "\r\n".
INSTANTIATE_TEST_SUITE_P(Heights, MemoParts,
                         ::testing::Values(TPartsCase{"ThreeLinesAPart", 200, 50, u"\r\n"},
                                           TPartsCase{"ManyLinesAPart", 2000, 1000, u"\r\n"},
                                           TPartsCase{"LineFeedsOnly", 2000, 700, u"\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vgl
