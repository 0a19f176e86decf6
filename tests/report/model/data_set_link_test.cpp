#include "report/model/data_set_link.h"

#include <gtest/gtest.h>

#include <memory>

#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"

namespace vgl {
namespace {

class DataSetLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
};

// A name is kept while no data set of it is known; a linked data set answers with its own user
// name, also after a rename; unlinking leaves no name.
TEST_F(DataSetLink, TheNameFollowsTheLinkedDataSet) {
    TfrxDataSetLink link;
    link.SetName(u"Orders", nullptr, nullptr);
    EXPECT_EQ(link.DataSet(), nullptr);
    EXPECT_EQ(link.Name(), u"Orders");

    TfrxUserDataSet customers(nullptr);
    customers.SetUserName(u"Customers");
    link.Set(&customers, nullptr);
    EXPECT_EQ(link.DataSet(), &customers);
    EXPECT_EQ(link.StoredName(), u"Customers");
    customers.SetUserName(u"Clients");
    EXPECT_EQ(link.Name(), u"Clients");

    link.Set(nullptr, nullptr);
    EXPECT_EQ(link.Name(), u"");
}

// A band forgets a data set freed under it and keeps its name; a band that moved on to another
// data set is no longer told of the first one's freeing (else that would reach a freed band).
TEST_F(DataSetLink, AFreedDataSetLeavesItsNameAndALeftOneNoNotification) {
    auto rows = std::make_unique<TfrxUserDataSet>(nullptr);
    rows->SetUserName(u"Rows");
    {
        TfrxMasterData band(nullptr);
        band.SetDataSet(rows.get());
        auto other = std::make_unique<TfrxUserDataSet>(nullptr);
        other->SetUserName(u"Other");
        band.SetDataSet(other.get());
        band.SetDataSet(rows.get());
        other.reset();
        EXPECT_EQ(band.DataSet(), rows.get());
        EXPECT_EQ(band.DataSetName(), u"Rows");

        auto gone = std::make_unique<TfrxUserDataSet>(nullptr);
        gone->SetUserName(u"Gone");
        band.SetDataSet(gone.get());
        gone.reset();
        EXPECT_EQ(band.DataSet(), nullptr);
        EXPECT_EQ(band.DataSetName(), u"Gone");
    }
    rows.reset(); // the band left rows before it was freed: rows tells no one
}

// The report shares its notifications with its data-set list: moving its main data set on must
// not stop the list from hearing that a listed data set is freed.
TEST_F(DataSetLink, TheReportKeepsWatchingADataSetItsListHolds) {
    TfrxReport report;
    auto listed = std::make_unique<TfrxUserDataSet>(nullptr);
    listed->SetUserName(u"Listed");
    TfrxUserDataSet main(nullptr);
    main.SetUserName(u"Main");
    report.DataSets().Add(listed.get());
    report.SetDataSet(listed.get());
    report.SetDataSet(&main);
    ASSERT_EQ(report.DataSets().Count(), 1);
    listed.reset();
    EXPECT_EQ(report.DataSets().Count(), 0);
    EXPECT_EQ(report.DataSet(), &main);
}

} // namespace
} // namespace vgl
