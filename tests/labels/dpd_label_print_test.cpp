// The label module: its components and the geometry read at creation, its text lists and flags
// in table order, Clear, the two text-list operations the callers fill it with, and the print road
// up to the target (filled with the report-model tests' engine and store doubles, so the filled
// template itself is checked).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "codes/dpd_aztec.h"
#include "codes/typed_barcode.h"
#include "labels/dpd_label_print.h"
#include "platform/graphics/color.h"
#include "platform/graphics/graphic.h"
#include "platform/rtl/streams.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/model/barcode_view.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "tests/labels/label_module_support.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/cpu_time.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Copies the list so EXPECT_EQ compares whole lists and prints both sides on failure.
std::vector<String> LinesOf(const TStrings& list) {
    std::vector<String> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

class DPDLabelPrint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StartLabelLibraries(); }

    // Declared before FFonts, so each test builds it first and tears it down last.
    test::TServiceDoubles FDoubles;
    test::TLabelFonts FFonts;
};

TEST_F(DPDLabelPrint, WalksTheTextListsAndFlagsInTableOrder) {
    // Transcribed separately from the module's documented field table.
    const std::vector<String> lists = {u"txtHeader",
                                       u"txtDestName",
                                       u"txtDestAddress",
                                       u"txtDestZipcode",
                                       u"txtDestCity",
                                       u"txtDestContact",
                                       u"txtDestPhone",
                                       u"txtDestInfo",
                                       u"txtDestMPSID",
                                       u"txtSenderAccount",
                                       u"txtSenderAddress",
                                       u"txtSenderPhone",
                                       u"txtBUName",
                                       u"txtBUAddress",
                                       u"txtBUTel",
                                       u"txtBUDepot",
                                       u"txtPackages",
                                       u"txtWeight",
                                       u"txtOptProductText",
                                       u"txtOptParcelRef1",
                                       u"txtOptParcelRef2",
                                       u"txtOptCSort",
                                       u"txtOptRetOriginalParcelNumber",
                                       u"txtOptCollReqSenderContact",
                                       u"txtOptCollSenderAddress",
                                       u"txtOptCollReqPickupSenderAddress",
                                       u"txtOptCODAmount",
                                       u"txtOptCODPurpose",
                                       u"txtRoutServiceText",
                                       u"txtRoutServiceMarker",
                                       u"txtRoutdDepotCountry",
                                       u"txtRoutbuAlphaStr",
                                       u"txtRoutdDepotStr",
                                       u"txtRoutSSort",
                                       u"txtRoutOSort",
                                       u"txtRoutDSort",
                                       u"txtRoutServiceCodeAndDest",
                                       u"txtRoutOriginVersion",
                                       u"txtTourNumber",
                                       u"txtParcelNumber",
                                       u"txtReceiptRecipient",
                                       u"txtReceiptSender",
                                       u"txtReturnRecipient",
                                       u"txtReturnParcelnumberAndRef"};
    const std::vector<String> flags = {u"IsDestExport",
                                       u"IsPredict",
                                       u"IsMedical",
                                       u"IsCollectionRequestPickup",
                                       u"IsCollectionRequest",
                                       u"IsPUDODelivery",
                                       u"IsPUDODeliveryReturn",
                                       u"IsPUDOReturn",
                                       u"IsSpecialOperation",
                                       u"IsOfflineMode"};

    TDMDPDLabelPrint module;
    std::vector<String> seenLists;
    std::vector<const TWideStringList*> addresses;
    // Names and references are both recorded; the first and last addresses show the callback gets
    // the module's own members, not copies.
    module.ForEachTextList([&](const String& name, TWideStringList& list) {
        seenLists.push_back(name);
        addresses.push_back(&list);
    });
    EXPECT_EQ(seenLists, lists);
    EXPECT_EQ(addresses.front(), &module.txtHeader);
    EXPECT_EQ(addresses.back(), &module.txtReturnParcelnumberAndRef);
    // The count constant must match the 44 names of the table above.
    EXPECT_EQ(DPDLabelTextListCount, 44);

    std::vector<String> seenFlags;
    module.ForEachFlag([&](const String& name, bool&) { seenFlags.push_back(name); });
    EXPECT_EQ(seenFlags, flags);
    // A freshly built module holds no printed stream.
    EXPECT_EQ(module.StreamPrinted, nullptr);
}

TEST_F(DPDLabelPrint, ClearResetsTheLabelDataAndKeepsThePrintedStream) {
    TDMDPDLabelPrint module;
    // Each list gets its own name as a line and every flag is set, so anything Clear misses fails
    // with its name.
    module.ForEachTextList([](const String& name, TWideStringList& list) { list.Add(name); });
    module.ForEachFlag([](const String&, bool& flag) { flag = true; });
    module.Bic3BarcodeTxt = "%0075001";
    // Taken before the Aztec fields are set, so the last check shows Clear brings the Aztec
    // content back to a new module's state.
    const Latin1String clearedContent = module.Aztec.AsString();
    module.Aztec.ISO_DestZipCode()->SetFieldValue(u"75001");
    module.Aztec.ParcelInfo().SetIsCOD(u'1');
    module.Aztec.SetS02_IsDefined(true);
    // The raw pointer lets the test check that Clear neither frees nor replaces the printed
    // stream.
    auto stream = std::make_unique<TMemoryStream>();
    TStream* printed = stream.get();
    module.StreamPrinted = std::move(stream);

    module.Clear();

    module.ForEachTextList(
        [](const String& name, TWideStringList& list) { EXPECT_EQ(list.Count(), 0) << StringToUtf8(name); });
    module.ForEachFlag([](const String& name, bool& flag) { EXPECT_FALSE(flag) << StringToUtf8(name); });
    EXPECT_TRUE(module.Bic3BarcodeTxt.empty());
    EXPECT_FALSE(module.Aztec.S02_IsDefined());
    EXPECT_EQ(module.Aztec.ParcelInfo().IsCOD(), u' ');
    EXPECT_EQ(module.Aztec.AsString(), clearedContent);
    EXPECT_EQ(module.StreamPrinted.get(), printed);
}

struct TSetTextCase {
    const char* Name;
    const char16_t* Value;
    std::vector<String> Lines;
};

class DPDLabelPrintSetText : public DPDLabelPrint, public ::testing::WithParamInterface<TSetTextCase> {};

TEST_P(DPDLabelPrintSetText, ReplacesTheList) {
    TWideStringList list;
    list.Add(u"old");
    // SetText replaces the list's "old" line; per the rows, CR LF, CR and LF each end a line, a
    // trailing break adds no empty line, an empty line between breaks is kept and spaces stay.
    TDMDPDLabelPrint::SetText(list, GetParam().Value);
    EXPECT_EQ(LinesOf(list), GetParam().Lines);
}

const TSetTextCase kSetTexts[] = {
    {"Empty", u"", {}},
    {"OneLine", u"one", {u"one"}},
    {"CrLf", u"a\r\nb", {u"a", u"b"}},
    {"LfAndCr", u"a\nb\rc", {u"a", u"b", u"c"}},
    {"TrailingBreak", u"a\r\n", {u"a"}},
    {"EmptyLineBetween", u"a\r\n\r\nb", {u"a", u"", u"b"}},
    {"PaddedLine", u" padded ", {u" padded "}},
};
INSTANTIATE_TEST_SUITE_P(Texts, DPDLabelPrintSetText, ::testing::ValuesIn(kSetTexts), test::RowName());

TEST_F(DPDLabelPrint, AddLineAppendsOneLine) {
    TWideStringList list;
    // Unlike SetText, AddLine appends the text as one line as it stands: an empty line is kept and
    // "a\r\nb" is not split.
    TDMDPDLabelPrint::AddLine(list, u"first");
    TDMDPDLabelPrint::AddLine(list, u"");
    TDMDPDLabelPrint::AddLine(list, u"a\r\nb");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1], u"");
    EXPECT_EQ(list[2], u"a\r\nb");
}

// Returns null when the template has no object of that name; the callers check or cast the result.
TComponent* Find(TfrxReport* report, StringView name) {
    return report->FindObject(name);
}

// ---- Creation ----------------------------------------------------------------------------------

TEST_F(DPDLabelPrint, CreationMakesTheComponentsAndReadsTheGeometry) {
    TDMDPDLabelPrint module;
    // Re-read on each call, so it shows the templates the module adds to its components later.
    const auto componentNames = [&module] {
        std::vector<String> names;
        for (int i = 0; i < module.ComponentCount(); ++i)
            names.push_back(module.Components(i)->Name());
        return names;
    };
    // Creation makes the parcel label's template only, and reads the geometry from the stored
    // documents.
    EXPECT_EQ(componentNames(),
              (std::vector<String>{u"frxDataSetShortCuts", u"picMedical", u"picPickup", u"picPredict", u"frxGeoLabel",
                                   u"PDFExport", u"BMPExport", u"JPEGExport", u"TIFFExport", u"GIFExport"}));
    // Only frxGeoLabel has been made and read so far.
    EXPECT_EQ(module.TemplatesRead(), 1);
    // The component order once every template exists: each template made later takes its own place
    // in this list, so frxGeoLabelFR ends up first although it is made after frxGeoLabel.
    const std::vector<String> expected = {
        u"frxGeoLabelFR",       u"frxTestLabel",
        u"frxShortcuts",        u"frxDataSetShortCuts",
        u"picMedical",          u"picPickup",
        u"picPredict",          u"frxRemarkLabel",
        u"frxCoverLabel",       u"frxGeoLabel",
        u"PDFExport",           u"BMPExport",
        u"JPEGExport",          u"TIFFExport",
        u"GIFExport",           u"frxPalletLabel",
        u"frxLimitedQty",       u"frxSWAP",
        u"frxReceipt",          u"frxReturn",
        u"frxTestlabelSmall",   u"frxSummenlabel",
        u"frxUmverfuegung",     u"frxPuGeneric",
        u"frxCustomsException", u"frxShipmentLabel",
        u"frxExceptioncode",    u"frxInfoLabellautBeschreibung",
        u"frxInfoLabel",        u"frxBrexitException",
        u"frxAddress",          u"frxOpenTourOhneGewicht_zumManuellenAusdruckenUeberIDEOLD",
        u"frxKombiLabel",       u"frxOpenTour",
        u"frxExceptioncodeNEW"};

    // The exact values the stored templates give.
    const auto g = module.Geometry();
    EXPECT_EQ(g.txtRoutDestText_MaxWidth, 354.0L);
    EXPECT_EQ(g.txtRoutDestText_MinLeft, 18.0L);
    EXPECT_EQ(g.txtOptParcelRef1_Top_FR, 283.70866142L);
    EXPECT_EQ(g.txtOptParcelRef2_Top_FR, 299.20472441L);
    EXPECT_EQ(g.KombiLeftPos, 0.0L);
    EXPECT_EQ(g.KombiMaxWidth, 372.43321L);
    EXPECT_EQ(g.KombiAdrWidth, 181.10235L);
    EXPECT_EQ(g.KombiASGLeft, 187.5671L);
    EXPECT_EQ(g.KombiASGWidth, 181.10235L);
    // They are what the loaded reports hold.
    TComponent* depotCountry = Find(module.frxGeoLabelFR(), u"txtRoutdDepotCountry");
    TComponent* picKombi = Find(module.frxKombiLabel(), u"picKombi");
    ASSERT_TRUE(depotCountry && picKombi);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(depotCountry)->Width(), g.txtRoutDestText_MaxWidth);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(depotCountry)->Left(), g.txtRoutDestText_MinLeft);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(Find(module.frxGeoLabelFR(), u"txtOptParcelRef1"))->Top(),
              g.txtOptParcelRef1_Top_FR);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(Find(module.frxGeoLabelFR(), u"txtOptParcelRef2"))->Top(),
              g.txtOptParcelRef2_Top_FR);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(picKombi)->Left(), g.KombiLeftPos);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(picKombi)->Width(), g.KombiMaxWidth);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(Find(module.frxKombiLabel(), u"Lbl_neueAdresse"))->Width(), g.KombiAdrWidth);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(Find(module.frxKombiLabel(), u"txtASG"))->Left(), g.KombiASGLeft);
    EXPECT_EQ(dynamic_cast<TfrxComponent*>(Find(module.frxKombiLabel(), u"txtASG"))->Width(), g.KombiASGWidth);
    EXPECT_EQ(module.TemplatesRead(), 3);

    // Each template is made and read once, when first used, and takes its place among the
    // components.
    const std::vector<TfrxReport*> templates = module.Templates();
    ASSERT_EQ(templates.size(), 26u);
    EXPECT_EQ(module.TemplatesRead(), 26);
    EXPECT_EQ(componentNames(), expected);
    EXPECT_EQ(module.Templates(), templates);
    EXPECT_EQ(module.TemplatesRead(), 26);
    // Every template is owned by the module, re-throws engine errors (simReThrow), loaded without
    // errors and has at least two pages.
    for (TfrxReport* report : templates) {
        SCOPED_TRACE(StringToUtf8(report->Name()));
        EXPECT_EQ(report->Owner(), &module);
        EXPECT_EQ(report->EngineOptions()->NewSilentMode(), simReThrow);
        EXPECT_EQ(report->Errors().Text(), u"");
        EXPECT_GE(report->PagesCount(), 2);
    }
    // Templates() lists them in a fixed order: frxGeoLabelFR at 0, frxGeoLabel at 5, frxAddress at
    // 21, frxExceptioncodeNEW at 25.
    EXPECT_EQ(templates[0], module.frxGeoLabelFR());
    EXPECT_EQ(templates[5], module.frxGeoLabel());
    EXPECT_EQ(templates[21], module.frxAddress());
    EXPECT_EQ(templates[22]->Name(), u"frxOpenTourOhneGewicht_zumManuellenAusdruckenUeberIDEOLD");
    EXPECT_EQ(templates[22], module.frxOpenTourOhneGewicht_zumManuellenAusdruckenUeberIDEOLD());
    // This template's report name differs from its component name, so the two must not be used
    // interchangeably.
    EXPECT_EQ(templates[22]->ReportOptions()->Name(), u"OpenTourOhneGewicht");
    EXPECT_EQ(templates[25], module.frxExceptioncodeNEW());

    // The PDF export runs without dialog or progress, uncompressed, with embedded fonts, version
    // 1.7 and fixed author, subject and creator strings.
    TfrxPDFExport& pdf = *module.PDFExport();
    EXPECT_FALSE(pdf.ShowDialog());
    EXPECT_FALSE(pdf.ShowProgress());
    EXPECT_FALSE(pdf.Compressed());
    EXPECT_TRUE(pdf.EmbeddedFonts());
    EXPECT_TRUE(pdf.PrintOptimized());
    EXPECT_EQ(pdf.Quality(), 100);
    EXPECT_FALSE(pdf.Transparency());
    EXPECT_EQ(pdf.Author(), u"DudeZirare");
    EXPECT_EQ(pdf.Subject(), u"DudeZirare PDF export");
    EXPECT_EQ(pdf.Creator(), u"DudeZirare");
    EXPECT_EQ(pdf.PDFVersion(), pv17);
    EXPECT_EQ(pdf.PDFStandard(), psNone);
    EXPECT_EQ(module.JPEGExport()->JPEGQuality(), 100);
    EXPECT_FALSE(module.BMPExport()->ShowDialog());

    EXPECT_EQ(module.frxDataSetShortCuts()->UserName(), u"frxDataSetShortCuts");
    // The data set is registered globally under its user name with the module as owner, so
    // FindGlobalDataSet resolves it.
    EXPECT_EQ(FindGlobalDataSet(nullptr, u"frxDataSetShortCuts", &module), module.frxDataSetShortCuts());
    EXPECT_EQ(module.frxDataSetShortCuts()->Fields()->Text(), u"Shortcut\r\nBarcode\r\nBarcodeTxt\r\n");
    // The medical picture's stored data begins with the BMP file signature "BM".
    EXPECT_EQ(String(module.picMedical()->Data().Bytes().begin(), module.picMedical()->Data().Bytes().begin() + 2),
              u"BM");
    EXPECT_GT(module.picPickup()->Size(), 0);
    EXPECT_GT(module.picPredict()->Size(), 0);
    // A module that never printed frees no stream.
    EXPECT_EQ(module.StreamPrinted, nullptr);
}

// Building a module adds its data set to the global list and destroying it removes it again, so
// modules leave no dangling entries behind.
TEST_F(DPDLabelPrint, FreeingTheModuleTakesItsDataSetFromTheGlobalList) {
    const int before = GlobalDataSetCount();
    {
        TDMDPDLabelPrint module;
        EXPECT_EQ(GlobalDataSetCount(), before + 1);
    }
    EXPECT_EQ(GlobalDataSetCount(), before);
}

TEST_F(DPDLabelPrint, ModulesHoldIndependentTemplates) {
    TDMDPDLabelPrint first;
    TDMDPDLabelPrint second;
    // Pairs of template accessors and a memo on each; the two modules' memos must be distinct
    // objects.
    for (const auto& [report, object] : {std::pair{&TDMDPDLabelPrint::frxGeoLabel, u"txtHeader"},
                                         std::pair{&TDMDPDLabelPrint::frxAddress, u"txtDestAddress"}}) {
        auto* a = dynamic_cast<TfrxCustomMemoView*>(Find((first.*report)(), object));
        auto* b = dynamic_cast<TfrxCustomMemoView*>(Find((second.*report)(), object));
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        const String text = b->Text();
        const long double top = b->Top();
        // Changing text and position on the first module's memo must leave the second's untouched.
        a->SetText(u"changed");
        a->SetTop(a->Top() + 10);
        EXPECT_EQ(b->Text(), text);
        EXPECT_EQ(b->Top(), top);
        EXPECT_NE(b->Top(), a->Top());
    }
}

// ---- The print road, on the filled template --------------------------------------------------

/// The module with the protected road open to the tests.
class TTestModule : public TDMDPDLabelPrint {
public:
    using TDMDPDLabelPrint::PrintLabel;
};

// Throws with the name when the object is missing or not a memo, so a test fails with a message
// instead of crashing.
TfrxCustomMemoView& MemoNamed(TfrxReport* report, const char16_t* name) {
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(Find(report, name));
    if (!memo)
        throw Exception(u"no memo " + String(name));
    return *memo;
}

std::vector<String> MemoLines(TfrxReport* report, const char16_t* name) {
    return LinesOf(MemoNamed(report, name).Lines());
}

TfrxBarCodeView& RoutingBarcode(TfrxReport* report) {
    // The routing Code 128 view; the AddressedNames rows check that both parcel labels contain it.
    return *dynamic_cast<TfrxBarCodeView*>(Find(report, u"Barcode128Rout"));
}

test::TPreviewPagesDouble& Store(TfrxReport* report) {
    // The preview-pages double the service doubles put behind each report; it counts Exports and
    // Prints and takes OnPrint and OnExport hooks.
    return *dynamic_cast<test::TPreviewPagesDouble*>(report->PreviewPages());
}

/// Runs `f` and expects Exception with `message`.
template <class F> void ExpectRaises(F f, const String& message) {
    // Compares the full message as UTF-8 so a mismatch prints readable text.
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << StringToUtf8(message);
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), StringToUtf8(message));
    }
}

TEST_F(DPDLabelPrint, TheServiceParcelFillsTheLabel) {
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    TfrxReport* label = module.frxGeoLabel();
    // One export went to the store, the module kept the result, and the PDF export no longer
    // points at any stream.
    EXPECT_EQ(Store(label).Exports, 1);
    ASSERT_NE(module.StreamPrinted, nullptr);
    EXPECT_EQ(module.PDFExport()->Stream(), nullptr);

    // For a parcel label the report name is the plain tracking number.
    EXPECT_EQ(label->ReportOptions()->Name(), u"01234567890123");
    EXPECT_EQ(module.Aztec.ISO_ParcelNumber()->FieldValue(), u"01234567890123");
    // The fixture's parcel has no predict flag, so the Aztec parcel info carries '0'.
    EXPECT_EQ(module.Aztec.ParcelInfo().IsPredict(), u'0');

    // Tracking number, parts side by side.
    TfrxCustomMemoView& n1 = MemoNamed(label, u"txtRoutTrackingNumber1");
    TfrxCustomMemoView& n2 = MemoNamed(label, u"txtRoutTrackingNumber2");
    TfrxCustomMemoView& n3 = MemoNamed(label, u"txtRoutTrackingNumber3");
    EXPECT_EQ(LinesOf(n1.Lines()), std::vector<String>{u"0123"});
    EXPECT_EQ(LinesOf(n2.Lines()), std::vector<String>{u"4567 8901 23"});
    EXPECT_EQ(LinesOf(n3.Lines()), std::vector<String>{u"3"});
    // These sizes follow the fixture's flags; the row that clears IsDestExport expects 20 and 16
    // instead.
    EXPECT_EQ(n1.Font().GetSize(), 22);
    EXPECT_EQ(n2.Font().GetSize(), 18);
    EXPECT_EQ(n3.Font().GetSize(), 18);
    EXPECT_DOUBLE_EQ(double(n2.Left()), double(n1.Left() + n1.CalcWidth()));
    EXPECT_DOUBLE_EQ(double(n3.Left()), double(n2.Left() + n2.CalcWidth()));

    TfrxCustomMemoView& marker = MemoNamed(label, u"txtRoutServiceMarker");
    EXPECT_EQ(marker.Height(), 21);
    EXPECT_EQ(marker.Width(), 15);
    EXPECT_EQ(marker.Font().GetSize(), 17);
    EXPECT_EQ(MemoNamed(label, u"txtRoutServiceText").Font().GetSize(), 18);
    for (const char16_t* name : {u"txtRoutSSort", u"txtRoutOSort", u"txtRoutDSort"}) {
        SCOPED_TRACE(StringToUtf8(name));
        // With IsDestExport the sort codes print black on white; the row that clears it expects
        // white on black.
        EXPECT_EQ(MemoNamed(label, name).Color(), clWhite);
        EXPECT_EQ(MemoNamed(label, name).Font().GetColor(), clBlack);
    }
    EXPECT_EQ(MemoNamed(label, u"txtRoutOSort").Font().GetSize(), 24);
    EXPECT_EQ(MemoNamed(label, u"txtRoutDSort").Font().GetSize(), 24);

    // The routing code: grouped with the BIC3's own check character right after the 27th
    // character; the barcode carries the percent form.
    EXPECT_EQ(MemoLines(label, u"txtRoutBarcodeText"), std::vector<String>{u"0075 0010 1234 5678 9012 3101 2507"});
    // The barcode holds "%" and 27 digits; the text shows those 27 digits in groups of four with
    // the check character '7' appended as the 28th.
    EXPECT_EQ(RoutingBarcode(label).Text(), u"%007500101234567890123101250");
    // 356 is the width limit the wide-zoom row also checks against.
    EXPECT_LE(RoutingBarcode(label).GetRealBounds().Right - RoutingBarcode(label).GetRealBounds().Left, 356);

    // The destination line centred in its place.
    TfrxCustomMemoView& country = MemoNamed(label, u"txtRoutdDepotCountry");
    long double total = 0;
    for (const char16_t* name : {u"txtRoutdDepotCountry", u"txtRoutbuAlphaStr", u"txtRoutdDepotStr", u"txtRoutSSort"})
        total += MemoNamed(label, name).CalcWidth();
    // Centring within the geometry's band, left 18 and width 354: the four memos' total width is
    // subtracted and half the rest goes in front, e.g. a total of 300 puts the country at 18 + 27
    // = 45.
    EXPECT_DOUBLE_EQ(double(country.Left()), double(18 + (354 - total) / 2));
    // Each routing memo starts at the previous memo's right edge.
    EXPECT_DOUBLE_EQ(double(MemoNamed(label, u"txtRoutbuAlphaStr").Left()),
                     double(country.Left() + country.CalcWidth()));

    // Every list in its memo; the lists left empty hide their memos and captions.
    for (const test::TFixtureLines& entry : test::FixtureLines()) {
        // Lists with no memo on this label are skipped by the cast's null result.
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(Find(label, entry.List))) {
            SCOPED_TRACE(StringToUtf8(entry.List));
            EXPECT_EQ(LinesOf(memo->Lines()), entry.Lines);
            EXPECT_TRUE(memo->Visible());
        }
    }
    auto* picAztec = dynamic_cast<TfrxPictureView*>(Find(label, u"picAztec"));
    ASSERT_NE(picAztec, nullptr);
    // The Aztec picture on the label is 600 pixels wide.
    EXPECT_EQ(picAztec->Picture()->GetWidth(), 600);
}

/// The parcel label has no option picture; the tests that need one add it to its page.
void AddOptionPicture(TDMDPDLabelPrint& m) {
    // Made with the label page as its parent, so FindObject finds it by name like the designed
    // objects.
    auto* picture = new TfrxPictureView(m.frxGeoLabel()->Pages(1));
    picture->SetName(u"picOpt");
    picture->SetBounds(300, 10, 40, 40);
}

// The cases of the road's list, on one module each.
struct TRoadCase {
    const char* Name;
    std::function<void(TDMDPDLabelPrint&)> Prepare;
    std::function<void(TDMDPDLabelPrint&, TfrxReport*)> Check;
};

class DPDLabelPrintRoad : public DPDLabelPrint, public ::testing::WithParamInterface<TRoadCase> {};

// Prepare runs after the fixture, so a row only states how it differs from the service parcel.
TEST_P(DPDLabelPrintRoad, PrintsTheGeoLabelAsTheCaseSays) {
    const TRoadCase& c = GetParam();
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    c.Prepare(module);
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    c.Check(module, module.frxGeoLabel());
}

const TRoadCase kRoadCases[] = {
    {"OfflineEightCharactersGroupedBarcodeUnchanged",
     [](TDMDPDLabelPrint& m) {
         // Offline, the Bic3 text goes into the barcode, the text memo and the report name as
         // given.
         m.IsOfflineMode = true;
         m.Bic3BarcodeTxt = "ABCD1234";
         // Both lines read as one number, "09876543", so its first four characters fill the first
         // part and its last character the third.
         m.txtParcelNumber.SetText(u"0987\r\n6543");
     },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         EXPECT_EQ(MemoLines(label, u"txtRoutBarcodeText"), std::vector<String>{u"ABCD 1234 "});
         EXPECT_EQ(RoutingBarcode(label).Text(), u"ABCD1234");
         EXPECT_EQ(label->ReportOptions()->Name(), u"ABCD1234");
         EXPECT_EQ(MemoLines(label, u"txtRoutTrackingNumber1"), std::vector<String>{u"0987"});
         EXPECT_EQ(MemoLines(label, u"txtRoutTrackingNumber3"), std::vector<String>{u"3"});
     }},
    {"DestinationInfoThreeLinesBecomeOne",
     [](TDMDPDLabelPrint& m) { m.txtDestInfo.SetText(u"  Porte 4  \r\nEtage 2\r\nCode"); },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         // The info lines are trimmed and joined with single blanks into one line.
         EXPECT_EQ(MemoLines(label, u"txtDestInfo"), std::vector<String>{u"Porte 4 Etage 2 Code"});
     }},
    // A list line is one printed line whoever filled the list: each character that ends a line
    // (CR, LF, VT, FF, NEL, U+2028, U+2029) and a TAB inside it print as a blank, so the lines
    // after it (the country) stay in the field, and another control prints nothing.
    {"LineBreaksInsideAListLinePrintAsBlanks",
     [](TDMDPDLabelPrint& m) {
         // Cleared first, so the five lines below are the whole address.
         m.txtDestAddress.Clear();
         // Each line goes in through AddLine as it stands; e.g. in "B\r\nC" the CR and the LF each
         // become a blank, giving "B  C", while DEL and U+0080 print nothing.
         for (const char16_t* line : {u"M\u00FCller\u2028Logistik", u"Rue\vX\x7F\f12\u0080", u"B\r\nC\u0085D\tE",
                                      u"75001\u2029Paris\nCedex", u"France"})
             TDMDPDLabelPrint::AddLine(m.txtDestAddress, line);
     },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         EXPECT_EQ(
             MemoLines(label, u"txtDestAddress"),
             (std::vector<String>{u"M\u00FCller Logistik", u"Rue X 12", u"B  C D E", u"75001 Paris Cedex", u"France"}));
     }},
    {"DestinationInfoTwentyFiveCharactersSplit",
     [](TDMDPDLabelPrint& m) { m.txtDestInfo.SetText(u"ABCDEFGHIJKLMNOPQRSTUVWXY"); },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         // A single line of 25 characters is cut after 20, with the rest on a second line.
         EXPECT_EQ(MemoLines(label, u"txtDestInfo"), (std::vector<String>{u"ABCDEFGHIJKLMNOPQRST", u"UVWXY"}));
     }},
    {"DestinationInfoSecondLineCut",
     [](TDMDPDLabelPrint& m) { m.txtDestInfo.SetText(u"short\r\n123456789012345678901234567890"); },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         // A second line longer than 20 characters is cut to its first 20.
         EXPECT_EQ(MemoLines(label, u"txtDestInfo"), (std::vector<String>{u"short", u"12345678901234567890"}));
     }},
    {"EmptyListHidesMemoAndCaption",
     [](TDMDPDLabelPrint& m) {
         // An empty list hides both its memo and its fix caption, but a list holding one empty
         // line still counts as filled.
         m.txtDestPhone.Clear();
         m.txtDestContact.Clear();
         m.txtDestContact.Add(u"");
     },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         EXPECT_FALSE(MemoNamed(label, u"txtDestPhone").Visible());
         EXPECT_FALSE(MemoNamed(label, u"fixDestPhone").Visible());
         EXPECT_TRUE(MemoNamed(label, u"txtDestContact").Visible());
         EXPECT_TRUE(MemoNamed(label, u"fixDestContact").Visible());
     }},
    {"FlagRuleNeverShowsWhatAnEarlierStepHid",
     [](TDMDPDLabelPrint& m) {
         m.IsCollectionRequestPickup = true;
         m.Bic3BarcodeTxt = "01234567890123";
         m.txtTourNumber.SetText(u"T\r\n17");
         m.txtOptCollReqPickupSenderAddress.Clear();
     },
     [](TDMDPDLabelPrint& m, TfrxReport* label) {
         // With a collection request pickup, the tour number lines joined ("T17"), an underscore
         // and the tracking number form the report name.
         EXPECT_EQ(label->ReportOptions()->Name(), u"T17_01234567890123");
         EXPECT_EQ(m.Aztec.ISO_ParcelNumber()->FieldValue(), u"01234567890123");
         EXPECT_FALSE(MemoNamed(label, u"txtOptParcelRef1").Visible());
         EXPECT_FALSE(MemoNamed(label, u"txtRoutServiceText").Visible());
         EXPECT_FALSE(MemoNamed(label, u"txtRoutSSort").Visible());
         // The tracking number's own check character follows its 17 characters.
         EXPECT_EQ(
             MemoLines(label, u"txtRoutBarcodeText"),
             std::vector<String>{u"0123 4567 8901 2310 1" + TDpdBarcode::CheckDigit(StringView(u"01234567890123101"))});
         // Here the barcode has no "%" and 17 characters; the text is their groups of four plus
         // that string's own check character.
         EXPECT_EQ(RoutingBarcode(label).Text(), u"01234567890123101");
     }},
    {"CollectionRequestMovesTheFirstReference", [](TDMDPDLabelPrint& m) { m.IsCollectionRequest = true; },
     [](TDMDPDLabelPrint& m, TfrxReport* label) {
         // The first reference and its caption move to the second reference's top from the
         // geometry, and the product text is hidden.
         EXPECT_EQ(MemoNamed(label, u"txtOptParcelRef1").Top(), m.Geometry().txtOptParcelRef2_Top_FR);
         EXPECT_EQ(MemoNamed(label, u"fixOptParcelRef1").Top(), m.Geometry().txtOptParcelRef2_Top_FR);
         EXPECT_FALSE(MemoNamed(label, u"txtOptProductText").Visible());
     }},
    {"SortCodesWhiteOnBlackWithoutDestExport", [](TDMDPDLabelPrint& m) { m.IsDestExport = false; },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         EXPECT_EQ(MemoNamed(label, u"txtRoutTrackingNumber1").Font().GetSize(), 20);
         EXPECT_EQ(MemoNamed(label, u"txtRoutTrackingNumber2").Font().GetSize(), 16);
         EXPECT_EQ(MemoNamed(label, u"txtRoutServiceMarker").Height(), 18);
         for (const char16_t* name : {u"txtRoutSSort", u"txtRoutOSort", u"txtRoutDSort"}) {
             EXPECT_EQ(MemoNamed(label, name).Color(), clBlack);
             EXPECT_EQ(MemoNamed(label, name).Font().GetColor(), clWhite);
         }
         EXPECT_EQ(MemoNamed(label, u"txtRoutDSort").Font().GetSize(), 26);
     }},
    {"OptionPictureFromThePredictPicture",
     [](TDMDPDLabelPrint& m) {
         // The option picture is added first; without IsDestExport and with IsPredict it must show
         // the predict picture.
         AddOptionPicture(m);
         m.IsDestExport = false;
         m.IsPredict = true;
     },
     [](TDMDPDLabelPrint& m, TfrxReport* label) {
         auto* picOpt = dynamic_cast<TfrxPictureView*>(Find(label, u"picOpt"));
         ASSERT_NE(picOpt, nullptr);
         EXPECT_TRUE(picOpt->Visible());
         EXPECT_EQ(picOpt->Picture()->GetWidth(), 64);
         TMemoryStream shown, embedded;
         picOpt->Picture()->SaveToStream(shown);
         TPicture predict;
         // Rewound before loading, since the stored stream's position may already be past its
         // data.
         m.picPredict()->Data().SetPosition(0);
         predict.LoadFromStream(m.picPredict()->Data());
         predict.SaveToStream(embedded);
         // Both pictures are saved through TPicture, so the comparison shows the same image, not
         // the same stored bytes.
         EXPECT_TRUE(std::ranges::equal(shown.Bytes(), embedded.Bytes()));
         EXPECT_EQ(m.Aztec.ParcelInfo().IsPredict(), u'1');
     }},
    {"SpecialOperationHidesTheOptionPicture",
     [](TDMDPDLabelPrint& m) {
         AddOptionPicture(m);
         // The special operation hides the option picture even with PUDO delivery set.
         m.IsSpecialOperation = true;
         m.IsPUDODelivery = true;
     },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         EXPECT_FALSE(dynamic_cast<TfrxView*>(Find(label, u"picOpt"))->Visible());
     }},
    {"MedicalParcelWithDestExportHasNoOptionPicture",
     [](TDMDPDLabelPrint& m) {
         AddOptionPicture(m);
         // Medical with the fixture's IsDestExport still leaves the option picture hidden.
         m.IsMedical = true;
     },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         EXPECT_FALSE(dynamic_cast<TfrxView*>(Find(label, u"picOpt"))->Visible());
     }},
    {"NarrowRoutingBarcodeKeepsItsZoom", [](TDMDPDLabelPrint& m) { RoutingBarcode(m.frxGeoLabel()).SetZoom(1.0L); },
     [](TDMDPDLabelPrint&, TfrxReport* label) { EXPECT_EQ(RoutingBarcode(label).Zoom(), 1.0L); }},
    {"WideRoutingBarcodeTakesTheFirstZoomThatFits",
     [](TDMDPDLabelPrint& m) { RoutingBarcode(m.frxGeoLabel()).SetZoom(3.0L); },
     [](TDMDPDLabelPrint&, TfrxReport* label) {
         TfrxBarCodeView& view = RoutingBarcode(label);
         const auto width = [&view] { return view.GetRealBounds().Right - view.GetRealBounds().Left; };
         EXPECT_LE(width(), 356);
         const long double zoom = view.Zoom();
         // The chosen zoom is a whole number of hundredths, and one hundredth more makes it too
         // wide, so it is the largest fitting step on that grid.
         EXPECT_NEAR(double(zoom * 100 - std::round(double(zoom * 100))), 0, 1e-6);
         view.SetZoom(zoom + 0.01L);
         EXPECT_GT(width(), 356);
     }},
};
INSTANTIATE_TEST_SUITE_P(Rows, DPDLabelPrintRoad, ::testing::ValuesIn(kRoadCases), test::RowName());

TEST_F(DPDLabelPrint, PrintGeoLabelShowsEveryViewAndPutsTheRoutingPartBack) {
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    TfrxReport* label = module.frxGeoLabel();
    // Preparing may reload the template, so objects are looked up again after each print.
    const auto page = [label] { return dynamic_cast<TfrxReportPage*>(label->Pages(1)); };
    ASSERT_NE(page(), nullptr);
    // Shortening the page to 60 imitates a routing print; the print must bring it back to 152.6.
    page()->SetPaperHeight(60);
    // As a routing print leaves them: routing views moved up, the others hidden.
    ASSERT_TRUE(SameText(MemoNamed(label, u"txtRoutServiceText").TagStr(), u"routing"));
    const long double top = MemoNamed(label, u"txtRoutServiceText").Top();
    // Moved 350 up, as a routing print leaves it.
    MemoNamed(label, u"txtRoutServiceText").SetTop(top - 350);
    MemoNamed(label, u"txtHeader").SetVisible(false);
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    EXPECT_DOUBLE_EQ(double(page()->PaperHeight()), 152.6);
    EXPECT_TRUE(MemoNamed(label, u"txtHeader").Visible());
    // The print adds 340, then 5 more below 390 and another 5 below 430; e.g. a view ending up at
    // 385 becomes 390 and then 395.
    long double expected = top - 350 + 340;
    if (expected < 390)
        expected += 5;
    if (expected < 430)
        expected += 5;
    EXPECT_DOUBLE_EQ(double(MemoNamed(label, u"txtRoutServiceText").Top()), double(expected));
    // Objects already at 340 pixels or lower stay.
    const long double again = MemoNamed(label, u"txtRoutServiceText").Top();
    ASSERT_TRUE(module.PrintGeoLabel(prnPDF));
    // A second print leaves the restored view where it is, since it is no longer above 340.
    EXPECT_EQ(MemoNamed(label, u"txtRoutServiceText").Top(), again);
}

struct TPrintFailureCase {
    const char* Name;
    std::function<void(TDMDPDLabelPrint&)> Prepare;
    String Message;
};

class DPDLabelPrintFailure : public DPDLabelPrint, public ::testing::WithParamInterface<TPrintFailureCase> {};

TEST_P(DPDLabelPrintFailure, RaisesWrappedAndLeavesNoStream) {
    const TPrintFailureCase& c = GetParam();
    // Two wrappers: PrintGeoLabel's around PrintLabel's, each adding its name once.
    const String prefix = u"TDMLabelPrint.PrintGeoLabel TDMLabelPrint.PrintLabel ";
    TDMDPDLabelPrint module;
    test::FillFixtureParcel(module);
    // Pre-set so the final check shows a failed print drops it.
    module.StreamPrinted = std::make_unique<TMemoryStream>();
    c.Prepare(module);
    // Oversized inputs must fail fast: under one second of CPU and under HangSeconds of wall time,
    // not by searching or looping.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = test::ThreadCpuSeconds();
    try {
        module.PrintGeoLabel(prnPDF);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), StringToUtf8(prefix + c.Message));
    }
    EXPECT_LT(test::ThreadCpuSeconds() - cpuStart, 1.0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), test::HangSeconds);
    EXPECT_EQ(module.StreamPrinted, nullptr);
    // Nothing reached the store's export.
    EXPECT_EQ(Store(module.frxGeoLabel()).Exports, 0);
}

// "%0075" is too short to be a Bic3 code.
const TPrintFailureCase kPrintFailures[] = {
    {"BadBic3", [](TDMDPDLabelPrint& m) { m.Bic3BarcodeTxt = "%0075"; }, u"not a valid Bic3-Barcode: %0075"},
    {"AztecContentNoSymbolHolds",
     [](TDMDPDLabelPrint& m) {
         // MaxChars is raised so the content's size is stopped by the Aztec encoder, not by the
         // character limit.
         m.Aztec.SetMaxChars(100000);
         m.Aztec.ISO_RecCompName1()->SetFieldValue(String(3000, u'N'));
         m.Aztec.STD_RecCompName2()->SetFieldValue(String(3000, u'M'));
     },
     u"The Aztec content of 6144 bytes cannot be encoded in an Aztec symbol"},
    {"ServiceTextOf5000Characters", [](TDMDPDLabelPrint& m) { m.txtRoutServiceText.SetText(String(5000, u'W')); },
     u"txtRoutServiceText does not fit"},
    {"OfflineBarcodeTextOf2000Characters",
     [](TDMDPDLabelPrint& m) {
         m.IsOfflineMode = true;
         m.Bic3BarcodeTxt = std::string(2000, '7');
     },
     u"Barcode128Rout does not fit"},
    {"OfflineTextWithEAcute",
     [](TDMDPDLabelPrint& m) {
         m.IsOfflineMode = true;
         m.Bic3BarcodeTxt = "caf\xe9";
     },
     u"Invalid Barcode"},
    {"OfflineTextWithDel",
     [](TDMDPDLabelPrint& m) {
         m.IsOfflineMode = true;
         m.Bic3BarcodeTxt = "ab\x7f";
     },
     u"Invalid Barcode"},
    {"MissingRoutingObject",
     [](TDMDPDLabelPrint& m) { std::unique_ptr<TComponent>(Find(m.frxGeoLabel(), u"txtRoutbuAlphaStr")); },
     u"The template frxGeoLabel has no object txtRoutbuAlphaStr"},
};
INSTANTIATE_TEST_SUITE_P(Rows, DPDLabelPrintFailure, ::testing::ValuesIn(kPrintFailures), test::RowName());

TEST_F(DPDLabelPrint, TargetFailuresRaiseWithTheReportErrors) {
    const String prefix = u"TDMLabelPrint.PrintGeoLabel TDMLabelPrint.PrintLabel ";
    {
        // The printer's answer is the operation's, and a print leaves no stream behind.
        TDMDPDLabelPrint module;
        test::FillFixtureParcel(module);
        module.StreamPrinted = std::make_unique<TMemoryStream>();
        // A printer target returns the printer's answer and leaves no stream, even one set before
        // the print.
        EXPECT_TRUE(module.PrintGeoLabel(prnPrinter));
        EXPECT_EQ(module.StreamPrinted, nullptr);
        // The store's print now reports failure, which PrintGeoLabel returns as false without
        // raising.
        Store(module.frxGeoLabel()).OnPrint = [](test::TPreviewPagesDouble&) { return false; };
        EXPECT_FALSE(module.PrintGeoLabel(prnPrinter));
        // Both printer runs reached the store's print, and nothing went through an export.
        EXPECT_EQ(Store(module.frxGeoLabel()).Prints, 2);
        EXPECT_EQ(Store(module.frxGeoLabel()).Exports, 0);
        EXPECT_FALSE(module.PrintGeoLabel(TPrintTo(prnGIF + 1)));
    }
    {
        // An export that reports failure leaves no half-written stream.
        TDMDPDLabelPrint module;
        test::FillFixtureParcel(module);
        // Writes part of a PDF and then fails with a report error, so the raised message must
        // carry "disk full" and the partial stream must be discarded.
        Store(module.frxGeoLabel()).OnExport = [&module](test::TPreviewPagesDouble&, TfrxCustomExportFilter* filter) {
            filter->Stream()->WriteBuffer("%PDF", 4);
            module.frxGeoLabel()->Errors().Add(u"disk full");
            return false;
        };
        ExpectRaises([&] { module.PrintGeoLabel(prnPDF); }, prefix + u"The label could not be exported: disk full");
        EXPECT_EQ(module.StreamPrinted, nullptr);
        EXPECT_EQ(module.PDFExport()->Stream(), nullptr);
    }
}

TEST_F(DPDLabelPrint, APreparationThatFailsRaisesWithTheReportErrors) {
    // The engine's run ends without success and leaves its reason in the report's errors; then a
    // run that ends without success and without a reason.
    for (const char16_t* reason : {u"Page PageGeoLabel holds nothing to print", u""}) {
        // Each loop turn builds its own doubles with a failing engine run, then a new module on
        // them.
        test::TServiceDoubles failing([reason](test::TEngineDouble& engine) {
            engine.OnRun = [reason](test::TEngineDouble& e, bool, bool, TfrxComponent*) {
                // Adds the reason only when the string is non-empty.
                if (*reason)
                    dynamic_cast<TfrxReport*>(e.Report())->Errors().Add(reason);
                return false;
            };
        });
        TDMDPDLabelPrint module;
        test::FillFixtureParcel(module);
        try {
            module.PrintGeoLabel(prnPDF);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            const std::string message = StringToUtf8(e.Message());
            EXPECT_EQ(message.rfind("TDMLabelPrint.PrintGeoLabel TDMLabelPrint.PrintLabel ", 0), 0u) << message;
            // For the empty reason find("") always matches, so that turn checks only the prefix
            // and the stream.
            EXPECT_NE(message.find(StringToUtf8(reason)), std::string::npos) << message;
        }
        EXPECT_EQ(module.StreamPrinted, nullptr);
    }
}

TEST_F(DPDLabelPrint, TheFrenchLabelMovesItsFirstReferenceAndNeedsItsRoutingObjects) {
    // The first reference takes the place of the hidden second one for a collection request, and
    // goes back to its designed place otherwise.
    TTestModule module;
    // TTestModule is used so PrintLabel can be called directly on the French template.
    test::FillFixtureParcel(module);
    module.IsCollectionRequest = true;
    module.txtOptParcelRef2.Add(u"Ref 2");
    module.txtOptCollSenderAddress.Add(u"Collect here");
    TfrxReport* fr = module.frxGeoLabelFR();
    ASSERT_TRUE(module.PrintLabel(fr, prnPDF));
    EXPECT_NE(module.StreamPrinted, nullptr);
    // During a collection request the second reference is hidden and the collection sender address
    // shown.
    EXPECT_FALSE(MemoNamed(fr, u"txtOptParcelRef2").Visible());
    EXPECT_TRUE(MemoNamed(fr, u"txtOptCollSenderAddress").Visible());
    EXPECT_EQ(MemoNamed(fr, u"txtOptParcelRef1").Top(), module.Geometry().txtOptParcelRef2_Top_FR);
    EXPECT_EQ(MemoNamed(fr, u"fixOptParcelRef1").Top(), module.Geometry().txtOptParcelRef2_Top_FR);
    // With the flag cleared, the next print puts the first reference back at its designed top.
    module.IsCollectionRequest = false;
    ASSERT_TRUE(module.PrintLabel(fr, prnPDF));
    EXPECT_EQ(MemoNamed(fr, u"txtOptParcelRef1").Top(), module.Geometry().txtOptParcelRef1_Top_FR);
    EXPECT_EQ(MemoNamed(fr, u"fixOptParcelRef1").Top(), module.Geometry().txtOptParcelRef1_Top_FR);

    // A template without one of the routing line's objects stops the print naming it.
    Find(fr, u"txtRoutbuAlphaStr")->SetName(u"txtRenamed");
    // Only PrintLabel's prefix appears, since it is called directly here.
    ExpectRaises([&] { module.PrintLabel(fr, prnPDF); },
                 u"TDMLabelPrint.PrintLabel The template frxGeoLabelFR has no object txtRoutbuAlphaStr");
    EXPECT_EQ(module.StreamPrinted, nullptr);
}

// Each print operation and the print road, with the objects it addresses by name in its
// template: every one of them is there.
struct TAddressedNames {
    const char* Operation;
    // A template accessor of the module, called on a fresh module in each row.
    TfrxReport* (TDMDPDLabelPrint::*Template)() const;
    std::vector<const char16_t*> Names;
};

// Lets gtest print a row by its operation name.
std::ostream& operator<<(std::ostream& out, const TAddressedNames& c) {
    return out << c.Operation;
}

class AddressedNames : public DPDLabelPrint, public ::testing::WithParamInterface<TAddressedNames> {};

TEST_P(AddressedNames, AreInTheTemplate) {
    TDMDPDLabelPrint module;
    // Calling the accessor makes and reads the template if it does not exist yet.
    TfrxReport* report = (module.*GetParam().Template)();
    for (const char16_t* name : GetParam().Names)
        EXPECT_NE(Find(report, name), nullptr) << StringToUtf8(name);
}

// The print road's names on the two parcel labels: the objects it hides or fills by flag, the
// tracking number, barcode and Aztec objects, and the routing line.
const std::vector<const char16_t*> RoadNames = {u"txtSenderAccount",
                                                u"txtSenderAddress",
                                                u"txtOptProductText",
                                                u"txtOptParcelRef1",
                                                u"fixOptParcelRef1",
                                                u"txtOptCSort",
                                                u"txtRoutServiceText",
                                                u"txtRoutServiceMarker",
                                                u"txtRoutdDepotCountry",
                                                u"txtRoutbuAlphaStr",
                                                u"txtRoutdDepotStr",
                                                u"txtRoutSSort",
                                                u"txtRoutOSort",
                                                u"txtRoutDSort",
                                                u"txtRoutTrackingNumber1",
                                                u"txtRoutTrackingNumber2",
                                                u"txtRoutTrackingNumber3",
                                                u"txtRoutBarcodeText",
                                                u"Barcode128Rout",
                                                u"picAztec",
                                                u"txtDestInfo"};

// The French label's road uses all the common names plus the ones added below.
std::vector<const char16_t*> FrenchRoadNames() {
    std::vector<const char16_t*> names = RoadNames;
    for (const char16_t* name :
         {u"txtOptParcelRef2", u"txtOptCollReqSenderContact", u"txtOptCollSenderAddress",
          u"txtOptCollReqPickupSenderAddress", u"txtOptRetOriginalParcelNumber", u"fixSpecialOperation", u"picOpt",
          u"fixCollReqWeighed", u"fixCollectionRequest", u"fixTourNumber", u"txtTourNumber", u"txtDestName",
          u"txtDestZipcode", u"txtDestCity", u"txtBUName"})
        names.push_back(name);
    return names;
}

// Rows are named after Operation, so each operation name must be unique and a valid test-name
// identifier.
INSTANTIATE_TEST_SUITE_P(
    LabelKinds, AddressedNames,
    ::testing::Values(
        TAddressedNames{"PrintGeoLabel", &TDMDPDLabelPrint::frxGeoLabel, RoadNames},
        TAddressedNames{"PrintGeoLabelFR", &TDMDPDLabelPrint::frxGeoLabelFR, FrenchRoadNames()},
        TAddressedNames{"PrintLimitedQtyLabel",
                        &TDMDPDLabelPrint::frxLimitedQty,
                        {u"txtRoutTrackingNumber1", u"txtRoutTrackingNumber2", u"txtRoutTrackingNumber3"}},
        TAddressedNames{"PrintSWAPLabel", &TDMDPDLabelPrint::frxSWAP, {u"txtParcelNumber"}},
        TAddressedNames{"PrintReceiptLabel",
                        &TDMDPDLabelPrint::frxReceipt,
                        {u"txtParcelNumber", u"txtReceiptRecipient", u"txtReceiptSender"}},
        TAddressedNames{"PrintReturnLabel",
                        &TDMDPDLabelPrint::frxReturn,
                        {u"txtReturnRecipient", u"txtSenderAddress", u"txtReturnParcelnumberAndRef"}},
        TAddressedNames{
            "PrintAddressLabel",
            &TDMDPDLabelPrint::frxAddress,
            {u"txtDestAddress",   u"txtDestContact",   u"fixDestContact",  u"txtDestPhone",     u"fixDestPhone",
             u"txtDestInfo",      u"fixDestInfo",      u"txtDestMPSID",    u"fixDestMPSID",     u"txtSenderAccount",
             u"fixSenderAccount", u"txtSenderAddress", u"txtSenderPhone",  u"fixSenderPhone",   u"txtBUAddress",
             u"txtBUTel",         u"fixBUTel",         u"txtBUDepot",      u"fixBUDepot",       u"txtPackages",
             u"fixPackages",      u"txtWeight",        u"fixWeight",       u"txtOptParcelRef1", u"fixOptParcelRef1",
             u"txtOptParcelRef2", u"txtOptCODAmount",  u"fixOptCODAmount", u"txtOptCODPurpose", u"fixOptCODPurpose"}},
        TAddressedNames{
            "PrintTestLabel", &TDMDPDLabelPrint::frxTestLabel, {u"BarCode128Test", u"txtBarcodeText", u"picAztec"}},
        TAddressedNames{"PrintTestLabelSmall", &TDMDPDLabelPrint::frxTestlabelSmall, {u"BarCode128Test"}},
        TAddressedNames{"PrintShortCuts",
                        &TDMDPDLabelPrint::frxShortcuts,
                        {u"txtHeader", u"txtShortcut", u"BarCode128Test", u"txtBarcodeText"}},
        TAddressedNames{
            "PrintRemarkLabel",
            &TDMDPDLabelPrint::frxRemarkLabel,
            {u"txtRoutTrackingNumber1", u"txtRoutTrackingNumber2", u"txtRoutTrackingNumber3", u"txtRemark"}},
        TAddressedNames{"PrintCoverLabel", &TDMDPDLabelPrint::frxCoverLabel, {u"txtCover"}},
        TAddressedNames{"PrintPalletLabel",
                        &TDMDPDLabelPrint::frxPalletLabel,
                        {u"txtRoutOriginVersion", u"txtRoutTrackingNumber1", u"txtRoutTrackingNumber2",
                         u"txtRoutTrackingNumber3", u"txtRoutBarcodeText", u"Barcode128Rout"}},
        TAddressedNames{"PrintOpenTour", &TDMDPDLabelPrint::frxOpenTour, {u"Barcode1"}},
        TAddressedNames{
            "PrintKombiLabel", &TDMDPDLabelPrint::frxKombiLabel, {u"picKombi", u"Lbl_neueAdresse", u"txtASG"}}),
    [](const ::testing::TestParamInfo<TAddressedNames>& info) { return std::string(info.param.Operation); });

} // namespace
} // namespace vgl
