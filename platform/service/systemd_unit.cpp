/*
 * Builds the text of a tightly restricted systemd service unit from a TSystemdUnit, rejecting any
 * value that cannot stand in a unit file before writing a line. It then writes the file into the
 * unit folder through a temporary file and a rename, and runs systemctl only when that folder is
 * systemd's own and systemd is running. Removal reverses these steps. Both SystemdUnitFolder and
 * TellSystemd read $VGL_SYSTEMD_UNIT_DIR, so a test folder never reaches systemctl.
 */
#include "platform/service/systemd_unit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawnp is given this process's environment, so systemctl runs with the same PATH and
// variables.
extern char** environ;

namespace vgl {

namespace {

constexpr const char* SystemUnitFolder = "/etc/systemd/system";

String ErrnoText(int error) {
    return Utf8ToString(std::strerror(error));
}

// Any code unit below 0x20 or DEL is rejected: a line feed would start a new directive in the unit
// file, and tabs and carriage returns are refused as well.
void CheckValue(const String& what, const String& value) {
    for (Char c : value)
        if (c < 0x20 || c == 0x7F)
            throw ESystemdUnitError(what + u" holds a line break or control character");
}

bool IsUnitNameChar(Char c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u':' || c == u'-' ||
           c == u'_' || c == u'.' || c == u'\\' || c == u'@';
}

// The name must have 1 to 255 characters from the set ASCII letters, digits and ":-_.\@". For
// example, "web api" fails on its space. A name that passes holds no "/", so it cannot leave the
// unit folder.
void CheckUnitName(const String& what, const String& name) {
    if (name.empty() || name.size() > 255)
        throw ESystemdUnitError(what + u" \"" + name + u"\" is no valid unit name");
    for (Char c : name)
        if (!IsUnitNameChar(c))
            throw ESystemdUnitError(what + u" \"" + name + u"\" is no valid unit name");
}

String DependencyUnit(const String& name) {
    CheckUnitName(u"The dependency", name);
    // "postgresql" becomes "postgresql.service", while "network-online.target" is kept because it
    // already has a dot.
    return name.find(u'.') == String::npos ? name + u".service" : name;
}

/// A value of ExecStart: backslash and double quote escaped, "%" and "$" doubled so that
/// systemd takes them literally.
String QuoteExecValue(const String& value) {
    String out = u"\"";
    for (Char c : value) {
        // A backslash or quote gets a backslash in front of it, and "%" or "$" gets an extra copy;
        // the append after the branch adds the character itself. So /opt/a$b becomes "/opt/a$$b".
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%' || c == u'$')
            out += c;
        out += c;
    }
    return out + u"\"";
}

/// A path of ReadWritePaths=: quoted, backslash and double quote escaped, "%" doubled (systemd
/// expands specifiers there, but no variables).
String QuotePathValue(const String& value) {
    String out = u"\"";
    for (Char c : value) {
        // Same as the ExecStart quoting, except "$" is left single. So /var/tmp/x%y becomes
        // "/var/tmp/x%%y".
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%')
            out += c;
        out += c;
    }
    return out + u"\"";
}

void CheckLogsDirectory(const String& folder) {
    CheckValue(u"The logs directory", folder);
    // An absolute path starts out not normal, and an empty one is accepted as meaning no logs
    // directory. Each slash-separated part must be non-empty and neither "." nor "..", so
    // "app//logs" and "app/../x" fail.
    bool normal = folder.empty() || folder[0] != u'/';
    for (size_t start = 0; normal && start < folder.size();) {
        size_t end = folder.find(u'/', start);
        if (end == String::npos)
            end = folder.size();
        const StringView part = StringView(folder).substr(start, end - start);
        normal = !part.empty() && part != u"." && part != u"..";
        start = end + 1;
    }
    // The loop ends without looking at an empty last part, so "app/" passes it; this test catches
    // the trailing slash.
    if (!normal || (!folder.empty() && folder.back() == u'/'))
        throw ESystemdUnitError(u"The logs directory \"" + folder + u"\" is no relative path without \".\" or \"..\"");
}

/// True for a path below one of the folders.
bool Under(const String& path, std::initializer_list<const char16_t*> folders) {
    // The prefix must be followed by "/", so "/homeless/x" is not under "/home", and "/home"
    // itself is not under it either.
    for (const char16_t* folder : folders) {
        const StringView prefix(folder);
        if (path.size() > prefix.size() && StringView(path).substr(0, prefix.size()) == prefix &&
            path[prefix.size()] == u'/')
            return true;
    }
    return false;
}

/// True for a path in a folder that ProtectHome=yes would hide from the service.
bool UnderHomeFolders(const String& path) {
    return Under(path, {u"/home", u"/root", u"/run/user"});
}

/// True for a path that the service's own /tmp and /dev would hide.
bool UnderPrivateFolders(const String& path) {
    return Under(path, {u"/tmp", u"/var/tmp", u"/dev/shm"});
}

/// Raises when a user who is neither the owner nor in the group could not run the program.
void CheckRunnableByOthers(const String& program) {
    // Only a program that already exists is checked. Every ancestor folder needs the
    // others-execute bit: for "/opt/vgl/bin/vgl" that means /opt, /opt/vgl and /opt/vgl/bin. The
    // search starts at index 1 to skip the root. Folders that cannot be stat'ed are passed over.
    const std::string path = StringToUtf8(program);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return; // not there yet: nothing to look at
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_IXOTH) == 0)
            throw ESystemdUnitError(u"The service runs as a user of its own, who may not enter " +
                                    Utf8ToString(folder) + u" (chmod o+x it, or install the program elsewhere)");
    }
    // Others need both read and execute on the file itself.
    if ((info.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH))
        throw ESystemdUnitError(u"The service runs as a user of its own, who may not read and run " + program +
                                u" (chmod o+rx it)");
}

String UnitFileName(const String& name) {
    return SystemdUnitFolder() + u"/" + name + u".service";
}

/// Runs systemctl with the arguments; raises when it cannot run or fails.
void RunSystemctl(std::vector<std::string> args) {
    // argv holds pointers into the strings of args, which is not changed after they are taken, so
    // the pointers stay valid until the spawn. argv[0] is the program name.
    args.insert(args.begin(), "systemctl");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    String command = u"systemctl";
    for (size_t i = 1; i < args.size(); ++i)
        command += u" " + Utf8ToString(args[i]);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so that number is what the
    // message shows.
    const int error = ::posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        throw ESystemdUnitError(u"Cannot run \"" + command + u"\": " + ErrnoText(error));
    int status = 0;
    // The wait is retried after a signal interrupts it; any other failure is raised.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw ESystemdUnitError(u"Cannot wait for \"" + command + u"\": " + ErrnoText(errno));
    // A child killed by a signal counts as a failure just like a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ESystemdUnitError(u"\"" + command + u"\" failed");
}

// With an overridden folder systemctl is never run, even on a machine where systemd is running.
bool TellSystemd() {
    return !SystemdUnitFolderOverridden() && SystemdRunning();
}

} // namespace

// Every check runs before any text is built, so a throw leaves no partial unit behind. The empty
// program is rejected only after its characters have been checked.
String SystemdUnitText(const TSystemdUnit& unit) {
    CheckUnitName(u"The service name", unit.Name);
    CheckValue(u"The description", unit.Description);
    CheckValue(u"The program's file name", unit.Program);
    CheckValue(u"The arguments", unit.Arguments);
    CheckLogsDirectory(unit.LogsDirectory);
    if (unit.Program.empty())
        throw ESystemdUnitError(u"The service has no program");
    String text = u"[Unit]\n";
    text += u"Description=" + unit.Description + u"\n";
    text += u"After=network.target\n";
    // Each dependency gets both lines, because Requires= alone would not delay this service's
    // start until the dependency is up.
    for (const String& dependency : unit.Dependencies) {
        const String name = DependencyUnit(dependency);
        text += u"Requires=" + name + u"\n";
        text += u"After=" + name + u"\n";
    }
    text += u"\n[Service]\nType=simple\n";
    text += u"ExecStart=" + QuoteExecValue(unit.Program);
    // The arguments are appended as given, without QuoteExecValue, so their quoting and any "%" or
    // "$" are up to the caller.
    if (!unit.Arguments.empty())
        text += u" " + unit.Arguments;
    text += u"\nRestart=on-failure\nRestartSec=5\n";
    // A network service that parses XML and renders fonts and pictures from what callers send:
    // a user of its own with no capabilities, writing its logs and nothing else, seeing nothing
    // of the system it does not need.
    text += u"DynamicUser=yes\n";
    if (!unit.LogsDirectory.empty())
        text += u"LogsDirectory=" + QuotePathValue(unit.LogsDirectory) + u"\n";
    text += u"CapabilityBoundingSet=\nAmbientCapabilities=\nNoNewPrivileges=yes\n";
    text += u"ProtectSystem=strict\n";
    // ProtectHome=yes would hide a program under /home, /root or /run/user and ExecStart would
    // fail; read-only keeps it visible but not writable.
    text += UnderHomeFolders(unit.Program) ? u"ProtectHome=read-only\n" : u"ProtectHome=yes\n";
    text += u"PrivateTmp=yes\nPrivateDevices=yes\nPrivateIPC=yes\nPrivateUsers=yes\nPrivateMounts=yes\n";
    if (UnderPrivateFolders(unit.Program))
        text += u"BindReadOnlyPaths=" + QuotePathValue(unit.Program.substr(0, unit.Program.rfind(u'/'))) + u"\n";
    text += u"ProtectClock=yes\nProtectHostname=yes\nProtectControlGroups=yes\n"
            u"ProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\n"
            u"ProtectProc=invisible\nProcSubset=pid\n";
    text += u"RestrictAddressFamilies=AF_INET AF_INET6\nRestrictNamespaces=yes\nRestrictRealtime=yes\n"
            u"RestrictSUIDSGID=yes\nLockPersonality=yes\nMemoryDenyWriteExecute=yes\nRemoveIPC=yes\n"
            u"DevicePolicy=closed\nUMask=0077\n";
    // The second SystemCallFilter= with "~" removes those groups from the set the first one
    // allowed.
    text += u"SystemCallArchitectures=native\nSystemCallFilter=@system-service\n"
            u"SystemCallFilter=~@privileged @resources\n";
    text += u"\n[Install]\nWantedBy=multi-user.target\n";
    return text;
}

String SystemdUnitFolder() {
    const char* folder = std::getenv("VGL_SYSTEMD_UNIT_DIR");
    // An unset or empty variable selects /etc/systemd/system.
    String result = Utf8ToString(folder && *folder ? folder : SystemUnitFolder);
    // Trailing slashes are trimmed but a lone "/" is kept, so "/tmp/units//" becomes "/tmp/units".
    while (result.size() > 1 && result.back() == u'/')
        result.pop_back();
    return result;
}

bool SystemdUnitFolderOverridden() {
    const char* folder = std::getenv("VGL_SYSTEMD_UNIT_DIR");
    // This is the same test SystemdUnitFolder makes, so the two always agree on which folder is
    // used.
    return folder && *folder;
}

bool SystemdRunning() {
    struct stat info {};
    return ::stat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
}

bool StartedBySystemd() {
    const char* pid = std::getenv("SYSTEMD_EXEC_PID");
    if (!pid || !*pid)
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(pid, &end, 10);
    // The whole value must parse: "12a", an overflow or another process's id all give false.
    return errno == 0 && *end == 0 && value == long(::getpid());
}

void InstallSystemdUnit(const TSystemdUnit& unit) {
    // Building the text first validates every field, and the permission check follows, so a
    // rejected unit creates no file.
    const std::string text = StringToUtf8(SystemdUnitText(unit));
    CheckRunnableByOthers(unit.Program);
    const String fileName = UnitFileName(unit.Name);
    const std::string target = StringToUtf8(fileName);
    // The temporary file lies in the same folder, so the rename replaces the unit file in one step
    // and systemd never reads half of one.
    const std::string temporary = target + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        throw ESystemdUnitError(u"Cannot write " + fileName + u": " + ErrnoText(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // errno is saved because fclose may overwrite it. The message then names the error of
    // whichever step failed.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        throw ESystemdUnitError(u"Cannot write " + fileName + u": " + ErrnoText(written ? errno : writeError));
    }
    ::chmod(temporary.c_str(), 0644);
    // On a failed rename the temporary file is removed, but errno is kept from the rename itself.
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        throw ESystemdUnitError(u"Cannot write " + fileName + u": " + ErrnoText(error));
    }
    if (TellSystemd()) {
        // The reload must come first so that systemd knows the new file before it is asked to
        // enable it.
        RunSystemctl({"daemon-reload"});
        RunSystemctl({"enable", StringToUtf8(unit.Name) + ".service"});
    }
}

void UninstallSystemdUnit(const String& name) {
    CheckUnitName(u"The service name", name);
    const String fileName = UnitFileName(name);
    const std::string target = StringToUtf8(fileName);
    struct stat info {};
    // lstat does not follow a symbolic link, so a linked unit file counts as present. A missing
    // file is raised before systemctl runs.
    if (::lstat(target.c_str(), &info) != 0)
        throw ESystemdUnitError(u"Cannot remove " + fileName + u": " + ErrnoText(errno));
    // The unit is disabled while its file still exists, and systemd is reloaded only after the
    // file is removed, so that it forgets the unit.
    if (TellSystemd())
        RunSystemctl({"disable", StringToUtf8(name) + ".service"});
    if (std::remove(target.c_str()) != 0)
        throw ESystemdUnitError(u"Cannot remove " + fileName + u": " + ErrnoText(errno));
    if (TellSystemd())
        RunSystemctl({"daemon-reload"});
}

} // namespace vgl
