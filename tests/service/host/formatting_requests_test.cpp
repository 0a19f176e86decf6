// Explicit directional formatting characters sent to the running program: the receiver's name
// that ended the service with SIGSEGV (71 embeddings, overrides and isolates, then Hebrew and
// Latin letters) through every operation, then every kind in every count in the free-text fields
// of a request (tests/service/formatting_records.h). One process answers every call, with its
// documents or with a fault that names the field holding too many characters, and then the next
// plain call.

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "platform/rtl/ustring.h"
#include "tests/service/formatting_records.h"
#include "tests/service/host/program_support.h"

namespace {

using namespace vgl::hosttest;

/// The fixture request as a call of `operation` (with a GIF for an image operation), with the
/// texts of `fields` (element name and text) in place of the fixture's and the return label
/// asked for.
std::string FormattingRequest(const std::string& operation,
                              const std::vector<std::pair<std::string, vgl::String>>& fields) {
    std::string xml = FixtureRequest(operation);
    if (operation == "PrintGeoLabelAsImage" || operation == "GetAztecAsImage")
        xml.replace(xml.find("<aGeoLabelData>"), 0, "<aImageType>imgGIF</aImageType>");
    xml = std::regex_replace(xml, std::regex("<PrintReturnLabel>false<"), "<PrintReturnLabel>true<");
    for (const auto& [name, text] : fields) {
        const std::regex element("<" + name + ">[^<]*</" + name + ">");
        EXPECT_TRUE(std::regex_search(xml, element)) << name;
        xml = std::regex_replace(xml, element, "<" + name + ">" + vgl::StringToUtf8(text) + "</" + name + ">");
    }
    return xml;
}

/// The status of an HTTP answer and its body; status 0 for no answer.
std::pair<int, std::string> StatusAndBody(const std::string& answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos)
        return {0, answer};
    return {std::atoi(answer.c_str() + 9), answer.substr(headEnd + 4)};
}

class FormattingRequests : public ::testing::Test {
protected:
    void SetUp() override {
        Copy = std::make_unique<TProgramCopy>("formatting_requests");
        Port = FreePort();
        Pid = Copy->Start({"-standalone", "-port=" + std::to_string(Port)});
        ASSERT_TRUE(WaitUntilListening(Port)) << Copy->Stderr();
    }
    void TearDown() override {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            EXPECT_EQ(TProgramCopy::Wait(Pid), 0) << Copy->Stderr();
        }
    }
    /// Whether the program still runs (it has not ended, not even as a zombie).
    bool Running() const { return ::waitpid(Pid, nullptr, WNOHANG) == 0; }

    std::unique_ptr<TProgramCopy> Copy;
    int Port = 0;
    pid_t Pid = 0;
};

TEST_F(FormattingRequests, OneProcessAnswersEveryCallWithItsDocumentsOrAFaultNamingTheField) {
    // The name that ended the service, through each operation: each answers with its documents.
    const std::vector<std::pair<std::string, vgl::String>> name = {{"RName2", vgl::test::UnclosedFormattingName()}};
    for (const char* operation :
         {"PrintGeoLabelAsPDF", "PrintGeoLabelAsImage", "GetAztecAsImage", "GetAztecAsString"}) {
        const auto [status, body] = StatusAndBody(SoapPost(Port, operation, FormattingRequest(operation, name)));
        EXPECT_EQ(status, 200) << operation << "\n" << body.substr(0, 400) << "\n" << Copy->Stderr();
        EXPECT_NE(body.find(std::string(operation) + "Response>"), std::string::npos) << operation;
        ASSERT_TRUE(Running()) << operation << "\n" << Copy->Stderr();
    }

    // Every kind in every count in the free texts (the routing text's limit of 64 would refuse
    // nearly all): a parcel and a return label, or a fault naming the first field past its limit.
    int printed = 0;
    for (const vgl::test::TFormattingRecordRow& row : vgl::test::FormattingRecordRows()) {
        std::vector<std::pair<std::string, vgl::String>> fields;
        for (const vgl::test::TFormattingField& field : vgl::test::FormattingFields())
            if (std::string(field.Name) != "RoutServiceText")
                fields.push_back({field.Name, vgl::test::FormattingText(*row.Kind, row.Count, field.Arrangement)});
        const auto [status, body] =
            StatusAndBody(SoapPost(Port, "PrintGeoLabelAsPDF", FormattingRequest("PrintGeoLabelAsPDF", fields)));
        if (status == 200) {
            ++printed;
            // The parcel and the return label: "%PDF-" starts two base64 documents.
            const std::regex pdfStart(">JVBERi0");
            EXPECT_EQ(std::distance(std::sregex_iterator(body.begin(), body.end(), pdfStart), std::sregex_iterator()),
                      2)
                << row.Name;
        } else {
            EXPECT_EQ(status, 500) << row.Name << "\n" << body.substr(0, 400);
            EXPECT_TRUE(std::regex_search(body, std::regex("<faultstring>[^<]*(RName2|SName2|SDepotName|"
                                                           "MiscDisclaimerText|RCustID|SendParcelRef3|CODPurpose) "
                                                           "holds [0-9]+ characters; at most 1000 are allowed")))
                << row.Name << "\n"
                << body.substr(0, 600);
        }
        ASSERT_TRUE(Running()) << row.Name << "\n" << Copy->Stderr();
    }
    // Counts to 126 fit the limits whatever the arrangement.
    EXPECT_GE(printed, 9 * 5);

    // The same process serves the next plain call.
    EXPECT_EQ(StatusAndBody(SoapPost(Port, "PrintGeoLabelAsPDF", FixtureRequest())).first, 200);
    EXPECT_TRUE(Running());
}

} // namespace
