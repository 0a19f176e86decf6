#pragma once
// Registering the program as a systemd service: the unit file text, writing and removing it in
// the folder of system units, and telling systemd about it.

#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace vgl {

/// A unit that could not be written, removed or told to systemd; the message is one line.
VGL_DECLARE_EXCEPTION(ESystemdUnitError, Exception);

struct TSystemdUnit {
    /// The unit's name without ".service" (letters, digits and ":-_.\\" only).
    String Name;
    String Description;
    /// The program's full file name; written in double quotes.
    String Program;
    /// Written after the program as they stand (empty: none).
    String Arguments;
    /// Units the service needs; a name without a suffix gets ".service".
    std::vector<String> Dependencies;
    /// The one folder the service writes, under /var/log: systemd makes it for the service's
    /// user and names it in $LOGS_DIRECTORY. A relative path without "." or ".." parts; empty:
    /// none.
    String LogsDirectory;
};

/// The unit file of a network service that runs with the least privilege it needs:
/// - [Unit]: Description, After=network.target, Requires=/After= for each dependency;
/// - [Service]: Type=simple, ExecStart, Restart=on-failure after 5 s; a user of its own made by
///   systemd for each run (DynamicUser=yes) with LogsDirectory=; no capabilities; a file system
///   it cannot write but for its logs (ProtectSystem=strict), without the home folders
///   (ProtectHome=yes; read-only when the program lies under /home, /root or /run/user, so that
///   it still runs), with its own /tmp, devices, IPC and user namespace; no access to kernel
///   tunables, modules, logs, the clock, the host name or control groups; other processes
///   invisible in /proc; only IPv4 and IPv6 sockets; the system calls of an ordinary service
///   without the privileged ones and those that change resource limits; no writable executable
///   memory; files made private (UMask=0077). A program under /tmp, /var/tmp or /dev/shm, which
///   the private /tmp and devices would hide, has its folder bound read-only into the service's
///   view (BindReadOnlyPaths=);
/// - [Install]: WantedBy=multi-user.target.
/// `systemd-analyze security` rates it about 1 ("OK"). Raises ESystemdUnitError for a value that
/// cannot stand in a unit file (a line break or other control character, an empty or malformed
/// name, a logs directory that is absolute or has "." or ".." parts).
String SystemdUnitText(const TSystemdUnit& unit);

/// The folder that receives unit files: $VGL_SYSTEMD_UNIT_DIR when set and not empty (tests),
/// else "/etc/systemd/system". No trailing "/".
String SystemdUnitFolder();
/// True when the folder is the one given by $VGL_SYSTEMD_UNIT_DIR: systemd is then not told.
bool SystemdUnitFolderOverridden();
/// True when systemd manages the machine ("/run/systemd/system" exists).
bool SystemdRunning();
/// True when systemd started this very process ($SYSTEMD_EXEC_PID is our process id).
bool StartedBySystemd();

/// Writes "<folder>/<Name>.service" (through a temporary file renamed into place), then, when
/// the folder is systemd's own and systemd runs, "systemctl daemon-reload" and "systemctl
/// enable <Name>.service". Raises ESystemdUnitError naming what failed, and before writing
/// anything when the service's unprivileged user could not run the program: a folder on its way
/// that others may not enter, or a program file others may not read and run (a program that does
/// not exist yet is not looked at).
void InstallSystemdUnit(const TSystemdUnit& unit);
/// "systemctl disable" (as above), removes the unit file and reloads systemd. Raises
/// ESystemdUnitError when there is no such unit file or it cannot be removed, or systemctl fails.
void UninstallSystemdUnit(const String& name);

} // namespace vgl
