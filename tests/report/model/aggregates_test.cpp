// The aggregate list on its own: the calls it finds in the texts of a page's footers, and what its
// accumulators read after values, resets and keep blocks, with the values fed directly (the
// layout tests in tests/report/export/aggregate_totals_test.cpp feed them by printing rows).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/aggregates.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"

namespace vgl {
namespace {

using TNames = std::vector<std::string>;

/// A page with MasterData1, its footer Footer1 and a page footer, linked as the engine links
/// them, and the report's aggregate list.
class Aggregates : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    void SetUp() override {
        // Module is the only object the fixture holds by unique_ptr; the report, page, bands and
        // memos are made with an owner passed to their constructors and are kept here as raw
        // pointers.
        Module = std::make_unique<TComponent>(nullptr);
        Report = new TfrxReport(Module.get());
        Page = new TfrxReportPage(Report);
        Page->SetName(u"Page1");
        Master = Band<TfrxMasterData>(u"MasterData1", 40);
        Footer = Band<TfrxFooter>(u"Footer1", 80);
        PageFooter = Band<TfrxPageFooter>(u"PageFooter1", 200);
        // Linking the footer to MasterData1 is what gives items found in Footer1 their DataRow of
        // Master, as ItemsCarryTheirArgumentsAndBands checks.
        Master->Footer = Footer;
        // Only the master band goes into the page's SubBands; APageWithoutDataBandsHasNoItems
        // empties this list and then AddItems finds nothing.
        Page->SubBands.push_back(Master);
        List = std::make_unique<TfrxAggregateList>(Report);
        // Every expression the list evaluates reads Current, whatever its name, so all expressions
        // of one record give the same value.
        Report->OnGetValue = [this](const String&, Variant& value) { value = Current; };
    }

    // Makes a band owned by Page, 300 wide and 20 high, at the given top.
    template <class T> T* Band(const String& name, long double top) {
        auto* band = new T(Page);
        band->SetName(name);
        band->SetBounds(0, top, 300, 20);
        return band;
    }
    /// A memo with `text` in `band`.
    TfrxMemoView* Text(TfrxBand* band, const String& text) {
        auto* memo = new TfrxMemoView(band);
        // The memo is already in the band's Objects when it is named, so the first memo of Child1
        // is "Child1Memo1" and the first of Footer1 is "Footer1Memo1", as later tests expect.
        memo->SetName(band->Name() + u"Memo" + IntToStr(band->Objects().Count()));
        memo->SetBounds(0, 0, 100, 20);
        memo->SetText(text);
        return memo;
    }
    /// The call texts of the items, in order.
    TNames Names() const {
        TNames names;
        // Reads each item's OriginalName in list order, converted to UTF-8 so it compares with the
        // expected TNames.
        for (int i = 0; i < List->Count(); ++i)
            names.push_back(StringToUtf8(List->Items(i).OriginalName));
        return names;
    }
    /// A record of MasterData1 whose expressions all give `value`.
    void Add(const Variant& value, int column = 0) {
        // Current must be set before AddValue, because the OnGetValue handler reads it while
        // AddValue evaluates the expressions.
        Current = value;
        List->AddValue(Master, column);
    }
    std::string Read(TfrxComponent* container, const char16_t* call, int column = 0) {
        // GetValue finds the item by container, call text and column; VarToStr turns its Variant
        // into the string the cases compare.
        return StringToUtf8(VarToStr(List->GetValue(container, call, column)));
    }

    std::unique_ptr<TComponent> Module;
    TfrxReport* Report = nullptr;
    TfrxReportPage* Page = nullptr;
    TfrxMasterData* Master = nullptr;
    TfrxFooter* Footer = nullptr;
    TfrxPageFooter* PageFooter = nullptr;
    std::unique_ptr<TfrxAggregateList> List;
    Variant Current;
};

// ---- What the accumulators read --------------------------------------------------------------

/// A footer text with one call, what is done to the list, and what the call reads then.
struct TValueCase {
    // Used as the test name suffix in the instantiation below.
    const char* Name;
    // The call text, written into a footer memo between square brackets and asked for again by
    // Read.
    const char16_t* Call;
    // Run after AddItems; feeds records, resets or keep calls to the list.
    std::function<void(Aggregates&)> Steps;
    const char* Expected;
    // When true, the call goes into PageFooter1 instead of Footer1.
    bool InPageFooter = false;
};

class AggregateValue : public Aggregates, public ::testing::WithParamInterface<TValueCase> {};

TEST_P(AggregateValue, ReadsAsExpected) {
    const TValueCase& c = GetParam();
    // The cast gives both branches of the conditional one pointer type.
    TfrxBand* container = c.InPageFooter ? static_cast<TfrxBand*>(PageFooter) : Footer;
    Text(container, String(u"[") + c.Call + u"]");
    List->AddItems(Page);
    // The text must yield exactly one item named as written before any steps run, or the read
    // below would not test the intended item.
    ASSERT_EQ(Names(), TNames{StringToUtf8(c.Call)});
    c.Steps(*this);
    EXPECT_EQ(Read(container, c.Call), c.Expected);
}

const TValueCase kValueCases[] = {
    {"SumBeforeTheFirstRecord", u"SUM(<a>, MasterData1)", [](Aggregates&) {}, "0"},
    {"SumOfRecords", u"SUM(<a>, MasterData1)",
     [](Aggregates& t) {
         t.Add(Variant(2));
         // 2 + 3.5 reads 5.5.
         t.Add(Variant(3.5));
     },
     "5.5"},
    {"AvgIgnoresNull", u"AVG(<a>, MasterData1)",
     [](Aggregates& t) {
         t.Add(Variant(2));
         // The null is skipped by the average: (2 + 5) / 2 = 3.5.
         t.Add(Null());
         t.Add(Variant(5));
     },
     "3.5"},
    {"AvgOverNoRecords", u"AVG(<a>, MasterData1)", [](Aggregates&) {}, "0"},
    {"AvgOfNullsOnly", u"AVG(<a>, MasterData1)", [](Aggregates& t) { t.Add(Null()); }, "0"},
    {"CountCountsEveryRecord", u"COUNT(MasterData1)",
     [](Aggregates& t) {
         // COUNT counts records, not values, so a null record still counts: 2.
         t.Add(Null());
         t.Add(Variant(7));
     },
     "2"},
    {"CountLeavesOutAnInvisibleBand", u"COUNT(MasterData1)",
     [](Aggregates& t) {
         t.Add(Null());
         // The record added while MasterData1 is invisible is not counted: 1.
         t.Master->SetVisible(false);
         t.Add(Null());
     },
     "1"},
    {"CountWithFlags1CountsAnInvisibleBand", u"COUNT(MasterData1, 1)",
     [](Aggregates& t) {
         t.Add(Null());
         // Flag 1 makes the invisible record count too: 2. ItemsCarryTheirArgumentsAndBands shows
         // the flags as bits: 1 sets CountInvisibleBands, 2 sets DontReset.
         t.Master->SetVisible(false);
         t.Add(Null());
     },
     "2"},
    {"ResetEmptiesACount", u"COUNT(MasterData1)",
     [](Aggregates& t) {
         t.Add(Null());
         // Resetting Footer1 empties its count, so only the record after the reset is counted: 1.
         t.List->Reset(t.Footer);
         t.Add(Null());
     },
     "1"},
    {"CountWithFlags2RunsOverResets", u"COUNT(MasterData1, 2)",
     [](Aggregates& t) {
         t.Add(Null());
         // Flag 2 sets DontReset, so Reset(Footer) keeps the first record: 2.
         t.List->Reset(t.Footer);
         t.Add(Null());
     },
     "2"},
    {"ClearValuesIgnoresDontReset", u"COUNT(MasterData1, 2)",
     [](Aggregates& t) {
         t.Add(Null());
         // ClearValues empties the item even with DontReset set: 1.
         t.List->ClearValues();
         t.Add(Null());
     },
     "1"},
    {"SumOfABooleanCountsTheTrueOnes", u"SUM(<paid>, MasterData1)",
     [](Aggregates& t) {
         // true, false, true sums to 2.
         t.Add(Variant(true));
         t.Add(Variant(false));
         t.Add(Variant(true));
     },
     "2"},
    {"MinIgnoresNullAndStartsAtTheFirstValue", u"MIN(<a>, MasterData1)",
     [](Aggregates& t) {
         // MIN skips nulls and starts from the first real value 4, then -1 and 3 leave -1.
         t.Add(Null());
         t.Add(Variant(4));
         t.Add(Null());
         t.Add(Variant(-1));
         t.Add(Variant(3));
     },
     "-1"},
    {"MaxIgnoresNull", u"MAX(<a>, MasterData1)",
     [](Aggregates& t) {
         // All values are below zero and the result is -2, so MAX does not start from 0.
         t.Add(Variant(-4));
         t.Add(Null());
         t.Add(Variant(-2));
         t.Add(Variant(-3));
     },
     "-2"},
    {"DeleteValueTakesBackTheLastValue", u"SUM(<a>, MasterData1)",
     [](Aggregates& t) {
         t.Add(Variant(1));
         t.Add(Variant(10));
         // DeleteValue takes back the 10 just added, leaving 1.
         t.List->DeleteValue(t.Master);
     },
     "1"},
    {"RestoreValueGoesBackToTheSavedOne", u"SUM(<a>, MasterData1)",
     [](Aggregates& t) {
         t.Add(Variant(1));
         // SaveValue keeps the sum 1; the 10 added after it is dropped by RestoreValue, leaving 1.
         t.List->SaveValue(t.Master);
         t.Add(Variant(10));
         t.List->RestoreValue(t.Master);
     },
     "1"},
    // A page footer shows what is on its page while a keep block may still move away.
    {"KeepingHoldsValuesAside", u"SUM(<a>, MasterData1)",
     [](Aggregates& t) {
         t.Add(Variant(1));
         // After StartKeep, the 10 is held aside from the page footer item, which still reads 1.
         t.List->StartKeep();
         t.Add(Variant(10));
     },
     "1", true},
    {"EndKeepAddsWhatWasHeld", u"SUM(<a>, MasterData1)",
     [](Aggregates& t) {
         t.Add(Variant(1));
         t.List->StartKeep();
         t.Add(Variant(10));
         // The reset clears the page footer's 1; EndKeep then adds the held 10, and 100 follows:
         // 110.
         t.List->Reset(t.PageFooter); // the page ends: the block moves to the next one
         t.List->EndKeep();
         t.Add(Variant(100));
     },
     "110", true},
    {"KeepingLeavesOtherBandsAlone", u"SUM(<a>, MasterData1)",
     [](Aggregates& t) {
         // The item is in Footer1, not a page footer, so keeping does not hold its value back: 10.
         t.List->StartKeep();
         t.Add(Variant(10));
     },
     "10"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AggregateValue, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Aggregates, AColumnReadsItsOwnTotal) {
    Text(Footer, u"[SUM(<a>, MasterData1)] [COUNT(MasterData1)]");
    List->AddItems(Page);
    // Each column keeps its own totals: column 1500 gets 1 and 2, column 3 gets 5, and column
    // 1000000 is never fed, so it reads 0.
    Add(Variant(1), 1500);
    Add(Variant(2), 1500);
    Add(Variant(5), 3);
    EXPECT_EQ(Read(Footer, u"SUM(<a>, MasterData1)", 1500), "3");
    EXPECT_EQ(Read(Footer, u"COUNT(MasterData1)", 1500), "2");
    EXPECT_EQ(Read(Footer, u"SUM(<a>, MasterData1)", 3), "5");
    EXPECT_EQ(Read(Footer, u"SUM(<a>, MasterData1)", 1000000), "0");
}

// ---- Finding the calls -------------------------------------------------------------------------

struct TFindCase {
    // Used as the test name suffix.
    const char* Name;
    const char16_t* Text;
    // Report variables as name and text pairs, set before the memo text is searched.
    std::vector<std::pair<const char16_t*, const char16_t*>> Variables;
    // The expected OriginalName of each item, in list order.
    TNames Items;
};

class FindCalls : public Aggregates, public ::testing::WithParamInterface<TFindCase> {};

TEST_P(FindCalls, MakeOneItemPerCall) {
    // Each value is stored as a string holding an expression, which AddItems follows when the
    // variable's name appears in a searched text.
    for (const auto& [name, value] : GetParam().Variables)
        Report->Variables().SetVariable(name, Variant(String(value)));
    Text(Footer, GetParam().Text);
    List->AddItems(Page);
    EXPECT_EQ(Names(), GetParam().Items);
}

// In VariablesNamingEachOther, MAX comes before SUM: A's text "B + SUM(<a>)" leads first into B,
// whose "A + MAX(<b>)" gives MAX, and only then is SUM reached. In AVariableUsedTwice, SUM(<a>) is
// reached several times through V and W yet yields one item.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindCalls,
    ::testing::Values(
        TFindCase{"TwoCallsInOneText", u"Sum [SUM(<a>)] max [ MAX(<b>) ]", {}, {"SUM(<a>)", "MAX(<b>)"}},
        TFindCase{
            "TwoCallsInOneExpression", u"[SUM(<a>) + count(MasterData1)]", {}, {"SUM(<a>)", "count(MasterData1)"}},
        TFindCase{"NamesInQuotesMakeNone", u"['SUM(<a>)' + \"MAX(<b>)\"]", {}, {}},
        TFindCase{"ANameWithoutParenthesesMakesNone", u"[SUM] [SUM(]", {}, {}},
        TFindCase{"NestedParentheses", u"[IIF((SUM(<a>, MasterData1) > 0), 1, 2)]", {}, {"SUM(<a>, MasterData1)"}},
        TFindCase{"ACallInsideAngleBrackets", u"[<x SUM(<a>)>]", {}, {"SUM(<a>)"}},
        TFindCase{"OtherDelimitersAreNotSearched", u"<SUM(<a>)> {SUM(<b>)}", {}, {}},
        TFindCase{"AVariableHoldingACall", u"[Total]", {{u"Total", u"SUM(<a>)"}}, {"SUM(<a>)"}},
        TFindCase{"AVariableInsideAnExpression", u"[1 + Total]", {{u"Total", u"SUM(<a>)"}}, {"SUM(<a>)"}},
        // A variable naming itself, or two naming each other, is searched once.
        TFindCase{"AVariableNamingItself", u"[V]", {{u"V", u"V + SUM(<a>)"}}, {"SUM(<a>)"}},
        TFindCase{"VariablesNamingEachOther",
                  u"[A]",
                  {{u"A", u"B + SUM(<a>)"}, {u"B", u"A + MAX(<b>)"}},
                  {"MAX(<b>)", "SUM(<a>)"}},
        TFindCase{"AVariableUsedTwice", u"[V + V] [V]", {{u"V", u"W + W + W"}, {u"W", u"SUM(<a>)"}}, {"SUM(<a>)"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Aggregates, ItemsCarryTheirArgumentsAndBands) {
    auto* group = Band<TfrxGroupHeader>(u"GroupHeader1", 20);
    auto* groupFooter = Band<TfrxGroupFooter>(u"GroupFooter1", 60);
    auto* child = Band<TfrxChild>(u"Child1", 100);
    auto* summary = Band<TfrxReportSummary>(u"ReportSummary1", 140);
    group->SubBands.push_back(group);
    group->Footer = groupFooter;
    Master->Group = group;
    Footer->SetChild(child);
    // Flags 3 sets both CountInvisibleBands and DontReset, as the checks on avg below show.
    Text(groupFooter, u"[AVG(<a>, MasterData1, 3)]");
    Text(child, u"[MIN(<b>)]");
    Text(summary, u"[COUNT(MasterData1, 2)]");
    TfrxMemoView* off = Text(Footer, u"[SUM(<c>)]");
    // With expressions off, this memo's SUM(<c>) yields no item, so it is missing from the names
    // below.
    off->SetAllowExpressions(false);
    List->AddItems(Page);
    ASSERT_EQ(Names(), (TNames{"MIN(<b>)", "AVG(<a>, MasterData1, 3)", "COUNT(MasterData1, 2)"}));

    // The three items in the order the assertion above fixes.
    const TfrxAggregateItem& min = List->Items(0);
    EXPECT_EQ(min.AggregateFunction, agMin);
    EXPECT_EQ(min.Expression, u"<b>");
    EXPECT_EQ(min.DataRow, Master); // the footer's data band
    // The item belongs to the child band holding the memo, not to the footer that the child hangs
    // from.
    EXPECT_EQ(min.ParentContainer, child);
    EXPECT_EQ(min.MemoName, u"Child1Memo1");
    const TfrxAggregateItem& avg = List->Items(1);
    EXPECT_EQ(avg.ParentContainer, groupFooter);
    EXPECT_TRUE(avg.CountInvisibleBands);
    EXPECT_TRUE(avg.DontReset);
    const TfrxAggregateItem& count = List->Items(2);
    EXPECT_EQ(count.AggregateFunction, agCount);
    // A COUNT naming only a band has no expression.
    EXPECT_TRUE(count.Expression.empty());
    EXPECT_EQ(count.DataRow, Master);
    EXPECT_FALSE(count.CountInvisibleBands);
    EXPECT_TRUE(count.DontReset);
    // ReportSummary1 is not a page footer.
    EXPECT_FALSE(count.IsPageFooter);
}

TEST_F(Aggregates, APageWithoutDataBandsHasNoItems) {
    // With no data band on the page, even a call in the page footer makes no item.
    Page->SubBands.clear();
    Text(PageFooter, u"[SUM(<a>)]");
    List->AddItems(Page);
    EXPECT_EQ(List->Count(), 0);
}

TEST_F(Aggregates, FlagsThatAreNoIntegerRaise) {
    // The third argument holds the flags; "x" is no integer, so AddItems raises EConvertError.
    Text(Footer, u"[SUM(<a>, MasterData1, x)]");
    EXPECT_THROW(List->AddItems(Page), EConvertError);
}

TEST_F(Aggregates, DeepNestingRaisesNamingTheText) {
    // 1000 nested parentheses around the call make AddItems raise EInvalidOperation, whose message
    // must name the memo.
    Text(Footer, u"[" + String(1000, u'(') + u"SUM(<a>)" + String(1000, u')') + u"]");
    try {
        List->AddItems(Page);
        // Reached only if AddItems did not raise.
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_NE(e.Message().find(u"Footer1Memo1"), String::npos) << StringToUtf8(e.Message());
    }
}

// The value asked by function, expression, band and flags: the first item that matches all.
TEST_F(Aggregates, ValueByFunctionExpressionBandAndFlags) {
    Text(Footer, u"[SUM(<a>, MasterData1)] [SUM(<a>, MasterData1, 2)] [MAX(<a>)] [COUNT(MasterData1)]");
    List->AddItems(Page);
    Add(Variant(4));
    Add(Variant(6));
    // Asks through the overload taking container, column, function name, expression, band and
    // flags instead of the call text.
    const auto value = [&](const char16_t* name, const char16_t* expression, TfrxComponent* band, int flags) {
        return StringToUtf8(VarToStr(List->GetValue(Footer, 0, name, expression, band, flags)));
    };
    // " <A> " finds the item for "<a>", so case and surrounding spaces do not matter; the first
    // SUM item holds 4 + 6 = 10.
    EXPECT_EQ(value(u"SUM", u" <A> ", Master, 0), "10");
    // With no band given, the items are still found: 10 from the SUM with flags 2 and 6 from
    // MAX(<a>).
    EXPECT_EQ(value(u"SUM", u"<a>", nullptr, 2), "10");
    EXPECT_EQ(value(u"MAX", u"<a>", nullptr, 0), "6");
    EXPECT_EQ(value(u"COUNT", u"", Master, 0), "2");
    // A function name that is none of the aggregates still reads 2, the value of the COUNT item
    // with an empty expression.
    EXPECT_EQ(value(u"anything else", u"", Master, 0), "2");
    // No item matches these three: no MIN call exists, Footer1 is no item's band, and no item has
    // flags 1.
    EXPECT_EQ(value(u"MIN", u"<a>", nullptr, 0), "");
    EXPECT_EQ(value(u"SUM", u"<a>", Footer, 0), "");
    EXPECT_EQ(value(u"SUM", u"<a>", Master, 1), "");
    // A container holding no items gives Null.
    EXPECT_TRUE(List->GetValue(PageFooter, 0, u"SUM", u"<a>", Master, 0).IsNull());
    // A call text that no item has gives Null.
    EXPECT_TRUE(List->GetValue(Footer, u"SUM(<b>)").IsNull());
}

// ---- Objects that carry their own aggregate texts ----------------------------------------------

/// A report object with aggregate texts of its own, shown in `Container`.
class TTestAggregateObject : public TfrxMemoView, public IfrxAggregateObject {
public:
    // Container is what GetAggregateContainer hands the list as the band the object's items live
    // in.
    TTestAggregateObject(TComponent* owner, TfrxComponent* container) : TfrxMemoView(owner), Container(container) {}
    TfrxComponent* GetAggregateContainer() override { return Container; }
    TfrxComponent* GetAggregateReport() override { return dynamic_cast<TfrxComponent*>(Report()); }
    String GetAggregateText() override { return Text(); }
    // Braces are the delimiters searched in this object's text, so the square bracketed MIN(<b>)
    // in the test yields no item.
    String GetExpressionDelimiters() override { return u"{,}"; }
    TfrxComponent* GetAggregateComponent() override { return this; }
    TfrxComponent* Container;
};

TEST_F(Aggregates, AnAggregateObjectAddsItsOwnItems) {
    // The object is owned by Footer1 and reports Footer1 as its container.
    auto* object = new TTestAggregateObject(Footer, Footer);
    object->SetName(u"Cross1");
    object->SetText(u"{SUM(MasterData1)} {SUM(<a>, MasterData1)} {COUNT(MasterData1)} {MAX(Cross1)} [MIN(<b>)]");
    // With no container given, the items go into the list itself; four calls are found in braces.
    EXPECT_TRUE(List->AddAggregatedItem(object, nullptr));
    ASSERT_EQ(Names(), (TNames{"SUM(MasterData1)", "SUM(<a>, MasterData1)", "COUNT(MasterData1)", "MAX(Cross1)"}));
    // A call naming only a band takes the values the object hands over.
    EXPECT_TRUE(List->Items(0).Expression.empty());
    // A call naming only a band takes that band as DataRow, and the object's name as MemoName.
    EXPECT_EQ(List->Items(0).DataRow, Master);
    EXPECT_EQ(List->Items(0).ParentContainer, Footer);
    EXPECT_EQ(List->Items(0).MemoName, u"Cross1");
    EXPECT_EQ(List->Items(1).Expression, u"<a>");
    // MAX(Cross1) names the object, so the object itself is its DataRow.
    EXPECT_EQ(List->Items(3).DataRow, object);

    Variant value(7);
    // Feeds 7 to the items whose DataRow is Master and returns true.
    EXPECT_TRUE(List->AddCalculatedValue(Master, value));
    Variant none(1);
    // No item has PageFooter1 as DataRow, so nothing is fed and the call returns false.
    EXPECT_FALSE(List->AddCalculatedValue(PageFooter, none));
    Variant own(9);
    // Feeds 9 to MAX(Cross1), the item whose DataRow is the object.
    EXPECT_TRUE(List->AddCalculatedValue(object, own));
    // Case and surrounding spaces are ignored in the call text: 7 from the one value fed to
    // Master.
    EXPECT_EQ(Read(Footer, u" sum(masterdata1) "), "7");
    // One value was fed to Master, so the count is 1.
    EXPECT_EQ(Read(Footer, u"COUNT(MasterData1)"), "1");
    // Asked with the object as the band, the object's container is searched, whatever is asked.
    EXPECT_EQ(StringToUtf8(VarToStr(List->GetValue(PageFooter, 0, u"MAX", u"", object, 0))), "9");

    // With PageFooter1 as container and an outside item list, the four new items go into other,
    // get PageFooter1 as ParentContainer and IsPageFooter set, the call returns false, and the
    // list stays at four items.
    TfrxAggregateItems other;
    EXPECT_FALSE(List->AddAggregatedItem(object, PageFooter, &other));
    ASSERT_EQ(other.size(), 4u);
    EXPECT_EQ(other[0]->ParentContainer, PageFooter);
    EXPECT_TRUE(other[0]->IsPageFooter);
    EXPECT_EQ(List->Count(), 4);
}

TEST_F(Aggregates, ClearFreesTheItems) {
    Text(Footer, u"[SUM(<a>)]");
    List->AddItems(Page);
    ASSERT_EQ(List->Count(), 1);
    List->Clear();
    EXPECT_EQ(List->Count(), 0);
    // After Clear, asking for any index raises EListError.
    EXPECT_THROW(List->Items(0), EListError);
}

} // namespace
} // namespace vgl
