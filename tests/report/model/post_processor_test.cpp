/*
 * Tests the post processor that keeps macro values for report objects: how Add hands out value
 * indexes and folds repeats, when deferred values are recomputed by moment, data level and group
 * level, ProcessObject, and saving and loading through XML. The second half covers the memo's
 * side, where a memo read back from prepared pages turns its index text into the stored value and
 * hides, merges or clears repeats. TRecomputedView is the object whose ProcessDictionary fills in
 * a deferred value, writing "done n" so a test can count recomputations. Every fixture first calls
 * StartUp, which initialises the foundation, script engine and model once per process.
 */
#include "report/model/post_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_item.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"

namespace vgl {

/// A view whose recomputed value is "done <n>", n counting its recomputations.
class TRecomputedView : public TfrxView {
    VGL_CLASS(TRecomputedView, TfrxView)
    explicit TRecomputedView(TComponent* owner) : TfrxView(owner) {}
    void ProcessDictionary(TfrxMacrosItem* item, TfrxComponent*, TfrxPostProcessor*) override {
        // Count() - 1 is the macro's last value; a macro with one value shows "done 1" after its
        // first recomputation, "done 2" after the next.
        item->SetItem(item->Count() - 1, u"done " + IntToStr(++Recomputed));
    }
    int Recomputed = 0;
};

VGL_DEFINE_CLASS(TRecomputedView) {}

namespace {

void StartUp() {
    // The function-local static runs the three initialisations once, on the first call, in the
    // order the comma expression gives, however many fixtures call StartUp.
    static const bool done = (InitializeReportFoundation(), InitializeScriptEngine(), InitializeReportModel(), true);
    (void)done;
}

struct TMacrosFixture {
    TMacrosFixture() {
        StartUp();
        View.SetName(u"Total");
    }
    TfrxMacrosItem& Macro(const String& name = u"Total") {
        // Looks the macro up by name in Macroses and casts its stored object; the name has to have
        // been added first.
        return *static_cast<TfrxMacrosItem*>(PP.Macroses().GetObject(PP.Macroses().IndexOf(name)));
    }
    TfrxPostProcessor PP;
    TRecomputedView View{nullptr};
};

struct TPostProcessorCase {
    const char* Name;
    std::function<void(TMacrosFixture&)> Check;
};

class PostProcessorCases : public ::testing::TestWithParam<TPostProcessorCase> {};

// Each row gets a fresh fixture, so indexes and levels start from zero every time.
TEST_P(PostProcessorCases, Hold) {
    TMacrosFixture f;
    GetParam().Check(f);
}

INSTANTIATE_TEST_SUITE_P(
    Macros, PostProcessorCases,
    ::testing::Values(
        TPostProcessorCase{"RepeatsShareAnIndexUntilTheBandResets",
                           [](TMacrosFixture& f) {
                               auto add = [&](const String& band, const String& v) {
                                   // The fourth argument true folds a repeated value of the same
                                   // band into the previous index.
                                   return f.PP.Add(band, u"Country", false, true, &f.View, paDefault, v);
                               };
                               // Trace: DE gets 0, DE again repeats 0, FR gets 1; resetting
                               // "Other" leaves the Data run, so FR still repeats 1; resetting
                               // Data makes FR new with 2; resetting every band makes it 3.
                               EXPECT_EQ(add(u"Data", u"DE"), 0);
                               EXPECT_EQ(add(u"Data", u"DE"), 0);
                               EXPECT_EQ(add(u"Data", u"FR"), 1);
                               f.PP.ResetDuplicates(u"Other");
                               EXPECT_EQ(add(u"Data", u"FR"), 1);
                               f.PP.ResetDuplicates(u"Data");
                               EXPECT_EQ(add(u"Data", u"FR"), 2);
                               EXPECT_EQ(add(u"Data", u"FR"), 2);
                               f.PP.ResetDuplicates(); // every band
                               EXPECT_EQ(add(u"Data", u"FR"), 3);
                               // Without suppressing every value is stored.
                               EXPECT_EQ(f.PP.Add(u"Data", u"Country", false, false, &f.View, paDefault, u"FR"), 4);
                               // paDefault values wait for no moment, so nothing joins
                               // ProcessList.
                               EXPECT_EQ(f.PP.ProcessList().size(), 0u);
                           }},
        TPostProcessorCase{"ADeferredValueIsEmptyUntilItsMoment",
                           [](TMacrosFixture& f) {
                               // Stored empty rather than as "[Line#]" until the report-finished
                               // walk recomputes it.
                               EXPECT_EQ(
                                   f.PP.Add(u"Title", u"Total", false, true, &f.View, paReportFinished, u"[Line#]"), 0);
                               TfrxMacrosItem& m = f.Macro();
                               EXPECT_EQ(m.GetItem(0), u"");
                               // A walk of another moment leaves the value untouched.
                               f.PP.ProcessExpressions(nullptr, nullptr, paPageFinished);
                               EXPECT_EQ(m.GetItem(0), u"");
                               f.PP.ProcessExpressions(nullptr, nullptr, paReportFinished);
                               EXPECT_EQ(m.GetItem(0), u"done 1");
                               EXPECT_TRUE(f.PP.ProcessList().empty());
                               EXPECT_FALSE(f.PP.Processing());
                           }},
        TPostProcessorCase{"DataFinishedTakesTheMacrosOfTheCurrentLevel",
                           [](TMacrosFixture& f) {
                               // The macro is added at data level 1; the walk at level 2 passes it
                               // by, and after LeaveData the walk at level 1 recomputes it.
                               f.PP.EnterData();
                               f.PP.Add(u"Header", u"Total", false, false, &f.View, paDataFinished, u"x");
                               f.PP.EnterData();
                               f.PP.ProcessExpressions(nullptr, nullptr, paDataFinished);
                               EXPECT_EQ(f.Macro().GetItem(0), u"");
                               f.PP.LeaveData();
                               f.PP.ProcessExpressions(nullptr, nullptr, paDataFinished);
                               EXPECT_EQ(f.Macro().GetItem(0), u"done 1");
                           }},
        TPostProcessorCase{"LevelsStopAtZero",
                           [](TMacrosFixture& f) {
                               // Leaving at level 0 keeps both levels at 0; two enters and one
                               // leave then give 1.
                               f.PP.LeaveGroup();
                               f.PP.LeaveData();
                               EXPECT_EQ(f.PP.GroupLevel(), 0);
                               EXPECT_EQ(f.PP.DataLevel(), 0);
                               f.PP.EnterGroup();
                               f.PP.EnterGroup();
                               f.PP.LeaveGroup();
                               EXPECT_EQ(f.PP.GroupLevel(), 1);
                           }},
        TPostProcessorCase{"AGroupWalkLowersTheLevelWithoutAMatch",
                           [](TMacrosFixture& f) {
                               f.PP.EnterGroup();
                               f.PP.EnterGroup();
                               // A group-finished walk that matches nothing still lowers the level
                               // from 2 to 1.
                               f.PP.ProcessExpressions(nullptr, nullptr, paGroupFinished);
                               EXPECT_EQ(f.PP.GroupLevel(), 1);
                               // A macro made at level 1 waits for the walk at level 1.
                               f.PP.Add(u"GroupHeader1", u"Total", false, false, &f.View, paGroupFinished, u"x");
                               f.PP.EnterGroup();
                               // At level 2 the walk passes the macro made at level 1 and lowers
                               // the level to 1; the next walk matches it and ends at level 0.
                               f.PP.ProcessExpressions(nullptr, nullptr, paGroupFinished);
                               EXPECT_EQ(f.Macro().GetItem(0), u"");
                               f.PP.ProcessExpressions(nullptr, nullptr, paGroupFinished);
                               EXPECT_EQ(f.Macro().GetItem(0), u"done 1");
                               EXPECT_EQ(f.PP.GroupLevel(), 0);
                           }},
        TPostProcessorCase{"ProcessObjectTakesTheFirstMacroOfTheView",
                           [](TMacrosFixture& f) {
                               TRecomputedView other(nullptr);
                               f.PP.Add(u"B", u"Total", false, false, &f.View, paCustom, u"a");
                               f.PP.Add(u"B", u"Other", false, false, &other, paCustom, u"b");
                               // Only macros whose view is `other` are recomputed; Total, a
                               // paCustom macro of f.View, stays empty and stays in ProcessList,
                               // hence its size 1.
                               f.PP.ProcessObject(nullptr, &other);
                               EXPECT_EQ(f.Macro(u"Other").GetItem(0), u"done 1");
                               EXPECT_EQ(f.Macro(u"Total").GetItem(0), u"");
                               f.PP.ProcessObject(nullptr, &other); // nothing waits for it any more
                               EXPECT_EQ(other.Recomputed, 1);
                               EXPECT_EQ(f.PP.ProcessList().size(), 1u);
                           }},
        TPostProcessorCase{"StoreEmptyKeepsTheIndexWithoutTheValue",
                           [](TMacrosFixture& f) {
                               // The third argument true keeps index 0 and one entry but stores an
                               // empty value.
                               EXPECT_EQ(f.PP.Add(u"B", u"Total", true, false, &f.View, paDefault, u"x"), 0);
                               EXPECT_EQ(f.Macro().GetItem(0), u"");
                               EXPECT_EQ(f.Macro().Count(), 1);
                           }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The "postprocessing" item: names and values survive a document written and read again, and
// values still pending come back final.
TEST(PostProcessor, SavedMacrosComeBackFinal) {
    TMacrosFixture f;
    // Quotes, ampersand, angle brackets, CR LF, a lone LF and apostrophes, which the XML writing
    // has to carry through unchanged.
    const String tricky = u"say \"hi\" & <bye>\r\nline 2\n'3'";
    f.PP.Add(u"B", u"Total", false, false, &f.View, paDefault, tricky);
    // An empty second value must come back as an empty second entry, not be dropped.
    f.PP.Add(u"B", u"Total", false, false, &f.View, paDefault, u"");
    f.PP.Add(u"Title", u"Count", false, false, &f.View, paReportFinished, u"[Line#]");

    TfrxXMLDocument doc;
    doc.Root()->SetName(u"preparedreport");
    // The macros are written as children of an item named postprocessing under a root named
    // preparedreport.
    f.PP.SaveToXML(*doc.Root()->Add(u"postprocessing"));
    TMemoryStream stream;
    doc.SaveToStream(stream);
    stream.SetPosition(0);
    TfrxXMLDocument read;
    read.LoadFromStream(stream);
    TfrxXMLItem* item = read.Root()->Items(read.Root()->Find(u"postprocessing"));
    ASSERT_EQ(item->Count(), 2);
    EXPECT_EQ(item->Items(0)->Name(), u"Count"); // in name order
    EXPECT_EQ(item->Items(1)->Name(), u"Total");

    TfrxPostProcessor loaded;
    // LoadFromXML moves the children out of the item, leaving it with none.
    loaded.LoadFromXML(*item);
    EXPECT_EQ(item->Count(), 0);
    // "TOTAL" finds the macro named "Total", so GetMacroList ignores case.
    TfrxWideStrings* total = loaded.GetMacroList(u"TOTAL");
    ASSERT_NE(total, nullptr);
    ASSERT_EQ(total->Count(), 2);
    EXPECT_EQ(total->Get(0), tricky);
    EXPECT_EQ(total->Get(1), u"");
    auto* count = static_cast<TfrxMacrosItem*>(loaded.Macroses().GetObject(loaded.Macroses().IndexOf(u"Count")));
    // The pending value comes back as its stored text, and with ProcessList empty nothing waits to
    // recompute it.
    EXPECT_EQ(count->GetItem(0), u"[Line#]");
    EXPECT_TRUE(loaded.ProcessList().empty());
    EXPECT_EQ(loaded.GetMacroList(u"none"), nullptr);
}

// ---- The memo's side -------------------------------------------------------------------------

/// A memo in a band named "Data", with `duplicates`, showing the index text `text`.
struct TReadBack {
    TReadBack() { StartUp(); }
    // Each memo is created with Band as owner, named "Country" to match the macro name used with
    // Add, with `text` as its index text and a 50 by 20 box at `top`.
    TfrxMemoView* Memo(TfrxDuplicateMerge duplicates, const String& text, long double top) {
        auto* memo = new TfrxMemoView(&Band);
        memo->SetName(u"Country");
        memo->SetDuplicates(duplicates);
        memo->SetBounds(0, top, 50, 20);
        memo->SetText(text);
        return memo;
    }
    TfrxMasterData Band{nullptr};
    TfrxPostProcessor PP;
};

TEST(PostProcessor, AHiddenRepeatIsLeftToItsCaller) {
    TReadBack r;
    r.Band.SetName(u"Data");
    TfrxMemoView other(nullptr);
    // The value belongs to another memo, so the memos made here only read it back; the fourth
    // argument true folds repeats.
    r.PP.Add(u"Data", u"Country", false, true, &other, paDefault, u"DE");
    TfrxMemoView* first = r.Memo(dmHide, u"0", 0);
    TfrxMemoView* second = r.Memo(dmHide, u"0", 22);
    EXPECT_FALSE(first->ExtractMacros(&r.PP));
    // The replaced text ends in a line break, as memo text does.
    EXPECT_EQ(first->Text(), u"DE\r\n");
    EXPECT_TRUE(first->MacroLoaded());
    // The repeat is hidden but still the caller's: it is alive and read as well.
    EXPECT_TRUE(second->ExtractMacros(&r.PP));
    EXPECT_EQ(second->Text(), u"DE\r\n");
    EXPECT_FALSE(second->ExtractMacros(&r.PP)); // loaded once
    delete second;

    // The copy the macro remembers goes: a merge after it stretches nothing.
    auto* macro = static_cast<TfrxMacrosItem*>(r.PP.Macroses().GetObject(0));
    // The macro remembers the first memo that loaded it; deleting that memo resets the pointer to
    // null.
    EXPECT_EQ(macro->Component(), first);
    delete first;
    EXPECT_EQ(macro->Component(), nullptr);
    TfrxMemoView* merged = r.Memo(dmMerge, u"0", 44);
    // With no memo remembered, the dmMerge repeat still answers true but has nothing to stretch.
    EXPECT_TRUE(r.PP.LoadValue(merged));
    delete merged;
}

TEST(PostProcessor, MergeStretchesTheFirstCopyToTheRepeatsBottom) {
    TReadBack r;
    r.Band.SetName(u"Data");
    // The band's top plays no part: the expected height below uses only the memos' own tops.
    r.Band.SetTop(100);
    TfrxMemoView other(nullptr);
    r.PP.Add(u"Data", u"Country", false, true, &other, paDefault, u"DE");
    TfrxMemoView* first = r.Memo(dmMerge, u"0", 0);
    // "0\r\n" still reads as index 0, so a line break after the index does not stop the match.
    TfrxMemoView* second = r.Memo(dmMerge, u"0\r\n", 44);
    EXPECT_FALSE(r.PP.LoadValue(first));
    EXPECT_TRUE(r.PP.LoadValue(second));
    // Second top 44 plus height 20, minus the first top 0, gives 64: the first copy now reaches
    // the repeat's bottom.
    EXPECT_DOUBLE_EQ(double(first->Height()), 64.0);
    // dmClear keeps the repeat, empty.
    TfrxMemoView* cleared = r.Memo(dmClear, u"0", 66);
    EXPECT_FALSE(r.PP.LoadValue(cleared));
    EXPECT_EQ(cleared->Text(), u"");
}

struct TIndexCase {
    const char* Name;
    const char16_t* Text;
    const char16_t* Shown;
};

class IndexText : public ::testing::TestWithParam<TIndexCase> {};

// A prepared page comes from a document that may be damaged: a text that is no index of the
// macro's values stays as it is.
TEST_P(IndexText, OnlyAnIndexOfTheValuesIsReplaced) {
    TReadBack r;
    TfrxMemoView other(nullptr);
    // The fourth argument false: no folding, one value at index 0.
    r.PP.Add(u"Data", u"Country", false, false, &other, paDefault, u"DE");
    TfrxMemoView* memo = r.Memo(dmHide, GetParam().Text, 0);
    EXPECT_FALSE(r.PP.LoadValue(memo));
    EXPECT_EQ(memo->Text(), GetParam().Shown);
}

// "1" is past the only index 0, "-1" is negative, "DE" holds no number; each keeps its text with a
// line break added.
INSTANTIATE_TEST_SUITE_P(Memo, IndexText,
                         ::testing::Values(TIndexCase{"InRange", u"0", u"DE\r\n"},
                                           TIndexCase{"BeyondTheValues", u"1", u"1\r\n"},
                                           TIndexCase{"Negative", u"-1", u"-1\r\n"},
                                           TIndexCase{"NoNumber", u"DE", u"DE\r\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// UnStretch frees copies made during the run; a macro whose base view went before its moment is
// skipped there and its value stays empty.
TEST(PostProcessor, AFreedBaseViewIsSkipped) {
    StartUp();
    TfrxPostProcessor pp;
    // Held in a unique_ptr so reset can free the view while its macros remain.
    auto view = std::make_unique<TRecomputedView>(nullptr);
    pp.Add(u"Title", u"Copy", false, false, view.get(), paReportFinished, u"x");
    pp.Add(u"Title", u"Held", false, false, view.get(), paCustom, u"y");
    auto* macro = static_cast<TfrxMacrosItem*>(pp.Macroses().GetObject(pp.Macroses().IndexOf(u"Copy")));
    // Freeing the view resets BaseComponent of its macros to null.
    view.reset();
    EXPECT_EQ(macro->BaseComponent(), nullptr);
    pp.ProcessExpressions(nullptr, nullptr, paReportFinished);
    EXPECT_EQ(macro->GetItem(0), u"");
    // With no view given nothing is recomputed; "Copy" left ProcessList at its walk, while the
    // paCustom "Held" still waits, hence size 1.
    pp.ProcessObject(nullptr, nullptr);
    EXPECT_EQ(pp.ProcessList().size(), 1u);
    // Clear empties both the macros and the process list.
    pp.Clear();
    EXPECT_TRUE(pp.Macroses().Count() == 0 && pp.ProcessList().empty());
}

} // namespace
} // namespace vgl
