/*
 * Checks how reports are saved and loaded: round trips through memory streams, files, custom IO
 * transports and load commands, through an optional compressor and crypter, and the handling of
 * passwords, data-set lists, empty lists and start-up class registration. A shared fixture sets up
 * the foundation, script engine and report model once per suite, registers the data-page, data-set
 * and view classes, and installs the service doubles. Each case builds a report, turns it into
 * bytes with SaveReport, reads the bytes into a fresh report with LoadReport, and compares the
 * bytes or the properties. Reports that read set silent mode, so load problems land in Errors()
 * and do not raise. The compressor and crypter classes are process-wide settings, so the case that
 * changes them restores them on every exit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/model/barcode_view.h"
#include "report/model/data_page.h"
#include "report/model/data_set.h"
#include "report/model/io_transport.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/object_registries.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_commands.h"
#include "report/model/report_compression.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "script/engine/initialization.h"
#include "tests/report/model/model_test_support.h"
#include "tests/report/model/prefix_compressor.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/rows.h"

namespace vgl {

// A crypter that adds the key's bytes: with the prefix compressor, enough to see the report use
// them in the right order.
class TAddCrypter : public TfrxCustomCrypter {
    // Gives the class the StaticClassInfo that SetfrxCrypterClass takes below; VGL_DEFINE_CLASS
    // after the class completes it.
    VGL_CLASS(TAddCrypter, TfrxCustomCrypter)
    explicit TAddCrypter(TComponent* owner) : TfrxCustomCrypter(owner, &StaticClassInfo()) {}
    // Input that does not start with the three bytes "ENC" is left unread: the position goes back
    // to where it was and false is returned. Otherwise the rest of the source is un-shifted into a
    // fresh inner stream.
    bool Decrypt(TStream& source, const AnsiString& key) override {
        char mark[3] = {};
        const std::int64_t start = source.GetPosition();
        if (source.Read(mark, 3) != 3 || std::string(mark, 3) != "ENC") {
            source.SetPosition(start);
            return false;
        }
        // CreateStream must come before Stream(), which is where the decrypted bytes go; the "ENC"
        // mark is not copied.
        CreateStream();
        Shift(source, *Stream(), key, -1);
        return true;
    }
    // The inner stream is rewound before shifting, so every byte written into it is encrypted no
    // matter where its position was left. The mark goes out first, which is why a sealed and
    // compressed report starts with "CMPENC".
    void Encrypt(TStream& dest, const AnsiString& key) override {
        dest.WriteBuffer("ENC", 3);
        Stream()->SetPosition(0);
        Shift(*Stream(), dest, key, 1);
    }
    // Adds (sign +1) or subtracts (sign -1) the key bytes in turn, repeating the key. With key
    // "key", byte 4 uses key[4 % 3], which is 'e'. An empty key adds 0, so the bytes are copied
    // unchanged. The narrowing to char wraps, so subtracting with the same key restores each byte:
    // 'a' (97) plus 'k' (107) is 204, stored wrapped, and 204 minus 107 gives 97 again.
    static void Shift(TStream& from, TStream& to, const AnsiString& key, int sign) {
        std::size_t i = 0;
        for (char c; from.Read(&c, 1) == 1; ++i) {
            const char out = char(c + sign * (key.empty() ? 0 : key[i % key.size()]));
            to.WriteBuffer(&out, 1);
        }
    }
};
VGL_DEFINE_CLASS(TAddCrypter) {}

namespace {

// Copies the whole buffer from offset 0 up to its size, whatever the stream's position is.
std::string Bytes(TMemoryStream& stream) {
    const auto* p = reinterpret_cast<const char*>(stream.Memory());
    return std::string(p, p + stream.GetSize());
}

std::string SaveReport(TfrxReport& report) {
    TMemoryStream stream;
    report.SaveToStream(stream);
    return Bytes(stream);
}

// If the file cannot be opened the result is an empty string, so a comparison against it fails and
// does not throw.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// WriteBuffer leaves the position at the end, so the stream is rewound before the report reads it.
void LoadReport(TfrxReport& report, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    report.LoadFromStream(stream);
}

// Static members shared by every case in the suite and in the two parameterized suites derived
// from it.
class ReportStorageTest : public ::testing::Test {
protected:
    // The three initializers run before the view and data classes are registered and the doubles
    // are made; TearDownTestSuite drops the doubles first and then unregisters the classes.
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        FClasses.Register({&TfrxDataPage::StaticClassInfo(), &TfrxUserDataSet::StaticClassInfo(),
                           &TfrxShapeView::StaticClassInfo(), &TfrxMemoView::StaticClassInfo(),
                           &TfrxPictureView::StaticClassInfo()});
        FDoubles = std::make_unique<test::TServiceDoubles>();
    }
    static void TearDownTestSuite() {
        FDoubles.reset();
        FClasses.UnRegister();
    }
    static inline std::unique_ptr<test::TServiceDoubles> FDoubles;
    static inline test::TSuiteClasses FClasses;

    /// A report with a data page holding a user data set listed by the report, a page with two
    /// shapes, and two variables.
    static void Fill(TfrxReport& report) {
        // Silent mode, so any load or prepare error goes into Errors() instead of raising.
        report.EngineOptions()->SetNewSilentMode(simSilent);
        auto* data = new TfrxDataPage(&report);
        data->SetParent(&report);
        data->SetName(u"Data");
        auto* ds = new TfrxUserDataSet(&report);
        ds->SetParent(data);
        ds->SetName(u"frxDataSetShortCuts");
        // A range of five rows, so the data set has something to serve when the report is
        // prepared.
        ds->SetRangeEndCount(5);
        ds->Fields()->Add(u"Shortcut");
        ds->Fields()->Add(u"Barcode");
        // Listing the data set in the report's DataSets is what makes the saved text carry a
        // Datasets element.
        report.DataSets().Add(ds);
        auto* page = new TfrxDataPage(&report);
        page->SetParent(&report);
        page->SetName(u"Page1");
        for (int i = 0; i < 2; ++i) {
            auto* shape = new TfrxShapeView(&report);
            shape->SetParent(page);
            shape->SetName(u"Shape" + IntToStr(i + 1));
            // The two shapes sit side by side: i = 0 gives left 10, i = 1 gives left 30. The
            // fractional width 30.5 checks that floats survive the round trip.
            shape->SetBounds(10 + i * 20, 5, 30.5, 12);
        }
        report.Variables().SetVariable(u"Route", Variant(u"'R1'"));
        report.Variables().SetVariable(u"Count", Variant(3));
    }
};

TEST_F(ReportStorageTest, SaveLoadSaveIsByteIdentical) {
    TfrxReport report;
    Fill(report);
    const std::string first = SaveReport(report);
    // The output must begin with exactly this XML declaration; the streamed text is printed on
    // failure.
    EXPECT_TRUE(first.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>")) << first;
    // An empty string from XmlLint counts as well-formed XML.
    EXPECT_EQ(test::XmlLint(first), "");
    EXPECT_NE(first.find("<Datasets>"), std::string::npos) << first;
    EXPECT_NE(first.find("<Variables>"), std::string::npos) << first;

    TfrxReport copy;
    copy.EngineOptions()->SetNewSilentMode(simSilent);
    LoadReport(copy, first);
    EXPECT_EQ(copy.Errors().Text(), u"");
    // Loading and saving again must give the very same bytes, so no property may be lost,
    // reordered or reformatted on the way.
    EXPECT_EQ(SaveReport(copy), first);
    ASSERT_EQ(copy.DataSets().Count(), 1);
    auto* ds = dynamic_cast<TfrxUserDataSet*>(copy.DataSets().Items(0)->DataSet());
    ASSERT_NE(ds, nullptr);
    // The loaded data set belongs to the report that read it, not to a data page.
    EXPECT_EQ(ds->Owner(), &copy);
    EXPECT_EQ(ds->Fields()->Count(), 2);
    EXPECT_EQ(copy.Variables().Count(), 2);
    EXPECT_EQ(copy.GetAlias(ds), u"frxDataSetShortCuts");
    // The upper-case name still finds the data set, so this lookup ignores case.
    EXPECT_EQ(copy.GetDataset(u"FRXDATASETSHORTCUTS"), ds);
}

// A template with a data page holding a listed data set, a report page with a memo in a style, a
// shape and a line, two variables and two styles is written as the committed file, and the file
// loads and saves to the same bytes. VGL_UPDATE_EXPECTED=1 writes the file anew.
TEST_F(ReportStorageTest, SavedTemplateEqualsTheCommittedFile) {
    // The expected text is a file kept beside the sources, under the folder VGL_SOURCE_DIR names.
    const std::string path = std::string(VGL_SOURCE_DIR) + "/tests/report/model/data/report_storage_expected.xml";
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    // Fixed creation and change dates keep the saved text the same on every run.
    report.ReportOptions()->SetCreateDate(46000.5);
    report.ReportOptions()->SetLastChange(46001.25);
    auto* data = new TfrxDataPage(&report);
    data->SetParent(&report);
    data->SetName(u"Data");
    auto* ds = new TfrxUserDataSet(&report);
    ds->SetParent(data);
    ds->SetName(u"frxDataSetShortCuts");
    ds->SetUserName(u"ShortCuts");
    ds->Fields()->Add(u"Shortcut");
    report.DataSets().Add(ds);
    auto* page = new TfrxReportPage(&report);
    page->SetParent(&report);
    page->SetName(u"Page1");
    TfrxStyleItem* header = report.Styles()->Add();
    header->SetName(u"Header");
    header->Font()->SetStyle(TFontStyles{fsBold});
    header->SetColor(clYellow);
    TfrxStyleItem* note = report.Styles()->Add();
    note->SetName(u"Note");
    note->SetFillType(ftGradient);
    note->SetApplyFrame(false);
    auto* memo = new TfrxMemoView(&report);
    memo->SetParent(page);
    memo->SetName(u"txtRoute");
    memo->SetBounds(18, 30.5, 354, 22.67716535);
    // The memo already looks as its style makes it look, so applying the style changes nothing.
    memo->Font().SetStyle(TFontStyles{fsBold});
    memo->SetColor(clYellow);
    // The style's font is taken from the memo's font, so style and memo agree in every font
    // property.
    header->SetFont(&memo->Font());
    memo->SetStyle(u"Header");
    // Quotes, an ampersand and a non-ASCII letter check the escaping and the UTF-8 output.
    memo->SetText(u"[ShortCuts.\"Shortcut\"] & \u00e9");
    auto* shape = new TfrxShapeView(&report);
    shape->SetParent(page);
    shape->SetName(u"Shape1");
    shape->SetBounds(0, 60, 100, 40);
    auto* line = new TfrxLineView(&report);
    line->SetParent(page);
    line->SetName(u"Line1");
    line->SetBounds(0, 120, 300, 0);
    report.Variables().SetVariable(u"Route", Variant(u"'R1'"));
    report.Variables().SetVariable(u"Count", Variant(3));

    const std::string saved = SaveReport(report);
    EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"));
    EXPECT_EQ(test::XmlLint(saved), "");
    // Setting VGL_UPDATE_EXPECTED (any value) writes the file before it is read, so the comparison
    // then passes and the new file can be reviewed.
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        std::ofstream(path, std::ios::binary) << saved;
    const std::string expected = ReadFile(path);
    EXPECT_EQ(saved, expected);

    TfrxReport copy;
    copy.EngineOptions()->SetNewSilentMode(simSilent);
    // The copy reads the expected file and not the fresh output, so the committed text itself must
    // load without errors and save back to the same bytes.
    LoadReport(copy, expected);
    EXPECT_EQ(copy.Errors().Text(), u"");
    EXPECT_EQ(copy.Styles()->Count(), 2);
    EXPECT_EQ(copy.DataSets().Count(), 1);
    EXPECT_EQ(SaveReport(copy), expected);
}

/// A scratch folder removed with the object.
struct TScratch {
    std::filesystem::path Dir;
    TScratch() {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char name[] = "/tmp/report_storage_XXXXXX";
        Dir = mkdtemp(name);
    }
    // Everything under the folder goes when the object is destroyed, even after a failed
    // assertion.
    ~TScratch() { std::filesystem::remove_all(Dir); }
    // Joins a relative path onto the scratch folder and converts it to the report's string type.
    String Name(const std::string& relative) const { return Utf8ToString((Dir / relative).string()); }
};

TEST_F(ReportStorageTest, FilesSaveAndLoadThroughTheFileTransport) {
    TScratch scratch;
    std::filesystem::create_directories(scratch.Dir / "out");
    TfrxReport report;
    // A base that cannot be found is an empty one: the report's own objects come after it.
    report.SetParentReport(scratch.Name("base/parent.fr3"));
    Fill(report);
    const String fileName = scratch.Name("out/label.fr3");
    // Saving through a file name also stores that name as the report's FileName and rewrites
    // ParentReport relative to the file's folder.
    report.SaveToFile(fileName);
    // An absolute parent is named from the report's folder.
    EXPECT_EQ(report.ParentReport(), u"../base/parent.fr3");
    EXPECT_EQ(report.FileName(), fileName);
    const std::string onDisk = ReadFile(StringToUtf8(fileName));
    EXPECT_NE(onDisk.find("ParentReport=\"../base/parent.fr3\""), std::string::npos);
    // The file holds exactly what a stream save gives for the same report.
    EXPECT_EQ(onDisk, SaveReport(report));

    TfrxReport copy;
    copy.EngineOptions()->SetNewSilentMode(simSilent);
    // LoadFromFile returns true on success and sets FileName to the name read from.
    EXPECT_TRUE(copy.LoadFromFile(fileName));
    EXPECT_EQ(copy.FileName(), fileName);
    EXPECT_EQ(copy.Errors().Text(), u"");
    EXPECT_EQ(copy.ParentReport(), u"../base/parent.fr3");
    EXPECT_EQ(SaveReport(copy), onDisk);

    // A missing file empties the report and its file name, or raises when asked to.
    const String missing = scratch.Name("out/missing.fr3");
    EXPECT_FALSE(copy.LoadFromFile(missing));
    EXPECT_EQ(copy.PagesCount(), 0);
    EXPECT_EQ(copy.FileName(), u"");
    // The second argument asks for an exception instead of a false result.
    EXPECT_THROW(copy.LoadFromFile(missing, true), Exception);
    // A failed load creates no file.
    EXPECT_FALSE(std::filesystem::exists(StringToUtf8(missing)));
}

TEST_F(ReportStorageTest, RelativeParentIsNamedFromTheReportsFolder) {
    TScratch scratch;
    std::filesystem::create_directories(scratch.Dir / "out");
    // Saves a report with the given parent through a file transport based at the out folder and
    // returns the parent name as the save rewrote it. The optional from argument plays the file
    // the report was loaded from.
    const auto saveWithParent = [&](const String& parent, const String& from = String()) {
        TfrxReport report;
        report.SetFileName(from);
        report.SetParentReport(parent);
        TfrxIOTransportFile transport{TfrxNoRegister{}};
        transport.SetBasePath(scratch.Name("out/"));
        EXPECT_TRUE(report.SaveToFilter(&transport, scratch.Name("out/r.fr3")));
        return report.ParentReport();
    };
    // Named from the current folder, where the program ran from.
    const std::string here = std::filesystem::current_path().string();
    // The expected value is worked out the same way: current folder plus shared/p.fr3, taken
    // relative to scratch/out, with forward slashes.
    const String expected = Utf8ToString(
        (std::filesystem::path(here) / "shared/p.fr3").lexically_relative(scratch.Dir / "out").generic_string());
    EXPECT_EQ(saveWithParent(u"shared/p.fr3"), expected);
    // Named from the folder the report came from.
    EXPECT_EQ(saveWithParent(u"shared/p.fr3", scratch.Name("in/r.fr3")), u"../in/shared/p.fr3");
    // Two characters or fewer, and rooted names, stay.
    EXPECT_EQ(saveWithParent(u"p3"), u"p3");
    EXPECT_EQ(saveWithParent(u"/abs/p.fr3"), u"/abs/p.fr3");
    // A drive-letter name counts as rooted too, so it also stays as given.
    EXPECT_EQ(saveWithParent(u"C:\\p.fr3"), u"C:\\p.fr3");
}

// A transport that hands out a memory stream, or refuses to open, or takes the stream itself.
class TMemoryTransport : public TfrxCustomIOTransport {
public:
    TMemoryTransport() : TfrxCustomIOTransport(TfrxNoRegister{}) {}
    // For reading, the stream is preloaded with Content and rewound. For writing it starts empty
    // and DoFilterProcessStream picks it up. The full name is simply the name given.
    std::unique_ptr<TStream> DoCreateStream(String& fullName, const String& fileName) override {
        fullName = fileName;
        auto stream = std::make_unique<TMemoryStream>();
        if (FilterAccess() == faRead) {
            stream->WriteBuffer(Content.data(), Content.size());
            stream->SetPosition(0);
        }
        return stream;
    }
    // Records the report the transport is attached to while it is open. Returning Opens lets a
    // case make the open fail.
    bool OpenFilter() override {
        SeenReport = Report();
        return Opens;
    }
    // On write, copies whatever the stream holds into Content. The return value tells the report
    // whether the transport dealt with the stream itself; when it did, the load succeeds without
    // reading the bytes.
    bool DoFilterProcessStream(TStream& stream, TObject*) override {
        if (FilterAccess() == faWrite) {
            Content.resize(std::size_t(stream.GetSize()));
            stream.SetPosition(0);
            stream.ReadBuffer(Content.data(), Content.size());
        }
        return ProcessesItself;
    }
    // Counts each close before handing over to the base close, so a case can show that every path
    // closes the transport.
    void CloseFilter() override {
        ++Closes;
        TfrxCustomIOTransport::CloseFilter();
    }
    std::string Content;
    bool Opens = true, ProcessesItself = false;
    TfrxComponent* SeenReport = nullptr;
    int Closes = 0;
};

TEST_F(ReportStorageTest, TransportsCarryTheReportAndAreClosedOnEveryPath) {
    TfrxReport report;
    Fill(report);
    report.SetFileName(u"/some/where/label.fr3");
    TMemoryTransport transport;
    ASSERT_TRUE(report.SaveToFilter(&transport, String()));
    // Without any file name the transport takes the name part of the report's.
    EXPECT_EQ(transport.FileName(), u"label.fr3");
    EXPECT_EQ(transport.SeenReport, &report);
    // After the save the transport no longer refers to the report, and its RootNode is left empty.
    EXPECT_EQ(transport.Report(), nullptr);
    EXPECT_EQ(transport.Closes, 1);
    EXPECT_EQ(transport.RootNode().Count(), 0);

    // The save wrote nothing: the transport only looked at the empty stream. Fill it.
    transport.Content = SaveReport(report);
    TfrxReport copy;
    copy.EngineOptions()->SetNewSilentMode(simSilent);
    // Loading through the transport takes the given name as the report's FileName and reads
    // exactly Content.
    EXPECT_TRUE(copy.LoadFromFilter(&transport, u"in.fr3"));
    EXPECT_EQ(copy.FileName(), u"in.fr3");
    EXPECT_EQ(SaveReport(copy), transport.Content);

    transport.Content = "<not a report";
    // Text that is no XML makes the load return false and leaves at least one error.
    EXPECT_FALSE(copy.LoadFromFilter(&transport, u"in.fr3"));
    EXPECT_NE(copy.Errors().Count(), 0);

    transport.Opens = false;
    // A transport that refuses to open makes the load fail at once.
    EXPECT_FALSE(copy.LoadFromFilter(&transport, u"in.fr3"));
    transport.Opens = true;
    transport.ProcessesItself = true;
    transport.Content = "ignored";
    // When the transport takes the stream itself, the load succeeds and the bytes "ignored" are
    // never parsed.
    EXPECT_TRUE(copy.LoadFromFilter(&transport, u"in.fr3"));
    // Five closes: the save, the good load, the bad XML, the refused open and the self-processed
    // load. A failed open is still followed by a close.
    EXPECT_EQ(transport.Closes, 5);
    // A null transport raises instead of returning false.
    EXPECT_THROW(copy.LoadFromFilter(nullptr, u"x"), Exception);
}

TEST_F(ReportStorageTest, LoadCommandsLoadWhenRun) {
    TScratch scratch;
    TfrxReport source;
    Fill(source);
    const String fileName = scratch.Name("label.fr3");
    source.SaveToFile(fileName);

    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    // The last argument chooses raising over a false result, as for LoadFromFile; the command only
    // loads when Run is called.
    TfrxLoadFromFileCommand fromFile(&report, fileName, false);
    EXPECT_EQ(fromFile.GetName(), u"TfrxLoadFromFileCommand");
    fromFile.Run();
    EXPECT_EQ(report.FileName(), fileName);
    EXPECT_EQ(report.DataSets().Count(), 1);

    TfrxLoadFromFileCommand missing(&report, scratch.Name("gone.fr3"), true);
    EXPECT_THROW(missing.Run(), Exception);

    // Clear empties the report, so the DataSets count checked at the end comes from the transport
    // load alone.
    report.Clear();
    std::unique_ptr<TfrxLoadFromCommand> fromTransport;
    {
        TfrxIOTransportFile transport{TfrxNoRegister{}};
        transport.SetBasePath(Utf8ToString(scratch.Dir.string()));
        transport.SetFileName(u"label.fr3");
        fromTransport = std::make_unique<TfrxLoadFromCommand>(&report, transport, String());
    }
    EXPECT_TRUE(dynamic_cast<TfrxIOTransportFile*>(&fromTransport->Transport()));
    EXPECT_TRUE(fromTransport->Transport().NoRegister());
    EXPECT_EQ(fromTransport->Transport().FileName(), u"label.fr3");
    // The copy has no BasePath of its own: the file is named in full.
    fromTransport->Transport().SetFileName(fileName);
    fromTransport->Run();
    EXPECT_EQ(report.DataSets().Count(), 1);
}

// With a compressor or crypter class registered, loading and saving go through instances of it;
// without, the steps are skipped (every other test).
TEST_F(ReportStorageTest, RegisteredCompressorAndCrypterAreUsed) {
    // Each setter returns the class it replaces, so the exit guard can put both classes back and
    // reset the failure switch, even when an ASSERT leaves the case early.
    const TClass compressorBefore = SetfrxCompressorClass(&test::TPrefixCompressor::StaticClassInfo());
    const TClass crypterBefore = SetfrxCrypterClass(nullptr);
    const TScopeExit restore([&] {
        SetfrxCompressorClass(compressorBefore);
        SetfrxCrypterClass(crypterBefore);
        test::TPrefixCompressor::Fails = false;
    });
    TfrxReport report;
    Fill(report);
    // Saved before Compressed is set, so these bytes are plain XML and show that plain input still
    // loads while a compressor is registered.
    const std::string plain = SaveReport(report);
    report.ReportOptions()->SetCompressed(true);
    const std::string compressed = SaveReport(report);
    // The prefix compressor puts "CMP" before the XML it wraps.
    ASSERT_TRUE(compressed.starts_with("CMP<?xml")) << compressed.substr(0, 20);
    EXPECT_EQ(frxCompressorClass(), &test::TPrefixCompressor::StaticClassInfo());
    for (const std::string& bytes : {compressed, plain}) {
        TfrxReport copy;
        copy.EngineOptions()->SetNewSilentMode(simSilent);
        LoadReport(copy, bytes);
        EXPECT_EQ(copy.Errors().Text(), u"");
        EXPECT_EQ(copy.DataSets().Count(), 1);
    }
    // A failing decompression leaves the resource text for clDecompressError as the only error and
    // loads no pages.
    test::TPrefixCompressor::Fails = true;
    TfrxReport failed;
    failed.EngineOptions()->SetNewSilentMode(simSilent);
    LoadReport(failed, compressed);
    EXPECT_EQ(failed.Errors().Text(), frxResourcesInstance().Get(u"clDecompressError") + u"\r\n");
    EXPECT_EQ(failed.PagesCount(), 0);
    test::TPrefixCompressor::Fails = false;

    // The crypter takes the password as it is (not lowered) and encrypts inside the compression.
    SetfrxCrypterClass(&TAddCrypter::StaticClassInfo());
    report.ReportOptions()->SetPassword(u"key");
    const std::string sealed = SaveReport(report);
    // The crypter's mark comes after the compressor's prefix, so encryption is applied to the text
    // before it is compressed.
    ASSERT_TRUE(sealed.starts_with("CMPENC")) << sealed.substr(0, 20);
    EXPECT_EQ(report.ReportOptions()->Password(), u"key");
    TfrxReport opened;
    opened.EngineOptions()->SetNewSilentMode(simSilent);
    // The reading report gets the password through SetHiddenPassword, and after the load
    // Password() gives back the same value.
    opened.ReportOptions()->SetHiddenPassword(u"key");
    LoadReport(opened, sealed);
    EXPECT_EQ(opened.Errors().Text(), u"");
    EXPECT_EQ(opened.ReportOptions()->Password(), u"key");
    EXPECT_EQ(opened.DataSets().Count(), 1);
    // A wrong key gives text that is no XML: the error says the password is wrong.
    TfrxReport wrong;
    wrong.EngineOptions()->SetNewSilentMode(simSilent);
    wrong.ReportOptions()->SetHiddenPassword(u"other");
    LoadReport(wrong, sealed);
    // The wrong key shifts the bytes into text that is not XML; the error list then holds the
    // "Invalid password" resource text and no data set is loaded.
    EXPECT_NE(wrong.Errors().IndexOf(frxResourcesInstance().Get(u"Invalid password")), -1);
    EXPECT_EQ(wrong.DataSets().Count(), 0);
}

TEST_F(ReportStorageTest, EmptyListsAreNotWrittenAndLoadEmpty) {
    TfrxReport report;
    report.Variables().SetVariable(u"Gone", Variant(1));
    // A data set with no owner that the report only lists; the list entry is dropped with Clear
    // and the object stays with this scope.
    TfrxUserDataSet external(nullptr);
    external.SetUserName(u"External");
    report.DataSets().Add(&external);
    const std::string withLists = SaveReport(report);
    report.Variables().Clear();
    report.DataSets().Clear();
    const std::string saved = SaveReport(report);
    // With both lists cleared, neither element name appears anywhere in the saved text.
    EXPECT_EQ(saved.find("Variables"), std::string::npos);
    EXPECT_EQ(saved.find("Datasets"), std::string::npos);
    TfrxReport copy;
    LoadReport(copy, withLists);
    EXPECT_EQ(copy.Variables().Count(), 1);
    // Loading a template without lists into a report that had a variable leaves it with none, so a
    // load does not keep the old contents.
    LoadReport(copy, saved);
    EXPECT_EQ(copy.Variables().Count(), 0);
    EXPECT_EQ(copy.DataSets().Count(), 0);

    // Empty lists written out load as nothing, also into a report that had styles.
    copy.Styles()->Add()->SetName(u"Old");
    // Empty Variables, Styles and Datasets elements load without errors, and the old style "Old"
    // is gone as well.
    LoadReport(copy, R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport><Variables/><Styles Name=""/>)"
                     R"(<Datasets/></TfrxReport>)");
    EXPECT_EQ(copy.Errors().Text(), u"");
    EXPECT_EQ(copy.Variables().Count(), 0);
    EXPECT_EQ(copy.Styles()->Count(), 0);
    EXPECT_EQ(copy.DataSets().Count(), 0);
}

TEST_F(ReportStorageTest, DataPageIsAddedAndDataSetsMoveOntoIt) {
    TfrxReport report;
    for (int i = 0; i < 2; ++i) {
        auto* ds = new TfrxUserDataSet(&report);
        // The data sets hang directly off the report, with no data page to hold them.
        ds->SetParent(&report);
        ds->SetName(u"Set" + IntToStr(i));
    }
    const std::string saved = SaveReport(report);
    TfrxReport copy;
    LoadReport(copy, saved);
    // Loading moves them onto a data page named "Data", 1000 wide, placed first among the pages.
    ASSERT_GE(copy.PagesCount(), 1);
    auto* page = dynamic_cast<TfrxDataPage*>(copy.Pages(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Name(), u"Data");
    EXPECT_EQ(page->Width(), 1000);
    ASSERT_EQ(page->Objects().Count(), 2);
    // The two data sets land side by side at the same top: lefts 60 and 124, 64 apart, top 20.
    EXPECT_EQ(page->Objects()[0]->Left(), 60);
    EXPECT_EQ(page->Objects()[1]->Left(), 124);
    EXPECT_EQ(page->Objects()[0]->Top(), 20);
    EXPECT_EQ(page->Objects()[1]->Top(), 20);

    // A taken name "Data" gives the new page a unique name.
    TfrxReport named;
    auto* other = new TfrxShapeView(&named);
    other->SetParent(&named);
    other->SetName(u"Data");
    // The name "Data" is taken by a shape, so the data page gets some other name; it is still
    // placed first.
    named.CheckDataPage();
    ASSERT_EQ(named.PagesCount(), 2);
    EXPECT_NE(named.Pages(0)->Name(), u"Data");
    EXPECT_TRUE(dynamic_cast<TfrxDataPage*>(named.Pages(0)));
    // A second call finds the data page already there and adds nothing.
    named.CheckDataPage();
    EXPECT_EQ(named.PagesCount(), 2);
}

TEST_F(ReportStorageTest, LoadKeepsTheProgramsOptions) {
    TfrxReport source;
    // Every option set here belongs to the program and not the template; the load below shows
    // which of them a template overrides.
    source.SetIniFile(u"other.ini");
    source.SetShowProgress(false);
    source.SetStoreInDFM(false);
    source.EngineOptions()->SetNewSilentMode(simReThrow);
    source.EngineOptions()->SetDoublePass(true);
    source.EngineOptions()->SetMaxMemSize(99);
    source.PreviewOptions()->SetOutlineVisible(true);
    const std::string saved = SaveReport(source);

    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    LoadReport(report, saved);
    // IniFile, ShowProgress, StoreInDFM, silent mode and MaxMemSize keep the reading report's
    // values, while DoublePass and OutlineVisible come from the template.
    EXPECT_EQ(report.IniFile(), u"\\Software\\Zavu Vuzovaz");
    EXPECT_TRUE(report.ShowProgress());
    EXPECT_TRUE(report.StoreInDFM());
    EXPECT_EQ(report.EngineOptions()->NewSilentMode(), simSilent);
    EXPECT_EQ(report.EngineOptions()->MaxMemSize(), 10);
    EXPECT_TRUE(report.EngineOptions()->DoublePass());
    EXPECT_TRUE(report.PreviewOptions()->OutlineVisible());

    // The stored-form route takes every published value as read.
    TfrxReport asForm;
    TMemoryStream stream;
    stream.WriteBuffer(saved.data(), saved.size());
    stream.SetPosition(0);
    // Calling the component base's LoadFromStream directly skips the report's own load, so every
    // published value is taken as written.
    asForm.TfrxComponent::LoadFromStream(stream);
    EXPECT_FALSE(asForm.ShowProgress());
    EXPECT_EQ(asForm.IniFile(), u"other.ini");

    // An empty printer or script language is not stored: it reads as the default, as the saved
    // template then loads.
    TfrxReport empty;
    empty.EngineOptions()->SetNewSilentMode(simSilent);
    LoadReport(empty, R"(<?xml version="1.0"?><TfrxReport ScriptLanguage="" PrintOptions.Printer=""/>)");
    EXPECT_EQ(empty.ScriptLanguage(), u"DoveziVorude");
    EXPECT_EQ(empty.PrintOptions()->Printer(), frxResourcesInstance().Get(u"prDefault"));
}

// Lists and memo texts whose last line is empty keep it through a save and a load.
TEST_F(ReportStorageTest, TrailingEmptyLinesSurvive) {
    // Each text ends in an empty line, or in several of them; "\r\n" alone is a single empty line.
    for (const char16_t* text : {u"a\r\n\r\n", u"\r\n", u"a\r\nb\r\n", u"a\r\n\r\n\r\n"}) {
        SCOPED_TRACE(StringToUtf8(text));
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        report.ScriptText().SetText(text);
        auto* page = new TfrxReportPage(&report);
        page->SetName(u"Page1");
        auto* memo = new TfrxMemoView(page);
        memo->SetName(u"Memo1");
        memo->SetText(text);
        // Adds the data page the load would add anyway, so the second save can be compared byte
        // for byte.
        report.CheckDataPage();
        const std::string saved = SaveReport(report);
        TfrxReport copy;
        copy.EngineOptions()->SetNewSilentMode(simSilent);
        LoadReport(copy, saved);
        EXPECT_EQ(copy.ScriptText().Text(), report.ScriptText().Text());
        auto* back = dynamic_cast<TfrxMemoView*>(copy.FindObject(String(u"Memo1")));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Text(), memo->Text());
        EXPECT_EQ(SaveReport(copy), saved);
    }
}

// Assign and AssignAll copy what saving and loading the stored form gives: floats as written,
// escaped characters, nested collections, children, and a lone surrogate as U+FFFD (UTF-8 cannot
// hold it) beside a surrogate pair that stays.
TEST_F(ReportStorageTest, CopiesEqualWhatSavingAndLoadingGives) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* memo = new TfrxMemoView(page);
    memo->SetName(u"Memo1");
    // Thirds, sevenths and a long decimal check that positions copy exactly as they are written
    // out, not just close to it.
    memo->SetBounds(1.0L / 3, 2.0L / 7, 100.123456789123L, 18);
    // 0xD800 alone is a lone high surrogate; 0xD83D followed by 0xDE00 is a valid pair.
    const String text = String(u"\"A&B\" <c>\r\nline 2 ") + Char(0xD800) + u" x " + Char(0xD83D) + Char(0xDE00);
    memo->SetText(text);
    memo->Formats()->Add();
    memo->Formats()->Add();
    auto* shape = new TfrxShapeView(page);
    shape->SetName(u"Shape1");
    shape->SetBounds(5, 6, 7, 8);

    // The stored-form route, by hand.
    const auto throughStream = [](TfrxComponent& from, TfrxComponent& to, bool children) {
        TMemoryStream stream;
        from.SaveToStream(stream, children, true);
        stream.SetPosition(0);
        to.LoadFromStream(stream);
    };
    // The bytes of a component with its children, used to compare two copies in full.
    const auto saved = [](TfrxComponent& c) {
        TMemoryStream stream;
        c.SaveToStream(stream, true, true);
        return Bytes(stream);
    };

    // The copies live in another report, so reading a tree finds none of the originals by name.
    TfrxReport other;
    other.EngineOptions()->SetNewSilentMode(simSilent);
    auto* viaStream = new TfrxMemoView(&other);
    throughStream(*memo, *viaStream, false);
    auto* copy = new TfrxMemoView(&other);
    copy->Assign(memo);
    // The copy made by Assign saves to the same bytes as the one read from the stream.
    EXPECT_EQ(saved(*copy), saved(*viaStream));
    EXPECT_EQ(copy->Left(), viaStream->Left());
    EXPECT_EQ(copy->Width(), viaStream->Width());
    EXPECT_EQ(copy->Formats()->Count(), 2);
    // Both routes turn the lone surrogate into U+FFFD, keep the pair, and end the text with
    // "\r\n".
    const String expected =
        String(u"\"A&B\" <c>\r\nline 2 ") + Char(0xFFFD) + u" x " + Char(0xD83D) + Char(0xDE00) + u"\r\n";
    EXPECT_EQ(copy->Text(), viaStream->Text());
    EXPECT_EQ(copy->Text(), expected);

    TfrxReport otherForStream;
    otherForStream.EngineOptions()->SetNewSilentMode(simSilent);
    auto* pageViaStream = new TfrxReportPage(&otherForStream);
    throughStream(*page, *pageViaStream, true);
    auto* pageCopy = new TfrxReportPage(&other);
    // AssignAll copies the children too, so the page has both the memo and the shape.
    pageCopy->AssignAll(page);
    EXPECT_EQ(pageCopy->Objects().Count(), 2);
    EXPECT_EQ(saved(*pageCopy), saved(*pageViaStream));
    // Neither report that received copies records any error.
    EXPECT_EQ(other.Errors().Count(), 0);
    EXPECT_EQ(otherForStream.Errors().Count(), 0);
}

// One row of the parameterized password cases: the row's name and the password to store.
struct TPasswordCase {
    const char* Name;
    String Password;
};

class ReportStoragePassword : public ReportStorageTest, public ::testing::WithParamInterface<TPasswordCase> {};

// The password is stored by the save, is unchanged on the saving report afterwards, and the
// loading report opens the template with the same password given as hidden password.
TEST_P(ReportStoragePassword, IsStoredAndOpensTheReport) {
    const String& password = GetParam().Password;
    TfrxReport report;
    report.ReportOptions()->SetPassword(password);
    const std::string saved = SaveReport(report);
    EXPECT_EQ(report.ReportOptions()->Password(), password);
    TfrxReport copy;
    copy.EngineOptions()->SetNewSilentMode(simSilent);
    copy.ReportOptions()->SetHiddenPassword(password);
    LoadReport(copy, saved);
    EXPECT_EQ(copy.ReportOptions()->Password(), password);
    EXPECT_EQ(copy.Errors().Count(), 0);
}

// Letters, signs, non-ASCII text, a surrogate pair and a control character all survive the save
// and load.
const TPasswordCase kPasswords[] = {
    {"Letters", u"secret"},
    {"SpaceAndSigns", u"A b+*"},
    {"OutsideAscii", String(u"\u00e9\u4e2d")},
    {"SurrogatePair", String(u"\U0001F600")},
    {"ControlCharacter", String(1, Char(u'\x14'))},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReportStoragePassword, ::testing::ValuesIn(kPasswords), test::RowName());

TEST_F(ReportStorageTest, PasswordIsStoredLowered) {
    TfrxReport report;
    report.ReportOptions()->SetPassword(u"abc");
    const std::string saved = SaveReport(report);
    // The saved text must contain "WXY", the form "abc" takes when it is lowered.
    EXPECT_NE(saved.find("WXY"), std::string::npos) << saved;
}

class ReportStorageRefusesPassword : public ReportStorageTest, public ::testing::WithParamInterface<TPasswordCase> {};

// Saving with one of these passwords raises, and the report keeps its password as it was set.
TEST_P(ReportStorageRefusesPassword, WithoutAStoredForm) {
    const String& password = GetParam().Password;
    TfrxReport report;
    report.ReportOptions()->SetPassword(password);
    TMemoryStream stream;
    EXPECT_THROW(report.SaveToStream(stream), Exception);
    EXPECT_EQ(report.ReportOptions()->Password(), password);
}

// "\n" lowers to NUL; a high surrogate D800 lowers to D7F6 and leaves its partner alone.
const TPasswordCase kRefusedPasswords[] = {
    {"LineFeed", u"a\nb"},
    {"SurrogatePairFromD800", String(u"\U00010000")},
    {"LoneLowSurrogate", String(1, Char(0xDC0A))},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReportStorageRefusesPassword, ::testing::ValuesIn(kRefusedPasswords), test::RowName());

// A template saved with one password and read with another.
TEST_F(ReportStorageTest, WrongPasswordLeavesAnEmptyReport) {
    TfrxReport report;
    Fill(report);
    report.ReportOptions()->SetPassword(u"right");
    const std::string saved = SaveReport(report);
    TfrxReport copy;
    copy.EngineOptions()->SetNewSilentMode(simSilent);
    copy.ReportOptions()->SetHiddenPassword(u"wrong");
    LoadReport(copy, saved);
    // The report is left empty, with no pages and no variables, and the error list holds the
    // "Invalid password" resource text.
    EXPECT_EQ(copy.PagesCount(), 0);
    EXPECT_EQ(copy.Variables().Count(), 0);
    EXPECT_NE(copy.Errors().IndexOf(frxResourcesInstance().Get(u"Invalid password")), -1);

    TfrxReport raising;
    raising.EngineOptions()->SetNewSilentMode(simReThrow);
    // With simReThrow the same failure raises instead of being only recorded.
    EXPECT_THROW(LoadReport(raising, saved), Exception);
}

// A report inside a report would be saved as an element that reads back as nothing: it is refused
// with an error, and the rest of the template still loads.
TEST_F(ReportStorageTest, AReportInsideAReportIsRefused) {
    const std::string text = "<?xml version=\"1.0\"?><TfrxReport><TfrxReport ParentReport=\"x.fr3\"/>"
                             "<TfrxReportPage Name=\"Page1\"/></TfrxReport>";
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    LoadReport(report, text);
    // The inner TfrxReport element gives exactly this one error line.
    EXPECT_EQ(report.Errors().Text(), u"TfrxReport cannot be read inside another object\r\n");
    // Page1 still loads, and no object in the loaded tree is a report.
    EXPECT_EQ(report.PagesCount(), 2);
    for (TfrxComponent* object : report.AllObjects())
        EXPECT_FALSE(object->IsReport()) << StringToUtf8(object->Name());
}

TEST_F(ReportStorageTest, MissingDataSetStopsThePreparation) {
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    // Without the global list the name can only be found among the report's own data sets, and
    // there is none.
    report.EngineOptions()->SetUseGlobalDataSetList(false);
    // The untyped collection Add gives an entry with no data set, so it can name one that does not
    // exist.
    static_cast<TfrxDataSetItem*>(report.DataSets().TCollection::Add())->SetDataSetName(u"Nowhere");
    // Preparing stops and returns false; the error is the clDSNotExist text with the missing name
    // filled in.
    EXPECT_FALSE(report.PrepareReport(true));
    EXPECT_EQ(report.Errors().Text(),
              Format(frxResourcesInstance().Get(u"clDSNotExist"), {String(u"Nowhere")}) + u"\r\n");
}

TEST_F(ReportStorageTest, DataSetListLookUpsAndRemoval) {
    TfrxReport report;
    auto* ds = new TfrxUserDataSet(&report);
    ds->SetName(u"Component");
    ds->SetUserName(u"User");
    auto* db = new TfrxDataSet(&report);
    db->SetUserName(u"Db");
    report.DataSets().Add(ds);
    report.DataSets().Add(db);
    // Both the component name and the user name find the entry, in any case.
    EXPECT_EQ(report.DataSets().Find(u"component")->DataSet(), ds);
    EXPECT_EQ(report.DataSets().Find(u"USER")->DataSet(), ds);
    TfrxDataSet* found = ds;
    String field = u"stale";
    // A quoted field name after the data set's name splits into the data set and the bare field.
    report.GetDatasetAndField(u"User.\"Barcode\"", found, field);
    EXPECT_EQ(found, ds);
    EXPECT_EQ(field, u"Barcode");
    // Without the quotes nothing is found, and both outputs are overwritten: found becomes null
    // and field becomes empty.
    report.GetDatasetAndField(u"User.Barcode", found, field);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(field, u"");
    TfrxDataSet outside(nullptr);
    // A data set not listed by the report gets the clDSNotIncl resource text as its alias; null
    // gives an empty alias.
    EXPECT_EQ(report.GetAlias(&outside), frxResourcesInstance().Get(u"clDSNotIncl"));
    EXPECT_EQ(report.GetAlias(nullptr), u"");
    TStringList list;
    // With the flag set, only "Db" is listed; without it both data sets are.
    report.GetDataSetList(list, true);
    EXPECT_EQ(list.Text(), u"Db\r\n");
    report.GetDataSetList(list);
    EXPECT_EQ(list.Count(), 2);
    // Freeing a listed data set removes its entry, leaving db alone.
    delete ds;
    ASSERT_EQ(report.DataSets().Count(), 1);
    EXPECT_EQ(report.DataSets().Items(0)->DataSet(), db);
    // Deleting by name ignores case: "DB" removes "Db".
    report.DataSets().Delete(u"DB");
    EXPECT_EQ(report.DataSets().Count(), 0);
}

// Without the global list, the data sets the program enables for the report are the ones names
// find. A template's listed data set gives way to an enabled one of the same name when the
// template is loaded, its other listed data sets stay, and an entry naming only an enabled data
// set takes that one. The enabled list stays across loads; a listed data set owned elsewhere leaves
// both lists when it is freed.
TEST_F(ReportStorageTest, EnabledDataSetsStayAcrossLoadsAndReplaceListedOnes) {
    TfrxReport source;
    auto* data = new TfrxDataPage(&source);
    data->SetName(u"Data");
    for (const char16_t* name : {u"SetA", u"Local"}) {
        auto* ds = new TfrxUserDataSet(&source);
        ds->SetParent(data);
        ds->SetName(name);
        source.DataSets().Add(ds);
    }
    // SetA is saved under the user name "Shared", and "Outside" is listed by name only, with no
    // object in the template.
    static_cast<TfrxDataSet*>(source.FindObject(String(u"SetA")))->SetUserName(u"Shared");
    static_cast<TfrxDataSetItem*>(source.DataSets().TCollection::Add())->SetDataSetName(u"Outside");
    const std::string saved = SaveReport(source);

    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    report.EngineOptions()->SetUseGlobalDataSetList(false);
    auto shared = std::make_unique<TfrxUserDataSet>(nullptr);
    shared->SetUserName(u"Shared");
    auto outside = std::make_unique<TfrxUserDataSet>(nullptr);
    outside->SetUserName(u"Outside");
    // The program enables two data sets of its own, both owned outside the report.
    report.EnabledDataSets().Add(shared.get());
    report.EnabledDataSets().Add(outside.get());
    // Loading twice gives the same result: the enabled list is not cleared by a load, and the
    // entries are rebuilt in the template's order.
    for (int load = 0; load < 2; ++load) {
        LoadReport(report, saved);
        EXPECT_EQ(report.Errors().Text(), u"");
        ASSERT_EQ(report.EnabledDataSets().Count(), 2);
        ASSERT_EQ(report.DataSets().Count(), 3);
        EXPECT_EQ(report.DataSets().Items(0)->DataSet(), shared.get());
        EXPECT_EQ(report.DataSets().Items(1)->DataSet(), report.FindObject(String(u"Local")));
        EXPECT_EQ(report.DataSets().Items(2)->DataSet(), outside.get());
    }
    // Names find enabled data sets only.
    EXPECT_EQ(report.FindDataSet(nullptr, u"outside"), outside.get());
    EXPECT_EQ(report.FindDataSet(nullptr, u"Local"), nullptr);
    TStringList active;
    report.GetActiveDataSetList(active);
    EXPECT_EQ(active.Text(), u"Shared\r\nOutside\r\n");

    // Freeing the enabled "Shared" removes it from both lists, leaving "Local" first.
    shared.reset();
    EXPECT_EQ(report.EnabledDataSets().Count(), 1);
    ASSERT_EQ(report.DataSets().Count(), 2);
    EXPECT_EQ(report.DataSets().Items(0)->DataSetName(), u"Local");
}

// Start-up registers the report classes, the data classes and one barcode view per built bar
// type; shut-down takes them away again.
TEST_F(ReportStorageTest, StartUpRegistersDataAndBarcodeClasses) {
    // Counts the object-collection entries whose class is the barcode view; start-up adds one per
    // bar type.
    const auto barcodeItems = [] {
        int views = 0;
        for (const TfrxObjectItem& item : GetObjectCollection().Items())
            if (item.ClassRef == &TfrxBarCodeView::StaticClassInfo())
                ++views;
        return views;
    };
    // The fixture has already initialized the model, so it is shut down first to show that
    // shut-down removes the registrations.
    FinalizeReportModel();
    EXPECT_EQ(barcodeItems(), 0);
    EXPECT_EQ(GetClass(u"TfrxBarCodeView"), nullptr);
    // Initializing again gives back exactly BarcodeTypeCount barcode entries and the registered
    // classes.
    InitializeReportModel();
    EXPECT_EQ(barcodeItems(), BarcodeTypeCount);
    EXPECT_EQ(GetClass(u"TfrxBarCodeView"), &TfrxBarCodeView::StaticClassInfo());
    EXPECT_EQ(GetClass(u"TfrxDataPage"), &TfrxDataPage::StaticClassInfo());
    EXPECT_EQ(GetClass(u"TfrxUserDataSet"), &TfrxUserDataSet::StaticClassInfo());
    // Every report class a stored template may name.
    for (const char16_t* name : {u"TfrxChild",
                                 u"TfrxColumnFooter",
                                 u"TfrxColumnHeader",
                                 u"TfrxCustomMemoView",
                                 u"TfrxMasterData",
                                 u"TfrxDetailData",
                                 u"TfrxSubdetailData",
                                 u"TfrxDataBand4",
                                 u"TfrxDataBand5",
                                 u"TfrxDataBand6",
                                 u"TfrxDialogPage",
                                 u"TfrxFooter",
                                 u"TfrxFrame",
                                 u"TfrxGroupFooter",
                                 u"TfrxGroupHeader",
                                 u"TfrxHeader",
                                 u"TfrxHighlight",
                                 u"TfrxLineView",
                                 u"TfrxMemoView",
                                 u"TfrxOverlay",
                                 u"TfrxPageFooter",
                                 u"TfrxPageHeader",
                                 u"TfrxPictureView",
                                 u"TfrxReport",
                                 u"TfrxReportPage",
                                 u"TfrxReportSummary",
                                 u"TfrxReportTitle",
                                 u"TfrxShapeView",
                                 u"TfrxSubreport",
                                 u"TfrxSysMemoView",
                                 u"TfrxStyleItem",
                                 u"TfrxNullBand",
                                 u"TfrxCustomLineView",
                                 u"TfrxDataPage",
                                 u"TfrxDigitalSignatureView"})
        EXPECT_NE(GetClass(name), nullptr) << StringToUtf8(name);
}

// The label templates whose classes all exist so far, read by both routes: the report's own load
// keeps the program's ShowProgress, the stored-form route (the component base's serializer read)
// takes the template's False; what the report loads saves and loads again unchanged.
TEST_F(ReportStorageTest, LabelTemplatesByBothRoutes) {
    // Both templates are read from the labels folder under the sources; an empty read fails the
    // case.
    for (const char* name : {"geo_label_fr.xml", "kombi_label.xml"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(VGL_SOURCE_DIR) + "/labels/templates/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        ASSERT_FALSE(bytes.empty());

        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        LoadReport(report, bytes);
        EXPECT_EQ(report.Errors().Text(), u"");
        // The report's own load keeps the program's ShowProgress, so it stays true.
        EXPECT_TRUE(report.ShowProgress());
        ASSERT_GE(report.PagesCount(), 2);
        EXPECT_EQ(report.Pages(0)->Name(), u"Data");
        const std::string saved = SaveReport(report);
        EXPECT_EQ(test::XmlLint(saved), "");
        TfrxReport again;
        again.EngineOptions()->SetNewSilentMode(simSilent);
        LoadReport(again, saved);
        // A template that has been through the report saves and loads again to the same bytes.
        EXPECT_EQ(SaveReport(again), saved);

        TfrxReport asForm;
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), bytes.size());
        stream.SetPosition(0);
        // The component base's read takes the template's ShowProgress of false, and reads the same
        // number of pages as the report's own load.
        asForm.TfrxComponent::LoadFromStream(stream);
        EXPECT_FALSE(asForm.ShowProgress());
        EXPECT_EQ(asForm.PagesCount(), report.PagesCount());
    }
}

} // namespace
} // namespace vgl
