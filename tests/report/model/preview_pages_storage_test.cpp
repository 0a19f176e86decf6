#include "report/model/preview_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/report/model/prefix_compressor.h"
#include "tests/report/model/preview_pages_fixture.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/utilities.h"
#include "report/model/io_transport.h"
#include "report/model/post_processor.h"
#include "report/model/report_compression.h"
#include "tests/support/child_peak.h"
#include "tests/support/rows.h"

namespace vgl {

// A view that counts the calls of the store's two slots.
class TSlotProbe : public TfrxView {
    VGL_CLASS(TSlotProbe, TfrxView)
    explicit TSlotProbe(TComponent* owner) : TfrxView(owner) {}
    void AddSourceObjects(TfrxCustomPreviewPages& pages) override {
        ++SourceCalls;
        SourcePagesAtCall = dynamic_cast<TfrxPreviewPages&>(pages).SourcePageCount();
    }
    void UpdateBounds() override {
        ++BoundsCalls;
        ParentAtCall = Parent();
    }
    static inline int SourceCalls = 0, SourcePagesAtCall = 0, BoundsCalls = 0;
    static inline TfrxComponent* ParentAtCall = nullptr;
};
VGL_DEFINE_CLASS(TSlotProbe) {}

namespace {

using test::PreviewPagesTest;

std::string Bytes(TMemoryStream& stream) {
    const auto* p = reinterpret_cast<const char*>(stream.Memory());
    return std::string(p, p + stream.GetSize());
}

std::string Saved(TfrxPreviewPages& pages) {
    TMemoryStream stream;
    pages.SaveToStream(stream);
    return Bytes(stream);
}

void Load(TfrxPreviewPages& pages, const std::string& bytes, bool partial = false) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    pages.LoadFromStream(stream, partial);
}

std::string ErrorsOf(TfrxReport& report) {
    return StringToUtf8(report.Errors().Text());
}

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

/// The fixture's page and a second template page with a memo whose value is post-processed, a
/// line, a shape and another picture; three prepared pages (two of the first, one of the second)
/// with a two-level outline, two anchors and logical page numbers reset after the second page.
class PreviewPagesStorageTest : public PreviewPagesTest {
protected:
    struct Sample {
        explicit Sample(TfrxReport& report) : A(report) {
            Page = Fixture::Make<TfrxReportPage>(&report, &report, u"Page2");
            Band = Fixture::Make<TfrxMasterData>(Page, Page, u"MasterData2");
            Band->SetBounds(0, 20, 500, 150);
            Memo = Fixture::Make<TfrxMemoView>(Band, Band, u"Memo2");
            Memo->SetBounds(5, 5, 120, 18);
            Memo->SetText(u"Total: 3 \"parcels\"");
            Memo->SetDuplicates(dmHide); // its value goes through the post-processor
            Fixture::Make<TfrxLineView>(Band, Band, u"Line2")->SetBounds(5, 30, 200, 0);
            Fixture::Make<TfrxShapeView>(Band, Band, u"Shape2")->SetBounds(220, 5, 60, 60);
            Picture = Fixture::Make<TfrxPictureView>(Band, Band, u"Picture2");
            Picture->SetBounds(300, 5, 50, 50);
            TBitmap bitmap;
            bitmap.SetPixelFormat(pf24bit);
            bitmap.SetSize(64, 40);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 64; ++x)
                    bitmap.SetPixel(x, y, TColor((x * 4) | ((y * 6) << 8) | 0x400000));
            Picture->Picture()->SetGraphic(&bitmap);
        }

        void Run(TfrxPreviewPages& pages) const {
            pages.AddSourcePage(A.Page);
            pages.AddSourcePage(Page);
            pages.BeginPass();
            TfrxCustomOutline& outline = *pages.Outline();
            outline.AddItem(u"Parcels", 0);
            for (int i = 0; i < 2; ++i) {
                pages.AddPage(A.Page);
                pages.AddObject(A.Header);
                pages.AddObject(A.Band);
                outline.AddItem(u"Parcel " + IntToStr(i + 1), 60);
                outline.LevelUp();
            }
            pages.AddAnchor(u"parcels");
            pages.ResetLogicalPageNumber();
            outline.LevelRoot();
            outline.AddItem(u"Totals", 0);
            pages.AddPage(Page);
            pages.AddObject(Band);
            pages.AddAnchor(u"totals & more");
        }

        Fixture A;
        TfrxReportPage* Page;
        TfrxMasterData* Band;
        TfrxMemoView* Memo;
        TfrxPictureView* Picture;
    };

    /// A report of its own whose store gets loaded.
    struct Other {
        Other() = default;
        TfrxPreviewPages& Pages() { return dynamic_cast<TfrxPreviewPages&>(*Report.PreviewPages()); }
        TfrxReport Report;
    };

    std::string SampleBytes() {
        Sample s(Report());
        Report().SetDotMatrixReport(false);
        Report().PreviewOptions()->SetOutlineVisible(true);
        Report().PreviewOptions()->SetOutlineWidth(210);
        Report().ReportOptions()->SetName(u"Labels & <Co> \"B\"");
        s.Run(Pages());
        return Saved(Pages());
    }
};

/// Two pages read back alike: the same objects (class, name, bounds), texts and pictures.
void ExpectSamePage(TfrxComponent* expected, TfrxComponent* actual) {
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->ClassName(), expected->ClassName());
    EXPECT_EQ(actual->Name(), expected->Name());
    const std::vector<TfrxComponent*> want = expected->AllObjects();
    const std::vector<TfrxComponent*> got = actual->AllObjects();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(StringToUtf8(want[k]->Name()));
        EXPECT_EQ(got[k]->ClassName(), want[k]->ClassName());
        EXPECT_EQ(got[k]->Name(), want[k]->Name());
        EXPECT_EQ(double(got[k]->Left()), double(want[k]->Left()));
        EXPECT_EQ(double(got[k]->Top()), double(want[k]->Top()));
        EXPECT_EQ(double(got[k]->Width()), double(want[k]->Width()));
        EXPECT_EQ(double(got[k]->Height()), double(want[k]->Height()));
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(want[k])) {
            EXPECT_EQ(dynamic_cast<TfrxCustomMemoView*>(got[k])->Text(), memo->Text());
        }
        if (auto* picture = dynamic_cast<TfrxPictureView*>(want[k])) {
            auto* read = dynamic_cast<TfrxPictureView*>(got[k]);
            ASSERT_NE(picture->GetGraphic(), nullptr);
            ASSERT_NE(read->GetGraphic(), nullptr);
            EXPECT_TRUE(test::SamePixels(*read->GetGraphic(), *picture->GetGraphic()));
        }
    }
}

// ---- Saving and loading ------------------------------------------------------------------------

TEST_F(PreviewPagesStorageTest, SaveLoadSaveIsByteIdenticalAndEveryPageReadsBackAsBefore) {
    const std::string first = SampleBytes();
    Other other;
    Load(other.Pages(), first);
    EXPECT_EQ(other.Pages().XMLDoc().Root()->Find(u"postprocessing"), -1); // handed to the post-processor
    EXPECT_EQ(Saved(other.Pages()), first);
    EXPECT_EQ(ErrorsOf(other.Report), "");

    // The report's settings came along.
    EXPECT_FALSE(other.Report.DotMatrixReport());
    EXPECT_TRUE(other.Report.PreviewOptions()->OutlineVisible());
    EXPECT_EQ(other.Report.PreviewOptions()->OutlineWidth(), 210);
    EXPECT_EQ(other.Report.ReportOptions()->Name(), u"Labels & <Co> \"B\"");

    TfrxPreviewPages& loaded = other.Pages();
    ASSERT_EQ(loaded.Count(), 3);
    ASSERT_EQ(loaded.SourcePageCount(), 2);
    TfrxXMLItem* pagesItem = loaded.XMLDoc().Root()->FindItem(u"previewpages");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pagesItem->Items(i)->Name(), Pages().XMLDoc().Root()->FindItem(u"previewpages")->Items(i)->Name());

    // The dictionary finds source objects of the same name on the same source page.
    TfrxDictionary& want = Pages().Dictionary();
    ASSERT_GT(want.NameCount(), 10);
    for (int i = 0; i < want.NameCount(); ++i) {
        const String& name = want.NameAt(i);
        SCOPED_TRACE(StringToUtf8(name));
        TfrxComponent* source = loaded.Dictionary().GetObject(name);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->Name(), want.GetObject(name)->Name());
        const int page = want.GetObject(name)->TopParent() == Pages().SourcePages(0) ? 0 : 1;
        EXPECT_EQ(source->TopParent(), loaded.SourcePages(page));
        EXPECT_EQ(loaded.Dictionary().GetSourceName(name), want.GetSourceName(name));
    }

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectSamePage(Pages().GetPage(i), loaded.GetPage(i));
    }
    // The post-processed value is read back into its memo.
    auto* total = dynamic_cast<TfrxMemoView*>(loaded.GetPage(2)->FindObject(String(u"Memo2")));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->Text(), u"Total: 3 \"parcels\"\r\n");

    // Outline, anchors and logical numbers came along with the tree.
    TfrxCustomOutline& outline = *loaded.Outline();
    outline.LevelRoot();
    ASSERT_EQ(outline.Count(), 2);
    outline.LevelDown(0);
    EXPECT_EQ(outline.Count(), 2);
    EXPECT_EQ(loaded.GetAnchorPage(u"TOTALS & MORE"), 3);
    loaded.SetCurPage(2);
    EXPECT_EQ(loaded.GetLogicalPageNo(), 1);
}

TEST_F(PreviewPagesStorageTest, TheSavedFileIsWellFormedWithOneDictionaryEntryPerShortName) {
    const std::string bytes = SampleBytes();
    EXPECT_EQ(test::XmlLint(bytes), "");
    const std::vector<std::string> answers = test::XmlLintXPathEach(
        bytes, std::vector<std::string>{
                   "string(/preparedreport/report/TfrxReport/@DotMatrixReport)",
                   "count(/preparedreport/dictionary/*)",
                   // entries whose name is not "Page" + digits + "." + a name
                   R"(count(/preparedreport/dictionary/*[not(starts-with(@name, "Page")) or )"
                   R"(translate(substring-before(substring-after(@name, "Page"), "."), "0123456789", "") != "" or )"
                   R"(substring-before(substring-after(@name, "Page"), ".") = "" or substring-after(@name, ".") = "" )"
                   R"(or count(@*) != 1]))",
                   "count(/preparedreport/sourcepages/TfrxReportPage)",
                   "string(/preparedreport/report/TfrxReport/@ReportOptions.Name)",
               });
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0], "0");
    EXPECT_EQ(answers[1], std::to_string(Pages().Dictionary().NameCount()));
    EXPECT_EQ(answers[2], "0");
    EXPECT_EQ(answers[3], "2");
    EXPECT_EQ(answers[4], "Labels & <Co> \"B\"");
}

TEST_F(PreviewPagesStorageTest, APartialLoadReadsLaterPagesFromTheStreamWhenAsked) {
    const std::string bytes = SampleBytes();
    Other whole;
    Load(whole.Pages(), bytes);

    Other partial;
    TMemoryStream stream; // lives as long as the store reads from it
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    partial.Pages().LoadFromStream(stream, true);
    TfrxXMLItem* items = partial.Pages().XMLDoc().Root()->FindItem(u"previewpages");
    ASSERT_EQ(items->Count(), 3);
    EXPECT_TRUE(items->Items(0)->Loaded());
    EXPECT_TRUE(items->Items(1)->Loaded());
    EXPECT_FALSE(items->Items(2)->Loaded());
    EXPECT_EQ(items->Items(2)->Count(), 0);
    ExpectSamePage(whole.Pages().GetPage(2), partial.Pages().GetPage(2));
    EXPECT_TRUE(items->Items(2)->Loaded());
    EXPECT_EQ(Saved(partial.Pages()), bytes);
}

// ---- Files, transports and the compressor --------------------------------------------------------

TEST_F(PreviewPagesStorageTest, FilesLoadBackAndAMissingFileIsFalseOrEFOpenError) {
    SampleBytes();
    test::TTempFile file(".fp3");
    const String name = Utf8ToString(file.Path().string());
    Pages().SaveToFile(name);
    Other other;
    EXPECT_TRUE(other.Pages().LoadFromFile(name));
    EXPECT_EQ(other.Pages().Count(), 3);
    ExpectSamePage(Pages().GetPage(1), other.Pages().GetPage(1));

    const String missing = name + u".missing";
    EXPECT_FALSE(other.Pages().LoadFromFile(missing));
    EXPECT_EQ(other.Pages().Count(), 3); // nothing happened
    EXPECT_THROW(other.Pages().LoadFromFile(missing, true), EFOpenError);
}

TEST_F(PreviewPagesStorageTest, ACompressorPacksAndUnpacksAndItsFailureLeavesAnEmptyStore) {
    const std::string plain = SampleBytes();
    test::TPrefixCompressor registration(nullptr); // the compressor class while it lives
    const TScopeExit healthy([] { test::TPrefixCompressor::Fails = false; });

    // Not compressed: read unchanged.
    Other other;
    Load(other.Pages(), plain);
    EXPECT_EQ(other.Pages().Count(), 3);

    // Through the compressed-report transport the report's Compressed goes on.
    test::TTempFile file(".fp3");
    const String name = Utf8ToString(file.Path().string());
    TfrxSaveToCompressedFilter transport{TfrxNoRegister{}};
    transport.SetBasePath(ExtractFilePath(name));
    EXPECT_FALSE(Report().ReportOptions()->Compressed());
    EXPECT_TRUE(Pages().SaveToFilter(&transport, name));
    EXPECT_TRUE(Report().ReportOptions()->Compressed());
    const std::string packed = test::Shell("cat " + file.Quoted());
    EXPECT_EQ(packed.substr(0, 3), "CMP");
    EXPECT_EQ(packed.substr(3), plain);
    Other unpacked;
    EXPECT_TRUE(unpacked.Pages().LoadFromFile(name));
    EXPECT_EQ(unpacked.Pages().Count(), 3);
    ExpectSamePage(Pages().GetPage(2), unpacked.Pages().GetPage(2));

    // A failing compressor: an empty store, the error listed and logged, nothing blocks.
    std::vector<std::string> log;
    SetErrorMessageLog([&](const String&, const String& text) { log.push_back(StringToUtf8(text)); });
    const TScopeExit restoreLog([] { SetErrorMessageLog({}); });
    test::TPrefixCompressor::Fails = true;
    unpacked.Report.EngineOptions()->SetNewSilentMode(simMessageBoxes);
    EXPECT_NO_THROW(unpacked.Pages().LoadFromFile(name));
    EXPECT_EQ(unpacked.Pages().Count(), 0);
    EXPECT_EQ(unpacked.Pages().SourcePageCount(), 0);
    EXPECT_EQ(unpacked.Pages().Dictionary().NameCount(), 0);
    EXPECT_NE(ErrorsOf(unpacked.Report).find("Stream decompress error"), std::string::npos);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("The following error(s) have occured:\r\n", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("Stream decompress error"), std::string::npos);
}

// A transport that records its calls and can fail at each step.
class TStepTransport : public TfrxCustomIOTransport {
public:
    explicit TStepTransport(std::vector<std::string>& log) : TfrxCustomIOTransport(TfrxNoRegister{}), FLog(log) {}
    bool OpenFilter() override {
        FLog.push_back("open");
        return Opens;
    }
    void CloseFilter() override {
        FLog.push_back("close");
        TfrxCustomIOTransport::CloseFilter();
    }
    TStream* GetStream(const String& fileName) override {
        FLog.push_back("stream " + StringToUtf8(fileName));
        return &Target;
    }
    void FreeStream(TStream*, const String&) override { FLog.push_back("free"); }
    bool DoFilterProcessStream(TStream&, TObject* sender) override {
        FLog.push_back(sender ? "process" : "process none");
        if (Throws)
            throw EInOutError(u"disk full");
        return Processes;
    }
    bool Opens = true;
    bool Processes = false;
    bool Throws = false;
    TMemoryStream Target;

private:
    std::vector<std::string>& FLog;
};

TEST_F(PreviewPagesStorageTest, SaveToFilterFreesAndClosesOnEveryPath) {
    const std::string plain = SampleBytes();
    std::vector<std::string> log;
    TStepTransport transport(log);
    EXPECT_TRUE(Pages().SaveToFilter(&transport, u"out.fp3"));
    EXPECT_EQ(log, (std::vector<std::string>{"open", "stream out.fp3", "process", "free", "close"}));
    EXPECT_EQ(Bytes(transport.Target), plain);
    EXPECT_EQ(transport.FilterAccess(), faWrite);
    EXPECT_EQ(transport.Report(), &Report());

    log.clear();
    transport.Target.Clear();
    transport.Processes = true; // the transport writes the stream itself
    EXPECT_TRUE(Pages().SaveToFilter(&transport, u"out.fp3"));
    EXPECT_EQ(transport.Target.GetSize(), 0);

    log.clear();
    transport.Opens = false;
    EXPECT_FALSE(Pages().SaveToFilter(&transport, u"out.fp3"));
    EXPECT_EQ(log, (std::vector<std::string>{"open", "close"}));

    // A save that raises still frees the stream and closes the transport.
    log.clear();
    transport.Opens = true;
    transport.Throws = true;
    EXPECT_THROW(Pages().SaveToFilter(&transport, u"out.fp3"), EInOutError);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "stream out.fp3", "process", "free", "close"}));
    EXPECT_THROW(Pages().SaveToFilter(nullptr, u"x"), EArgumentException);

    // Without a file name on either side the transport is named after the report's file.
    transport.Throws = false;
    transport.SetFileName(String());
    Report().SetFileName(u"/srv/labels/parcels.fr3");
    EXPECT_TRUE(Pages().SaveToFilter(&transport, String()));
    EXPECT_EQ(transport.FileName(), u"parcels.fr3");
    transport.SetFileName(u"kept.fp3");
    EXPECT_TRUE(Pages().SaveToFilter(&transport, String()));
    EXPECT_EQ(transport.FileName(), u"kept.fp3");
}

// ---- Damaged files ---------------------------------------------------------------------------------

struct TDamagedFile {
    const char* Name;
    const char* From; // replaced once in the sample's saved text
    const char* To;
    /// Checks the store loaded from the changed text and its report's errors.
    std::function<void(TfrxPreviewPages&, TfrxReport&, const std::string& errors)> Check;
};

class DamagedPreparedPages : public PreviewPagesStorageTest, public ::testing::WithParamInterface<TDamagedFile> {};

// The short name of Memo1 in the sample is "m1".
void ExpectMemoInDictionary(TfrxPreviewPages& pages) {
    TfrxComponent* source = pages.Dictionary().GetObject(u"m1");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Name(), u"Memo1");
    EXPECT_EQ(source->TopParent(), pages.SourcePages(0));
}

void ExpectMemoFound(TfrxPreviewPages& pages, TfrxReport&, const std::string& errors) {
    ExpectMemoInDictionary(pages);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(pages.ReadErrors(), 0); // an export of it is whole
}

std::function<void(TfrxPreviewPages&, TfrxReport&, const std::string&)> ExpectMemoLeftOut(std::string error) {
    return [error](TfrxPreviewPages& pages, TfrxReport&, const std::string& errors) {
        EXPECT_EQ(pages.Dictionary().GetObject(u"m1"), nullptr);
        EXPECT_NE(pages.Dictionary().GetObject(u"l1"), nullptr); // the other entries stay
        EXPECT_NE(errors.find(error), std::string::npos) << errors;
        // The page still reads, without the object it cannot place.
        TfrxComponent* page = pages.GetPage(0);
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->FindObject(String(u"Line1")), nullptr);
        EXPECT_EQ(page->FindObject(String(u"Memo1")), nullptr);
        EXPECT_NE(StringToUtf8(pages.Report()->ReportErrors()->Text()).find("Cannot find class m1"), std::string::npos);
        EXPECT_GT(pages.ReadErrors(), 0); // an export of it fails
    };
}

std::function<void(TfrxPreviewPages&, TfrxReport&, const std::string&)> ExpectNoSuchSourcePage(std::string error) {
    return [error](TfrxPreviewPages& pages, TfrxReport&, const std::string& errors) {
        EXPECT_EQ(pages.SourcePageCount(), 2);
        EXPECT_NE(errors.find(error), std::string::npos) << errors;
        ExpectMemoInDictionary(pages);
        ExpectSamePage(pages.GetPage(0), pages.GetPage(1)); // both from the first source page
        EXPECT_GT(pages.ReadErrors(), 0);
    };
}

const TDamagedFile kDamagedFiles[] = {
    {"ExtraAttribute", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 kind="memo" name="Page0.Memo1" at='x'/>)",
     ExpectMemoFound},
    {"SingleQuotes", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name='Page0.Memo1'/>)", ExpectMemoFound},
    {"EscapedCharacter", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page0.&#77;emo1"/>)", ExpectMemoFound},
    {"AmpersandInName", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page0.Memo&amp;1"/>)",
     ExpectMemoLeftOut("Page0.Memo&1")},
    {"NoDot", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page0Memo1"/>)", ExpectMemoLeftOut("\"m1\" is malformed")},
    {"NoPageNumber", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page.Memo1"/>)",
     ExpectMemoLeftOut("\"m1\" is malformed")},
    {"ShortValue", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="P.x"/>)", ExpectMemoLeftOut("\"m1\" is malformed")},
    {"UnterminatedValue", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page0.Memo1/>)",
     ExpectMemoLeftOut("\"m1\" is malformed")},
    {"NoNameAttribute", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 title="Page0.Memo1"/>)",
     ExpectMemoLeftOut("\"m1\" is malformed")},
    {"MissingPage", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page7.Memo1"/>)",
     ExpectMemoLeftOut("names no source object: Page7.Memo1")},
    {"HugePageNumber", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page99999999999999.Memo1"/>)",
     ExpectMemoLeftOut("\"m1\" is malformed")},
    {"MissingObject", R"(<m1 name="Page0.Memo1"/>)", R"(<m1 name="Page1.Memo1"/>)",
     ExpectMemoLeftOut("names no source object: Page1.Memo1")},
    {"ReportCarriesScriptAndFileName", R"(<TfrxReport DotMatrixReport="0")",
     R"(<TfrxReport ScriptText.Text="ShowMessage('x');" FileName="/etc/passwd" DotMatrixReport="1")",
     [](TfrxPreviewPages& pages, TfrxReport& report, const std::string& errors) {
         EXPECT_EQ(report.ScriptText().Text(), TfrxReport().ScriptText().Text());
         EXPECT_EQ(report.FileName(), u"");
         EXPECT_TRUE(report.DotMatrixReport()); // the four settings are taken
         EXPECT_EQ(report.PreviewOptions()->OutlineWidth(), 210);
         EXPECT_EQ(errors, "");
         EXPECT_EQ(pages.ReadErrors(), 0);
     }},
    {"UnknownSourcePageClass", "<sourcepages>", R"(<sourcepages><TfrxNoSuchPage Name="X"/>)",
     ExpectNoSuchSourcePage("Cannot find class TfrxNoSuchPage")},
    {"ViewAsSourcePage", "<sourcepages>",
     R"(<sourcepages><TfrxMemoView Name="X"><TfrxMemoView Name="Y"/></TfrxMemoView>)",
     ExpectNoSuchSourcePage("Cannot find class TfrxMemoView")},
};

TEST_P(DamagedPreparedPages, LoadWithoutTheDamage) {
    const std::string bytes = ReplaceOnce(SampleBytes(), GetParam().From, GetParam().To);
    Other other;
    Load(other.Pages(), bytes);
    EXPECT_EQ(other.Pages().Count(), 3);
    GetParam().Check(other.Pages(), other.Report, ErrorsOf(other.Report));
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedPreparedPages, ::testing::ValuesIn(kDamagedFiles), test::RowName());

std::string Repeated(int count, const std::string& item) {
    std::string items;
    items.reserve(std::size_t(count) * item.size());
    for (int i = 0; i < count; ++i)
        items += item;
    return items;
}

const std::string kBlankPagesMessage =
    "The prepared report holds more than 10000 pages with nothing to print: at most 10000 are read";

// A file of page items that print nothing is refused, the store left empty, in a partial load
// too: items of no object (1,000,000 in 8 MB took 227 MB and an export of minutes), items whose
// objects name nothing the file defines, are read under one that does not, are no view or carry
// no attribute (an empty band the dictionary names: 1,000,000 in 26 MB took 457 MB and an export
// past 150 s), and items of no page. Here one more than the bound with the three pages of the
// sample; as many as the bound load, and so do as many pages that print as one likes.
TEST_F(PreviewPagesStorageTest, AFileOfBlankPagesIsRefused) {
    const std::string sample = SampleBytes();
    const auto withPages = [&](int count, const std::string& item) {
        return ReplaceOnce(sample, "<previewpages>", "<previewpages>" + Repeated(count, item));
    };
    constexpr int bound = TfrxPreviewPages::kMaxBlankPages;
    Other other;
    // The sample's dictionary: b1 an empty page header band, b2 the data band, m1 its memo.
    for (const char* item :
         {"<page0/>", R"(<page0 ld="0"></page0>)", R"(<page1 PaperWidth="1"/>)", "<page0><a/></page0>",
          R"(<page0 ld="0"><a><b/></a></page0>)", R"(<page0><zz t="1"/></page0>)", R"(<page-1><b1 t="0"/></page-1>)",
          R"(<page0><b1 t="0"/></page0>)", R"(<page0><b1 t="0"/><b2 t="60"/></page0>)",
          R"(<page0><TfrxMasterData Height="5"/></page0>)", "<page0><TfrxNullBand/></page0>",
          R"(<page0><zz a="1"><m1 t="5"/></zz></page0>)", "<page0><b2><m1/></b2></page0>"})
        for (const bool partial : {false, true}) {
            SCOPED_TRACE(std::string(item) + (partial ? " partial" : ""));
            Load(other.Pages(), sample);
            try {
                Load(other.Pages(), withPages(bound + 1, item), partial);
                ADD_FAILURE() << "loaded";
            } catch (const EReadError& e) {
                EXPECT_EQ(StringToUtf8(e.Message()), kBlankPagesMessage);
            }
            EXPECT_EQ(other.Pages().Count(), 0);
            Load(other.Pages(), withPages(bound, item), partial);
            EXPECT_EQ(other.Pages().Count(), bound + 3);
        }
    for (const char* item : {R"(<page0><b1 t="0"><m1/></b1></page0>)", R"(<page0><m1 t="5"/></page0>)",
                             R"(<page1><TfrxMemoView Text="x"/></page1>)"}) {
        SCOPED_TRACE(item);
        Load(other.Pages(), withPages(bound + 1, item), true);
        EXPECT_EQ(other.Pages().Count(), bound + 4);
    }

    // The read stops at the first page past the bound: the reader is left there, short of the
    // pages after it and of the damage after them.
    for (const char* item : {R"(<page0><b1 t="0"/></page0>)", R"(<page0><zz a="1"/></page0>)"})
        for (const bool partial : {false, true}) {
            SCOPED_TRACE(std::string(item) + (partial ? " partial" : ""));
            const std::string file = ReplaceOnce(withPages(3 * bound, item), "<postprocessing>", "<postprocessing><<");
            TMemoryStream stream;
            stream.WriteBuffer(file.data(), std::int64_t(file.size()));
            stream.SetPosition(0);
            try {
                other.Pages().LoadFromStream(stream, partial);
                ADD_FAILURE() << "loaded";
            } catch (const EReadError& e) {
                EXPECT_EQ(StringToUtf8(e.Message()), kBlankPagesMessage);
            }
            const std::size_t pagesAt = file.find("<previewpages>") + std::strlen("<previewpages>");
            EXPECT_LE(stream.GetPosition(), std::int64_t(pagesAt + (bound + 1) * std::strlen(item)));
        }
}

// The bytes of a file read in place, as a file stream reads them: nothing is copied.
class TBytesInPlace : public TStream {
public:
    explicit TBytesInPlace(const std::string& bytes) : FBytes(bytes) {}
    String ClassName() const override { return u"TBytesInPlace"; }
    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t n = std::clamp<std::int64_t>(std::int64_t(FBytes.size()) - FAt, 0, count);
        std::memcpy(buffer, FBytes.data() + FAt, std::size_t(n));
        FAt += n;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        FAt = (origin == soBeginning ? 0 : origin == soCurrent ? FAt : std::int64_t(FBytes.size())) + offset;
        return FAt;
    }

private:
    const std::string& FBytes;
    std::int64_t FAt = 0;
};

// A million pages that print nothing (an empty band the dictionary names, 26 MB; an element of
// an attribute that names nothing) once cost 457 to 686 MB and 14 to 25 s to refuse, after the
// whole file was read: now the read stops at the bound, below 100 MB however the file is read.
TEST_F(PreviewPagesStorageTest, AMillionBlankPagesAreRefusedAtTheCostOfTheBound) {
    const std::string sample = SampleBytes();
    const std::int64_t reference = test::BlockGrowthInChild(std::size_t(100) << 20) + test::SanitizerQuarantineBytes;
    ASSERT_GT(reference, std::int64_t(50) << 20) << "the reference measurement failed";
    for (const char* item : {R"(<page0><b1 t="0"/></page0>)", R"(<page0><zz a="1"/></page0>)"}) {
        const std::string file = ReplaceOnce(sample, "<previewpages>", "<previewpages>" + Repeated(1000000, item));
        for (const bool partial : {false, true}) {
            SCOPED_TRACE(std::string(item) + (partial ? " partial" : ""));
            struct TOutcome {
                char Error[160] = {};
            };
            const auto run = test::RunInChild<TOutcome>([&](TOutcome& out) {
                TfrxReport report;
                TBytesInPlace stream(file);
                try {
                    dynamic_cast<TfrxPreviewPages&>(*report.PreviewPages()).LoadFromStream(stream, partial);
                } catch (const EReadError& e) {
                    std::strncpy(out.Error, StringToUtf8(e.Message()).c_str(), sizeof out.Error - 1);
                }
            });
            ASSERT_GE(run.Growth, 0) << "the run failed in the child";
            EXPECT_EQ(std::string(run.Result.Error), kBlankPagesMessage);
            EXPECT_LT(run.Growth, reference) << "100 MB measured the same way: " << reference;
        }
    }
}

// The engine's own pages load however many of them print nothing up to the bound: a page and
// 1,100 blank pages AddEmptyPage put before it (refused once as holding more than 1,000 pages
// without objects), and 2,000 pages of a page-sized band alone.
TEST_F(PreviewPagesStorageTest, TheEnginesBlankPagesLoad) {
    Fixture f(Report());
    f.Run(Pages(), 1);
    for (int i = 0; i < 1100; ++i)
        Pages().AddEmptyPage(0);
    Other other;
    Load(other.Pages(), Saved(Pages()));
    ASSERT_EQ(other.Pages().Count(), 1101);
    EXPECT_EQ(ErrorsOf(other.Report), "");
    ExpectSamePage(Pages().GetPage(1100), other.Pages().GetPage(1100));
    ASSERT_NE(other.Pages().GetPage(0), nullptr);
    EXPECT_EQ(other.Pages().GetPage(0)->AllObjects().size(), 0u);

    Other engine;
    auto* page = new TfrxReportPage(&engine.Report);
    page->SetName(u"Page1");
    TfrxNullBand band(nullptr);
    band.SetBounds(0, 0, page->Width(), page->Height());
    engine.Pages().AddSourcePage(page);
    engine.Pages().BeginPass();
    for (int i = 0; i < 2000; ++i) {
        engine.Pages().AddPage(page);
        engine.Pages().AddObject(&band);
    }
    Load(other.Pages(), Saved(engine.Pages()));
    EXPECT_EQ(other.Pages().Count(), 2000);
}

// A page of a memo that draws nothing (no text, frame, shadow, fill or underlines, wherever it
// lies) prints nothing, on saving as on loading (1,000,000 such pages once loaded in 49 s and
// 685 MB, and their export ran past 200 s). A store of one page more than the bound is refused
// when it is saved, with nothing written (the load refused such a store, the engine's own), in a
// store read partially too; as many as the bound save and load back whole, and so do pages of a
// memo that draws, however many.
struct TMemoPageCase {
    const char* Name;
    std::function<void(TfrxMemoView&, int page)> Set;
    bool Blank;
};

class PagesOfAMemo : public PreviewPagesStorageTest, public ::testing::WithParamInterface<TMemoPageCase> {
protected:
    // `count` pages of a band holding the memo as the row sets it for each page.
    std::string Store(int count, bool expectRefused) {
        TfrxReport report;
        auto& pages = dynamic_cast<TfrxPreviewPages&>(*report.PreviewPages());
        auto* page = Fixture::Make<TfrxReportPage>(&report, &report, u"Page1");
        auto* band = Fixture::Make<TfrxMasterData>(page, page, u"MasterData1");
        band->SetBounds(0, 0, 300, 40);
        auto* memo = Fixture::Make<TfrxMemoView>(band, band, u"Memo1");
        memo->SetBounds(0, 0, 200, 20);
        pages.AddSourcePage(page);
        pages.BeginPass();
        for (int i = 0; i < count; ++i) {
            memo->SetText(u"");
            GetParam().Set(*memo, i);
            pages.AddPage(page);
            pages.AddObject(band);
        }
        TMemoryStream stream;
        try {
            pages.SaveToStream(stream);
            EXPECT_FALSE(expectRefused) << "saved";
        } catch (const EWriteError& e) {
            EXPECT_TRUE(expectRefused) << StringToUtf8(e.Message());
            EXPECT_EQ(StringToUtf8(e.Message()), kSavedMessage);
            EXPECT_EQ(stream.GetSize(), 0);
        }
        return Bytes(stream);
    }

    const std::string kSavedMessage =
        "The prepared report holds more than 10000 pages with nothing to print: at most 10000 are saved";
};

TEST_P(PagesOfAMemo, AreJudgedAlikeOnSavingAndLoading) {
    constexpr int bound = TfrxPreviewPages::kMaxBlankPages;
    const bool blank = GetParam().Blank;
    Other other;
    if (!blank) {
        // Read partially too: the pages left in the file are read back to be judged, not taken
        // for blank.
        const std::string file = Store(bound + 1, false);
        TMemoryStream partial;
        partial.WriteBuffer(file.data(), std::int64_t(file.size()));
        partial.SetPosition(0);
        other.Pages().LoadFromStream(partial, true);
        Other again;
        Load(again.Pages(), Saved(other.Pages()));
        EXPECT_EQ(again.Pages().Count(), bound + 1);
        return;
    }
    Store(bound + 1, true);
    const std::string file = Store(bound, false);
    Load(other.Pages(), file);
    EXPECT_EQ(other.Pages().Count(), bound);
    // One page item more in the file is refused when it is read.
    const std::size_t first = file.find("<previewpages>") + std::strlen("<previewpages>");
    const std::string item = file.substr(first, file.find("<page0", first + 1) - first);
    try {
        Load(other.Pages(), ReplaceOnce(file, "<previewpages>", "<previewpages>" + item));
        ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), kBlankPagesMessage);
    }
    // Read partially, most of its pages stay in the file until they are judged for the save.
    TMemoryStream partial;
    partial.WriteBuffer(file.data(), std::int64_t(file.size()));
    partial.SetPosition(0);
    other.Pages().LoadFromStream(partial, true);
    other.Pages().AddEmptyPage(0);
    TMemoryStream refused;
    EXPECT_THROW(other.Pages().SaveToStream(refused), EWriteError);
    EXPECT_EQ(refused.GetSize(), 0);
    EXPECT_EQ(other.Pages().Count(), bound + 1);
    ASSERT_NE(other.Pages().GetPage(bound), nullptr);
    other.Pages().DeletePage(0);
    Other again;
    Load(again.Pages(), Saved(other.Pages()));
    EXPECT_EQ(again.Pages().Count(), bound);
}

const TMemoPageCase kMemoPageCases[] = {
    {"EmptyText", [](TfrxMemoView&, int) {}, true},
    {"EmptyTextInAnotherPlaceOnEachPage",
     [](TfrxMemoView& m, int page) { m.SetBounds(page % 50, page % 30, 100 + page % 70, 20); }, true},
    {"OneLetter", [](TfrxMemoView& m, int) { m.SetText(u"x"); }, false},
    {"OneLetterOnOnePage", [](TfrxMemoView& m, int page) { m.SetText(page == 5000 ? u"x" : u""); }, false},
    {"Framed", [](TfrxMemoView& m, int) { m.Frame()->SetTyp({ftBottom}); }, false},
    {"Shadowed", [](TfrxMemoView& m, int) { m.Frame()->SetDropShadow(true); }, false},
    {"Filled", [](TfrxMemoView& m, int) { m.SetColor(clYellow); }, false},
    {"Underlined", [](TfrxMemoView& m, int) { m.SetUnderlines(true); }, false},
    {"Linked", [](TfrxMemoView& m, int) { m.SetURL(u"https://example.org/"); }, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PagesOfAMemo, ::testing::ValuesIn(kMemoPageCases), test::RowName());

// Pages are judged by the source pages and the dictionary that the read of the whole file takes,
// wherever they stand: before or after the pages, named in capitals, past elements with nothing
// inside; not by one inside a comment (one that "--->" does not end), inside a page, or after
// the first one. One more page than the bound of an object "q1": a memo prints, a band does not.
struct TDefinitionsCase {
    const char* Name;
    std::function<std::string(const std::string& pages)> File;
    bool Prints;
};

const std::string kQ1Pages = Repeated(TfrxPreviewPages::kMaxBlankPages + 1, R"(<page0><q1 t="2"/></page0>)");

std::string QSourcePages(const char* name = "sourcepages") {
    return std::string("<") + name +
           R"(><TfrxReportPage Name="Page1"><TfrxMasterData Name="MasterData1" Height="20">)"
           R"(<TfrxMemoView Name="Memo1" Width="50" Height="20" Text="x"/></TfrxMasterData></TfrxReportPage></)" +
           name + ">";
}

std::string QDictionary(const char* object, const char* name = "dictionary") {
    return std::string("<") + name + R"(><q1 name="Page0.)" + object + R"("/></)" + name + ">";
}

std::string QFile(const std::string& before, const std::string& pages, const std::string& after) {
    return R"(<?xml version="1.0" encoding="utf-8" standalone="no"?><preparedreport>)" + before + "<previewpages>" +
           pages + "</previewpages>" + after + "</preparedreport>";
}

const TDefinitionsCase kDefinitionsCases[] = {
    {"AfterThePages", [](const std::string& p) { return QFile("", p, QSourcePages() + QDictionary("Memo1")); }, true},
    {"AfterThePagesOfABand",
     [](const std::string& p) { return QFile("", p, QSourcePages() + QDictionary("MasterData1")); }, false},
    {"BeforeThePages", [](const std::string& p) { return QFile(QDictionary("Memo1") + QSourcePages(), p, ""); }, true},
    {"InCapitals",
     [](const std::string& p) {
         return QFile("", p, QSourcePages("SOURCEPAGES") + QDictionary("Memo1", "Dictionary"));
     },
     true},
    {"PastEmptyElements",
     [](const std::string& p) {
         return QFile(R"(<outline/><anchors a="1" /><logicalpagenumbers/   >)", p,
                      QSourcePages() + QDictionary("Memo1"));
     },
     true},
    {"NotInAComment",
     [](const std::string& p) {
         return QFile("<!-- " + QDictionary("Memo1") + " -->", p, QSourcePages() + QDictionary("MasterData1"));
     },
     false},
    {"NotInACommentThatDashesDoNotEnd",
     [](const std::string& p) {
         return QFile("<!-- a --->" + QDictionary("Memo1") + "<!-- -->", p,
                      QSourcePages() + QDictionary("MasterData1"));
     },
     false},
    {"NotInsideAPage",
     [](const std::string& p) {
         return QFile("", "<page0>" + QDictionary("Memo1") + "</page0>" + p,
                      QSourcePages() + QDictionary("MasterData1"));
     },
     false},
    {"NotAfterTheFirst",
     [](const std::string& p) {
         return QFile("", p, QSourcePages() + QDictionary("MasterData1") + QDictionary("Memo1"));
     },
     false},
};

class PreparedPagesDefinitions : public PreviewPagesTest, public ::testing::WithParamInterface<TDefinitionsCase> {};

TEST_P(PreparedPagesDefinitions, JudgeThePagesAsTheReadOfTheFileTakesThem) {
    const std::string file = GetParam().File(kQ1Pages);
    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "partial" : "whole");
        TfrxReport report;
        auto& pages = dynamic_cast<TfrxPreviewPages&>(*report.PreviewPages());
        if (!GetParam().Prints) {
            EXPECT_THROW(Load(pages, file, partial), EReadError);
            continue;
        }
        TMemoryStream stream;
        stream.WriteBuffer(file.data(), std::int64_t(file.size()));
        stream.SetPosition(0);
        pages.LoadFromStream(stream, partial);
        EXPECT_EQ(pages.Count(), TfrxPreviewPages::kMaxBlankPages + 1);
        TfrxComponent* last = pages.GetPage(pages.Count() - 1);
        ASSERT_NE(last, nullptr);
        ASSERT_EQ(last->AllObjects().size(), 1u);
        EXPECT_EQ(last->AllObjects()[0]->ClassName(), u"TfrxMemoView");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PreparedPagesDefinitions, ::testing::ValuesIn(kDefinitionsCases), test::RowName());

// A memo text longer than a memo prints (65,536 characters) is refused when the file is read,
// the store left empty, in a partial load too: on a page (a page of 1 MB loaded, and its export
// ran past 120 s), under the memo's class name, in either text attribute, on a source page (the
// text of every copy that carries none of its own) and as a post-processed value. What a memo
// reads counts: the text unescaped, without the line break that ends it, decoded from UTF-8 on an
// old file's source page (a page of one is read without). Up to the limit the page loads and
// reads back whole.
struct TLongMemoCase {
    const char* Name;
    /// The file: the sample with a first page added, or otherwise changed.
    std::function<std::string(const std::string& sample)> File;
    const char* Refusal; // none: the file loads
    std::size_t Printed; // then what the added page's memo prints
};

std::string Chars(std::size_t count, const std::string& unit = "x") {
    return Repeated(int(count), unit);
}

std::string WithFirstPage(const std::string& sample, const std::string& memo) {
    return ReplaceOnce(sample, "<previewpages>", "<previewpages><page0><b2 t=\"60\">" + memo + "</b2></page0>");
}

std::string OldFormat(const std::string& file) {
    return ReplaceOnce(file, R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)", R"(<?xml version="1.0"?>)");
}

/// The file with the value of the first `attribute` after `marker` replaced by `value`.
std::string WithValueAfter(const std::string& file, const std::string& marker, const std::string& attribute,
                           const std::string& value) {
    const std::size_t at = file.find(attribute + "=\"", file.find(marker));
    EXPECT_NE(at, std::string::npos) << marker << " " << attribute;
    if (at == std::string::npos)
        return file;
    const std::size_t open = at + attribute.size() + 2;
    return file.substr(0, open) + value + file.substr(file.find('"', open));
}

std::string LongMemoRefusal(const std::string& what, std::size_t length) {
    return what + " has " + std::to_string(length) + " characters, more than the 65536 a memo prints";
}

class LongMemoInAFile : public PreviewPagesStorageTest, public ::testing::WithParamInterface<TLongMemoCase> {};

TEST_P(LongMemoInAFile, IsRefusedWhenRead) {
    const TLongMemoCase& c = GetParam();
    const std::string file = c.File(SampleBytes());
    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "partial" : "whole");
        Other other;
        if (c.Refusal) {
            try {
                Load(other.Pages(), file, partial);
                ADD_FAILURE() << "loaded";
            } catch (const EReadError& e) {
                EXPECT_EQ(StringToUtf8(e.Message()), c.Refusal);
            }
            EXPECT_EQ(other.Pages().Count(), 0);
            continue;
        }
        Load(other.Pages(), file, partial);
        ASSERT_EQ(other.Pages().Count(), 4);
        EXPECT_EQ(ErrorsOf(other.Report), "");
        TfrxComponent* page = other.Pages().GetPage(0);
        ASSERT_NE(page, nullptr);
        auto* memo = dynamic_cast<TfrxMemoView*>(page->FindObject(String(u"Memo1")));
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->Memo().TextLength() - 2, c.Printed);
    }
}

const std::string kOneMBRefusal = LongMemoRefusal("Prepared page 1: the text of Memo1", 1 << 20);
const std::string kPastTheLimitRefusal = LongMemoRefusal("Prepared page 1: the text of Memo1", 65537);
const std::string kClassNameRefusal = LongMemoRefusal("Prepared page 1: the text of TfrxMemoView", 70000);
const std::string kXRefusal = LongMemoRefusal("Prepared page 1: the text of Memo1", 70000);
const std::string kSourcePageRefusal = LongMemoRefusal("Source page 1: the text of Memo1", 1 << 20);
const std::string kValueRefusal = LongMemoRefusal("A post-processed value of Memo2", 70000);

const TLongMemoCase kLongMemoCases[] = {
    {"OneMegabyte", [](const std::string& s) { return WithFirstPage(s, "<m1 u=\"" + Chars(1 << 20) + "\"/>"); },
     kOneMBRefusal.c_str(), 0},
    {"OnePastTheLimit", [](const std::string& s) { return WithFirstPage(s, "<m1 u=\"" + Chars(65537) + "\"/>"); },
     kPastTheLimitRefusal.c_str(), 0},
    {"AtTheLimit", [](const std::string& s) { return WithFirstPage(s, "<m1 u=\"" + Chars(65536) + "\"/>"); }, nullptr,
     65536},
    {"SixtyKilobytes", [](const std::string& s) { return WithFirstPage(s, "<m1 u=\"" + Chars(61440) + "\"/>"); },
     nullptr, 61440},
    {"AtTheLimitWithTheLineBreakThatEndsIt",
     [](const std::string& s) { return WithFirstPage(s, "<m1 u=\"" + Chars(65536) + "&#13;&#10;\"/>"); }, nullptr,
     65536},
    {"EscapedLongerThanItReads",
     [](const std::string& s) { return WithFirstPage(s, "<m1 u=\"" + Chars(30000, "&#38;") + "\"/>"); }, nullptr,
     30000},
    {"UnderItsClassName",
     [](const std::string& s) {
         return WithFirstPage(s, "<TfrxMemoView Name=\"Memo1\" Text=\"" + Chars(70000) + "\"/>");
     },
     kClassNameRefusal.c_str(), 0},
    {"InTheOtherAttribute", [](const std::string& s) { return WithFirstPage(s, "<m1 x=\"" + Chars(70000) + "\"/>"); },
     kXRefusal.c_str(), 0},
    {"NotDecodedOnAnOldFilesPage",
     [](const std::string& s) { return OldFormat(WithFirstPage(s, "<m1 u=\"" + Chars(35000, "\xC3\xA9") + "\"/>")); },
     kXRefusal.c_str(), 0},
    {"DecodedOnAnOldFilesSourcePage",
     [](const std::string& s) {
         return OldFormat(WithValueAfter(WithFirstPage(s, "<m1/>"), "<TfrxMemoView Name=\"Memo1\"", "Text",
                                         Chars(35000, "\xC3\xA9")));
     },
     nullptr, 35000},
    {"OnASourcePage",
     [](const std::string& s) { return WithValueAfter(s, "<TfrxMemoView Name=\"Memo1\"", "Text", Chars(1 << 20)); },
     kSourcePageRefusal.c_str(), 0},
    {"AsAPostProcessedValue",
     [](const std::string& s) { return WithValueAfter(s, "<postprocessing>", "cnt", Chars(70000)); },
     kValueRefusal.c_str(), 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, LongMemoInAFile, ::testing::ValuesIn(kLongMemoCases), test::RowName());

// A store that holds a memo text the load would refuse (a script's event gave the memo a longer
// text after it got its data, an edit) keeps it for its exports, and is refused when saved,
// naming the page and the memo, with nothing written: on a page (one unloaded to the file cache
// too), on a source page (a template memo that never printed) and after an edit. Without it, the
// store saves and loads again: once its page is deleted, or when its memos are at the limit.
struct TLongMemoSaveCase {
    const char* Name;
    /// Fills the store; its memo "Memo1".
    std::function<void(TfrxReport& report, TfrxPreviewPages& pages)> Fill;
    const char* Refusal; // none: saved
};

class LongMemoInAStore : public PreviewPagesStorageTest, public ::testing::WithParamInterface<TLongMemoSaveCase> {
public:
    /// `count` pages of the fixture, each writing its band `rows` times with a memo of `length`
    /// characters, `longer` on page `longPage` (1-based) in its last row.
    static void FillRows(TfrxReport& report, TfrxPreviewPages& pages, int count, int rows, std::size_t length,
                         std::size_t longer = 0, int longPage = 0) {
        Fixture f(report);
        pages.AddSourcePage(f.Page);
        pages.BeginPass();
        for (int page = 1; page <= count; ++page) {
            pages.AddPage(f.Page);
            for (int row = 0; row < rows; ++row) {
                f.Memo->SetText(String(page == longPage && row == rows - 1 ? longer : length, u'x'));
                pages.AddObject(f.Band);
            }
        }
    }

    /// One page of the fixture whose template memo held `length` characters when its source page
    /// was made, and printed a short text.
    static void FillWithALongSourceMemo(TfrxReport& report, TfrxPreviewPages& pages, std::size_t length) {
        Fixture f(report);
        f.Memo->SetText(String(length, u'x'));
        pages.AddSourcePage(f.Page);
        pages.BeginPass();
        pages.AddPage(f.Page);
        f.Memo->SetText(u"printed");
        pages.AddObject(f.Band);
    }
};

TEST_P(LongMemoInAStore, IsRefusedWhenSaved) {
    const TLongMemoSaveCase& c = GetParam();
    c.Fill(Report(), Pages());
    TMemoryStream stream;
    if (c.Refusal) {
        try {
            Pages().SaveToStream(stream);
            ADD_FAILURE() << "saved";
        } catch (const EWriteError& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), c.Refusal);
        }
        EXPECT_EQ(stream.GetSize(), 0);
        return;
    }
    Pages().SaveToStream(stream);
    Other other;
    Load(other.Pages(), Bytes(stream));
    EXPECT_EQ(other.Pages().Count(), Pages().Count());
}

const std::string kSavedPastTheLimit = LongMemoRefusal("Prepared page 2: the text of Memo1", 65537);
const std::string kSavedUnloaded = LongMemoRefusal("Prepared page 4: the text of Memo1", 70000);
const std::string kSavedSourcePage = LongMemoRefusal("Source page 1: the text of Memo1", 70000);
const std::string kSavedEdit = LongMemoRefusal("Prepared page 1: the text of Memo1", 70000);

const TLongMemoSaveCase kLongMemoSaveCases[] = {
    {"OnAPage", [](TfrxReport& r, TfrxPreviewPages& p) { LongMemoInAStore::FillRows(r, p, 2, 1, 10, 65537, 2); },
     kSavedPastTheLimit.c_str()},
    {"OnAPageInTheFileCache",
     [](TfrxReport& r, TfrxPreviewPages& p) {
         r.EngineOptions()->SetUseFileCache(true);
         r.EngineOptions()->SetMaxMemSize(1);
         LongMemoInAStore::FillRows(r, p, 6, 20, 60000, 70000, 4);
         ASSERT_FALSE(p.XMLDoc().Root()->FindItem(u"previewpages")->Items(3)->Loaded());
     },
     kSavedUnloaded.c_str()},
    {"OnASourcePage",
     [](TfrxReport& r, TfrxPreviewPages& p) { LongMemoInAStore::FillWithALongSourceMemo(r, p, 70000); },
     kSavedSourcePage.c_str()},
    {"AfterAnEdit",
     [](TfrxReport& r, TfrxPreviewPages& p) {
         LongMemoInAStore::FillRows(r, p, 2, 1, 10);
         auto* memo = dynamic_cast<TfrxMemoView*>(p.GetPage(0)->FindObject(String(u"Memo1")));
         ASSERT_NE(memo, nullptr);
         memo->SetText(String(70000, u'x'));
         p.ModifyObject(memo);
     },
     kSavedEdit.c_str()},
    {"OnAPageDeleted",
     [](TfrxReport& r, TfrxPreviewPages& p) {
         LongMemoInAStore::FillRows(r, p, 2, 1, 10, 65537, 2);
         p.DeletePage(1);
     },
     nullptr},
    {"AtTheLimit", [](TfrxReport& r, TfrxPreviewPages& p) { LongMemoInAStore::FillRows(r, p, 2, 1, 65536); }, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Rows, LongMemoInAStore, ::testing::ValuesIn(kLongMemoSaveCases), test::RowName());

// The store writes its parts into the file's root. An empty root with a '/' left before its
// closing one would be written as an open tag that closes itself, and the saved file would not
// load: such a root is refused when read. An empty root loads and saves to a file that loads.
TEST_F(PreviewPagesStorageTest, AnEmptyRootLoadsOnlyWhenItCanBeWrittenBack) {
    const std::string header = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)";
    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "partial" : "whole");
        Other other;
        EXPECT_THROW(Load(other.Pages(), header + R"(<preparedreport x="1"//>)", partial), TfrxInvalidXMLException);
        EXPECT_EQ(other.Pages().Count(), 0);
        Load(other.Pages(), header + "<preparedreport/>", partial);
        Other again;
        Load(again.Pages(), Saved(other.Pages()));
        EXPECT_EQ(again.Pages().Count(), 0);
    }
}

// ---- Thumbnails and the component slots ------------------------------------------------------------

TEST_F(PreviewPagesStorageTest, ThumbnailsBuiltAtSaveAreServedAfterLoading) {
    Pages().PictureCacheOptions().SetCachedImagesBuildType(tbtAtSave);
    Pages().PictureCacheOptions().ThumbnailQualityReducer()->SetReducePercent(50);
    const std::string bytes = SampleBytes();
    const std::size_t at = bytes.find("<thumbnailcache>");
    ASSERT_NE(at, std::string::npos);
    // The second picture (64 x 40) of the sample, reduced by half.
    const std::string key = "<item stream=\"";
    std::size_t start = bytes.find(key, at);
    start = bytes.find(key, start + 1) + key.size();
    const std::string hex = bytes.substr(start, bytes.find('"', start) - start);
    test::TTempFile hexFile(hex, ".hex");
    EXPECT_EQ(
        test::Shell("python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read()))\" " +
                    hexFile.Quoted() + " | identify -format '%wx%h' - 2>&1"),
        "32x20");

    Other other;
    ASSERT_EQ(other.Pages().PictureCacheOptions().CachedImagesBuildType(), tbtNone);
    Load(other.Pages(), bytes);
    EXPECT_EQ(other.Pages().PictureCacheOptions().CachedImagesBuildType(), tbtOriginal);
    std::shared_ptr<IfrxCachedGraphic> thumbnail = other.Pages().PictureCache().GetCachedBitmap(cgThumbnail, 2);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetGraphic(cgThumbnail)->GetWidth(), 32);
    EXPECT_EQ(thumbnail->GetOriginalSize(), (TPoint{64, 40}));
}

TEST_F(PreviewPagesStorageTest, TheSlotsHearOfObjectsWithoutCopyAndOfObjectsPlaced) {
    RegisterClass(&TSlotProbe::StaticClassInfo());
    const TScopeExit unregister([] { UnRegisterClass(&TSlotProbe::StaticClassInfo()); });
    TSlotProbe::SourceCalls = TSlotProbe::BoundsCalls = 0;
    Fixture f(Report());
    auto* hidden = Fixture::Make<TSlotProbe>(f.Band, f.Band, u"Hidden1");
    hidden->frComponentStyle().Exclude(csPreviewVisible);
    Fixture::Make<TSlotProbe>(f.Band, f.Band, u"Shown1")->SetBounds(1, 2, 3, 4);
    f.Run(Pages(), 1);
    EXPECT_EQ(TSlotProbe::SourceCalls, 1); // the shown probe has a copy
    EXPECT_EQ(TSlotProbe::SourcePagesAtCall, 1);
    EXPECT_EQ(TSlotProbe::BoundsCalls, 0);

    TfrxComponent* page = Pages().GetPage(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(TSlotProbe::BoundsCalls, 1);
    EXPECT_EQ(TSlotProbe::ParentAtCall, page->FindObject(String(u"MasterData1")));
}

} // namespace
} // namespace vgl
