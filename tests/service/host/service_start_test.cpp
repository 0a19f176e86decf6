/*
 * Tests how the service host turns command-line arguments into a start. Switch recognition, the
 * start decision, the check for unknown arguments, and port and proxy parsing are each driven by
 * rows of parameters. Usage text layout, systemd unit values and registration, the ini dependency
 * and the version string are checked directly. The last test runs a window-mode event loop to show
 * that a close request ends it through the form's close timer. The registration test points
 * VGL_SYSTEMD_UNIT_DIR at a temporary folder and clears it afterwards, so the process environment
 * is shared state between tests.
 */
#include "service/host/service_start.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "service/host/server_form.h"
#include "tests/support/rows.h"

using namespace vgl;

namespace {

// One row: an argument and whether IsCommandLineSwitch takes it as the "install" switch.
struct TSwitchCase {
    const char* Name;
    const char16_t* arg;
    bool isInstall;
};

class ServiceStartSwitch : public ::testing::TestWithParam<TSwitchCase> {};

// The rows show the rule: one prefix (dash, slash or backslash), then the whole word in any case.
// A second dash, a trailing letter, a missing prefix, or a prefix with no word is refused.
TEST_P(ServiceStartSwitch, OneRecogniserForEveryPrefix) {
    const TSwitchCase& c = GetParam();
    // The argument is UTF-16, so it is converted to UTF-8 for the failure message.
    EXPECT_EQ(IsCommandLineSwitch(c.arg, u"install"), c.isInstall) << StringToUtf8(c.arg);
}

const TSwitchCase kSwitchCases[] = {
    {"Dash", u"-install", true},
    {"SlashAnyCase", u"/Install", true},
    {"BackslashCapitals", u"\\INSTALL", true},
    {"NoPrefix", u"install", false},
    {"TwoDashes", u"--install", false},
    {"LongerWord", u"-installx", false},
    {"PrefixOnly", u"-", false},
    {"Empty", u"", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceStartSwitch, ::testing::ValuesIn(kSwitchCases), test::RowName());

// One row: the arguments, whether systemd started the program, and the start it must choose.
struct TDecisionCase {
    const char* Name;
    std::vector<String> args;
    bool bySystemd;
    TStartDecision decision;
};

class ServiceStartDecision : public ::testing::TestWithParam<TDecisionCase> {};

TEST_P(ServiceStartDecision, FromArgumentsAndTheStarter) {
    const TDecisionCase& c = GetParam();
    // Only the argument count is streamed, since the row name already tells the rows apart.
    EXPECT_EQ(DecideStart(c.args, c.bySystemd), c.decision) << c.args.size();
}

// By the rows, install is checked first whatever its position, so {"-uninstall", "-install"} gives
// Install. Without switches, the starter picks Window or Service. A proxy switch forces Service
// even over -standalone, and an install switch still wins over the proxy.
const TDecisionCase kDecisionCases[] = {
    {"ByHand", {}, false, TStartDecision::Window},
    {"BySystemd", {}, true, TStartDecision::Service},
    {"StandaloneBySystemd", {u"-standalone"}, true, TStartDecision::Window},
    {"NoPrefixNoSwitch", {u"standalone"}, true, TStartDecision::Service},
    {"Install", {u"\\install"}, false, TStartDecision::Install},
    {"UninstallAfterPort", {u"-port=9000", u"/UNINSTALL"}, true, TStartDecision::Uninstall},
    {"InstallWinsOverUninstall", {u"-uninstall", u"-install"}, false, TStartDecision::Install},
    // Behind a proxy anyone may call: no call may end the program, whoever started it.
    {"BehindAProxy", {u"-port=8101", u"-proxy=127.0.0.1"}, false, TStartDecision::Service},
    {"BehindAProxyStandalone", {u"-standalone", u"-Proxy=::1"}, false, TStartDecision::Service},
    // A proxy switch without an address is refused before anything serves.
    {"EmptyProxy", {u"-proxy="}, false, TStartDecision::Service},
    {"InstallBehindAProxy", {u"-proxy=127.0.0.1", u"-install"}, false, TStartDecision::Install},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceStartDecision, ::testing::ValuesIn(kDecisionCases), test::RowName());

// Every argument is a switch of the program, or the start is refused before anything starts; a
// switch that asks for the usage wins over every other argument.
struct TCommandLineCase {
    const char* Name;
    std::vector<String> args;
    bool help;
    const char16_t* unknown; // the first argument the program does not take
};

class ServiceStartCommandLine : public ::testing::TestWithParam<TCommandLineCase> {};

TEST_P(ServiceStartCommandLine, TakesOnlyTheProgramsSwitches) {
    const TCommandLineCase& c = GetParam();
    // CheckCommandLine reports whether help was asked and which argument is unknown. The rows show
    // that help wins while an unknown argument is still named beside it.
    const TCommandLineCheck check = CheckCommandLine(c.args);
    EXPECT_EQ(check.Help, c.help);
    // A null expectation maps to nullopt, meaning every argument was taken; the "Empty" row
    // instead expects an empty String, which is a different result.
    EXPECT_EQ(check.Unknown, c.unknown ? std::optional<String>(c.unknown) : std::nullopt);
}

// "-port=abc" and "-port=" pass here because this check only accepts the switch; ReadPortSwitch is
// what refuses their values.
const TCommandLineCase kCommandLineCases[] = {
    {"None", {}, false, nullptr},
    {"EverySwitchInEveryForm",
     {u"-standalone", u"-PORT=8101", u"-Proxy=127.0.0.1", u"\\install", u"/UnInstall", u"-silent", u"-port=abc",
      u"-port="},
     false,
     nullptr},
    {"Help", {u"-help"}, true, nullptr},
    {"HelpWithTwoDashes", {u"--help"}, true, nullptr},
    {"QuestionMarks", {u"-?", u"/?", u"\\?"}, true, nullptr},
    {"HelpBesideAnUnknownSwitch", {u"-nonsense", u"/Help"}, true, u"-nonsense"},
    {"UnknownWord", {u"-standalone", u"-verbose", u"-debug"}, false, u"-verbose"},
    {"PortOnlyWithAHyphen", {u"/port=8101"}, false, u"/port=8101"},
    {"PortWithoutItsValue", {u"-port", u"8101"}, false, u"-port"},
    {"NoPrefix", {u"standalone"}, false, u"standalone"},
    {"TwoDashes", {u"--standalone"}, false, u"--standalone"},
    {"AValueWhereNoneIsTaken", {u"-standalone=1"}, false, u"-standalone=1"},
    {"Empty", {u""}, false, u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceStartCommandLine, ::testing::ValuesIn(kCommandLineCases), test::RowName());

TEST(ServiceStart, UsageNamesEverySwitchWhatIsServedAndTheLogFolder) {
    const String usage = UsageText(u"/var/log/VelmoraGeoLabelService/");
    // Only switches with Help set must appear in the usage.
    for (const TCommandLineSwitch& s : CommandLineSwitches()) {
        if (!s.Help)
            continue;
        // Each must start a line, indented two spaces, as "-word", then "=value" when the switch
        // takes one, then a blank.
        EXPECT_NE(usage.find(u"\n  -" + String(s.Word) + (s.Value ? u"=" + String(s.Value) : String()) + u" "),
                  String::npos)
            << StringToUtf8(s.Word) << "\n"
            << StringToUtf8(usage);
    }
    // Besides the switches, the usage names the default port 8099, the /SOAP path and the log
    // folder, and ends with a line break.
    for (const char16_t* text : {u"port 8099", u"/SOAP", u"Log files go to /var/log/VelmoraGeoLabelService/\n"})
        EXPECT_NE(usage.find(text), String::npos) << StringToUtf8(text);
}

struct TLogFolderCase {
    const char* Name;
    String Folder;
    // PrintTo makes gtest print only the row name for a parameter, not its String fields.
    String Ending; ///< how the usage ends
    friend void PrintTo(const TLogFolderCase& c, std::ostream* os) { *os << c.Name; }
};

class ServiceStartUsage : public ::testing::TestWithParam<TLogFolderCase> {};

// Every line fits 80 columns; the log folder is written whole, its blanks as they are, and one
// longer than a line is not cut but stands on a line of its own.
TEST_P(ServiceStartUsage, LinesFitEightyColumnsAndTheFolderStaysWhole) {
    const TLogFolderCase& c = GetParam();
    const String usage = UsageText(c.Folder);
    EXPECT_TRUE(usage.ends_with(c.Ending)) << StringToUtf8(usage);
    // Each line runs up to its line break and the next starts after it. A usage ending in '\n'
    // stops the loop exactly at size(), and one without it hits the assertion.
    for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
        end = usage.find(u'\n', start);
        ASSERT_NE(end, String::npos) << "the usage ends with a line break";
        const String line = usage.substr(start, end - start);
        // A line over 80 columns is allowed only if it is the folder alone.
        EXPECT_TRUE(line.size() <= 80 || line == c.Folder) << line.size() << " columns: " << StringToUtf8(line);
    }
}

// kDeepFolder is 5 + 90 + 5 = 100 columns, so "Log files go to" must end its line and the folder
// must follow on its own. kDeepFolderWithBlanks is 17 + 60 + 6 = 83 columns, so its blanks must
// not be used as break points.
const String kDeepFolder = u"/srv/" + String(90, u'd') + u"/log/";
const String kDeepFolderWithBlanks = u"/srv/label print/" + String(60, u'd') + u" logs/";
const TLogFolderCase kLogFolders[] = {
    {"LongerThanALine", kDeepFolder, u"\nLog files go to\n" + kDeepFolder + u"\n"},
    {"BlanksInARow", u"/srv/Geo  Label/", u"\nLog files go to /srv/Geo  Label/\n"},
    {"WithBlanksLongerThanALine", kDeepFolderWithBlanks, u"\nLog files go to\n" + kDeepFolderWithBlanks + u"\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceStartUsage, ::testing::ValuesIn(kLogFolders), test::RowName());

struct TPortCase {
    const char* Name;
    std::vector<String> args;
    int port;
};

class ServiceStartPort : public ::testing::TestWithParam<TPortCase> {};

TEST_P(ServiceStartPort, Switches) {
    const TPortCase& c = GetParam();
    // The last argument is the one that decides, so it is the one shown; with no arguments, an
    // empty String is shown.
    EXPECT_EQ(ReadPortSwitch(c.args), c.port) << StringToUtf8(c.args.empty() ? String() : c.args.back());
}

// ReadPortSwitch gives 8099 without a switch, takes only the hyphen form in any case, and reads
// leading zeros as decimal. The last switch wins, and the range runs from 1 to 65535.
const TPortCase kPortCases[] = {
    {"Default", {}, 8099},
    {"Capitals", {u"-PORT=9000"}, 9000},
    {"LeadingZeros", {u"-port=08101"}, 8101},
    {"SlashIsNoPortSwitch", {u"/port=9000"}, 8099},
    {"LastWins", {u"-port=9000", u"-port=9001"}, 9001},
    {"Lowest", {u"-port=1"}, 1},
    {"Highest", {u"-port=65535"}, 65535},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceStartPort, ::testing::ValuesIn(kPortCases), test::RowName());

struct TBadPortCase {
    const char* Name;
    const char16_t* arg;
};

class ServiceStartBadPort : public ::testing::TestWithParam<TBadPortCase> {};

// A port switch that names no port is refused, naming the argument, also after a good one: the
// service never serves on another port than the one asked for.
TEST_P(ServiceStartBadPort, IsRefused) {
    try {
        // A good switch comes first, so a later bad one must not be skipped in favour of the
        // earlier port.
        ReadPortSwitch({u"-port=9000", GetParam().arg});
        ADD_FAILURE() << "taken: " << StringToUtf8(GetParam().arg);
    } catch (const EServiceStartError& e) {
        // The message must quote the argument in double quotes.
        EXPECT_NE(e.Message().find(u"\"" + String(GetParam().arg) + u"\""), String::npos) << StringToUtf8(e.Message());
    }
}

// Only plain decimal digits from 1 to 65535 are taken: a sign, a blank, letters, an empty value,
// 0, 65536 and a value too large for an int are all refused.
const TBadPortCase kBadPortCases[] = {
    {"AboveTheRange", u"-port=70000"},
    {"Zero", u"-port=0"},
    {"Negative", u"-port=-1"},
    {"OneAboveTheHighest", u"-port=65536"},
    {"FarAboveTheRange", u"-port=99999999999999999999"},
    {"Empty", u"-port="},
    {"Letters", u"-port=abc"},
    {"TrailingLetters", u"-port=80x"},
    {"Sign", u"-port=+80"},
    {"Blank", u"-port= 80"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceStartBadPort, ::testing::ValuesIn(kBadPortCases), test::RowName());

// The proxy switch takes a literal IPv4 or IPv6 address, the last one given; any other value, an
// empty one included, is refused, naming it.
TEST(ServiceStart, ProxySwitchTakesOnlyAnAddress) {
    // With no proxy switch, the result is an empty String.
    EXPECT_EQ(ReadProxySwitch({}), u"");
    EXPECT_EQ(ReadProxySwitch({u"-Proxy=127.0.0.1"}), u"127.0.0.1");
    EXPECT_EQ(ReadProxySwitch({u"-proxy=10.0.0.1", u"-proxy=::1"}), u"::1");
    // A host name, an address with a port, an octet above 255 and an empty value are all refused.
    // Each one follows a good switch, so the last switch given is the one checked.
    for (const char16_t* bad : {u"", u"nginx", u"127.0.0.1:8080", u"256.0.0.1"}) {
        try {
            ReadProxySwitch({u"-proxy=127.0.0.1", u"-proxy=" + String(bad)});
            ADD_FAILURE() << "taken: " << StringToUtf8(bad);
        } catch (const EServiceStartError& e) {
            EXPECT_NE(e.Message().find(u"Invalid proxy address \"" + String(bad) + u"\""), String::npos)
                << StringToUtf8(e.Message());
        }
    }
}

struct TUnitCase {
    const char* Name;
    std::vector<String> args;
    const char16_t* serviceName;
    const char16_t* parameters;
};

class ServiceStartUnit : public ::testing::TestWithParam<TUnitCase> {};

// The unit runs the program with the port and proxy of the registration; another port than 8099
// gets a unit of its own, so that instances on two ports stand side by side.
TEST_P(ServiceStartUnit, CarriesThePortAndProxy) {
    const TUnitCase& c = GetParam();
    // The unit is built from the start values for the dependency "postgresql" and the row's
    // arguments.
    const TStartComboValues unit = UnitValues(GeoLabelStartValues(u"postgresql"), c.args);
    EXPECT_EQ(unit.ServiceName, c.serviceName);
    EXPECT_EQ(unit.ExtraParameters, c.parameters);
    EXPECT_EQ(unit.Dependency, u"postgresql");
    // A name other than the plain one marks a unit for its own port; every such row uses 8101, so
    // one description covers them all.
    const bool ownPort = unit.ServiceName != u"VelmoraGeoLabelService";
    EXPECT_EQ(unit.Description,
              ownPort ? u"Velmora GeoLabel Creator Service on port 8101" : u"Velmora GeoLabel Creator Service");
}

// The parameters are rewritten to a fixed form: "-PORT=08101" becomes "-port=8101", and the port
// comes before the proxy whatever the order given. An explicit 8099 keeps the plain name but is
// still passed on.
const TUnitCase kUnitCases[] = {
    {"Plain", {u"-install"}, u"VelmoraGeoLabelService", u""},
    {"PortAndProxy",
     {u"-install", u"-port=8101", u"-proxy=127.0.0.1"},
     u"VelmoraGeoLabelService-8101",
     u"-port=8101 -proxy=127.0.0.1"},
    {"ProxyFirst",
     {u"-proxy=::1", u"/Install", u"-PORT=08101"},
     u"VelmoraGeoLabelService-8101",
     u"-port=8101 -proxy=::1"},
    {"DefaultPortGiven", {u"-port=8099", u"-install"}, u"VelmoraGeoLabelService", u"-port=8099"},
    {"UninstallOfAPort", {u"-uninstall", u"-port=8101"}, u"VelmoraGeoLabelService-8101", u"-port=8101"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ServiceStartUnit, ::testing::ValuesIn(kUnitCases), test::RowName());

TEST(ServiceStart, DependencyFromTheIniBesideTheProgram) {
    // The ini name replaces the program's extension with ".ini", or appends it when there is none.
    EXPECT_EQ(ServiceIniFileName(u"/opt/geo.d/geolabel_service"), u"/opt/geo.d/geolabel_service.ini");
    EXPECT_EQ(ServiceIniFileName(u"/opt/bin/service.exe"), u"/opt/bin/service.ini");

    // The process id in the folder name keeps parallel test runs apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vgl_ini_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const char* text) {
        std::ofstream(folder / name) << text;
        return Utf8ToString((folder / name).string());
    };
    // CRLF line endings are read. The key counts only under [General], and a missing file gives an
    // empty String rather than an error.
    EXPECT_EQ(ReadServiceDependencies(write("with.ini", "[General]\r\nDependencies=postgresql\r\n")), u"postgresql");
    EXPECT_EQ(ReadServiceDependencies(write("other.ini", "[Other]\nDependencies=postgresql\n")), u"");
    EXPECT_EQ(ReadServiceDependencies(write("nokey.ini", "[General]\nSomething=1\n")), u"");
    EXPECT_EQ(ReadServiceDependencies(Utf8ToString((folder / "missing.ini").string())), u"");
    std::filesystem::remove_all(folder);
}

// Registration writes a unit whose service writes its logs to the folder systemd makes under
// /var/log for it, and makes no folder itself; a program the service's user could not run fails
// the registration with the reason.
TEST(ServiceStart, InstallNamesTheLogsDirectoryAndRefusesAProgramTheServiceCannotRun) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vgl_register_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "units");
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    ::setenv("VGL_SYSTEMD_UNIT_DIR", (folder / "units").c_str(), 1);
    const TStartComboValues values = GeoLabelStartValues(String());
    // The program path does not exist, yet registration succeeds and must not create its folder.
    RegisterService(values, true, Utf8ToString((folder / "bin" / "geolabel_service").string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "bin"));
    std::ifstream in(folder / "units" / "VelmoraGeoLabelService.service");
    const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(unit.find("\nLogsDirectory=\"VelmoraGeoLabelService\"\n"), std::string::npos) << unit;

    std::filesystem::create_directories(folder / "closed");
    std::ofstream(folder / "closed" / "geolabel_service") << "";
    // With 0700, only the owner can enter "closed", so the service's own user could not run the
    // program inside it.
    std::filesystem::permissions(folder / "closed", std::filesystem::perms(0700));
    try {
        RegisterService(values, true, Utf8ToString((folder / "closed" / "geolabel_service").string()));
        ADD_FAILURE() << "registered";
    } catch (const EServiceStartError& e) {
        EXPECT_NE(e.Message().find(u"was not installed: The service runs as a user of its own"), String::npos)
            << StringToUtf8(e.Message());
    }
    ::unsetenv("VGL_SYSTEMD_UNIT_DIR");
    std::filesystem::remove_all(folder);
}

TEST(ServiceStart, VersionHasThreeNumbers) {
    // For example, "1.2.3" passes with two dots and only digits between them.
    const String version = GetExeVersionString();
    int dots = 0;
    for (Char c : version) {
        if (c == u'.')
            ++dots;
        else
            EXPECT_TRUE(c >= u'0' && c <= u'9') << StringToUtf8(version);
    }
    EXPECT_EQ(dots, 2);
}

// CloseApplication's request ends a window-mode loop through the close timer about a second
// later; without a server form (service mode) it does nothing.
TEST(ServerForm, CloseRequestEndsTheWindowLoopThroughItsTimer) {
    // Called before any form exists, to show the request is then harmless.
    RequestCloseApplication(); // no form: nothing happens
    TEventLoop loop(TLoopMode::Window);
    TServerForm form(loop);
    // Once constructed, the form is the one ServerForm() returns, which is where a close request
    // goes.
    EXPECT_EQ(ServerForm(), &form);
    EXPECT_FALSE(form.timClose().Enabled());
    // The timer stays off until a request arrives and then fires after 1000 ms.
    EXPECT_EQ(form.timClose().Interval(), 1000u);
    // The form shows the server's powered-by button inside its client area.
    EXPECT_EQ(form.Caption(), u"RO Server");
    EXPECT_EQ(form.ROPoweredByButton().ApplicationType(), atServer);
    EXPECT_LE(form.ROPoweredByButton().Left() + form.ROPoweredByButton().Width(), form.ClientWidth());
    EXPECT_LE(form.ROPoweredByButton().Top() + form.ROPoweredByButton().Height(), form.ClientHeight());
    // The request comes from another thread while Run blocks the test thread until the timer ends
    // the loop.
    std::thread caller([] { RequestCloseApplication(); });
    const auto start = std::chrono::steady_clock::now();
    loop.Run();
    // The caller is joined before the loop and form are destroyed.
    caller.join();
    // The lower bound stays under the 1000 ms interval to allow for timer imprecision.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

} // namespace
