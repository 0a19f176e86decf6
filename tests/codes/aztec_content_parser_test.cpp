/*
 * Tests the Aztec content code: SplitAztecContent and the weight helpers on their own, each field
 * rule through CheckFieldValue, the flag and block rules through Validations and CheckValues, and
 * parsing through SetAsString. Most checks are rows of parameterised suites. Each row compares
 * either the value a check leaves in its field or the exact message that MessageOf catches.
 * Parsing rows wrap the kIso and kStd blocks in an envelope built by Content. Round-trip rows fill
 * a parcel, build its text, parse it into a fresh object and compare every field, block and flag.
 */
#include "codes/aztec_content_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codes/dpd_aztec.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Rule messages put their reason on a new line started by this carriage return, as kReasonPrefix
// shows.
const String CR = u"\r";

// Field values are compared as UTF-8 byte strings, which gtest shows as plain strings when they
// differ.
std::string Utf8(const String& s) {
    return StringToUtf8(s);
}

// The message of the exception `action` raises ("<none>" when it raises none).
String MessageOf(const std::function<void()>& action) {
    // Only Exception is caught here; an exception of another type leaves MessageOf and fails the
    // test.
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<none>";
}

void Set(TDPDAztecField* field, StringView value) {
    // A null field is reported as a failure before it could be dereferenced.
    ASSERT_NE(field, nullptr);
    field->SetFieldValue(value);
}

// ---- Splitting and weights -------------------------------------------------------------------

TEST(AztecContentSplit, EnvelopeBlocksAndItems) {
    // The envelope opens with "[)>" and \x1e and closes with \x04. Each \x1e ends a block and \x1d
    // separates items. So the trailing \x1d of the first block yields an empty third item, and the
    // empty text before \x04 is a block of one empty item.
    const auto blocks = SplitAztecContent("[)>\x1e"
                                          "01\x1d"
                                          "02\x1d\x1e"
                                          "07\x1dG03\x1e\x04");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], (TAztecContentBlock{u"01", u"02", u""}));
    EXPECT_EQ(blocks[1], (TAztecContentBlock{u"07", u"G03"}));
    EXPECT_EQ(blocks[2], (TAztecContentBlock{u""}));
    EXPECT_EQ(SplitAztecContent("[)>\x1e\xE4\x04")[0][0], u"\u00E4"); // ISO-8859-1

    // Refused inputs: empty text, a header without \x1e, blocks without the closing \x04, a header
    // followed by \x1d, and a character before the header. Each message quotes the input read as
    // Latin-1.
    for (const std::string bad : {"", "[)>", "[)>\x1e",
                                  "[)>\x1e"
                                  "01",
                                  "[)>\x1d"
                                  "01\x04",
                                  "([)>\x1e\x04"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(MessageOf([&] { SplitAztecContent(bad); }), u"invalid Aztec-String: " + Latin1ToString(bad));
    }
}

struct TWeightCase {
    const char* Name;
    String text;
    std::optional<long double> weight;
};

// An empty weight means the text is refused. Only digits with an optional sign and at most one
// point, followed by KG in any letter case, are read. A comma, exponent, infinity, inner blanks, a
// second point, or a missing number or unit all fail.
const TWeightCase kWeightCases[] = {
    {"Fraction", u"2.5kg", 2.5L},   {"Whole", u"12KG", 12.0L},     {"MixedCase", u"0.25Kg", 0.25L},
    {"Negative", u"-1.5KG", -1.5L}, {"Comma", u"2,5KG", {}},       {"NoUnit", u"12", {}},
    {"OnlyUnit", u"KG", {}},        {"OnlyPoint", u".KG", {}},     {"Exponent", u"1e3KG", {}},
    {"Infinity", u"INFKG", {}},     {"TwoPoints", u"1.2.3KG", {}}, {"BlanksInside", u"12 K G", {}},
};

class AztecContentWeight : public ::testing::TestWithParam<TWeightCase> {};

TEST_P(AztecContentWeight, Read) {
    // ReadAztecWeight gives an empty optional for refused text, so both outcomes compare directly
    // with the row.
    EXPECT_EQ(ReadAztecWeight(GetParam().text), GetParam().weight);
}

INSTANTIATE_TEST_SUITE_P(Rows, AztecContentWeight, ::testing::ValuesIn(kWeightCases), test::RowName());

TEST(AztecWeightFormat, FitsTheWidth) {
    EXPECT_EQ(FormatAztecWeight(2.5L, 8), u"2.50KG");
    EXPECT_EQ(FormatAztecWeight(12345.678L, 10), u"12345.68KG");
    EXPECT_EQ(FormatAztecWeight(12345.678L, 9), u"12345.7KG");
    EXPECT_EQ(FormatAztecWeight(12345.678L, 8), u"12346KG");
    EXPECT_EQ(FormatAztecWeight(1234567.0L, 8), u"1234567KG"); // nothing shorter exists
}

// ---- Field rules -----------------------------------------------------------------------------

const String kRangeFormat = u"ISO_RangInNumber : Field format is not \"3N/3N (MPS : Parcel X / in consignment Y)\"";

// A row sets one field of a fresh parcel and expects either its value after CheckFieldValue or the
// message raised.
struct TIsoRuleCase {
    const char* Name;
    TDPDAztecFieldId id;
    String value;
    String result; // the normalised value, or the message
};

class AztecIsoRule : public ::testing::TestWithParam<TIsoRuleCase> {};

TEST_P(AztecIsoRule, NormalisesOrRefuses) {
    const TIsoRuleCase& c = GetParam();
    TDPDAztec aztec;
    TDPDAztecField* field = aztec.Field(c.id);
    Set(field, c.value);
    const String message = MessageOf([&] { field->CheckFieldValue(); });
    // A passing check is judged by the value it left in the field, so a normalisation counts as
    // part of the result.
    EXPECT_EQ(message == u"<none>" ? field->FieldValue() : message, c.result);
}

// ISO_RangInNumber takes "number/count" and pads each part to three digits, so 1/3 becomes
// 001/003. It refuses a number above the count, a count of four digits, another separator or a
// letter. An empty number fails in the integer conversion with that message instead. Weights gain
// two decimals and an upper-case unit. The cross-match flag must be an upper-case Y or N. The
// company name is mandatory here because no contact is set.
const TIsoRuleCase kIsoRuleCases[] = {
    {"RangeOneOfThree", fiISO_RangInNumber, u"1/3", u"001/003"},
    {"RangePadded", fiISO_RangInNumber, u"12/12", u"012/012"},
    {"RangeNumberAboveCount", fiISO_RangInNumber, u"4/3", kRangeFormat},
    {"RangeCountTooLong", fiISO_RangInNumber, u"1/1000", kRangeFormat},
    {"RangeWithDash", fiISO_RangInNumber, u"1-3", kRangeFormat},
    {"RangeWithTwoSlashes", fiISO_RangInNumber, u"1/2/3", kRangeFormat},
    {"RangeLetter", fiISO_RangInNumber, u"a/3", kRangeFormat},
    {"RangeWithoutNumber", fiISO_RangInNumber, u"/3", u"'' is not a valid integer value"},
    {"WeightNormalised", fiISO_DeclaredWeight, u"2.5kg", u"2.50KG"},
    {"WeightWithComma", fiISO_DeclaredWeight, u"2,5KG", u"ISO_DeclaredWeight : Field format is not \"nn.nnKG\""},
    {"WeightWithoutUnit", fiISO_DeclaredWeight, u"12", u"ISO_DeclaredWeight : Field format is not \"nn.nnKG\""},
    {"CrossMatchYes", fiISO_CrossMatch, u"Y", u"Y"},
    {"CrossMatchSmallLetter", fiISO_CrossMatch, u"y", u"ISO_CrossMatch : Field value has to be \"Y\" or \"N\""},
    {"CompanyNameMissing", fiISO_RecCompName1, u"",
     u"ISO_RecCompName1 / STD_RecContact : One of the field is required (mandatory)"},
    {"CompanyName", fiISO_RecCompName1, u"Muster AG", u"Muster AG"},
};
INSTANTIATE_TEST_SUITE_P(Rows, AztecIsoRule, ::testing::ValuesIn(kIsoRuleCases), test::RowName());

// Checking the range also stores its parts as MPSParcelNumber and MPSParcelCount. Once
// STD_RecContact is set, the company name may stay empty.
TEST(AztecFieldRules, IsoRangeAndContact) {
    TDPDAztec aztec;
    Set(aztec.ISO_RangInNumber(), u"2/5");
    aztec.ISO_RangInNumber()->CheckFieldValue();
    EXPECT_EQ(aztec.MPSParcelNumber(), 2);
    EXPECT_EQ(aztec.MPSParcelCount(), 5);
    Set(aztec.STD_RecContact(), u"Herr Schulz");
    EXPECT_NO_THROW(aztec.ISO_RecCompName1()->CheckFieldValue()); // the contact suffices
}

// The text after this prefix names the field or flag that made the rule apply.
const String kReasonPrefix = CR + u"Reason : ";

// The set-up runs on a fresh parcel before the field named by id is checked, so rules that depend
// on other fields can be reached.
struct TStdRuleCase {
    const char* Name;
    std::function<void(TDPDAztec&)> setup;
    TDPDAztecFieldId id;
    String result; // the normalised value, or the message
};

class AztecStdRule : public ::testing::TestWithParam<TStdRuleCase> {};

TEST_P(AztecStdRule, NormalisesOrRefuses) {
    const TStdRuleCase& c = GetParam();
    TDPDAztec aztec;
    c.setup(aztec);
    TDPDAztecField* field = aztec.Field(c.id);
    const String message = MessageOf([&] { field->CheckFieldValue(); });
    EXPECT_EQ(message == u"<none>" ? field->FieldValue() : message, c.result);
}

// STD_TotalWeight allows at most eight characters: "1234.56KG" with nine is refused, "123456KG"
// passes, and a weight without KG fails the format. Checking STD_RecNotifMob also checks
// STD_NotifType and the addresses each type demands: E needs the e-mail, B needs the mobile too.
// STD_ConsType takes only upper-case D or N, and N requires STD_ContDescr.
const TStdRuleCase kStdRuleCases[] = {
    {"WeightNormalised", [](TDPDAztec& a) { Set(a.STD_TotalWeight(), u"12.5kg"); }, fiSTD_TotalWeight, u"12.50KG"},
    {"WeightShortenedToFit", [](TDPDAztec& a) { Set(a.STD_TotalWeight(), u"1234.56KG"); }, fiSTD_TotalWeight,
     u"STD_TotalWeight : Field value is too long (max. 8)"},
    {"Weight6Digits", [](TDPDAztec& a) { Set(a.STD_TotalWeight(), u"123456KG"); }, fiSTD_TotalWeight, u"123456KG"},
    {"WeightWithoutKG", [](TDPDAztec& a) { Set(a.STD_TotalWeight(), u"12.5"); }, fiSTD_TotalWeight,
     u"STD_TotalWeight : Field format is not \"\"nnn.nnKG\",\"nnnn.nKG\",\"nnnnnnKG\"\""},
    {"WeightOnAFollowingPiece",
     [](TDPDAztec& a) {
         // Only the check stores 2/3 as piece number and count, as the test above shows; after
         // that, any total weight is forbidden for this piece.
         Set(a.ISO_RangInNumber(), u"2/3");
         a.ISO_RangInNumber()->CheckFieldValue();
         Set(a.STD_TotalWeight(), u"5KG");
     },
     fiSTD_TotalWeight,
     u"STD_TotalWeight : Field value has to be " + kReasonPrefix +
         u"The field is set only for the master piece of MPS (ISO_RangInNumber)."},
    {"NoWeightOnTheMasterPiece",
     [](TDPDAztec& a) {
         // Piece 1 of 3 is the master piece, so its missing total weight is refused with reason
         // MPS. A parcel without a range passes with an empty weight.
         Set(a.ISO_RangInNumber(), u"1/3");
         a.ISO_RangInNumber()->CheckFieldValue();
     },
     fiSTD_TotalWeight, u"STD_TotalWeight : Field value is required (mandatory)" + kReasonPrefix + u"MPS"},
    {"NoWeightOnASingleParcel", [](TDPDAztec&) {}, fiSTD_TotalWeight, u""},
    {"UnknownNotificationType", [](TDPDAztec& a) { Set(a.STD_NotifType(), u"X"); }, fiSTD_RecNotifMob,
     u"STD_NotifType : Field value has to be \"\" or \"B\" or \"E\" or \"S\" or \"C\""},
    {"EMailNotificationWithoutAddress", [](TDPDAztec& a) { Set(a.STD_NotifType(), u"E"); }, fiSTD_RecNotifMob,
     u"STD_RecNotifEMail : Field value is required (mandatory)" + kReasonPrefix + u"STD_NotifType\"E\""},
    {"BothNotificationWithoutMobile",
     [](TDPDAztec& a) {
         Set(a.STD_NotifType(), u"B");
         Set(a.STD_RecNotifEMail(), u"a@b.de");
     },
     fiSTD_RecNotifMob,
     u"STD_RecNotifMob : Field value is required (mandatory)" + kReasonPrefix + u"STD_NotifType\"B\""},
    {"SMSNotificationWithMobile",
     [](TDPDAztec& a) {
         // The mobile number keeps its plus and digits; blanks and '#' are removed.
         Set(a.STD_NotifType(), u"S");
         Set(a.STD_RecNotifMob(), u"+49 170 #1234");
     },
     fiSTD_RecNotifMob, u"+491701234"},
    {"ConsignmentType", [](TDPDAztec& a) { Set(a.STD_ConsType(), u"d"); }, fiSTD_ConsType,
     u"STD_ConsType : Field value has to be \"D\" or \"N\""},
    {"NonDocumentWithoutDescription", [](TDPDAztec& a) { Set(a.STD_ConsType(), u"N"); }, fiSTD_ConsType,
     u"STD_ContDescr : Field value is required (mandatory)" + kReasonPrefix + u"STD_ConsType=\"N\""},
};
INSTANTIATE_TEST_SUITE_P(Rows, AztecStdRule, ::testing::ValuesIn(kStdRuleCases), test::RowName());

struct TOptionalBlockRuleCase {
    const char* Name;
    int block;
    std::function<void(TDPDAztec&)> setup;
    TDPDAztecFieldId id;
    String message; // empty: passes
};

class AztecOptionalBlockRule : public ::testing::TestWithParam<TOptionalBlockRuleCase> {};

TEST_P(AztecOptionalBlockRule, PassesOrRefuses) {
    const TOptionalBlockRuleCase& c = GetParam();
    TDPDAztec aztec;
    // The block is switched on before the set-up, so its rules apply even to rows whose set-up
    // leaves it empty.
    aztec.SetIsDefined(c.block, true);
    c.setup(aztec);
    const String message = MessageOf([&] { aztec.Field(c.id)->CheckFieldValue(); });
    EXPECT_EQ(message, c.message.empty() ? u"<none>" : c.message);
}

// A format id must be the block's name plus one character, though S07 also accepts a longer one.
// Sender needs name or contact. The S04 receiver check pairs ISO_RecCompName1 with S04_RecContact.
// S04 type C needs a mobile, and S05 paid B needs a customer account. Size fails on length before
// choice, so "XXL" reports the maximum of 2.
const TOptionalBlockRuleCase kOptionalBlockRuleCases[] = {
    {"FormatId", 1, [](TDPDAztec& a) { Set(a.S01_FormatID(), u"S010"); }, fiS01_FormatID, u""},
    {"ShortFormatId", 1, [](TDPDAztec& a) { Set(a.S01_FormatID(), u"S01"); }, fiS01_FormatID,
     u"S01_FormatID : Field format is not \"S01X\""},
    {"ForeignFormatId", 1, [](TDPDAztec& a) { Set(a.S01_FormatID(), u"S020"); }, fiS01_FormatID,
     u"S01_FormatID : Field format is not \"S01X\""},
    {"LongFormatIdOfS07", 7, [](TDPDAztec& a) { Set(a.S07_FormatID(), u"S07012"); }, fiS07_FormatID, u""},
    {"SenderWithoutName", 1, [](TDPDAztec&) {}, fiS01_SendCompName,
     u"S01_SendCompName / S01_Contact : One of the field is required (mandatory)"},
    {"CollectType", 2, [](TDPDAztec& a) { Set(a.S02_CollectType(), u"3"); }, fiS02_CollectType,
     u"S02_CollectType : Field value has to be \"\" or \"0\" or \"1\" or \"2\""},
    {"ReceiverContact", 4, [](TDPDAztec&) {}, fiS04_RecContact,
     u"ISO_RecCompName1 / S04_RecContact : One of the field is required (mandatory)"},
    {"S04Notification", 4,
     [](TDPDAztec& a) {
         Set(a.S04_NotifType(), u"C");
         Set(a.S04_RecNotifEMail(), u"x@y.de");
     },
     fiS04_RecNotifMob,
     u"S04_RecNotifMob : Field value is required (mandatory)" + kReasonPrefix + u"S04_NotifType=\"C\""},
    {"PaidByAccount", 5, [](TDPDAztec& a) { Set(a.S05_Paid(), u"B"); }, fiS05_Paid,
     u"ISO_CustAccNumber : Field value is required (mandatory)" + kReasonPrefix + u"S05_Paid=\"B\""},
    {"Paid", 5, [](TDPDAztec& a) { Set(a.S05_Paid(), u"X"); }, fiS05_Paid,
     u"S05_Paid : Field value has to be \"Y\" or \"N\" or \"B\""},
    {"Size", 5, [](TDPDAztec& a) { Set(a.S05_Size(), u"XXL"); }, fiS05_Size,
     u"S05_Size : Field value is too long (max. 2)"},
    {"SizeChoice", 5, [](TDPDAztec& a) { Set(a.S05_Size(), u"xs"); }, fiS05_Size,
     u"S05_Size : Field value has to be \"XL\" or \"L\" or \"M\" or \"S\" or \"XS\""},
    {"DeliveryWithoutDates", 7, [](TDPDAztec&) {}, fiS07_DeliveryDateFrom,
     u"S07_DeliveryDateTo / S07_DeliveryDateFrom : One of the field is required (mandatory)"},
    {"DeliveryWithoutTimes", 7, [](TDPDAztec& a) { Set(a.S07_DeliveryDateTo(), u"31122023"); }, fiS07_DeliveryDateFrom,
     u"S07_DeliveryTimeTo / S07_DeliveryTimeFrom : One of the field is required (mandatory)"},
    {"DeliveryWindow", 7,
     [](TDPDAztec& a) {
         // One date and one time suffice: each pair, dates and times, needs only one filled
         // member.
         Set(a.S07_DeliveryDateFrom(), u"01012024");
         Set(a.S07_DeliveryTimeTo(), u"18:00");
     },
     fiS07_DeliveryDateFrom, u""},
    {"Quality", 8, [](TDPDAztec& a) { Set(a.S08_Quality(), u"4"); }, fiS08_Quality,
     u"S08_Quality : Field value has to be \"0\" or \"1\" or \"2\" or \"3\" or \"9\""},
    {"DataOrigin", 8, [](TDPDAztec& a) { Set(a.S08_DataOrigin(), u"g"); }, fiS08_DataOrigin,
     u"S08_DataOrigin : Field value has to be \"G\""},
};
INSTANTIATE_TEST_SUITE_P(Rows, AztecOptionalBlockRule, ::testing::ValuesIn(kOptionalBlockRuleCases), test::RowName());

// A parcel whose every field passes, with the flags of a domestic parcel.
void FillValidParcel(TDPDAztec& a) {
    // Every value passes its rule. ISO_JDPickup "45" and weight "3.2KG" are not yet normalised;
    // CheckValues turns them into "045" and "3.20KG" below.
    Set(a.ISO_DestZipCode(), u"01067");
    Set(a.ISO_DestCountryCode(), u"276");
    Set(a.ISO_SOCode(), u"101");
    Set(a.ISO_ParcelNumber(), u"01905002345615");
    Set(a.ISO_SCAC(), u"DPDX");
    Set(a.ISO_JDPickup(), u"45");
    Set(a.ISO_DeclaredWeight(), u"3.2KG");
    Set(a.ISO_RecStreet(), u"Hauptstr. 1");
    Set(a.ISO_RecTown(), u"Dresden");
    Set(a.ISO_RecCompName1(), u"Muster GmbH");
    Set(a.STD_RoutingNec(), u"0");
    a.AsString(); // fills STD_BarcodeOF, which is mandatory
}

TEST(AztecCheckValues, WalksFlagsThenFieldsAndKeepsNormalisations) {
    TDPDAztec aztec;
    FillValidParcel(aztec);
    // FillValidParcel sets no ParcelInfo flag, and the flags are checked before any field, so
    // IsSenderInEU is refused although every field would pass.
    EXPECT_EQ(MessageOf([&] { aztec.CheckValues(); }),
              u"IsSenderInEU : Field value has to be \"0\" or \"1\""); // the flags come first
    TDPDParcelInfo& info = aztec.ParcelInfo();
    info.SetIsSenderInEU(u'1');
    info.SetIsReceiverInEU(u'1');
    info.SetIsPredict(u'0');
    info.SetIsCOD(u'0');
    // The four flags set above pass, and the still unset IsCustom is refused next.
    EXPECT_EQ(MessageOf([&] { aztec.CheckValues(); }), u"IsCustom : Field value has to be \"0\" or \"1\"");
    info.SetIsCustom(u'0');
    // With every flag 0 or 1 the whole check passes, and the short values stay normalised in their
    // fields.
    EXPECT_EQ(MessageOf([&] { aztec.CheckValues(); }), u"<none>");
    EXPECT_EQ(aztec.ISO_JDPickup()->FieldValue(), u"045");
    EXPECT_EQ(aztec.ISO_DeclaredWeight()->FieldValue(), u"3.20KG");

    // A failure in block S01 leaves the ISO and STD normalisations made before it.
    aztec.SetS01_IsDefined(true);
    Set(aztec.ISO_DeclaredWeight(), u"7kg");
    EXPECT_EQ(MessageOf([&] { aztec.CheckValues(); }), u"S01_FormatID : Field value is required (mandatory)");
    EXPECT_EQ(aztec.ISO_DeclaredWeight()->FieldValue(), u"7.00KG");
}

// A set-up that only switches the given blocks on.
std::function<void(TDPDAztec&)> BlocksOn(std::vector<int> on) {
    // The block numbers are copied into the closure because rows sit in a static table and run
    // later, after the argument vector is gone.
    return [on](TDPDAztec& a) {
        for (int b : on)
            a.SetIsDefined(b, true);
    };
}

struct TBlockRuleCase {
    const char* Name;
    const char16_t* flags; // IsSenderInEU, IsReceiverInEU, IsPredict, IsCOD, IsCustom
    std::function<void(TDPDAztec&)> setup;
    String message; // empty: passes
};

// Flag strings give five characters in the order named above. A blank is neither 1 nor 0, so blank
// flags trigger no rule. With IsCustom 1, the rows show the order of refusal: S03 missing, then
// S03 on a following piece, then S01 missing, then ISO_ConsCustRef1 missing.
const TBlockRuleCase kBlockRuleCases[] = {
    {"Domestic", u"11000", BlocksOn({}), u""},
    {"BlankFlagsMatchNothing", u"     ", BlocksOn({}), u""},
    {"CustomsWithoutS03", u"11001", BlocksOn({}),
     u"S03 Custom format block : Block is required (mandatory)" + kReasonPrefix + u"Parcelinfo.IsCustom=\"1\""},
    {"CustomsOnAFollowingPiece", u"11001",
     [](TDPDAztec& a) {
         a.SetS03_IsDefined(true);
         Set(a.ISO_RangInNumber(), u"2/3");
         a.ISO_RangInNumber()->CheckFieldValue();
     },
     u"S03 Custom format : Block is forbidden" + kReasonPrefix +
         u"The field is set only for the master piece of MPS (ISO_RangInNumber)."},
    {"CustomsWithoutSender", u"11001", BlocksOn({3}),
     u"S01 Sender Information : Block is required (mandatory)" + kReasonPrefix + u"S03_IsDefined"},
    {"CustomsWithoutReference", u"11001", BlocksOn({1, 3}),
     u"ISO_ConsCustRef1 : Field value is required (mandatory)" + kReasonPrefix + u"S03_IsDefined"},
    {"CustomsComplete", u"11001",
     [](TDPDAztec& a) {
         a.SetS01_IsDefined(true);
         a.SetS03_IsDefined(true);
         Set(a.ISO_ConsCustRef1(), u"INV-4711");
     },
     u""},
    {"ReceiverOutsideTheEU", u"10000", BlocksOn({}),
     u"S03 Sender Information : Block is required (mandatory)" + kReasonPrefix + u"ParcelInfo.IsEU=\"0\""},
    {"SenderOutsideTheEU", u"01000", BlocksOn({}),
     u"STD_ConsType : Field value is required (mandatory)" + kReasonPrefix +
         u"ParcelInfo.IsSenderInEU or IsReceiverInEU = \"0\""},
    {"PredictWithoutType", u"11100", BlocksOn({}),
     u"STD_NotifType : Field value is required (mandatory)" + kReasonPrefix + u"Parcelinfo.IsPredict=\"1\""},
    {"PredictWithoutS04Type", u"11100",
     [](TDPDAztec& a) {
         // With STD_NotifType set the STD rule passes, but switching S04 on makes S04_NotifType
         // mandatory as well.
         Set(a.STD_NotifType(), u"E");
         a.SetS04_IsDefined(true);
     },
     u"S04_NotifType : Field value is required (mandatory)" + kReasonPrefix + u"Parcelinfo.IsPredict=\"1\""},
    {"CashOnDeliveryWithoutS02", u"11010", BlocksOn({}),
     u"S02 COD format block : Block is required (mandatory)" + kReasonPrefix + u"Parcelinfo.IsCOD=\"1\""},
    {"CashOnDelivery", u"11010", BlocksOn({2}), u""},
};

class AztecBlockRules : public ::testing::TestWithParam<TBlockRuleCase> {};

TEST_P(AztecBlockRules, Validations) {
    const TBlockRuleCase& c = GetParam();
    TDPDAztec aztec;
    c.setup(aztec);
    TDPDParcelInfo& info = aztec.ParcelInfo();
    // Each flag is one character of the row's string, indexed in the order given with
    // TBlockRuleCase::flags.
    info.SetIsSenderInEU(c.flags[0]);
    info.SetIsReceiverInEU(c.flags[1]);
    info.SetIsPredict(c.flags[2]);
    info.SetIsCOD(c.flags[3]);
    info.SetIsCustom(c.flags[4]);
    EXPECT_EQ(MessageOf([&] { aztec.Validations(); }), c.message.empty() ? u"<none>" : c.message);
}

INSTANTIATE_TEST_SUITE_P(Rows, AztecBlockRules, ::testing::ValuesIn(kBlockRuleCases), test::RowName());

// ---- Parsing ---------------------------------------------------------------------------------

const std::string kIso = "01\x1d"
                         "02\x1d"
                         "01067\x1d"
                         "276\x1d"
                         "101\x1d"
                         "01905002345615\x1d"
                         "DPDX\x1d\x1d"
                         "045\x1d\x1d"
                         "001/001\x1d"
                         "3.20KG\x1d"
                         "N\x1d"
                         "Hauptstr. 1\x1d"
                         "Dresden\x1d\x1d"
                         "Muster GmbH";
// kStd is an STD block of layout G03. Its text ends in \x1d, so its final item is empty yet
// counted, which the G03WithoutItsLastItem row needs.
const std::string kStd = "07\x1dG03\x1d"
                         "0\x1d\x1d"
                         "0\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d"
                         "0\x1d";

// Wraps blocks in the envelope: "[)>" and \x1e, each block followed by \x1e, then \x04.
std::string Content(std::initializer_list<std::string> blocks) {
    std::string s = "[)>\x1e";
    for (const std::string& block : blocks)
        s += block + "\x1e";
    return s + "\x04";
}

struct THeaderCase {
    const char* Name;
    std::string content;
    String message;
};

// The first item names the block and, for header 01, the second item gives the version. Header 08
// and version 03 are refused with the value quoted. A block too short for its layout is refused
// with its whole text. This includes a G03 block missing its empty last item and a compound item
// with too few \x1f-separated parts. A 07 block of an unknown format is passed over, as are blocks
// of a single item.
const THeaderCase kHeaderCases[] = {
    {"ForeignHeader", Content({kIso, "08\x1dG03"}), u"invalid Aztec-Header: 08"},
    {"ForeignVersion",
     Content({"01\x1d"
              "03\x1dx"}),
     u"invalid Aztec-Version: 03"},
    {"ShortISOBlock",
     Content({"01\x1d"
              "02\x1d"
              "01067"}),
     u"invalid ISO block: 01\x1d"
     u"02\x1d"
     u"01067"},
    {"ShortSTDBlock",
     Content({kIso, "07\x1dG03\x1d"
                    "0"}),
     u"invalid STD block: 07\x1dG03\x1d"
     u"0"},
    {"G03WithoutItsLastItem", Content({kIso, kStd.substr(0, kStd.size() - 1)}),
     u"invalid STD block: " + Latin1ToString(kStd.substr(0, kStd.size() - 1))},
    {"ShortReceiverCompound",
     Content({kIso, "07\x1dG03\x1d\x1d\x1d\x1d"
                    "a\x1f"
                    "b\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d"}),
     u"invalid STD block: 07\x1dG03\x1d\x1d\x1d\x1d"
     u"a\x1f"
     u"b\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d"},
    {"UnknownFormat07BlockIgnored", Content({kIso, kStd, "07\x1dS099\x1dx"}), u"<none>"},
    {"BlocksOfOneItemSkipped", Content({"", "x", kIso}), u"<none>"},
};

class AztecContentHeaders : public ::testing::TestWithParam<THeaderCase> {};

TEST_P(AztecContentHeaders, RefusedOrSkipped) {
    const THeaderCase& c = GetParam();
    TDPDAztec aztec;
    EXPECT_EQ(MessageOf([&] { aztec.SetAsString(c.content); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(Rows, AztecContentHeaders, ::testing::ValuesIn(kHeaderCases), test::RowName());

TEST(AztecContentParse, ReadsBlocksAndDropsShortOptionalOnes) {
    TDPDAztec aztec;
    aztec.SetS06_IsDefined(true); // cleared by parsing
    // The STD block is written as lower-case g02. Its compound receiver item has ten
    // \x1f-separated parts: STD_RecComment gets the first, STD_RecAdd3 the last. The first S02
    // block lacks its final item and is dropped, so the amount comes from the later complete one.
    aztec.SetAsString(Content({kIso,
                               "07\x1dg02\x1d"
                               "1\x1d\x1d"
                               "1\x1d"
                               "Kommentar\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1f"
                               "Hof"
                               "\x1d"
                               "E\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d\x1d"
                               "1",
                               "07\x1ds020\x1d"
                               "EUR\x1d"
                               "12.50", // one item short: dropped
                               "07\x1dS050\x1d"
                               "Y\x1dM", // complete
                               "07\x1dS020\x1d"
                               "EUR\x1d"
                               "9.90\x1d"
                               "1"})); // complete
    EXPECT_EQ(aztec.ISO_RecTown()->FieldValue(), u"Dresden");
    EXPECT_EQ(aztec.ISO_JDPickup()->FieldValue(), u"045");
    // A G02 block is stored with the format id G03, and STD_ASCode stays empty.
    EXPECT_EQ(aztec.STD_FormatID()->FieldValue(), u"G03");
    EXPECT_EQ(aztec.STD_RoutingNec()->FieldValue(), u"1");
    EXPECT_EQ(aztec.STD_RecComment()->FieldValue(), u"Kommentar");
    EXPECT_EQ(aztec.STD_RecAdd3()->FieldValue(), u"Hof");
    EXPECT_EQ(aztec.STD_NotifType()->FieldValue(), u"E");
    EXPECT_EQ(aztec.STD_LimitedQtyHaz()->FieldValue(), u"1");
    EXPECT_EQ(aztec.STD_ASCode()->FieldValue(), u""); // G02 has none
    EXPECT_FALSE(aztec.S06_IsDefined());
    ASSERT_TRUE(aztec.S05_IsDefined());
    EXPECT_EQ(aztec.S05_Size()->FieldValue(), u"M");
    ASSERT_TRUE(aztec.S02_IsDefined());
    EXPECT_EQ(aztec.S02_FormatID()->FieldValue(), u"S020");
    EXPECT_EQ(aztec.S02_Amount()->FieldValue(), u"9.90");
    // Reading the complete S02 block sets IsCOD to 1. IsCustom is blank because no S03 block was
    // read.
    EXPECT_EQ(aztec.ParcelInfo().IsCOD(), u'1');
    EXPECT_EQ(aztec.ParcelInfo().IsCustom(), u' ');

    // A short S03 block is switched off again and sets no flag.
    aztec.SetAsString(Content({kIso, kStd,
                               "07\x1dS030\x1d"
                               "0\x1d"
                               "DE123"}));
    EXPECT_FALSE(aztec.S03_IsDefined());
    EXPECT_EQ(aztec.ParcelInfo().IsCustom(), u' ');
}

// Realistic parcels: the built text parsed into a new object restores every field and block.
struct TRoundTripCase {
    const char* Name;
    std::function<void(TDPDAztec&)> fill;
};

// Rows cover notifications with an umlaut in the contact, and an export with sender and customs
// blocks and two articles. They also cover blocks S02 and S04 to S08 at once, and free text with
// quotes and backslashes that the built text must carry unchanged.
const TRoundTripCase kRoundTripCases[] = {
    {"DomesticWithPredict",
     [](TDPDAztec& a) {
         FillValidParcel(a);
         Set(a.STD_NotifType(), u"B");
         Set(a.STD_RecNotifEMail(), u"kunde@example.de");
         Set(a.STD_RecNotifMob(), u"+491701234567");
         Set(a.STD_RecContact(), u"Frau M\u00FCller");
         Set(a.STD_RecAdd2(), u"3. OG");
         Set(a.STD_SendParcelRef(), u"Bestellung 4711");
     }},
    {"ExportWithCustomsAndSender",
     [](TDPDAztec& a) {
         FillValidParcel(a);
         Set(a.ISO_DestCountryCode(), u"756");
         Set(a.ISO_ConsCustRef1(), u"INV-2024-0815");
         Set(a.STD_ConsType(), u"N");
         Set(a.STD_ContDescr(), u"Ersatzteile");
         Set(a.STD_TotalWeight(), u"12.50KG");
         a.SetS01_IsDefined(true);
         Set(a.S01_FormatID(), u"S010");
         Set(a.S01_SendCompName(), u"Versand & Co. KG");
         Set(a.S01_SendStreet(), u"Am Hafen 3");
         Set(a.S01_SendTown(), u"Hamburg");
         Set(a.S01_SendZipCode(), u"20457");
         Set(a.S01_SendCountryCode(), u"276");
         a.SetS03_IsDefined(true);
         Set(a.S03_FormatID(), u"S030");
         Set(a.S03_RecVAT(), u"CHE-123.456.789");
         Set(a.S03_TotalValue(), u"249.90");
         Set(a.S03_Currency(), u"EUR");
         Set(a.S03_Incoterm(), u"DAP");
         Set(a.S03_ArticleNumber(), u"2");
         for (int k = 0; k < 2; ++k) {
             // The record's members are fields of the parcel, so setting through them fills
             // article k. S03_ArticleNumber declares the two articles used.
             const TDPDAztecArticleRec art = a.S03_Articles(k);
             Set(art.Art_Desc, k == 0 ? u"Bremsscheibe" : u"Z\u00FCndkerze");
             Set(art.Art_Qty, u"2");
             Set(art.Art_Weigth, u"3500");
             Set(art.Art_Value, u"99.95");
             Set(art.Art_ComCode, u"8708301090");
             Set(art.Art_OriginCountry, u"276");
         }
     }},
    {"CashOnDeliveryGoodsWindowAndPosition",
     [](TDPDAztec& a) {
         FillValidParcel(a);
         a.SetS02_IsDefined(true);
         Set(a.S02_FormatID(), u"S020");
         Set(a.S02_Curr(), u"EUR");
         Set(a.S02_Amount(), u"59.00");
         Set(a.S02_CollectType(), u"0");
         a.SetS04_IsDefined(true);
         Set(a.S04_FormatID(), u"S040");
         Set(a.S04_RecContact(), u"Empfang");
         Set(a.S04_SOCode(), u"327");
         a.SetS05_IsDefined(true);
         Set(a.S05_FormatID(), u"S050");
         Set(a.S05_Paid(), u"N");
         a.SetS06_IsDefined(true);
         Set(a.S06_FormatID(), u"S060");
         Set(a.S06_GoodsType(), u"1");
         Set(a.S06_ExpirationDate(), u"31122024");
         a.SetS07_IsDefined(true);
         Set(a.S07_FormatID(), u"S070");
         Set(a.S07_DeliveryDateFrom(), u"02012024");
         Set(a.S07_DeliveryTimeFrom(), u"08:00");
         Set(a.S07_DeliveryTimeTo(), u"12:00");
         a.SetS08_IsDefined(true);
         Set(a.S08_FormatID(), u"S080");
         Set(a.S08_Latitude(), u"51.0504");
         Set(a.S08_Longitude(), u"13.7373");
         Set(a.S08_Quality(), u"1");
         Set(a.S08_DataOrigin(), u"G");
     }},
    {"QuotesAndBackslashesInFreeText",
     [](TDPDAztec& a) {
         FillValidParcel(a);
         Set(a.ISO_RecStreet(), u"Weg \\ 5 \"a\", 'b'");
         Set(a.STD_RecComment(), u"\\e(3) bitte klingeln");
     }},
};

class AztecContentRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(AztecContentRoundTrip, RestoresEveryFieldAndBlock) {
    const TRoundTripCase& p = GetParam();
    TDPDAztec source;
    p.fill(source);
    const std::string text = source.AsString();
    TDPDAztec target;
    target.SetAsString(text);
    // Every block flag must match, whether the source switched the block on or not.
    for (int block = 1; block <= DPDAztecBlockCount; ++block)
        EXPECT_EQ(target.IsDefined(block), source.IsDefined(block)) << "block " << block;
    for (int id = 0; id < fiCount; ++id) {
        const TDPDAztecField* expected = source.Field(static_cast<TDPDAztecFieldId>(id));
        const TDPDAztecField* actual = target.Field(static_cast<TDPDAztecFieldId>(id));
        // An id without a field gives null in both objects; otherwise the values must match
        // exactly, normalisations included.
        ASSERT_EQ(actual == nullptr, expected == nullptr) << id;
        if (expected) {
            EXPECT_EQ(Utf8(actual->FieldValue()), Utf8(expected->FieldValue())) << Utf8(expected->FieldName());
        }
    }
    // These rows set no flag, so the target gets IsCOD and IsCustom only from parsing: 1 when S02
    // or S03 was read, a blank otherwise.
    EXPECT_EQ(target.ParcelInfo().IsCOD(), source.S02_IsDefined() ? u'1' : u' ');
    EXPECT_EQ(target.ParcelInfo().IsCustom(), source.S03_IsDefined() ? u'1' : u' ');
    // Building the parsed object again must give the same text byte for byte.
    EXPECT_EQ(target.AsString(), text);
}

INSTANTIATE_TEST_SUITE_P(Rows, AztecContentRoundTrip, ::testing::ValuesIn(kRoundTripCases), test::RowName());

} // namespace
} // namespace vgl
