// The request-to-label mapping: one fixture request, mapped whole and then changed case by case
// (text lists, Aztec fields and flags, the record afterwards), the Aztec content read back by the
// parser, and records of random content.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "codes/dpd_aztec.h"
#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "remoting/core/ro_exceptions.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/service/geo_label_fixture.h"
#include "tests/support/no_fallback_fonts.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// The label module loads its templates into reports: the report libraries start first.
class TReportLibraries : public ::testing::Environment {
public:
    // Runs once before any test of this binary, so that every later TDMDPDLabelPrint can load its
    // templates into reports.
    void SetUp() override { test::StartLabelLibraries(); }
};
// The returned pointer is kept only so that registration happens during static initialisation;
// gtest owns the environment from here on.
[[maybe_unused]] ::testing::Environment* const ReportLibraries =
    ::testing::AddGlobalTestEnvironment(new TReportLibraries);

using Lines = std::vector<String>;
using test::Country;
using test::FixtureRequest;

// Sentinel expected values for ExpectField: Absent means the field's pointer must be null, so no
// real field value may be spelled this way.
const String Absent = u"<absent>";     // the field's block is off
// Compared against the field's own DefaultValue() instead of a literal, so the test need not know
// what clearing writes.
const String Untouched = u"<default>"; // the field keeps the value clearing gave it

// A fixed time makes the origin line predictable: 2026-03-04 05:06:07 formats as "26/03/04 05:06",
// since the seconds are not printed.
TDateTime FixedClock() {
    return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
}

// Clearing first means no list, flag or Aztec field left by an earlier mapping can show up in the
// results.
void Map(TGeoLabelData& record, TDMDPDLabelPrint& module) {
    module.Clear();
    MapGeoLabelData(record, module, FixedClock);
}

// Copies a text list into a vector so lists can be compared with EXPECT_EQ and stored in a map.
Lines LinesOf(const TStrings& list) {
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

// Ordered by list name; every list the module exposes is collected, so a size comparison can catch
// one that is added or lost.
std::map<String, Lines> AllLists(TDMDPDLabelPrint& module) {
    std::map<String, Lines> lists;
    module.ForEachTextList([&](const String& name, TWideStringList& list) { lists[name] = LinesOf(list); });
    return lists;
}

// Failure-message form: each line quoted in UTF-8 and followed by a blank, e.g. {"a"} gives "['a'
// ]", and an empty list gives "[]".
std::string Show(const Lines& lines) {
    std::string text = "[";
    for (const String& line : lines)
        text += "'" + StringToUtf8(line) + "' ";
    return text + "]";
}

// Checks one Aztec field against an expected value, where `where` names the case in the failure
// message.
void ExpectField(const TDPDAztec& aztec, TDPDAztecFieldId id, const String& expected, const std::string& where) {
    const TDPDAztecField* field = aztec.Field(id);
    // A null field means its block was never defined; nothing further is read from it.
    if (expected == Absent) {
        EXPECT_EQ(field, nullptr) << where << " field " << id;
        return;
    }
    // ASSERT returns from this helper only, so the calling loop goes on with the next field.
    ASSERT_NE(field, nullptr) << where << " field " << id;
    // Resolves the Untouched sentinel to the field's default; any other expected value is compared
    // as given.
    const String& want = expected == Untouched ? field->DefaultValue() : expected;
    // Compared as UTF-8 so that a mismatch prints readably, the non-ASCII letters included.
    EXPECT_EQ(StringToUtf8(field->FieldValue()), StringToUtf8(want)) << where << " field " << id;
}

// The unchanged fixture: every list with its whole content, the routing barcode text, all flags,
// the Aztec fields, and the record afterwards.
TEST(GeoLabelMapping, FixtureRequestFillsTheWholeModule) {
    auto record = FixtureRequest();
    TDMDPDLabelPrint module;
    Map(*record, module);

    // An empty vector means the list exists but holds no line; a missing name would make at()
    // throw below.
    const std::map<String, Lines> expected = {
        {u"txtHeader", {DefaultDisclaimerText}},
        {u"txtDestName", {}},
        {u"txtDestAddress",
         {u"Jeanne Martin", u"Atelier Martin", u"12 Rue de Rivoli", u"B\u00E2timent B", u"75001 Paris", u"France"}},
        {u"txtDestZipcode", {}},
        {u"txtDestCity", {}},
        {u"txtDestContact", {u"J. Martin"}},
        {u"txtDestPhone", {u"+33 1 23 45 67 89"}},
        {u"txtDestInfo", {u"C-77"}},
        {u"txtDestMPSID", {u"MPS0001"}},
        {u"txtSenderAccount", {u"12345678"}},
        {u"txtSenderAddress", {u"Sender GmbH", u"Versand", u"Hauptstra\u00DFe 5", u"DE - 10115 Berlin"}},
        {u"txtSenderPhone", {u"+49 30 1234"}},
        {u"txtBUName", {}},
        {u"txtBUAddress", {u"Depot Berlin", u"Depotweg 1", u"DE - 12345 Berlin"}},
        {u"txtBUTel", {u"+49 30 9999"}},
        {u"txtBUDepot", {u"0163"}},
        {u"txtPackages", {u"1 of 2"}},
        {u"txtWeight", {u"12.5 Kg"}},
        {u"txtOptProductText", {u"CLASSIC"}},
        {u"txtOptParcelRef1", {u"REF-1"}},
        {u"txtOptParcelRef2", {}},
        {u"txtOptCSort", {u"C4"}},
        {u"txtOptRetOriginalParcelNumber", {}},
        {u"txtOptCollReqSenderContact", {}},
        {u"txtOptCollSenderAddress", {}},
        {u"txtOptCollReqPickupSenderAddress", {}},
        {u"txtOptCODAmount", {u"EUR 12.50  cash"}},
        {u"txtOptCODPurpose", {u"Invoice 42"}},
        {u"txtRoutServiceText", {u"D"}},
        {u"txtRoutServiceMarker", {}},
        {u"txtRoutdDepotCountry", {u"FR-"}},
        {u"txtRoutbuAlphaStr", {u"PAR-"}},
        {u"txtRoutdDepotStr", {u"0751-"}},
        {u"txtRoutSSort", {u"11"}},
        {u"txtRoutOSort", {u"22"}},
        {u"txtRoutDSort", {u"33"}},
        {u"txtRoutServiceCodeAndDest", {u"101-FR-0075001"}},
        {u"txtRoutOriginVersion", {u"26/03/04 05:06 20260301 0163/999 VELMORA Labelprint"}},
        {u"txtTourNumber", {}},
        {u"txtParcelNumber", {u"01234567890123"}},
        {u"txtReceiptRecipient", {u"Jeanne Martin", u"12 Rue de Rivoli", u"FR - 75001 Paris"}},
        {u"txtReceiptSender", {u"Sender GmbH", u"Hauptstra\u00DFe 5", u"DE - 10115 Berlin"}},
        {u"txtReturnRecipient", {u"Jeanne Martin", u"Atelier Martin", u"12 Rue de Rivoli", u"75001 Paris", u"France"}},
        {u"txtReturnParcelnumberAndRef", {u"01234567890123, REF-1, REF-2, REF-3, REF-4"}},
    };
    // Equal sizes together with at() for each expected name prove that the two sets of names match
    // exactly.
    const std::map<String, Lines> actual = AllLists(module);
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, lines] : expected)
        EXPECT_EQ(actual.at(name), lines) << StringToUtf8(name) << ": " << Show(actual.at(name));

    // Read from the cases below: after "%0075001" come the parcel number 01234567890123, the
    // service code 101 and the country code 250, as ServiceCodeFilledToThreeDigits and the ANSI
    // case change exactly those parts.
    EXPECT_EQ(module.Bic3BarcodeTxt, "%007500101234567890123101250");
    // Every flag is false except IsDestExport, which must be true.
    module.ForEachFlag([](const String& name, bool& flag) { EXPECT_EQ(flag, name == u"IsDestExport"); });

    // The parcel info flags are characters: '1' for yes and '0' for no.
    const TDPDParcelInfo& flags = module.Aztec.ParcelInfo();
    EXPECT_EQ(flags.IsSenderInEU(), u'1');
    EXPECT_EQ(flags.IsReceiverInEU(), u'1');
    EXPECT_EQ(flags.IsCOD(), u'1');
    EXPECT_EQ(flags.IsCustom(), u'0');
    EXPECT_EQ(flags.IsPredict(), u' '); // filled by the print operations only
    // Untouched for the parcel number means the mapping leaves that field at its default; Absent
    // for S03 means that block is not defined at all.
    const std::vector<std::pair<TDPDAztecFieldId, String>> fields = {
        {fiISO_DestZipCode, u"75001"},
        {fiISO_DestCountryCode, u"250"},
        {fiISO_SOCode, u"101"},
        {fiISO_ParcelNumber, Untouched},
        {fiISO_SCAC, u"GEOP"},
        {fiISO_CustAccNumber, u"12345678"},
        {fiISO_RangInNumber, u"1/2"},
        {fiISO_DeclaredWeight, u"12.50KG"},
        {fiISO_RecStreet, u"Rue de Rivoli"},
        {fiISO_RecTown, u"Paris"},
        {fiISO_RecCompName1, u"Jeanne Martin"},
        {fiSTD_RoutingNec, u"1"},
        {fiSTD_RecCompName2, u"Atelier Martin"},
        {fiSTD_RecContact, u"J. Martin"},
        {fiSTD_RecContactPho1, u"+33 1 23 45 67 89"},
        {fiSTD_RecPropNum, u"12"},
        {fiSTD_RecAdd2, u"B\u00E2timent B"},
        {fiSTD_SendParcelRef, u"REF-1"},
        {fiSTD_ConsCustRef2, u"REF-2"},
        {fiSTD_LimitedQtyHaz, u"0"},
        {fiSTD_ASCode, u""},
        {fiS01_FormatID, u"S010"},
        {fiS01_SendCompName, u"Sender GmbH"},
        {fiS01_SendPhone, u"+49 30 1234"},
        {fiS01_SendPropNum, u"5"},
        {fiS01_SendStreet, u"Hauptstra\u00DFe"},
        {fiS01_SendTown, u"Berlin"},
        {fiS01_SendZipCode, u"10115"},
        {fiS01_SendCountryCode, u"276"},
        {fiS02_FormatID, u"S020"},
        {fiS02_Curr, u"EUR"},
        {fiS02_Amount, u"12.5"},
        {fiS02_CollectType, u"0"},
        {fiS03_FormatID, Absent},
    };
    // Each field is checked independently, so one failing field does not hide the others.
    for (const auto& [id, value] : fields)
        ExpectField(module.Aztec, id, value, "fixture");

    // The four values written back; nothing else of the record changes.
    EXPECT_EQ(record->FActWorkStationID, u"999");
    // FMPSCount is not copied into `untouched` below, so the content comparison holds only if the
    // mapping leaves it at the fixture's value.
    EXPECT_EQ(record->FMiscSoftwareInfoText, u"VELMORA Labelprint");
    EXPECT_EQ(record->FMiscDisclaimerText, DefaultDisclaimerText);
    EXPECT_EQ(record->FMPSCount, 2);
    // A fresh fixture given the written-back values, so that equal content proves the mapping
    // changed nothing else.
    auto untouched = FixtureRequest();
    untouched->FActWorkStationID = record->FActWorkStationID;
    untouched->FMiscSoftwareInfoText = record->FMiscSoftwareInfoText;
    untouched->FMiscDisclaimerText = record->FMiscDisclaimerText;
    EXPECT_EQ(record->ContentAsString(), untouched->ContentAsString());
}

// One row: a change to the fixture and the subset of results it must produce; anything not named
// here goes unchecked.
struct MapCase {
    const char* Name;
    // Applied to a fresh fixture before mapping.
    std::function<void(TGeoLabelData&)> change;
    /// Whole contents of these lists.
    std::vector<std::pair<String, Lines>> lists = {};
    // Checked with ExpectField, so the Absent and Untouched sentinels apply here too.
    std::vector<std::pair<TDPDAztecFieldId, String>> fields = {};
    /// Flags, the routing barcode text, the record afterwards.
    std::function<void(const TGeoLabelData&, TDMDPDLabelPrint&)> more = {};
};

// Parameterised over kMapCases; each instance maps its own fixture and module.
class GeoLabelMappingCases : public ::testing::TestWithParam<MapCase> {};

// Only the named lists are compared; lists.at() throws if the module has no list of that name,
// which fails the case.
TEST_P(GeoLabelMappingCases, ChangeTheFixture) {
    const MapCase& c = GetParam();
    auto record = FixtureRequest();
    c.change(*record);
    TDMDPDLabelPrint module;
    Map(*record, module);
    const std::map<String, Lines> lists = AllLists(module);
    for (const auto& [name, lines] : c.lists)
        EXPECT_EQ(lists.at(name), lines) << StringToUtf8(name) << " " << Show(lists.at(name));
    for (const auto& [id, value] : c.fields)
        ExpectField(module.Aztec, id, value, c.Name);
    // An empty std::function converts to false, so rows without checks skip this step.
    if (c.more)
        c.more(*record, module);
}

// Rows that leave out fields use the empty defaults of MapCase.
const std::vector<MapCase> kMapCases = {
    {"HouseNumberFirstInFrance",
     [](TGeoLabelData& r) { r.FRStreet = u"Rue X"; },
     {{u"txtReceiptRecipient", {u"Jeanne Martin", u"12 Rue X", u"FR - 75001 Paris"}}},
     {{fiISO_RecStreet, u"Rue X"}, {fiSTD_RecPropNum, u"12"}}},
    {"HouseNumberLastElsewhere",
     [](TGeoLabelData& r) {
         // With Belgium instead of France, the house number follows the street ("Rue X 12") and
         // the place line's prefix becomes "BE".
         r.FRStreet = u"Rue X";
         r.FRCountry = Country(56, u"BE", u"Belgium", true);
     },
     {{u"txtReceiptRecipient", {u"Jeanne Martin", u"Rue X 12", u"BE - 75001 Paris"}}},
     {{fiISO_DestCountryCode, u"56"}}},
    {"HouseNumberLastWithoutACountry",
     [](TGeoLabelData& r) {
         // With no country at all, the house number also goes last and the place line has no
         // prefix.
         r.FRStreet = u"Rue X";
         r.FRCountry.reset();
     },
     {{u"txtReceiptRecipient", {u"Jeanne Martin", u"Rue X 12", u"75001 Paris"}}}},
    {"HouseNumberAlone",
     [](TGeoLabelData& r) {
         // Without a street, the street line holds the house number alone, for both the receiver
         // and the sender.
         r.FRStreet.clear();
         r.FSStreet.clear();
     },
     {{u"txtReceiptRecipient", {u"Jeanne Martin", u"12", u"FR - 75001 Paris"}},
      {u"txtReceiptSender", {u"Sender GmbH", u"5", u"DE - 10115 Berlin"}}}},
    {"NeitherStreetNorHouseNumber",
     [](TGeoLabelData& r) {
         // With neither part, the street line is dropped entirely from the receipt and return
         // blocks.
         r.FRStreet.clear();
         r.FRPropNum.clear();
     },
     {{u"txtReceiptRecipient", {u"Jeanne Martin", u"FR - 75001 Paris"}},
      {u"txtReturnRecipient", {u"Jeanne Martin", u"Atelier Martin", u"75001 Paris", u"France"}}}},
    {"PlaceLineWithTheAlpha2Prefix",
     [](TGeoLabelData& r) {
         // GB is created with the last argument false, which the extra check reads back as
         // IsReceiverInEU '0'.
         r.FRCountry = Country(826, u"GB", u"United Kingdom", false);
         r.FRZipCode = u"SW1A 1AA";
         r.FRTown = u"London";
     },
     {{u"txtReceiptRecipient", {u"Jeanne Martin", u"Rue de Rivoli 12", u"GB - SW1A 1AA London"}},
      {u"txtDestAddress",
       {u"Jeanne Martin", u"Atelier Martin", u"Rue de Rivoli 12", u"B\u00E2timent B", u"SW1A 1AA London",
        u"United Kingdom"}}},
     {{fiISO_DestCountryCode, u"826"}, {fiISO_DestZipCode, u"SW1A 1AA"}},
     [](const TGeoLabelData&, TDMDPDLabelPrint& m) { EXPECT_EQ(m.Aztec.ParcelInfo().IsReceiverInEU(), u'0'); }},
    {"CountryWithoutAnAlpha2Code",
     [](TGeoLabelData& r) { r.FRCountry->Fiso_3166a2.clear(); },
     {{u"txtReceiptRecipient", {u"Jeanne Martin", u"12 Rue de Rivoli", u"75001 Paris"}}}},
    {"EmptyAdditionalLine",
     [](TGeoLabelData& r) { r.FRStreet2.clear(); },
     {{u"txtDestAddress", {u"Jeanne Martin", u"Atelier Martin", u"12 Rue de Rivoli", u"", u"75001 Paris", u"France"}}},
     {{fiSTD_RecAdd2, u""}}},
    {"NamesThatAreEmptyGiveNoLine",
     [](TGeoLabelData& r) {
         // Empty name fields give no line at all, not blank lines; the sender's first name stays
         // and still prints.
         r.FRName1.clear();
         r.FRName2.clear();
         r.FSName2.clear();
         r.FSDepotName.clear();
     },
     {{u"txtDestAddress", {u"12 Rue de Rivoli", u"B\u00E2timent B", u"75001 Paris", u"France"}},
      {u"txtReceiptRecipient", {u"12 Rue de Rivoli", u"FR - 75001 Paris"}},
      {u"txtSenderAddress", {u"Sender GmbH", u"Hauptstra\u00DFe 5", u"DE - 10115 Berlin"}},
      {u"txtBUAddress", {u"Depotweg 1", u"DE - 12345 Berlin"}}}},
    {"ServiceCodeFilledToThreeDigits",
     [](TGeoLabelData& r) { r.FServiceCode = u"1"; },
     {{u"txtRoutServiceCodeAndDest", {u"001-FR-0075001"}}},
     {{fiISO_SOCode, u"001"}},
     [](const TGeoLabelData& r, TDMDPDLabelPrint& m) {
         // Padding to three digits applies to the label, the Aztec field and the barcode, while
         // the record keeps its "1".
         EXPECT_EQ(m.Bic3BarcodeTxt, "%007500101234567890123001250");
         EXPECT_EQ(r.FServiceCode, u"1");
     }},
    {"LongServiceCodeKept",
     [](TGeoLabelData& r) { r.FServiceCode = u"1234"; },
     {{u"txtRoutServiceCodeAndDest", {u"1234-FR-0075001"}}},
     {{fiISO_SOCode, u"1234"}},
     [](const TGeoLabelData&, TDMDPDLabelPrint& m) { EXPECT_EQ(m.Bic3BarcodeTxt, "%0075001012345678901231234250"); }},
    {"ServiceAndDestinationWithoutAdditionalService",
     [](TGeoLabelData& r) { r.FRoutBarcodePostcode = u"F75"; },
     {{u"txtRoutServiceCodeAndDest", {u"101-FR-F75"}}}},
    {"ServiceAndDestinationWithAdditionalService",
     [](TGeoLabelData& r) {
         // An additional service code is joined to the service code with a slash: "101/X".
         r.FRoutBarcodePostcode = u"F75";
         r.FASCode = u"X";
     },
     {{u"txtRoutServiceCodeAndDest", {u"101/X-FR-F75"}}},
     {{fiSTD_ASCode, u"X"}}},
    {"NoRankAndNoCount",
     [](TGeoLabelData& r) {
         // Rank 0 with count 0 prints "1 of 1"; the count is written back as 1 while the rank
         // stays 0.
         r.FParcelRank = 0;
         r.FMPSCount = 0;
     },
     {{u"txtPackages", {u"1 of 1"}}},
     {{fiISO_RangInNumber, u"1/1"}},
     [](const TGeoLabelData& r, TDMDPDLabelPrint&) {
         EXPECT_EQ(r.FMPSCount, 1);
         EXPECT_EQ(r.FParcelRank, 0);
     }},
    {"NoRankOfThree",
     [](TGeoLabelData& r) {
         // Rank 0 with a real count prints "?" for the rank.
         r.FParcelRank = 0;
         r.FMPSCount = 3;
     },
     {{u"txtPackages", {u"? of 3"}}},
     {{fiISO_RangInNumber, u"?/3"}}},
    {"NegativeCountAndRank",
     [](TGeoLabelData& r) {
         // Negative values are treated like zero: "1 of 1", and the count is written back as 1.
         r.FParcelRank = -4;
         r.FMPSCount = -7;
     },
     {{u"txtPackages", {u"1 of 1"}}},
     {{fiISO_RangInNumber, u"1/1"}},
     [](const TGeoLabelData& r, TDMDPDLabelPrint&) { EXPECT_EQ(r.FMPSCount, 1); }},
    {"RankBeyondTheCountKept",
     [](TGeoLabelData& r) { r.FParcelRank = 5; },
     {{u"txtPackages", {u"5 of 2"}}},
     {{fiISO_RangInNumber, u"5/2"}}},
    {"NoWeight",
     [](TGeoLabelData& r) { r.FDeclaredWeight_dg = 0; },
     {{u"txtWeight", {}}},
     {{fiISO_DeclaredWeight, u"0.00KG"}}},
    {"NegativeWeight",
     [](TGeoLabelData& r) { r.FDeclaredWeight_dg = -250; },
     {{u"txtWeight", {}}},
     {{fiISO_DeclaredWeight, u"-2.50KG"}}},
    {"WholeAndSmallWeights",
     [](TGeoLabelData& r) { r.FDeclaredWeight_dg = 1000; },
     {{u"txtWeight", {u"10 Kg"}}},
     {{fiISO_DeclaredWeight, u"10.00KG"}}},
    {"OneHundredth",
     [](TGeoLabelData& r) { r.FDeclaredWeight_dg = 1; },
     {{u"txtWeight", {u"0.01 Kg"}}},
     {{fiISO_DeclaredWeight, u"0.01KG"}}},
    {"CashOnDeliveryOfUnknownKind",
     [](TGeoLabelData& r) { r.FCODType = codUnknown; },
     {{u"txtOptCODAmount", {u"EUR 12.50"}}, {u"txtOptParcelRef1", {u"REF-1"}}},
     {{fiS02_FormatID, u"S020"}, {fiS02_Amount, u"12.5"}, {fiS02_CollectType, Untouched}},
     [](const TGeoLabelData&, TDMDPDLabelPrint& m) { EXPECT_EQ(m.Aztec.ParcelInfo().IsCOD(), u'1'); }},
    {"CrossedCheque",
     [](TGeoLabelData& r) { r.FCODType = codCrossedCheque; },
     {{u"txtOptCODAmount", {u"EUR 12.50  crossed cheque"}}},
     {{fiS02_CollectType, u"1"}}},
    {"CreditCardAmountRounded",
     [](TGeoLabelData& r) {
         // The label rounds to two decimals (1234.57), while the Aztec amount keeps three
         // (1234.568).
         r.FCODType = codCreditCard;
         r.FCODAmount = 1234.5678;
     },
     {{u"txtOptCODAmount", {u"EUR 1234.57  credit card"}}},
     {{fiS02_CollectType, u"2"}, {fiS02_Amount, u"1234.568"}}},
    {"CashWithoutCurrency",
     [](TGeoLabelData& r) {
         // With no currency, the amount line starts with the number itself and the Aztec currency
         // field is empty.
         r.FCODCurrency.clear();
         r.FCODAmount = 0;
     },
     {{u"txtOptCODAmount", {u"0.00  cash"}}},
     {{fiS02_Amount, u"0"}, {fiS02_Curr, u""}}},
    {"NoCashOnDelivery",
     [](TGeoLabelData& r) { r.FCODType = codNone; },
     {{u"txtOptCODAmount", {}},
      {u"txtOptCODPurpose", {}},
      {u"txtOptParcelRef1", {u"REF-1", u"REF-2", u"REF-3", u"REF-4"}}},
     {{fiS02_FormatID, Absent}},
     [](const TGeoLabelData&, TDMDPDLabelPrint& m) {
         // Without cash on delivery, the S02 block is not defined, and txtOptParcelRef1 lists all
         // four references instead of REF-1 only.
         EXPECT_EQ(m.Aztec.ParcelInfo().IsCOD(), u'0');
         EXPECT_FALSE(m.Aztec.S02_IsDefined());
     }},
    {"ReferencesWithAGap",
     [](TGeoLabelData& r) {
         // The empty second reference leaves no gap: the lists read "A, C, D", and the Aztec field
         // for it is empty.
         r.FCODType = codNone;
         r.FSendParcelRef1 = u"A";
         r.FSendParcelRef2.clear();
         r.FSendParcelRef3 = u"C";
         r.FSendParcelRef4 = u"D";
     },
     {{u"txtReturnParcelnumberAndRef", {u"01234567890123, A, C, D"}}, {u"txtOptParcelRef1", {u"A", u"C", u"D"}}},
     {{fiSTD_SendParcelRef, u"A"}, {fiSTD_ConsCustRef2, u""}}},
    {"NoFirstReference",
     [](TGeoLabelData& r) { r.FSendParcelRef1.clear(); },
     {{u"txtReturnParcelnumberAndRef", {u"01234567890123, REF-2, REF-3, REF-4"}}, {u"txtOptParcelRef1", {}}}},
    {"OfflineMode",
     [](TGeoLabelData& r) { r.FBarcodeString = u"OWN BARCODE 1"; },
     {{u"txtRoutServiceCodeAndDest", {u"101-FR-0075001"}}},
     {},
     [](const TGeoLabelData&, TDMDPDLabelPrint& m) {
         // A barcode string given in the request switches to offline mode and is used verbatim as
         // the routing barcode text.
         EXPECT_TRUE(m.IsOfflineMode);
         EXPECT_EQ(m.Bic3BarcodeTxt, "OWN BARCODE 1");
     }},
    {"RoutingBarcodeTextInTheANSICodePage",
     [](TGeoLabelData& r) { r.FParcelNumber = u"\u20AC\u00E9\u03A9"; },
     {{u"txtParcelNumber", {u"\u20AC\u00E9\u03A9"}}},
     {},
     [](const TGeoLabelData&, TDMDPDLabelPrint& m) { EXPECT_EQ(m.Bic3BarcodeTxt, "%0075001\x80\xE9?101250"); }},
    {"RoutingPartsWithoutTheirHyphens",
     [](TGeoLabelData& r) {
         // With both parts empty, the country loses its hyphen ("FR"), txtRoutbuAlphaStr shows
         // only "-", and txtRoutSSort holds no line.
         r.FRoutBUAlphaStr.clear();
         r.FRoutSSort.clear();
     },
     {{u"txtRoutdDepotCountry", {u"FR"}},
      {u"txtRoutbuAlphaStr", {u"-"}},
      {u"txtRoutdDepotStr", {u"0751"}},
      {u"txtRoutSSort", {}}}},
    // The header memo shows one line: a line break in its text prints as a blank.
    {"GivenDefaultsAndATwoLineHeader",
     [](TGeoLabelData& r) {
         // Values given in the request are kept rather than replaced by defaults; the empty route
         // version leaves two blanks after "05:06".
         r.FActWorkStationID = u"WS7";
         r.FMiscSoftwareInfoText = u"Own";
         r.FMiscDisclaimerText = u"Header\r\nsecond line";
         r.FRoutVersion.clear();
     },
     {{u"txtRoutOriginVersion", {u"26/03/04 05:06  0163/WS7 Own"}}, {u"txtHeader", {u"Header  second line"}}},
     {},
     [](const TGeoLabelData& r, TDMDPDLabelPrint&) {
         EXPECT_EQ(r.FActWorkStationID, u"WS7");
         EXPECT_EQ(r.FMiscSoftwareInfoText, u"Own");
         EXPECT_EQ(r.FMiscDisclaimerText, u"Header\r\nsecond line");
     }},
    // A line break (any character that ends a line) in a text that is one label line prints as
    // a blank and another control as nothing, whether the text sets a list or is added to one;
    // the two-line info field keeps its lines.
    {"LineBreaksOfOneLineTextsPrintAsBlanks",
     [](TGeoLabelData& r) {
         // Traced: CR and LF become one blank each ("a  b"); U+2028, U+2029, NEL, VT and FF become
         // one blank; \x01 and U+009F vanish ("gh").
         r.FRContact = u"a\r\nb\u2028c\u2029d\u0085e\vf\fg\x01h\u009F";
         r.FRName1 = u"x\n\u2028y";
         r.FRCustID = u"c\r\nd";
     },
     {{u"txtDestContact", {u"a  b c d e f gh"}},
      {u"txtReceiptRecipient", {u"x  y", u"12 Rue de Rivoli", u"FR - 75001 Paris"}},
      {u"txtDestInfo", {u"c", u"d"}}}},
    {"AbsentCountries",
     [](TGeoLabelData& r) {
         // Without countries, the place lines lose their "DE - " prefix, the house numbers go
         // last, and the Aztec country codes stay at their defaults.
         r.FRCountry.reset();
         r.FSCountry.reset();
         r.FSDepotCountry.reset();
     },
     {{u"txtDestAddress",
       {u"Jeanne Martin", u"Atelier Martin", u"Rue de Rivoli 12", u"B\u00E2timent B", u"75001 Paris"}},
      {u"txtReturnRecipient", {u"Jeanne Martin", u"Atelier Martin", u"Rue de Rivoli 12", u"75001 Paris"}},
      {u"txtReceiptRecipient", {u"Jeanne Martin", u"Rue de Rivoli 12", u"75001 Paris"}},
      {u"txtSenderAddress", {u"Sender GmbH", u"Versand", u"Hauptstra\u00DFe 5", u"10115 Berlin"}},
      {u"txtBUAddress", {u"Depot Berlin", u"Depotweg 1", u"12345 Berlin"}}},
     {{fiISO_DestCountryCode, Untouched}, {fiS01_SendCountryCode, Untouched}, {fiS01_SendTown, u"Berlin"}},
     [](const TGeoLabelData&, TDMDPDLabelPrint& m) {
         // An absent country counts as outside the EU for both the sender and the receiver.
         EXPECT_EQ(m.Aztec.ParcelInfo().IsSenderInEU(), u'0');
         EXPECT_EQ(m.Aztec.ParcelInfo().IsReceiverInEU(), u'0');
     }},
    {"SenderDefinedByHouseNumberAndPhoneAloneNoBlock",
     [](TGeoLabelData& r) {
         // A house number and a phone alone still fill the label lists, but they do not define the
         // S01 block, so even the sender's phone field is absent.
         r.FSName1.clear();
         r.FSName2.clear();
         r.FSStreet.clear();
         r.FSZipCode.clear();
         r.FSTown.clear();
     },
     {{u"txtSenderAddress", {u"5", u"DE - "}}, {u"txtReceiptSender", {u"5", u"DE - "}}},
     {{fiS01_FormatID, Absent}, {fiS01_SendPhone, Absent}}},
    {"SenderDefinedByTheTownAlone",
     [](TGeoLabelData& r) {
         // A town alone is enough to define S01; the company name is then present but empty.
         r.FSName1.clear();
         r.FSName2.clear();
         r.FSStreet.clear();
         r.FSZipCode.clear();
     },
     {},
     {{fiS01_FormatID, u"S010"}, {fiS01_SendCompName, u""}, {fiS01_SendTown, u"Berlin"}}},
    {"LimitedQuantities", [](TGeoLabelData& r) { r.FHazLQ = true; }, {}, {{fiSTD_LimitedQtyHaz, u"1"}}},
};
// Each instance is one row of kMapCases.
INSTANTIATE_TEST_SUITE_P(Rows, GeoLabelMappingCases, ::testing::ValuesIn(kMapCases), test::RowName());

// A line break or TAB in a text that is one label line prints as a blank, while the Aztec
// content and the two-line info field get the text as sent.
TEST(GeoLabelMapping, ControlCharactersBecomeBlanksOnLabelLinesOnly) {
    // Each text is one label line in some lists and raw Aztec content elsewhere, so one record
    // checks both treatments.
    auto record = FixtureRequest();
    record->FRName1 = u"Zeile A\r\nZeile B";
    record->FRTown = u"Paris\tCedex";
    record->FRCustID = u"Kunde\r\n42";
    TDMDPDLabelPrint module;
    Map(*record, module);
    // CR LF gives two blanks, one for each character.
    EXPECT_EQ(module.txtDestAddress.Get(0), u"Zeile A  Zeile B");
    EXPECT_EQ(module.txtReceiptRecipient.Get(0), u"Zeile A  Zeile B");
    // The TAB becomes one blank on the place line.
    EXPECT_EQ(module.txtReceiptRecipient.Get(2), u"FR - 75001 Paris Cedex");
    // The info field splits "Kunde\r\n42" into two lines instead of blanking the break.
    EXPECT_EQ(module.txtDestInfo.Count(), 2);
    // The Aztec content keeps the text exactly as sent, breaks and TABs included.
    EXPECT_EQ(module.Aztec.ISO_RecCompName1()->FieldValue(), u"Zeile A\r\nZeile B");
    EXPECT_EQ(module.Aztec.ISO_RecTown()->FieldValue(), u"Paris\tCedex");
}

// Line breaks and controls pass the check of characters no font prints on any machine, also
// where no installed face maps a line or paragraph separator: the label prints them as blanks
// or draws nothing for them.
TEST(GeoLabelMapping, LineBreaksAndControlsPassTheCharacterCheckWithoutFallbackFaces) {
    // Both objects live for the whole test, so the character checks below run under them.
    const test::TNoFallbackFonts none;
    const test::TLabelFonts fonts;
    auto record = FixtureRequest();
    record->FRName2 = u"M\u00FCller\u2028Logistik\u2029GmbH\u0085\x01\x7F\u009F";
    // Separators, NEL and C0/C1 controls pass, since the label prints them as blanks or draws
    // nothing.
    EXPECT_NO_THROW(CheckGeoLabelCharacters(*record));
    // U+E000, a private-use code point, is refused with EROException.
    record->FRName2 = u"M\u00FCller \uE000";
    EXPECT_THROW(CheckGeoLabelCharacters(*record), EROException);
}

// Serialises the mapped Aztec content, parses it back, and compares the two field by field.
TEST(GeoLabelMapping, AztecContentReadsBackAsMapped) {
    auto record = FixtureRequest();
    TDMDPDLabelPrint module;
    Map(*record, module);
    const Latin1String content = module.Aztec.AsString();

    TDPDAztec parsed;
    parsed.SetAsString(content);
    EXPECT_TRUE(parsed.S01_IsDefined());
    EXPECT_TRUE(parsed.S02_IsDefined());
    // Walks every field id; mapped and parsed content must agree on which fields exist before
    // their values are compared.
    for (int id = 0; id < fiCount; ++id) {
        const TDPDAztecField* mapped = module.Aztec.Field(TDPDAztecFieldId(id));
        const TDPDAztecField* read = parsed.Field(TDPDAztecFieldId(id));
        ASSERT_EQ(mapped == nullptr, read == nullptr) << "field " << id;
        if (mapped) {
            EXPECT_EQ(StringToUtf8(read->FieldValue()), StringToUtf8(mapped->FieldValue())) << "field " << id;
        }
    }
    // Serialising the parsed copy must give back the same bytes.
    EXPECT_EQ(parsed.AsString(), content);
}

// Without FixedClock, the stamp comes from Now(); only the suffix after the stamp is fixed.
TEST(GeoLabelMapping, ReadsTheSystemClockWithoutAnInjectedOne) {
    auto record = FixtureRequest();
    TDMDPDLabelPrint module;
    // Reading the clock before and after the call brackets the mapping, so a minute boundary
    // crossed during the call still passes.
    const TDateTime before = Now();
    MapGeoLabelData(*record, module);
    const TDateTime after = Now();
    const String line = module.txtRoutOriginVersion[0];
    const String suffix = u" 20260301 0163/999 VELMORA Labelprint";
    // Guards substr against a line shorter than the suffix.
    ASSERT_GT(line.size(), suffix.size());
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
    const String stamp = line.substr(0, line.size() - suffix.size());
    TFormatSettings fs = TFormatSettings::Create();
    // The separator is set explicitly so that the expected stamp uses "/" whatever the default
    // settings hold.
    fs.DateSeparator = u'/';
    EXPECT_TRUE(stamp == FormatDateTime(u"yy/mm/dd hh:nn", before, fs) ||
                stamp == FormatDateTime(u"yy/mm/dd hh:nn", after, fs))
        << StringToUtf8(stamp);
}

// Records of random content: very long texts, control characters, backslashes, characters
// beyond U+00FF, absent countries, extreme numbers, NaN and infinite amounts. The mapping raises
// nothing; the Aztec content is built or refused with the builder's own exception.
TEST(GeoLabelMapping, RandomRecordsMapWithoutAnException) {
    // A fixed seed makes the 200 rounds repeat the same records on every run.
    test::TRandomRecords records(20260304);
    for (int round = 0; round < 200; ++round) {
        const std::unique_ptr<TGeoLabelData> r = records.Next();
        TDMDPDLabelPrint module;
        module.Clear();
        // The first round that throws stops the test, and the message names that round.
        ASSERT_NO_THROW(MapGeoLabelData(*r, module, FixedClock)) << "round " << round;
        // For any input the write-backs leave a count of at least 1 and a workstation id that is
        // not empty.
        EXPECT_GE(r->FMPSCount, 1);
        EXPECT_FALSE(r->FActWorkStationID.empty());
        // Building the Aztec content may fail with an Exception, which is accepted; any other
        // exception leaves the test as a failure.
        try {
            (void)module.Aztec.AsString();
        } catch (const Exception&) {
            // the builder's own refusal
        }
    }
}

} // namespace
} // namespace vgl
