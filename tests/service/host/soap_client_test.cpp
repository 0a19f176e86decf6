// The label service end to end: the program serves on a free port, and a SOAP client that zeep
// builds from the service's own WSDL (geolabel_client.py) calls the operations. What comes back
// is checked with qpdf, pdftotext, ImageMagick and zxing-cpp.

#include <map>
#include <regex>

#include "service/geo_label_types.h"
#include "tests/service/host/program_support.h"

namespace {

using namespace vgl::hosttest;

/// One scenario's JSON line from the client.
struct TScenario {
    std::string Line;
    /// (result type, file) in the order of the answer.
    std::vector<std::pair<std::string, std::string>> Results;

    std::string Text(const std::string& key) const {
        std::smatch m;
        if (std::regex_search(Line, m, std::regex("\"" + key + "\": \"((?:[^\"\\\\]|\\\\.)*)\"")))
            return m[1];
        return {};
    }
    int Number(const std::string& key) const {
        std::smatch m;
        if (std::regex_search(Line, m, std::regex("\"" + key + "\": (\\d+)")))
            return std::stoi(m[1]);
        return -1;
    }
    std::vector<std::string> Types() const {
        std::vector<std::string> types;
        for (const auto& [type, file] : Results)
            types.push_back(type);
        return types;
    }
};

class SoapClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Copy = new TProgramCopy("soap_client");
        Port = FreePort();
        Pid = Copy->Start({"-standalone", "-port=" + std::to_string(Port)});
        ASSERT_TRUE(WaitUntilListening(Port)) << Copy->Stderr();
    }
    static void TearDownTestSuite() {
        // A start that failed left no pid: a signal to 0 would reach the whole process group.
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            EXPECT_EQ(TProgramCopy::Wait(Pid), 0) << Copy->Stderr();
        }
        delete Copy;
        Copy = nullptr;
    }

    /// Runs the client with the scenarios; their lines by scenario name.
    std::map<std::string, TScenario> RunClient(const std::string& scenarios) {
        Output = Copy->Folder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(Output);
        const std::string output = vgl::test::Shell(std::string("/usr/bin/python3 '") + VGL_SOURCE_DIR +
                                                    "/tests/service/host/geolabel_client.py' " + std::to_string(Port) +
                                                    " '" + Output.string() + "' " + scenarios + " 2>&1");
        std::map<std::string, TScenario> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            TScenario scenario{line, {}};
            const std::regex result("\\{\"type\": \"(\\w+)\", \"file\": \"([^\"]+)\"\\}");
            for (auto it = std::sregex_iterator(line.begin(), line.end(), result); it != std::sregex_iterator(); ++it)
                scenario.Results.emplace_back((*it)[1], (*it)[2]);
            const std::string name = scenario.Text("scenario");
            EXPECT_FALSE(name.empty()) << "client output: " << output;
            lines[name] = scenario;
        }
        return lines;
    }

    fs::path File(const std::string& name) const { return Output / name; }

    static inline TProgramCopy* Copy = nullptr;
    static inline int Port = 0;
    static inline pid_t Pid = 0;
    fs::path Output;
};

void ExpectValidPdf(const fs::path& pdf) {
    const std::string check = QpdfCheck(pdf);
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << pdf << "\n" << check;
}

/// A word of a page as pdftotext -bbox places it, in points from the page's top left.
struct TPlacedWord {
    std::string Text;
    double XMin, YMin, XMax, YMax;
};

std::vector<TPlacedWord> PlacedWords(const fs::path& pdf) {
    const std::string html = vgl::test::Shell("pdftotext -bbox '" + pdf.string() + "' - 2>&1");
    const std::regex word("<word xMin=\"([-.0-9]+)\" yMin=\"([-.0-9]+)\" xMax=\"([-.0-9]+)\" "
                          "yMax=\"([-.0-9]+)\">([^<]*)</word>");
    std::vector<TPlacedWord> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        std::string text = (*it)[5];
        for (const auto& [entity, plain] : {std::pair<std::string, std::string>{"&apos;", "'"},
                                            {"&#39;", "'"},
                                            {"&quot;", "\""},
                                            {"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&amp;", "&"}})
            for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
                text.replace(at, entity.size(), plain);
        words.push_back({text, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return words;
}

// The default header sentence stands whole inside the header memo (its left edge at the page's
// left margin of 3.704 mm, 88.3 by 4.6 mm): the memo is centred and never wraps, so a longer
// sentence would lose both its ends.
void ExpectWholeDefaultHeader(const fs::path& pdf) {
    const double mm = 72 / 25.4;
    const double left = 3.70416667 * mm, right = left + 333.7325 / 3.77953 * mm, bottom = 17.38584 / 3.77953 * mm;
    const std::vector<TPlacedWord> words = PlacedWords(pdf);
    std::istringstream sentence(vgl::StringToUtf8(vgl::DefaultDisclaimerText));
    std::size_t next = 0; // the sentence's words in their order
    for (std::string expected; sentence >> expected;) {
        const auto found = std::find_if(words.begin() + std::ptrdiff_t(std::min(next, words.size())), words.end(),
                                        [&](const TPlacedWord& w) { return w.Text == expected; });
        ASSERT_NE(found, words.end()) << "\"" << expected << "\" is missing";
        next = std::size_t(found - words.begin()) + 1;
        EXPECT_GE(found->XMin, left - 0.5) << expected;
        EXPECT_LE(found->XMax, right + 0.5) << expected;
        EXPECT_GE(found->YMin, -0.5) << expected;
        EXPECT_LE(found->YMax, bottom + 0.5) << expected;
    }
}

TEST_F(SoapClient, PdfOfTheFixtureAndOfEveryLabel) {
    auto scenarios = RunClient("pdf pdf_all");
    const TScenario& pdf = scenarios["pdf"];
    ASSERT_EQ(pdf.Types(), std::vector<std::string>{"resGeoLabel"}) << pdf.Line;
    const fs::path label = File(pdf.Results[0].second);
    ExpectValidPdf(label);
    // The mapped texts on the label: receiver, sender, references, weight, packages, the amount to
    // collect, the origin line's defaults, and the routing barcode's human-readable text.
    const std::string text = vgl::test::Shell("pdftotext '" + label.string() + "' - 2>&1");
    for (const char* expected : {"Jeanne Martin", "12 Rue de Rivoli", "75001 Paris", "Sender GmbH",
                                 "Hauptstra\xC3\x9F"
                                 "e 5",
                                 "MPS0001", "REF-1", "12.5 Kg", "1 of 2", "EUR 12.50", "0163/999 VELMORA Labelprint",
                                 "101-FR-0075001", "0075 0010 1234 5678 9012 3101 2507"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    ExpectWholeDefaultHeader(label);

    const TScenario& all = scenarios["pdf_all"];
    EXPECT_EQ(all.Types(), (std::vector<std::string>{"resGeoLabel", "resHazlqLabel", "resSWAPLabel", "resReceiptLabel",
                                                     "resReturnLabel"}))
        << all.Line;
    for (const auto& [type, file] : all.Results)
        ExpectValidPdf(File(file));
}

TEST_F(SoapClient, ImagesOfTheFixture) {
    auto scenarios = RunClient("image_bmp images");
    const TScenario& bmp = scenarios["image_bmp"];
    ASSERT_EQ(bmp.Types(), std::vector<std::string>{"resGeoLabel"}) << bmp.Line;
    const TGrey page = ReadGrey(File(bmp.Results[0].second));
    ASSERT_GT(page.Width, 1000) << bmp.Line;
    EXPECT_EQ(Decode(page, ZXing::BarcodeFormat::Code128), "%007500101234567890123101250");
    const std::string content = DecodeSomewhere(page, ZXing::BarcodeFormat::Aztec, 600);
    EXPECT_EQ(content.rfind("[)>\x1E", 0), 0u) << content;
    EXPECT_NE(content.find("Jeanne Martin"), std::string::npos) << content;

    // Every image type gives its own file format, for the parcel label and each additional one.
    const std::map<std::string, std::string> formats = {
        {"images_bmp", "BMP"}, {"images_jpg", "JPEG"}, {"images_tif", "TIFF"}, {"images_gif", "GIF"}};
    for (const auto& [scenario, format] : formats) {
        const TScenario& images = scenarios[scenario];
        EXPECT_EQ(images.Results.size(), 5u) << images.Line;
        for (const auto& [type, file] : images.Results) {
            // ImageMagick names the BMP with a plain information header "BMP3".
            const std::string identified =
                vgl::test::Shell("identify -format '%m' '" + File(file).string() + "[0]' 2>&1");
            EXPECT_EQ(identified.rfind(format, 0), 0u) << scenario << " " << type << ": " << identified;
            // The files say the 300 dpi they are made at (a GIF has no place for it).
            if (format != "GIF") {
                EXPECT_EQ(vgl::test::Shell("identify -units PixelsPerInch -format '%x %y' '" + File(file).string() +
                                           "[0]' 2>&1"),
                          "300 300")
                    << scenario << " " << type;
            }
        }
    }
}

TEST_F(SoapClient, AztecStringIsWhatItsImageHolds) {
    auto scenarios = RunClient("aztec");
    const std::string content = ReadFile(File(scenarios["aztec_string"].Text("file")));
    const fs::path bmp = File(scenarios["aztec_imgBMP"].Text("file"));
    ASSERT_FALSE(content.empty()) << scenarios["aztec_string"].Line;
    EXPECT_EQ(content.rfind("[)>\x1E", 0), 0u) << content;
    EXPECT_EQ(content.back(), '\x04'); // nothing after the content's end
    EXPECT_EQ(vgl::test::Shell("identify -format '%m %w x %h' '" + bmp.string() + "' 2>&1"), "BMP3 600 x 600");
    EXPECT_EQ(Decode(ReadGrey(bmp), ZXing::BarcodeFormat::Aztec), content);
    EXPECT_EQ(ReadFile(File(scenarios["aztec_imgJPEG"].Text("file"))), ReadFile(bmp));
}

// Each bad request gets a SOAP fault (or the HTTP layer's 413), and the valid call after it
// succeeds. Every call that reached an operation left its line in the log, the failing ones too.
TEST_F(SoapClient, BadRequestsGetFaultsAndTheNextCallSucceeds) {
    auto scenarios = RunClient("bad_requests");
    struct Case {
        const char* scenario;
        int status; // -1: a zeep fault (HTTP 500)
        const char* fault;
    };
    const Case cases[] = {
        {"malformed_xml", 500, "Cannot load XML document"},
        {"unknown_operation", 500, "Unknown method PrintNothing"},
        {"no_record", 500, "Error reading parameter aGeoLabelData"},
        {"empty_fields", -1, "TDMLabelPrint.PrintGeoLabel TDMLabelPrint.PrintLabel not a valid Bic3-Barcode: "},
        {"hazlq_bad_parcel", -1, "0123456789012X"},
        {"over_the_cap", 413, ""},
    };
    for (const Case& c : cases) {
        const TScenario& bad = scenarios[c.scenario];
        if (c.status >= 0) {
            EXPECT_EQ(bad.Number("status"), c.status) << bad.Line;
        } else {
            EXPECT_TRUE(bad.Results.empty()) << bad.Line;
        }
        EXPECT_NE(bad.Text("fault").find(c.fault), std::string::npos) << bad.Line;
        const TScenario& next = scenarios[std::string("after_") + c.scenario];
        EXPECT_EQ(next.Number("status"), 200) << next.Line;
    }

    std::string log;
    for (const auto& entry : fs::directory_iterator(Copy->Folder / "log"))
        log += ReadFile(entry.path());
    for (const char* line : {": PrintGeoLabelAsPDF call for parcel number \r\n",
                             ": PrintGeoLabelAsPDF call for parcel number 0123456789012X\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// An amount to collect that is no number, or none a double can hold, means nothing: the call is
// refused with a fault naming the text, and no label or code is made of it. A plain amount still
// works, on the same running program.
TEST_F(SoapClient, AmountsThatMeanNothingAreRefused) {
    const std::string request = FixtureRequest("GetAztecAsString");
    for (const char* amount : {"NaN", "nan", "INF", "-INF", "1e400", "12.5"}) {
        SCOPED_TRACE(amount);
        std::string body = request;
        const std::string field = "<CODAmount>12.5</CODAmount>";
        ASSERT_NE(body.find(field), std::string::npos);
        body.replace(body.find(field), field.size(), "<CODAmount>" + std::string(amount) + "</CODAmount>");
        const std::string answer = SoapPost(Port, "GetAztecAsString", body);
        if (std::string(amount) == "12.5") {
            EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
            EXPECT_NE(answer.find("GetAztecAsStringResponse"), std::string::npos) << answer;
            continue;
        }
        EXPECT_EQ(answer.rfind("HTTP/1.1 500", 0), 0u) << answer;
        EXPECT_NE(answer.find("'" + std::string(amount) + "' ist kein g\xC3\xBCltiger Gleitkommawert"),
                  std::string::npos)
            << answer;
        EXPECT_EQ(answer.find("GetAztecAsStringResponse"), std::string::npos) << answer;
    }
}

} // namespace

// The WSDL the service publishes (GET /SOAP) is the committed one, the port written as PORT;
// VGL_UPDATE_EXPECTED=1 writes the file anew after a change of the service's interface.
TEST_F(SoapClient, PublishesTheCommittedWsdl) {
    std::string wsdl = vgl::test::Shell("curl -s 'http://127.0.0.1:" + std::to_string(Port) + "/SOAP'");
    ASSERT_NE(wsdl.find("</wsdl:definitions>"), std::string::npos) << wsdl;
    const std::string port = ":" + std::to_string(Port) + "/";
    for (std::size_t at; (at = wsdl.find(port)) != std::string::npos;)
        wsdl.replace(at, port.size(), ":PORT/");
    const fs::path golden = std::string(VGL_TEST_DATA_DIR) + "/service.wsdl";
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        WriteFile(golden, wsdl);
    EXPECT_EQ(wsdl, ReadFile(golden));
}
