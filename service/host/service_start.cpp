/*
 * Decides how the label service starts and reads its settings from the command line. Switches are
 * recognised in one place and checked against one table, which also drives the usage text. The
 * arguments become a port, a proxy address and a start decision. For install and uninstall,
 * StartComboService acts on the decision itself: it derives the unit values from the switches and
 * registers or removes a systemd unit. ReadPortSwitch and ReadProxySwitch serve both the unit
 * values and, at serve time, the server module, and each raises EServiceStartError on a bad value.
 * The build's version is formatted as three numbers.
 */
#include "service/host/service_start.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/net/http_listener.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/sysutils.h"
#include "platform/service/systemd_unit.h"

#ifndef VGL_PROJECT_VERSION
// With no version set by the build, each part parses as 0 in GetExeVersionString.
#define VGL_PROJECT_VERSION ""
#endif

namespace vgl {

namespace {

// Also the port that gets no name suffix in UnitValues.
constexpr int DefaultPort = 8099;

// Only the space character is replaced, so "a b" becomes "a_b"; other whitespace stays.
String BlanksToUnderscores(String text) {
    for (Char& c : text)
        if (c == u' ')
            c = u'_';
    return text;
}

} // namespace

// Of these, RegisterService uses ServiceName, Description, Dependency and ExtraParameters, the
// last filled in by UnitValues.
TStartComboValues GeoLabelStartValues(const String& dependency) {
    TStartComboValues values;
    values.ServiceName = u"VelmoraGeoLabelService";
    values.DisplayName = u"VelmoraGeoLabelService";
    values.Description = u"Velmora GeoLabel Creator Service";
    values.StartType = stAuto;
    values.Dependency = dependency;
    values.ServiceType = stWin32;
    values.LoadGroup = u"---";
    return values;
}

String ServiceIniFileName(const String& programFile) {
    return ChangeFileExt(programFile, u".ini");
}

// A missing file, section or key falls back to the empty default passed here.
String ReadServiceDependencies(const String& iniFileName) {
    TMemIniFile ini(iniFileName);
    return ini.ReadString(u"General", u"Dependencies", String());
}

String ReadServiceDependencies() {
    return ReadServiceDependencies(ServiceIniFileName(ProgramFileName()));
}

// The whole rest after the lead character must match, so "/Install" matches "install" but
// "-installx" and "-port=80" do not; value switches go through IsValueSwitch.
bool IsCommandLineSwitch(StringView arg, StringView word) {
    if (arg.empty() || (arg[0] != u'-' && arg[0] != u'/' && arg[0] != u'\\'))
        return false;
    return SameText(arg.substr(1), word);
}

bool FindCmdLineSwitch(const std::vector<String>& args, StringView word) {
    for (const String& arg : args)
        if (IsCommandLineSwitch(arg, word))
            return true;
    return false;
}

namespace {

// A new switch is one more line here; the usage lists it.
constexpr TCommandLineSwitch kSwitches[] = {
    {u"standalone", nullptr, u"serve in window mode, where CloseApplication ends the program, also under systemd"},
    {u"port", u"N", u"serve on port N (1 to 65535) instead of 8099"},
    {u"proxy", u"ADDRESS",
     u"run behind the proxy at ADDRESS: its calls count by the address it forwards (X-Forwarded-For); "
     u"service mode"},
    {u"install", nullptr,
     u"write and enable the systemd unit VelmoraGeoLabelService.service (as root), which runs the program with "
     u"the -port= and -proxy= given here (a port other than 8099: VelmoraGeoLabelService-N.service), then end"},
    {u"uninstall", nullptr, u"disable and remove that unit (with -port=N: the unit of that port), then end"},
    {u"silent", nullptr, u"with -install or -uninstall: print nothing when it succeeds"},
    {u"help", nullptr, u"print this text and end (also --help, -?, /?)"},
    {u"?", nullptr, nullptr},
};

// "--help" needs its own test: after its first hyphen the rest is "-help", which
// IsCommandLineSwitch does not take.
bool IsHelp(const String& arg) {
    return arg == u"--help" || IsCommandLineSwitch(arg, u"help") || IsCommandLineSwitch(arg, u"?");
}

/// True when `arg` is "-<word>=" and its value (which may be empty), the first characters in any
/// letter case.
bool IsValueSwitch(StringView arg, StringView word) {
    // Trace with word "port": "-port=80" has size 8 > 5, '=' at index 5, and "port" at 1..4, so it
    // matches. "-port=" also matches, with an empty value. "-port" and "/port=80" fail.
    return arg.size() > word.size() + 1 && arg[0] == u'-' && arg[word.size() + 1] == u'=' &&
           SameText(arg.substr(1, word.size()), word);
}

// A value switch is known only in its "-word=" form, so a bare "-port" counts as unknown.
bool IsKnown(const String& arg) {
    for (const TCommandLineSwitch& s : kSwitches)
        if (s.Value ? IsValueSwitch(arg, s.Word) : IsCommandLineSwitch(arg, s.Word))
            return true;
    return false;
}

} // namespace

std::span<const TCommandLineSwitch> CommandLineSwitches() {
    return kSwitches;
}

// Scanning goes on after a help switch, and only the first unknown argument is kept; the caller
// checks Help first, so help wins over an unknown switch.
TCommandLineCheck CheckCommandLine(const std::vector<String>& args) {
    TCommandLineCheck check;
    for (const String& arg : args) {
        if (IsHelp(arg))
            check.Help = true;
        else if (!IsKnown(arg) && !check.Unknown)
            check.Unknown = arg;
    }
    return check;
}

namespace {

/// The usage's lines hold at most this many characters, so that they fit a terminal of 80
/// columns (one that wraps on writing the last column too).
constexpr std::size_t UsageWidth = 79;
/// Where the description of a switch starts, on its first line and on the lines after it.
constexpr std::size_t UsageSwitchColumn = 18;

/// `text` cut at blanks into lines of at most UsageWidth characters, each ended by a newline: the
/// first begins with `first`, the others with `indent` blanks. `last`, when given, follows as one
/// word, blanks and all (a folder name). A word longer than a line stands alone on its line, whole.
String WrapUsage(const String& first, StringView text, std::size_t indent, StringView last = {}) {
    // Runs of blanks produce no empty words, since a blank only advances the index.
    std::vector<StringView> words;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == u' ') {
            ++i;
            continue;
        }
        // find yields npos for the last word; min turns that into the text's end.
        const std::size_t end = std::min(text.find(u' ', i), text.size());
        words.push_back(text.substr(i, end - i));
        i = end;
    }
    if (!last.empty())
        words.push_back(last);
    String out = first;
    std::size_t lineStart = 0;
    bool wordOnLine = false;
    for (const StringView word : words) {
        // The line length so far includes the prefix (`first` or the indent); +1 counts the
        // separating blank. Example: at 75 characters, a 4-letter word gives 80 > 79, so it moves
        // to a new line. A break only happens after a word is on the line, so an overlong word is
        // never split.
        if (wordOnLine && out.size() - lineStart + 1 + word.size() > UsageWidth) {
            out += u'\n';
            // lineStart is set before the indent is added, so the indent counts toward the 79
            // characters.
            lineStart = out.size();
            out += String(indent, u' ');
            wordOnLine = false;
        }
        if (wordOnLine)
            out += u' ';
        out += word;
        wordOnLine = true;
    }
    return out + u"\n";
}

} // namespace

String UsageText(const String& logFolder) {
    String text = u"Usage: geolabel_service [switch]...\n";
    text += WrapUsage(u"",
                      u"The VelmoraGeoLabelService label service: SOAP 1.1 calls over HTTP, path /SOAP "
                      u"(PrintGeoLabelAsPDF, PrintGeoLabelAsImage, GetAztecAsImage, GetAztecAsString, "
                      u"CloseApplication); a GET on that path gives the WSDL. It listens on port 8099 (-port=N "
                      u"chooses another) of every IPv4 address of the machine, not only on localhost, and "
                      u"serves until Ctrl+C or SIGTERM. Started by systemd or with -proxy= it runs in service "
                      u"mode (CloseApplication only logs), else in window mode.",
                      0);
    text += u"\n";
    text += WrapUsage(u"",
                      u"Switches (\"-\", \"/\" or a backslash in front, any letter case; a switch with a "
                      u"value only with \"-\"):",
                      0);
    for (const TCommandLineSwitch& s : kSwitches) {
        if (!s.Help)
            continue;
        String name = u"  -" + String(s.Word);
        if (s.Value)
            name += u"=" + String(s.Value);
        // Pads the switch name out to column 18: "  -port=N" (9 characters) gets 9 blanks. A name
        // of 17 or more characters gets a single blank, and its description starts past column 18.
        name += String(name.size() + 1 < UsageSwitchColumn ? UsageSwitchColumn - name.size() : 1, u' ');
        text += WrapUsage(name, s.Help, UsageSwitchColumn);
    }
    text += u"\n";
    // The folder is passed as `last`, so a folder name with blanks stays one unbroken word.
    text += WrapUsage(u"", u"Log files go to", 0, logFolder);
    return text;
}

namespace {

/// The port a "-port=" value names: decimal digits only (leading zeros allowed), 1 to 65535;
/// nothing otherwise.
std::optional<int> PortNumber(StringView digits) {
    // An empty value, as in "-port=", names no port.
    if (digits.empty())
        return std::nullopt;
    int value = 0;
    for (const Char c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Clamping at 65536 keeps a long digit string from overflowing int while still failing the
        // range check. "99999" runs 9, 99, 999, 9999, then 65536, and is rejected; "0080" gives
        // 80.
        value = std::min(value * 10 + int(c - u'0'), 65536);
    }
    // Catches "0" and "000".
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

} // namespace

int ReadPortSwitch(const std::vector<String>& args) {
    int port = DefaultPort;
    for (const String& arg : args) {
        if (!IsValueSwitch(arg, u"port"))
            continue;
        // Skips the six characters "-port="; IsValueSwitch has already proved that form.
        const StringView value = StringView(arg).substr(6);
        const std::optional<int> number = PortNumber(value);
        if (!number)
            throw EServiceStartError(u"The switch \"" + arg +
                                     u"\" names no port (a number from 1 to 65535); the service does not start");
        // Every "-port=" is validated and the last one wins, so "-port=abc -port=80" still throws.
        port = *number;
    }
    return port;
}

String ReadProxySwitch(const std::vector<String>& args) {
    String proxy;
    bool given = false;
    for (const String& arg : args) {
        if (IsValueSwitch(arg, u"proxy")) {
            // Skips "-proxy=". Only the last value is kept and checked, so an earlier invalid one
            // is ignored.
            proxy = arg.substr(7);
            given = true;
        }
    }
    // `given` lets an empty "-proxy=" reach the address check instead of passing as no proxy.
    if (given && !IsIpAddress(StringToUtf8(proxy)))
        throw EServiceStartError(u"Invalid proxy address \"" + proxy +
                                 u"\" (-proxy= takes an IPv4 or IPv6 address); the service does not start");
    return proxy;
}

TStartComboValues UnitValues(const TStartComboValues& values, const std::vector<String>& args) {
    TStartComboValues unit = values;
    const int port = ReadPortSwitch(args);
    const String proxy = ReadProxySwitch(args);
    const bool portGiven =
        std::any_of(args.begin(), args.end(), [](const String& arg) { return IsValueSwitch(arg, u"port"); });
    String parameters;
    if (portGiven)
        parameters = u"-port=" + IntToStr(port);
    if (!proxy.empty())
        parameters += (parameters.empty() ? u"" : u" ") + (u"-proxy=" + proxy);
    if (!parameters.empty())
        unit.ExtraParameters = parameters + (unit.ExtraParameters.empty() ? u"" : u" " + unit.ExtraParameters);
    if (port != DefaultPort) {
        unit.ServiceName += u"-" + IntToStr(port);
        unit.Description += u" on port " + IntToStr(port);
    }
    return unit;
}

void RegisterService(const TStartComboValues& values, bool install, const String& programFile) {
    // The same derivation for install and uninstall means uninstall finds the unit install wrote
    // for the same port.
    const String name = BlanksToUnderscores(values.ServiceName);
    try {
        if (install) {
            TSystemdUnit unit;
            unit.Name = name;
            unit.Description = values.Description;
            unit.Program = programFile;
            unit.Arguments = values.ExtraParameters;
            if (!values.Dependency.empty())
                unit.Dependencies.push_back(values.Dependency);
            // The service's user writes only its logs, in /var/log/<name> (made by systemd).
            unit.LogsDirectory = name;
            InstallSystemdUnit(unit);
        } else {
            UninstallSystemdUnit(name);
        }
    } catch (const ESystemdUnitError& e) {
        throw EServiceStartError((install ? u"The service " + name + u" was not installed: "
                                          : u"The service " + name + u" was not uninstalled: ") +
                                 e.Message());
    }
}

// Precedence follows the order of the tests: with both install and uninstall, install wins, and a
// "-proxy=" forces service mode even with "-standalone".
TStartDecision DecideStart(const std::vector<String>& args, bool startedBySystemd) {
    if (FindCmdLineSwitch(args, u"install"))
        return TStartDecision::Install;
    if (FindCmdLineSwitch(args, u"uninstall"))
        return TStartDecision::Uninstall;
    // FindCmdLineSwitch cannot see "-proxy=ADDRESS", since it compares the whole rest of the
    // argument.
    if (std::any_of(args.begin(), args.end(), [](const String& arg) { return IsValueSwitch(arg, u"proxy"); }))
        return TStartDecision::Service;
    if (FindCmdLineSwitch(args, u"standalone"))
        return TStartDecision::Window;
    return startedBySystemd ? TStartDecision::Service : TStartDecision::Window;
}

TStartDecision StartComboService(const TStartComboValues& values, const std::vector<String>& args) {
    const TStartDecision decision = DecideStart(args, StartedBySystemd());
    if (decision == TStartDecision::Install || decision == TStartDecision::Uninstall)
        RegisterService(UnitValues(values, args), decision == TStartDecision::Install, ProgramFileName());
    return decision;
}

String GetExeVersionString() {
    const String version = Utf8ToString(VGL_PROJECT_VERSION);
    int parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= version.size(); ++i) {
        size_t dot = version.find(u'.', start);
        if (dot == String::npos)
            dot = version.size();
        parts[i] = StrToIntDef(StringView(version).substr(start, dot - start), 0);
        start = dot + 1;
    }
    return IntToStr(parts[0]) + u"." + IntToStr(parts[1]) + u"." + IntToStr(parts[2]);
}

} // namespace vgl
