#include "report/model/data_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "tests/report/model/model_test_support.h"
#include "tests/report/model/service_doubles.h"
#include "tests/report/model/service_doubles_suite.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

class DataSetTest : public test::ServiceDoublesSuite {
protected:
};

TEST_F(DataSetTest, ConstructionDefaults) {
    TfrxUserDataSet ds(nullptr);
    EXPECT_TRUE(ds.Enabled());
    EXPECT_TRUE(ds.OpenDataSource());
    EXPECT_FALSE(ds.CloseDataSource());
    EXPECT_EQ(ds.RangeBegin(), rbFirst);
    EXPECT_EQ(ds.RangeEnd(), reLast);
    EXPECT_EQ(ds.RangeEndCount(), 0);
    EXPECT_EQ(ds.Width(), 28);
    EXPECT_EQ(ds.Height(), 28);
    EXPECT_FALSE(ds.frComponentStyle().Contains(csPreviewVisible));
    EXPECT_EQ(ds.GetDisplayWidth(u"x"), 10);
    EXPECT_EQ(ds.GetFieldType(u"x"), fftNumeric);
}

struct TRangeCase {
    const char* Name;
    TfrxRangeBegin Begin;
    TfrxRangeEnd End;
    int Count;
    int RecordCount;
};

class DataSetRange : public DataSetTest, public ::testing::WithParamInterface<TRangeCase> {};

TEST_P(DataSetRange, GivesTheRecordCount) {
    const TRangeCase& c = GetParam();
    TfrxDataSet ds(nullptr);
    ds.SetRangeBegin(c.Begin);
    ds.SetRangeEnd(c.End);
    ds.SetRangeEndCount(c.Count);
    EXPECT_EQ(ds.RecordCount(), c.RecordCount);
}

const TRangeCase kRanges[] = {{"FirstToCount", rbFirst, reCount, 3, 3},
                              {"FirstToLast", rbFirst, reLast, 5, 0},
                              {"FirstToCurrent", rbFirst, reCurrent, 5, 0},
                              {"CurrentToCount", rbCurrent, reCount, 3, 0},
                              {"CurrentToLast", rbCurrent, reLast, 5, 0}};
INSTANTIATE_TEST_SUITE_P(Ranges, DataSetRange, ::testing::ValuesIn(kRanges), test::RowName());

TEST_F(DataSetTest, CursorWithRecordCount) {
    TfrxDataSet ds(nullptr);
    ds.SetRangeEnd(reCount);
    ds.SetRangeEndCount(3);
    int nexts = 0, firsts = 0;
    ds.OnNext = [&](TObject*) { ++nexts; };
    ds.OnFirst = [&](TObject*) { ++firsts; };
    ds.First();
    EXPECT_EQ(firsts, 1);
    EXPECT_FALSE(ds.Eof());
    for (int i = 0; i < 3; ++i)
        ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(nexts, 2);

    ds.SetRangeEndCount(0);
    ds.First();
    EXPECT_TRUE(ds.Eof());
}

TEST_F(DataSetTest, EndOfDataOnlyFromHandlerWithoutRecordCount) {
    TfrxUserDataSet ds(nullptr);
    ds.SetRangeEndCount(5);
    ds.First();
    for (int i = 0; i < 10; ++i)
        ds.Next();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecordCount(), 0);
    ds.OnCheckEOF = [](TObject*, bool& eof) { eof = true; };
    EXPECT_TRUE(ds.Eof());
    // The handler's answer is final in both directions.
    ds.SetRangeEnd(reCount);
    ds.OnCheckEOF = [](TObject*, bool& eof) { eof = false; };
    EXPECT_FALSE(ds.Eof());
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 9);
}

TEST_F(DataSetTest, UserNameRules) {
    TfrxDataSet ds(nullptr);
    ds.SetUserName(u"Old");
    try {
        ds.SetUserName(u"   ");
        FAIL() << "a blank user name was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"prInvProp");
    }
    EXPECT_THROW(ds.SetUserName(u""), Exception);
    EXPECT_EQ(ds.UserName(), u"Old");
    ds.SetUserName(u" Name ");
    EXPECT_EQ(ds.UserName(), u" Name ");

    TfrxDataSet renamed(nullptr);
    renamed.SetName(u"First");
    EXPECT_EQ(renamed.UserName(), u"First");
    renamed.SetName(u"Second");
    EXPECT_EQ(renamed.UserName(), u"First");
    EXPECT_EQ(renamed.Name(), u"Second");
}

TEST_F(DataSetTest, UserDataSetValuesFromHandlers) {
    TfrxUserDataSet ds(nullptr);
    EXPECT_TRUE(ds.GetValue(u"A").IsNull());
    EXPECT_EQ(ds.GetDisplayText(u"A"), u"");
    std::vector<bool> secondSawNull;
    ds.OnGetValue = [](const String& name, Variant& value) { value = Variant(name + u"1"); };
    ds.OnNewGetValue = [&](TObject* sender, const String& name, Variant& value) {
        EXPECT_EQ(sender, &ds);
        secondSawNull.push_back(value.IsNull());
        value = Variant(VarToStr(value) + name + u"2");
    };
    EXPECT_EQ(VarToStr(ds.GetValue(u"A")), u"A1A2");
    // The display text gives each handler a fresh Null value.
    EXPECT_EQ(ds.GetDisplayText(u"B"), u"B2");
    EXPECT_EQ(secondSawNull, (std::vector<bool>{false, true}));

    // A handler's text that something else holds too is read, never taken from its holder.
    TfrxUserDataSet held(nullptr);
    const Variant kept(String(u"a text longer than any inline buffer"));
    held.OnGetValue = [&](const String&, Variant& value) { value = kept; };
    EXPECT_EQ(held.GetDisplayText(u"A"), u"a text longer than any inline buffer");
    EXPECT_EQ(held.GetDisplayText(u"A"), u"a text longer than any inline buffer");
    EXPECT_EQ(VarToStr(kept), u"a text longer than any inline buffer");

    // A float's text is VarToStr's, also for floats met before and for floats that share the
    // significand's bits (1.5, 3, -3) or differ in its low ones.
    TfrxUserDataSet numbers(nullptr);
    double given = 0;
    numbers.OnGetValue = [&](const String&, Variant& value) { value = Variant(given); };
    const double floats[] = {1.5, 3, -3, 1.25, 1, 1 + std::ldexp(1.0, -40), 1e300, -0.0, 0.1};
    for (int round = 0; round < 2; ++round)
        for (double f : floats) {
            given = f;
            EXPECT_EQ(numbers.GetDisplayText(u"A"), VarToStr(Variant(f))) << f;
        }

    TStringList fields;
    fields.Add(u"Shortcut");
    fields.Add(u"Barcode");
    fields.Add(u"BarcodeTxt");
    ds.SetFields(&fields);
    EXPECT_EQ(ds.FieldsCount(), 3);
    EXPECT_TRUE(ds.HasField(u"barcodetxt"));
    EXPECT_FALSE(ds.HasField(u"Other"));
    EXPECT_FALSE(ds.IsBlobField(u"Barcode"));
    ds.OnIsBlobField = [](TObject*, const String& name) { return name == u"Barcode"; };
    EXPECT_TRUE(ds.IsBlobField(u"Barcode"));
}

TEST_F(DataSetTest, DatabaseBaseAliases) {
    TfrxCustomDBDataSet ds(nullptr);
    ds.FieldAliases()->Add(u"CUST_NO=Customer");
    ds.FieldAliases()->Add(u"NAME=Name=Full");
    ds.FieldAliases()->Add(u"Loose");
    EXPECT_EQ(ds.ConvertAlias(u"customer"), u"CUST_NO");
    EXPECT_EQ(ds.GetAlias(u"cust_no"), u"Customer");
    EXPECT_EQ(ds.GetAlias(u"Name"), u"Name=Full");
    EXPECT_EQ(ds.ConvertAlias(u"name=full"), u"NAME");
    // Unknown names, and a line without "=", give the name itself.
    EXPECT_EQ(ds.ConvertAlias(u"Loose"), u"Loose");
    EXPECT_EQ(ds.GetAlias(u"Other"), u"Other");
    EXPECT_EQ(ds.FieldsCount(), 0);
    ds.Fields()->Add(u"b");
    ds.Fields()->Add(u"a");
    ds.Fields()->Add(u"b");
    EXPECT_EQ(ds.Fields()->Text(), u"a\r\nb\r\n");

    // The published lists and flags: CloseDataSource is always written.
    const std::string saved = test::Saved(ds);
    EXPECT_NE(saved.find("CloseDataSource=\"False\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("FieldAliases.Text=\"CUST_NO=Customer&#13;&#10;"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("OpenDataSource"), std::string::npos) << saved;
}

TEST_F(DataSetTest, GlobalLookUps) {
    const int start = GlobalDataSetCount();
    TfrxReport report1, report2;
    auto* own = new TfrxUserDataSet(&report1);
    own->SetUserName(u"Shared");
    auto* other = new TfrxUserDataSet(&report2);
    other->SetUserName(u"Shared");
    auto* onlyOther = new TfrxUserDataSet(&report2);
    onlyOther->SetUserName(u"Elsewhere");
    TfrxUserDataSet free(nullptr);
    free.SetUserName(u"Loose");
    TfrxUserDataSet fallback(nullptr);
    EXPECT_EQ(GlobalDataSetCount(), start + 5);

    EXPECT_EQ(FindGlobalDataSet(&fallback, u"", &report1), nullptr);
    EXPECT_EQ(FindGlobalDataSet(&fallback, u"Shared", nullptr), &fallback);
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"shared", &report2), other);
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"SHARED", &report1), own);
    EXPECT_EQ(FindGlobalDataSet(&fallback, u"Elsewhere", &report1), &fallback);
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"Loose", &report1), &free);
    EXPECT_EQ(FindGlobalDataSet(&fallback, u"Missing", &report1), &fallback);

    onlyOther->SetEnabled(false);
    TStringList list;
    list.Add(u"stale");
    GetGlobalDataSetList(list);
    std::vector<String> names;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetObject(i) == own || list.GetObject(i) == other || list.GetObject(i) == &free)
            names.push_back(list.Get(i));
    EXPECT_EQ(names, (std::vector<String>{u"Shared", u"Shared", u"Loose"}));
    EXPECT_EQ(list.IndexOf(u"stale"), -1);
    EXPECT_EQ(list.IndexOf(u"Elsewhere"), -1);
    // A freed data set has left the list; the one of the other report stays out of reach.
    delete other;
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"Shared", &report2), nullptr);
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"Shared", &report1), own);
}

// Each label module owns its reports and a data set of the same name: a report binds the one of
// its own module, whichever module made its data set first; one owned by the report itself comes
// first; only without either the first of the list answers (never one of another report).
TEST_F(DataSetTest, AReportPrefersTheDataSetOfItsOwnModule) {
    for (const bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst);
        TComponent moduleA(nullptr), moduleB(nullptr), moduleC(nullptr);
        const auto make = [](TComponent* owner) {
            auto* ds = new TfrxUserDataSet(owner);
            ds->SetUserName(u"ShortCuts");
            return ds;
        };
        TfrxUserDataSet* first = make(aFirst ? &moduleA : &moduleB);
        TfrxUserDataSet* second = make(aFirst ? &moduleB : &moduleA);
        TfrxUserDataSet* ofA = aFirst ? first : second;
        TfrxUserDataSet* ofB = aFirst ? second : first;
        auto* reportA = new TfrxReport(&moduleA);
        auto* reportB = new TfrxReport(&moduleB);
        auto* reportC = new TfrxReport(&moduleC);
        EXPECT_EQ(FindGlobalDataSet(nullptr, u"shortcuts", reportA), ofA);
        EXPECT_EQ(FindGlobalDataSet(nullptr, u"ShortCuts", reportB), ofB);
        EXPECT_EQ(FindGlobalDataSet(nullptr, u"ShortCuts", reportC), first);
        EXPECT_EQ(reportA->FindDataSet(nullptr, u"ShortCuts"), ofA);
        TfrxUserDataSet* ofReportA = make(reportA);
        EXPECT_EQ(FindGlobalDataSet(nullptr, u"ShortCuts", reportA), ofReportA);
        EXPECT_EQ(FindGlobalDataSet(nullptr, u"ShortCuts", reportC), first);
        delete ofA;
        delete ofB;
        // Only the data set of report A is left: another report does not reach it.
        EXPECT_EQ(FindGlobalDataSet(nullptr, u"ShortCuts", reportC), nullptr);
    }
}

TEST_F(DataSetTest, ThreadsCreateFreeAndLookUp) {
    const int start = GlobalDataSetCount();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                TfrxUserDataSet ds(nullptr);
                ds.SetUserName(u"Thread" + IntToStr(t));
                auto nested = std::make_unique<TfrxDataSet>(nullptr);
                nested->SetEnabled(i % 2 == 0);
            }
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stop] {
            TStringList list;
            TfrxDataSet anchor(nullptr);
            while (!stop) {
                FindGlobalDataSet(nullptr, u"Thread3", &anchor);
                GetGlobalDataSetList(list);
            }
        });
    for (int t = 0; t < 8; ++t)
        threads[t].join();
    stop = true;
    for (int t = 8; t < 12; ++t)
        threads[t].join();
    EXPECT_EQ(GlobalDataSetCount(), start);
}

// A data set another thread made without a tie to the report is most often that thread's, freed
// there at any moment: a look-up by name takes the calling thread's own like-named data set and
// one of the report's module made elsewhere first, though another thread listed them earlier, and
// another thread's only when nothing closer has the name; another report's never. The report's
// active list names what its look-ups may take.
TEST_F(DataSetTest, ALookUpTakesOtherThreadsDataSetsLast) {
    TComponent module(nullptr);
    TfrxDataSet* theirs = nullptr;
    TfrxDataSet* onlyTheirs = nullptr;
    TfrxDataSet* ofModule = nullptr;
    TfrxDataSet* ofTheirReport = nullptr;
    TfrxDataSet* theySee[2] = {};
    std::promise<void> made, checked;
    std::thread other([&] {
        TfrxUserDataSet shared(nullptr), own(nullptr), notOfModule(nullptr);
        shared.SetUserName(u"Shared");
        own.SetUserName(u"Theirs");
        notOfModule.SetUserName(u"Module");
        theirs = &shared;
        onlyTheirs = &own;
        ofModule = new TfrxUserDataSet(&module);
        ofModule->SetUserName(u"Module");
        TfrxReport theirReport(nullptr);
        ofTheirReport = new TfrxUserDataSet(&theirReport);
        ofTheirReport->SetUserName(u"Reported");
        TfrxReport report(nullptr);
        theySee[0] = FindGlobalDataSet(nullptr, u"Shared", &report);
        theySee[1] = FindGlobalDataSet(nullptr, u"Theirs", &report);
        made.set_value();
        checked.get_future().wait();
    });
    made.get_future().wait();
    TfrxUserDataSet mine(nullptr);
    mine.SetUserName(u"Shared");
    TfrxReport report(nullptr);
    auto* ofReportModule = new TfrxReport(&module);

    EXPECT_EQ(FindGlobalDataSet(nullptr, u"Shared", &report), &mine);
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"Theirs", &report), onlyTheirs);
    EXPECT_EQ(report.FindDataSet(nullptr, u"theirs"), onlyTheirs);
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"Module", ofReportModule), ofModule);
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"Reported", &report), nullptr);
    EXPECT_EQ(FindGlobalDataSet(&mine, u"Reported", &report), &mine);

    TStringList active;
    report.GetActiveDataSetList(active);
    EXPECT_GE(active.IndexOfObject(&mine), 0);
    EXPECT_GE(active.IndexOfObject(onlyTheirs), 0);
    EXPECT_EQ(active.IndexOfObject(ofTheirReport), -1);
    TStringList all;
    GetGlobalDataSetList(all);
    EXPECT_GE(all.IndexOfObject(ofTheirReport), 0);
    checked.set_value();
    other.join();
    // On their thread the names found theirs, the main thread's being made later.
    EXPECT_EQ(theySee[0], theirs);
    EXPECT_EQ(theySee[1], onlyTheirs);
}

// A data set that runs a probe while it is destroyed, still listed and already let go of by its
// owner: the moment another thread's look-up may meet it.
class TProbeDataSet : public TfrxUserDataSet {
public:
    using TfrxUserDataSet::TfrxUserDataSet;
    ~TProbeDataSet() override {
        if (Probe)
            Probe();
    }
    std::function<void()> Probe;
};

// A report's look-up never reaches the data set of another report, also not while that report is
// being freed; shown once at the moment itself, then by threads freeing their reports while they
// look up their own data sets of the same name.
TEST_F(DataSetTest, ReportsBeingFreedKeepTheirDataSets) {
    auto dying = std::make_unique<TfrxReport>();
    auto* probe = new TProbeDataSet(dying.get());
    probe->SetUserName(u"Shared");
    // Outside the report's tree it is freed with the report's owned components, the last step.
    probe->SetParent(nullptr);
    TfrxReport living;
    auto* own = new TfrxUserDataSet(&living);
    own->SetUserName(u"Shared");
    TfrxDataSet* seen = probe;
    probe->Probe = [&] { seen = FindGlobalDataSet(nullptr, u"Shared", &living); };
    dying.reset();
    EXPECT_EQ(seen, own);

    const int start = GlobalDataSetCount();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 60; ++i) {
                TfrxReport report;
                auto* mine = new TfrxUserDataSet(&report);
                mine->SetUserName(u"Shared");
                if (i % 2)
                    mine->SetParent(nullptr);
                for (int k = 0; k < 20; ++k)
                    if (FindGlobalDataSet(nullptr, u"shared", &report) != mine)
                        ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(GlobalDataSetCount(), start);
}

} // namespace
} // namespace vgl
