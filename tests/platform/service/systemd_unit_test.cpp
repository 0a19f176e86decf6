/*
 * Checks the systemd unit text built from a TSystemdUnit, and the install, uninstall and start
 * detection around it. SystemdUnitText is checked as a whole string, by single lines that the
 * program's folder decides, and by the values it must refuse with ESystemdUnitError.
 * InstallSystemdUnit and UninstallSystemdUnit write into the folder named by VGL_SYSTEMD_UNIT_DIR.
 * Each such test sets that variable to a temporary folder for this process before its calls and
 * unsets it after. StartedBySystemd is driven only through SYSTEMD_EXEC_PID.
 */
#include "platform/service/systemd_unit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/rows.h"

using namespace vgl;

namespace {

/// The [Service] lines that confine every unit the same way.
const std::string kConfinement = "Restart=on-failure\n"
                                 "RestartSec=5\n"
                                 "DynamicUser=yes\n"
                                 "LogsDirectory=\"demo/logs\"\n"
                                 "CapabilityBoundingSet=\n"
                                 "AmbientCapabilities=\n"
                                 "NoNewPrivileges=yes\n"
                                 "ProtectSystem=strict\n"
                                 "ProtectHome=yes\n"
                                 "PrivateTmp=yes\n"
                                 "PrivateDevices=yes\n"
                                 "PrivateIPC=yes\n"
                                 "PrivateUsers=yes\n"
                                 "PrivateMounts=yes\n"
                                 "ProtectClock=yes\n"
                                 "ProtectHostname=yes\n"
                                 "ProtectControlGroups=yes\n"
                                 "ProtectKernelTunables=yes\n"
                                 "ProtectKernelModules=yes\n"
                                 "ProtectKernelLogs=yes\n"
                                 "ProtectProc=invisible\n"
                                 "ProcSubset=pid\n"
                                 "RestrictAddressFamilies=AF_INET AF_INET6\n"
                                 "RestrictNamespaces=yes\n"
                                 "RestrictRealtime=yes\n"
                                 "RestrictSUIDSGID=yes\n"
                                 "LockPersonality=yes\n"
                                 "MemoryDenyWriteExecute=yes\n"
                                 "RemoveIPC=yes\n"
                                 "DevicePolicy=closed\n"
                                 "UMask=0077\n"
                                 "SystemCallArchitectures=native\n"
                                 "SystemCallFilter=@system-service\n"
                                 "SystemCallFilter=~@privileged @resources\n";

// In this case the text opens with After=network.target and then gives each dependency a Requires=
// and an After= line. A name without a suffix gains .service, while network-online.target stays as
// given.
TEST(SystemdUnit, TextQuotesTheProgramAndListsDependencies) {
    TSystemdUnit unit;
    unit.Name = u"Demo";
    unit.Description = u"Demo service";
    // The expected ExecStart line shows the escaping: the path is wrapped in double quotes, %
    // becomes %%, $ becomes $$, and a backslash goes before each double quote and each backslash.
    unit.Program = u"/opt/my dir/100% \"x\" $HOME\\prog";
    unit.Dependencies = {u"postgresql", u"network-online.target"};
    // This matches the LogsDirectory line in kConfinement, so the shared block fits this unit.
    unit.LogsDirectory = u"demo/logs";
    EXPECT_EQ(StringToUtf8(SystemdUnitText(unit)), "[Unit]\n"
                                                   "Description=Demo service\n"
                                                   "After=network.target\n"
                                                   "Requires=postgresql.service\n"
                                                   "After=postgresql.service\n"
                                                   "Requires=network-online.target\n"
                                                   "After=network-online.target\n"
                                                   "\n[Service]\nType=simple\n"
                                                   "ExecStart=\"/opt/my dir/100%% \\\"x\\\" $$HOME\\\\prog\"\n" +
                                                       kConfinement + "\n[Install]\nWantedBy=multi-user.target\n");
}

// Each row gives one program path, a line its unit must hold and a substring it must not, so the
// row fixes which of the two visibility measures applies.
struct TPlaceCase {
    const char* Name;
    const char16_t* Program;
    const char* Expected; ///< a line the unit holds
    const char* Absent;   ///< a line it does not
};

class SystemdUnitPlaces : public ::testing::TestWithParam<TPlaceCase> {};

// ProtectHome=yes would hide a program under the home folders: they are read-only then. The
// service's own /tmp and /dev would hide a program in the host's: its folder is bound into them.
TEST_P(SystemdUnitPlaces, TheProgramStaysVisibleToTheService) {
    const TPlaceCase& c = GetParam();
    // Only the program differs between rows; the other strings and the dependency list are empty.
    TSystemdUnit unit{u"Demo", u"Demo", c.Program, u"", {}, u""};
    const std::string text = StringToUtf8(SystemdUnitText(unit));
    EXPECT_NE(text.find(c.Expected), std::string::npos) << text;
    EXPECT_EQ(text.find(c.Absent), std::string::npos) << text;
}

// Programs under /home, /root or /run/user give ProtectHome=read-only. Programs under /tmp,
// /var/tmp or /dev/shm give a read-only bind of the program's folder, so /tmp/vgl/bin/prog binds
// /tmp/vgl/bin. The prefix rows show that the match is by whole path component, so /homework and
// /tmpfiles get neither measure.
const TPlaceCase kPlaces[] = {
    {"OutsideTheHomes", u"/opt/vgl/prog", "ProtectHome=yes\n", "BindReadOnlyPaths"},
    {"ProgramInAHome", u"/home/ann/vgl/prog", "ProtectHome=read-only\n", "BindReadOnlyPaths"},
    {"ProgramInRootsHome", u"/root/prog", "ProtectHome=read-only\n", "BindReadOnlyPaths"},
    {"ProgramUnderRunUser", u"/run/user/1000/prog", "ProtectHome=read-only\n", "BindReadOnlyPaths"},
    {"APrefixOfHomeIsNoHome", u"/homework/prog", "ProtectHome=yes\n", "BindReadOnlyPaths"},
    {"ProgramInTmp", u"/tmp/vgl/bin/prog", "BindReadOnlyPaths=\"/tmp/vgl/bin\"\n", "ProtectHome=read-only"},
    {"ProgramInVarTmp", u"/var/tmp/vgl/prog", "BindReadOnlyPaths=\"/var/tmp/vgl\"\n", "ProtectHome=read-only"},
    {"ProgramInDevShm", u"/dev/shm/prog", "BindReadOnlyPaths=\"/dev/shm\"\n", "ProtectHome=read-only"},
    {"APrefixOfTmpIsNoTmp", u"/tmpfiles/prog", "ProtectHome=yes\n", "BindReadOnlyPaths"},
};
INSTANTIATE_TEST_SUITE_P(Places, SystemdUnitPlaces, ::testing::ValuesIn(kPlaces), test::RowName());

TEST(SystemdUnit, ValuesThatWouldBreakTheFileAreRefused) {
    TSystemdUnit unit{u"Demo", u"Demo", u"/bin/true", u"", {}, u""};
    // The unit is taken by value, so each call sees exactly the one field changed on a copy of the
    // valid unit.
    auto refused = [](TSystemdUnit u) { EXPECT_THROW(SystemdUnitText(u), ESystemdUnitError); };
    TSystemdUnit u = unit;
    u.Description = u"two\nlines";
    refused(u);
    // The unit is reset before each change, so a single bad field is what causes the refusal.
    u = unit;
    u.Program = u"/bin/x\n[Service]";
    refused(u);
    u = unit;
    u.Name = u"a b";
    refused(u);
    u = unit;
    u.Dependencies = {u"x\ny"};
    refused(u);
    u = unit;
    u.Dependencies = {u""};
    refused(u);
    // The logs folder must be relative, with no ., .. or empty component, no trailing slash and no
    // newline.
    for (const char16_t* folder : {u"/var/log/demo", u"../etc", u"demo/./logs", u"demo//logs", u"demo/", u"x\nlog"}) {
        u = unit;
        u.LogsDirectory = folder;
        refused(u);
    }
}

// The unit runs the program as an unprivileged user of its own: a program that user could not
// reach or run is refused before anything is written, with the reason.
TEST(SystemdUnit, InstallRefusesAProgramTheServicesUserCannotRun) {
    // The process id in the folder name keeps concurrent runs from sharing a folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vgl_unit_reach_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "units");
    std::filesystem::create_directories(folder / "closed" / "bin");
    std::ofstream(folder / "closed" / "bin" / "prog") << "#!/bin/sh\n";
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    std::filesystem::permissions(folder / "closed" / "bin" / "prog", std::filesystem::perms(0755));
    // With 0750, other users have no execute bit on closed, so the service's user cannot enter it
    // even though prog itself is 0755.
    std::filesystem::permissions(folder / "closed", std::filesystem::perms(0750));
    ::setenv("VGL_SYSTEMD_UNIT_DIR", (folder / "units").c_str(), 1);
    TSystemdUnit unit{u"Demo", u"Demo", Utf8ToString((folder / "closed" / "bin" / "prog").string()), u"", {}, u""};
    try {
        InstallSystemdUnit(unit);
        ADD_FAILURE() << "installed";
    } catch (const ESystemdUnitError& e) {
        // The reason names the folder that the service's user cannot enter.
        EXPECT_NE(e.Message().find(u"may not enter " + Utf8ToString((folder / "closed").string())), String::npos)
            << StringToUtf8(e.Message());
    }
    std::filesystem::permissions(folder / "closed", std::filesystem::perms(0755));
    // Now the folder can be entered but the program is not executable for others, and the refusal
    // must come before any unit file is written.
    std::filesystem::permissions(folder / "closed" / "bin" / "prog", std::filesystem::perms(0750));
    EXPECT_THROW(InstallSystemdUnit(unit), ESystemdUnitError);
    EXPECT_FALSE(std::filesystem::exists(folder / "units" / "Demo.service"));
    std::filesystem::permissions(folder / "closed" / "bin" / "prog", std::filesystem::perms(0755));
    // With both modes at 0755 the install goes through.
    InstallSystemdUnit(unit);
    EXPECT_TRUE(std::filesystem::exists(folder / "units" / "Demo.service"));
    ::unsetenv("VGL_SYSTEMD_UNIT_DIR");
    std::filesystem::remove_all(folder);
}

TEST(SystemdUnit, InstallAndUninstallInAnOverriddenFolder) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vgl_unit_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("VGL_SYSTEMD_UNIT_DIR", folder.c_str(), 1);
    EXPECT_TRUE(SystemdUnitFolderOverridden());
    TSystemdUnit unit{u"Demo", u"Demo", u"/bin/true", u"", {}, u""};
    InstallSystemdUnit(unit);
    // The installed file must equal the generated text byte for byte.
    std::ifstream in(folder / "Demo.service");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), StringToUtf8(SystemdUnitText(unit)));
    // No temporary file may be left beside the unit.
    EXPECT_FALSE(std::filesystem::exists(folder / "Demo.service.tmp"));
    UninstallSystemdUnit(u"Demo");
    EXPECT_FALSE(std::filesystem::exists(folder / "Demo.service"));
    // Nothing left to remove, and a folder that does not exist, are failures.
    EXPECT_THROW(UninstallSystemdUnit(u"Demo"), ESystemdUnitError);
    ::setenv("VGL_SYSTEMD_UNIT_DIR", (folder / "missing").c_str(), 1);
    // A unit folder that does not exist is a failure rather than a folder to create.
    EXPECT_THROW(InstallSystemdUnit(unit), ESystemdUnitError);
    ::unsetenv("VGL_SYSTEMD_UNIT_DIR");
    std::filesystem::remove_all(folder);
}

// The variable counts only when it parses as a whole number equal to this process's id. Another
// id, trailing non-digits or an absent variable all give false.
TEST(SystemdUnit, StartedBySystemdOnlyForOurOwnProcessId) {
    ::setenv("SYSTEMD_EXEC_PID", std::to_string(::getpid()).c_str(), 1);
    EXPECT_TRUE(StartedBySystemd());
    ::setenv("SYSTEMD_EXEC_PID", std::to_string(::getpid() + 1).c_str(), 1);
    EXPECT_FALSE(StartedBySystemd());
    ::setenv("SYSTEMD_EXEC_PID", "12x", 1);
    EXPECT_FALSE(StartedBySystemd());
    ::unsetenv("SYSTEMD_EXEC_PID");
    EXPECT_FALSE(StartedBySystemd());
}

} // namespace
