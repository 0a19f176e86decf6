#pragma once
// The list report: what most users of a report engine run. An A4 page with a page header (a
// title and the five column captions), a group header and footer every 50 rows (the footer sums
// the group's weights), a master data band of five memos showing the fields of a row, and a page
// footer with the page number; over a user data set whose rows are computed from their number, so
// that a million of them cost no memory. Shared by the list report's tests and its benchmark.

#include <memory>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"

namespace vgl::test {

/// The rows of the list: their five fields and the group they belong to.
struct TListRow {
    static constexpr int GroupSize = 50;
    static constexpr int FieldCount = 5;
    static constexpr const char16_t* Fields[FieldCount] = {u"Number", u"Name", u"Street", u"Town", u"Weight"};
    static constexpr const char16_t* Captions[FieldCount] = {u"Parcel", u"Customer", u"Street", u"Town", u"Weight kg"};
    static constexpr const char16_t* Towns[8] = {u"Dresden", u"Leipzig", u"Chemnitz", u"Zwickau",
                                                 u"Plauen",  u"Görlitz", u"Freiberg", u"Bautzen"};

    /// The value of field `index` (0..4) of row `n` (0-based).
    static Variant Value(int index, int n) {
        switch (index) {
        case 0:
            return Variant(100000 + n);
        case 1:
            return Variant(u"Customer " + IntToStr(n));
        case 2:
            return Variant(u"Hauptstraße " + IntToStr(n % 200 + 1));
        case 3:
            return Variant(String(Towns[n % 8]));
        default:
            return Variant(double(n % 97) * 0.25 + 0.5);
        }
    }
};

class TListReport {
public:
    /// The report over `rows` rows, owned by a module of its own.
    explicit TListReport(int rows) : Module(std::make_unique<TComponent>(nullptr)) {
        Rows = new TfrxUserDataSet(Module.get());
        Rows->SetName(u"Rows");
        Rows->SetRangeEnd(reCount);
        Rows->SetRangeEndCount(rows);
        for (const char16_t* field : TListRow::Fields)
            Rows->Fields()->Add(field);
        Rows->Fields()->Add(u"Group");
        Rows->OnGetValue = [this](const String& field, Variant& value) {
            const int n = Rows->RecNo();
            for (int i = 0; i < TListRow::FieldCount; ++i)
                if (field == TListRow::Fields[i]) {
                    value = TListRow::Value(i, n);
                    return;
                }
            value = Variant(n / TListRow::GroupSize + 1);
        };

        Report = new TfrxReport(Module.get());
        Report->EngineOptions()->SetSilentMode(true);
        Report->DataSets().Add(Rows);
        Page = new TfrxReportPage(Report);
        Page->SetName(u"Page1");

        auto& header = Band<TfrxPageHeader>(u"PageHeader1", 0, 44);
        Memo(header, u"Title", 0, 0, 718, 22, u"Parcel list");
        for (int i = 0; i < TListRow::FieldCount; ++i)
            Memo(header, u"Caption" + IntToStr(i + 1), kLefts[i], 22, kWidths[i], 20, TListRow::Captions[i]);

        auto& group = Band<TfrxGroupHeader>(u"GroupHeader1", 60, 22);
        group.Condition = u"<Rows.\"Group\">";
        Memo(group, u"GroupText", 0, 1, 718, 20, u"Group [Rows.\"Group\"]");

        auto& data = Band<TfrxMasterData>(u"MasterData1", 100, 18);
        data.SetDataSet(Rows);
        for (int i = 0; i < TListRow::FieldCount; ++i) {
            TfrxMemoView& memo = Memo(data, u"Memo" + IntToStr(i + 1), kLefts[i], 0, kWidths[i], 18, String());
            memo.SetDataSet(Rows);
            memo.SetDataField(TListRow::Fields[i]);
            if (i == 0 || i == TListRow::FieldCount - 1)
                memo.SetHAlign(haRight);
        }

        auto& footer = Band<TfrxGroupFooter>(u"GroupFooter1", 140, 22);
        Memo(footer, u"GroupTotal", 0, 1, 718, 20, u"Total weight [SUM(<Rows.\"Weight\">, MasterData1)] kg");

        auto& pageFooter = Band<TfrxPageFooter>(u"PageFooter1", 200, 22);
        Memo(pageFooter, u"PageNumber", 0, 1, 718, 20, u"Page [Page#]");
    }

    std::unique_ptr<TComponent> Module;
    TfrxUserDataSet* Rows = nullptr;
    TfrxReport* Report = nullptr;
    TfrxReportPage* Page = nullptr;

private:
    static constexpr long double kLefts[TListRow::FieldCount] = {0, 100, 280, 460, 610};
    static constexpr long double kWidths[TListRow::FieldCount] = {96, 176, 176, 146, 100};

    template <class T> T& Band(const String& name, long double top, long double height) {
        auto* band = new T(Page);
        band->SetName(name);
        band->SetBounds(0, top, 718, height);
        return *band;
    }
    static TfrxMemoView& Memo(TfrxBand& band, const String& name, long double left, long double top, long double width,
                              long double height, const String& text) {
        auto* memo = new TfrxMemoView(&band);
        memo->SetName(name);
        memo->SetBounds(left, top, width, height);
        memo->Font().SetName(u"Arial Narrow");
        memo->Font().SetSize(9);
        memo->SetText(text);
        return *memo;
    }
};

} // namespace vgl::test
