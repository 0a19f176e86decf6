#pragma once
// The start-up decision of the label service: the dependency from the ini file beside the
// program, the command-line switches, registration as a systemd service ("install",
// "uninstall"), and window mode ("standalone", or any start that systemd did not make) against
// service mode (systemd started this very process).

#include <optional>
#include <span>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace vgl {

/// A start that cannot go on (a bad port, a registration that failed); the message is one line.
VGL_DECLARE_EXCEPTION(EServiceStartError, Exception);

enum TServiceStartType { stBoot, stSystem, stAuto, stManual, stDisabled };
enum TServiceType { stWin32, stDevice, stFileSystem };

/// The values the program hands to StartComboService, in its order.
struct TStartComboValues {
    String ServiceName;
    String DisplayName;
    String Description;
    TServiceStartType StartType = stAuto;
    String Dependency;
    TServiceType ServiceType = stWin32;
    String Account;
    String Password;
    String LoadGroup;
    String ExtraParameters;
};

/// The label service's values with the dependency read from the ini file.
TStartComboValues GeoLabelStartValues(const String& dependency);

/// The configuration file: the program's file name with its extension replaced by ".ini"
/// (appended when it has none).
String ServiceIniFileName(const String& programFile);
/// "Dependencies" of section "General" of the program's ini file; empty when the file, the
/// section or the key is missing.
String ReadServiceDependencies();
String ReadServiceDependencies(const String& iniFileName);

/// The one recogniser of switches: `arg` is "-", "/" or a backslash followed by `word`,
/// compared without regard to case.
bool IsCommandLineSwitch(StringView arg, StringView word);
/// True when any of `args` (without the program name) is the switch `word`.
bool FindCmdLineSwitch(const std::vector<String>& args, StringView word);

/// A switch the program takes. `Word` follows "-", "/" or a backslash in any letter case; a switch
/// with a `Value` is written "-<word>=<value>", with a hyphen only (the first characters compared
/// without regard to case).
struct TCommandLineSwitch {
    const char16_t* Word;
    /// The value's name in the usage ("N"); none for a switch without a value.
    const char16_t* Value;
    /// What it does: one line of the usage.
    const char16_t* Help;
};

/// Every switch of the program, in the order of the usage; "help" and "?" among them (and
/// "--help" besides).
std::span<const TCommandLineSwitch> CommandLineSwitches();

/// What the arguments ask before anything starts: the usage, or a start with switches the
/// program takes; `Unknown` is the first argument that is none of them.
struct TCommandLineCheck {
    bool Help = false;
    std::optional<String> Unknown;
};
TCommandLineCheck CheckCommandLine(const std::vector<String>& args);

/// The usage: how the program is called, what it serves and on which addresses, every switch, and
/// where the log files go (`logFolder`), in lines of at most 79 characters (a longer folder name
/// stands whole on a line of its own).
String UsageText(const String& logFolder);

/// The port of the last "-port=" argument (the first six characters compared without regard
/// to case; only with a hyphen); 8099 without one. Raises EServiceStartError naming the argument
/// for a "-port=" whose value is not a decimal number from 1 to 65535 (empty, "abc", "80x").
int ReadPortSwitch(const std::vector<String>& args);

/// The values of the unit that "install" and "uninstall" write and remove for these arguments: the
/// switches the service takes to run as this start would, "-port=" and "-proxy=", go into the
/// extra parameters (in the order "-port=N -proxy=ADDRESS"), and a port other than 8099 gets a
/// unit of its own, named and described with its number ("VelmoraGeoLabelService-8101"), so that
/// instances on two ports stand side by side. Raises EServiceStartError as ReadPortSwitch and
/// ReadProxySwitch do.
TStartComboValues UnitValues(const TStartComboValues& values, const std::vector<String>& args);

/// Registers ("install") or removes ("uninstall") the systemd unit of the values: the service
/// name with blanks made "_" names the unit, the description describes it, the program (in
/// double quotes) with the extra parameters starts it, and a non-empty dependency is required
/// and started before. The service runs as a user of its own that systemd makes for each run, and
/// writes only its logs, in /var/log/<unit name> (platform/service/systemd_unit.h). Raises
/// EServiceStartError with the reason when that user could not run the program, the unit cannot
/// be made or removed, or systemctl fails.
void RegisterService(const TStartComboValues& values, bool install, const String& programFile);

/// The text of the last "-proxy=" argument (the first seven characters compared without regard
/// to case; only with a hyphen): the address of the proxy the service runs behind, whose calls
/// count against the caps by the client address it forwards; empty without one. Raises
/// EServiceStartError naming the value for a "-proxy=" whose value is no literal IPv4 or IPv6
/// address (an empty one included).
String ReadProxySwitch(const std::vector<String>& args);

enum class TStartDecision { Window, Service, Install, Uninstall };
/// What StartComboService does for these arguments: "install" or "uninstall" (any prefix), else
/// service mode behind a proxy (a "-proxy=" argument: its callers are anyone's, and none of them
/// may end the program), else "standalone": window mode, else service mode exactly when
/// `startedBySystemd`.
TStartDecision DecideStart(const std::vector<String>& args, bool startedBySystemd);

/// The start-up decision. For "install" and "uninstall" it registers or removes the unit of
/// UnitValues and returns Install or Uninstall, after which the program ends with 0 without serving; a
/// registration that fails raises EServiceStartError with the reason (the program then ends
/// with 1). Otherwise Service or Window.
TStartDecision StartComboService(const TStartComboValues& values, const std::vector<String>& args);

/// major.minor.release of the build's project version ("0.0.0" when the build sets none).
String GetExeVersionString();

} // namespace vgl
