#pragma once
// Parcel records whose texts hold explicit directional formatting characters
// (tests/support/explicit_formatting.h): one kind in one count, in a field of each kind the label
// road has (the receiver's, sender's and depot's address lines, the two-line info memo, the
// centred header, the routing part's large type, the return label's reference line, the
// cash-on-delivery purpose), each field arranged one of the four ways. Of them only the
// receiver's name goes into the Aztec content as well, which holds one free text of 1,000
// characters but not several. Shared by the tests of the label road and of the service and by the driver that
// runs the road under valgrind.

#include <memory>
#include <string>
#include <vector>

#include "service/geo_label_types.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/explicit_formatting.h"

namespace vgl::test {

/// A field of the request record that a formatting record fills, and how its text is arranged.
struct TFormattingField {
    const char* Name;
    String TGeoLabelData::*Member;
    TFormattingArrangement Arrangement;
};

inline const std::vector<TFormattingField>& FormattingFields() {
    static const std::vector<TFormattingField> fields = {
        {"RName2", &TGeoLabelData::FRName2, TFormattingArrangement::Unmatched},
        {"SName2", &TGeoLabelData::FSName2, TFormattingArrangement::Unmatched},
        {"SDepotName", &TGeoLabelData::FSDepotName, TFormattingArrangement::Alternating},
        {"MiscDisclaimerText", &TGeoLabelData::FMiscDisclaimerText, TFormattingArrangement::Alternating},
        {"RCustID", &TGeoLabelData::FRCustID, TFormattingArrangement::Nested},
        {"SendParcelRef3", &TGeoLabelData::FSendParcelRef3, TFormattingArrangement::Nested},
        {"CODPurpose", &TGeoLabelData::FCODPurpose, TFormattingArrangement::Crossed},
        {"RoutServiceText", &TGeoLabelData::FRoutServiceText, TFormattingArrangement::Crossed},
    };
    return fields;
}

/// A record of one kind in one count: its row name ("RLO_126") and how to make it.
struct TFormattingRecordRow {
    std::string Name;
    const TFormattingKind* Kind;
    int Count;
    friend void PrintTo(const TFormattingRecordRow& r, std::ostream* os) { *os << r.Name; }
};

inline std::vector<TFormattingRecordRow> FormattingRecordRows() {
    std::vector<TFormattingRecordRow> rows;
    for (const TFormattingKind& kind : kFormattingKinds)
        for (const int count : kFormattingCounts)
            rows.push_back({std::string(kind.Name) + "_" + std::to_string(count), &kind, count});
    return rows;
}

/// The fixture parcel with the fields of FormattingFields() holding `kind` in `count`, and the
/// return label asked for (it prints the receiver's names and the references too).
inline std::unique_ptr<TGeoLabelData> FormattingRecord(const TFormattingKind& kind, int count) {
    auto record = FixtureRequest();
    for (const TFormattingField& field : FormattingFields())
        (*record).*field.Member = FormattingText(kind, count, field.Arrangement);
    record->FPrintReturnLabel = true;
    return record;
}

/// The fixture parcel whose receiver's second name is UnclosedFormattingName(): the record that
/// ended the service.
inline std::unique_ptr<TGeoLabelData> UnclosedFormattingRecord() {
    auto record = FixtureRequest();
    record->FRName2 = UnclosedFormattingName();
    return record;
}

} // namespace vgl::test
