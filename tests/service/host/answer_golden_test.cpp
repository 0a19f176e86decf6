// The service's answers byte for byte: each operation on a few parcels, served in-process on a free
// port with a fixed clock and PDF identifier, posted with curl. Each row pins the digest of the whole
// answer and of every document in it (the label PDFs and pictures, decoded from their base64), so
// that a change of the label road, the exports or the SOAP writer shows up here, and says which.
// An answer the client takes as gzip must unpack (with gzip(1)) to the very same envelope.
//
// After an intended change of the output, VGL_PRINT_DIGESTS=1 prints the rows' new digests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "report/export/crypto_hash.h"
#include "service/host/server_data_module.h"
#include "service/host/velmora_geo_label_service.h"
#include "tests/platform/net/curl_runner.h"
#include "tests/service/host/program_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Sha1(const std::string& bytes) {
    std::uint8_t digest[20];
    TCryptoHash::Hash(u"SHA1", digest, sizeof digest, bytes.data(), bytes.size());
    std::ostringstream hex;
    for (std::uint8_t b : digest)
        hex << std::hex << std::setw(2) << std::setfill('0') << int(b);
    return hex.str();
}

/// The fixture request turned into a call of `operation` with the changes of `edits` (pairs of an
/// element's text as it stands and its replacement), and a fixed client identifier, which the
/// answer repeats.
std::string Request(const std::string& operation, const std::string& imageType,
                    const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string xml = test::ReadWholeFile(std::string(VGL_SOURCE_DIR) + "/tests/service/host/data/fixture_request.xml");
    xml = std::regex_replace(xml, std::regex("PrintGeoLabelAsPDF"), operation);
    xml = std::regex_replace(xml, std::regex("<soap:Body>"),
                             "<soap:Header><ROClientIDHeader xmlns=\"http://tempuri.org/\"><ID>"
                             "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}</ID></ROClientIDHeader></soap:Header>"
                             "<soap:Body>");
    if (!imageType.empty())
        xml = std::regex_replace(xml, std::regex("<aGeoLabelData>"),
                                 "<aImageType>" + imageType + "</aImageType><aGeoLabelData>");
    for (const auto& [from, to] : edits) {
        const std::size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            xml.replace(at, from.size(), to);
    }
    return xml;
}

struct TAnswerCase {
    const char* Name;
    const char* Operation;
    const char* ImageType; // empty for the operations without one
    std::vector<std::pair<std::string, std::string>> Edits;
    bool Gzip;
    const char* Answer;                 // digest of the answer body (unpacked when gzip)
    std::vector<const char*> Documents; // digests of the base64 documents, in answer order
    const char* Packed;                 // digest of the gzip body as sent; none without gzip
};

const std::vector<std::pair<std::string, std::string>> kAllLabels = {
    {"<HazLQ>false", "<HazLQ>true"},
    {"<PrintSWAPLabel>false", "<PrintSWAPLabel>true"},
    {"<PrintReceiptLabel>false", "<PrintReceiptLabel>true"},
    {"<PrintReturnLabel>false", "<PrintReturnLabel>true"}};

// A second parcel: a domestic one, other names and numbers, no cash on delivery.
const std::vector<std::pair<std::string, std::string>> kDomestic = {
    {"<ParcelNumber>01234567890123", "<ParcelNumber>09876543210987"},
    {"<RName1>Jeanne Martin", "<RName1>Karl M\u00fcller"},
    {"<RStreet>Rue de Rivoli", "<RStreet>Lindenallee"},
    {"<RZipCode>75001", "<RZipCode>63741"},
    {"<RTown>Paris", "<RTown>Aschaffenburg"},
    {"<iso_3166n>250", "<iso_3166n>276"},
    {"<iso_3166a2>FR", "<iso_3166a2>DE"},
    {"<countryname>France", "<countryname>Germany"}};

class ServiceAnswers : public ::testing::TestWithParam<TAnswerCase> {
protected:
    static void SetUpTestSuite() {
        // The PDF's dates carry the zone's offset.
        if (const char* zone = std::getenv("TZ"))
            Zone = zone;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        SetGeoLabelServiceClock({[] { return EncodeDateTime(2026, 3, 14, 9, 26, 53, 0); },
                                 [] { return String(u"{5E1F0C2A-7B3D-4C69-9A15-2D8E4F6B7C01}"); }});
        Port = hosttest::FreePort();
        Server = new TServerDataModule(nullptr, {u"-port=" + IntToStr(Port)});
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
        SetGeoLabelServiceClock({});
        if (Zone)
            ::setenv("TZ", Zone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    static inline TServerDataModule* Server = nullptr;
    static inline int Port = 0;
    static inline std::optional<std::string> Zone;
};

/// The SHA-1 digests of the base64 documents of the answer (the element texts of ResultBase64 and
/// of a result stream, their line breaks written "&#13;" LF), decoded by Python's base64 module.
std::vector<std::string> DocumentDigests(const std::string& envelope) {
    const auto file = test::TempName("vgl-golden-envelope");
    WriteFile(file, envelope);
    const auto [exit, output] =
        test::RunCommand("/usr/bin/python3 -c 'import base64, hashlib, re, sys\n"
                         "text = open(sys.argv[1], \"rb\").read()\n"
                         "for m in re.finditer(rb\"<((?:v1:)?(?:ResultBase64|Result))>([^<]*)</\\1>\", text):\n"
                         "    data = m.group(2).replace(b\"&#13;\", b\"\")\n"
                         "    print(hashlib.sha1(base64.b64decode(data)).hexdigest())' " +
                         test::ShellQuote(file.string()));
    std::filesystem::remove(file);
    EXPECT_EQ(exit, 0);
    std::vector<std::string> digests;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        digests.push_back(line);
    return digests;
}

TEST_P(ServiceAnswers, AreTheCommittedBytes) {
    const TAnswerCase& c = GetParam();
    const auto body = test::TempName("vgl-golden-request");
    WriteFile(body, Request(c.Operation, c.ImageType, c.Edits));
    std::vector<std::string> args = {"-H",
                                     "Expect:",
                                     "-H",
                                     "Content-Type: text/xml; charset=utf-8",
                                     "-H",
                                     "SOAPAction: \"urn:VelmoraGeoLabelServiceLib-VelmoraGeoLabelService#" +
                                         std::string(c.Operation) + "\"",
                                     "--data-binary",
                                     "@" + body.string(),
                                     "http://127.0.0.1:" + std::to_string(Port) + "/SOAP"};
    if (c.Gzip)
        args.insert(args.begin(), {"-H", "Accept-Encoding: gzip"});
    const test::TCurlAnswer answer = test::Curl(args);
    std::filesystem::remove(body);
    ASSERT_EQ(answer.Status, 200) << answer.Body.substr(0, 2000);

    std::string envelope = answer.Body;
    std::string packed;
    if (c.Gzip) {
        ASSERT_EQ(answer.Header("Content-Encoding"), "gzip");
        packed = Sha1(answer.Body);
        const auto file = test::TempName("vgl-golden-answer");
        WriteFile(file, answer.Body);
        const auto [exit, unpacked] = test::RunCommand("gzip -dc < " + test::ShellQuote(file.string()));
        std::filesystem::remove(file);
        ASSERT_EQ(exit, 0);
        envelope = unpacked;
    } else {
        EXPECT_FALSE(answer.HasHeader("Content-Encoding"));
    }
    const std::vector<std::string> documents = DocumentDigests(envelope);

    if (std::getenv("VGL_PRINT_DIGESTS")) {
        std::cout << c.Name << ": answer \"" << Sha1(envelope) << "\", documents {";
        for (const std::string& d : documents)
            std::cout << "\"" << d << "\", ";
        std::cout << "}, packed \"" << packed << "\"\n";
    }
    EXPECT_EQ(std::vector<std::string>(c.Documents.begin(), c.Documents.end()), documents);
    EXPECT_EQ(Sha1(envelope), c.Answer);
    if (c.Gzip) {
        EXPECT_EQ(packed, c.Packed);
    }
}

const TAnswerCase kAnswerCases[] = {
    {"LabelPdf",
     "PrintGeoLabelAsPDF",
     "",
     {},
     false,
     "78da46fa59b0ef9c246642d861ff103fc2c7fa5e",
     {"3b743e69407dfc0dd8734910d8c4648aa6f481a3"},
     ""},
    {"LabelPdfGzip",
     "PrintGeoLabelAsPDF",
     "",
     {},
     true,
     "78da46fa59b0ef9c246642d861ff103fc2c7fa5e",
     {"3b743e69407dfc0dd8734910d8c4648aa6f481a3"},
     "635bc5a22ed3c2b6c37a2f34ae573a72c1a9d6c7"},
    {"AllLabelsPdf",
     "PrintGeoLabelAsPDF",
     "",
     kAllLabels,
     false,
     "cabbee44504148c0fbc080748e93431e9f9b9768",
     {"00f00e01861f31cf7548570e9749a0ba3aa4bf52", "b64765f3e6bef8381cb454a7c6f51a015e09ed30",
      "c16e7a6f85ec84ecee62746ff9af30ff308bec0c", "734a03b37abc342f5cdaa9b2eaefe801a6d5d472",
      "ba81e07e509ccc24fa95a8e955142288fe79744b"},
     ""},
    {"DomesticLabelPdf",
     "PrintGeoLabelAsPDF",
     "",
     kDomestic,
     false,
     "d36f2c3c4bf005e4c0151e4924d4ff65eb1945e6",
     {"ed6eea3b3295e9f58a3fdaa49ccf29d727766476"},
     ""},
    {"LabelBmp",
     "PrintGeoLabelAsImage",
     "imgBMP",
     {},
     false,
     "e5cadc845cca3c6c9cb11c27ba011f423352e1b3",
     {"916939b4bcb56b2f30cb927773abbba656474ab9"},
     ""},
    {"LabelJpeg",
     "PrintGeoLabelAsImage",
     "imgJPEG",
     {},
     false,
     "f3e500c77e0bf4eb3359b8692cc5402a0b9b1abd",
     {"db2ba296de3b514512eb7c266acb3e2b76e4568e"},
     ""},
    {"LabelTiff",
     "PrintGeoLabelAsImage",
     "imgTIFF",
     {},
     false,
     "b6c325d500e6184bbb70efb6e5ff17f08d738694",
     {"8fcdd4837f8271ad5c7dc6ed43eaaba86ed4a7d9"},
     ""},
    {"LabelGif",
     "PrintGeoLabelAsImage",
     "imgGIF",
     {},
     false,
     "488e1fb0038abe53c656eb270befcc8ff1f8e5e0",
     {"e314499a783d5919ce4f2f2458ec36356e77457e"},
     ""},
    {"AllLabelsJpegGzip",
     "PrintGeoLabelAsImage",
     "imgJPEG",
     kAllLabels,
     true,
     "f38f3d4afa6e9ee6763edc20adba36d08ce44324",
     {"b8102b3280008ba0e994290356ebc8e6ad1ea77e", "f8bb963cdccaea4dd7ea9dd5b164d8cf13c3373e",
      "48253fe0444f128723ed60668b722dde0c8e9f09", "20cf1e2c7fd937ae881c53e4cd88c8d1cfaa070f",
      "1f71b9b3565cc1509ef1e1073686d976aa890d9b"},
     "04a9a0e23e4eeb43640d52aba23565629d23bbe3"},
    {"AztecImage",
     "GetAztecAsImage",
     "imgBMP",
     {},
     false,
     "f910adc70c78d4d1ee70bc6743120a0093ec7cda",
     {"9e7cd469895c58d1d027895adc53b8d507039df9"},
     ""},
    {"AztecString",
     "GetAztecAsString",
     "",
     {},
     false,
     "ffd225d1210d77301002ba239f001c6a11b3461e",
     {"6f889a200bdc0dbff8b7929a948eb0fd31437ff7"},
     ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceAnswers, ::testing::ValuesIn(kAnswerCases), test::RowName());

} // namespace
} // namespace vgl
