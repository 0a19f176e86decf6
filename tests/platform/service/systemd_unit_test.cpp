#include "platform/service/systemd_unit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/rows.h"

using namespace vgl;

namespace {

TEST(SystemdUnit, TextQuotesTheProgramAndListsDependencies) {
    TSystemdUnit unit;
    unit.Name = u"Demo";
    unit.Description = u"Demo service";
    unit.Program = u"/opt/my dir/100% \"x\" $HOME\\prog";
    unit.Dependencies = {u"postgresql", u"network-online.target"};
    unit.WritableFolders = {u"/opt/my dir/100% \"x\" $HOME\\log", u"/var/lib/demo"};
    EXPECT_EQ(StringToUtf8(SystemdUnitText(unit)), "[Unit]\n"
                                                   "Description=Demo service\n"
                                                   "After=network.target\n"
                                                   "Requires=postgresql.service\n"
                                                   "After=postgresql.service\n"
                                                   "Requires=network-online.target\n"
                                                   "After=network-online.target\n"
                                                   "\n[Service]\nType=simple\n"
                                                   "ExecStart=\"/opt/my dir/100%% \\\"x\\\" $$HOME\\\\prog\"\n"
                                                   "NoNewPrivileges=yes\n"
                                                   "PrivateTmp=yes\n"
                                                   "ProtectHome=yes\n"
                                                   "ProtectSystem=full\n"
                                                   "ReadWritePaths=-\"/opt/my dir/100%% \\\"x\\\" $HOME\\\\log\"\n"
                                                   "ReadWritePaths=-\"/var/lib/demo\"\n"
                                                   "\n[Install]\nWantedBy=multi-user.target\n");
}

struct THomeCase {
    const char* Name;
    const char16_t* Program;
    const char16_t* Folder;
    const char* ProtectHome;
};

class SystemdUnitHome : public ::testing::TestWithParam<THomeCase> {};

// ProtectHome=yes would hide a program or folder under the home folders: they are read-only then.
TEST_P(SystemdUnitHome, HomeFoldersStayReadableForAProgramThere) {
    const THomeCase& c = GetParam();
    TSystemdUnit unit{u"Demo", u"Demo", c.Program, u"", {}, {c.Folder}};
    const std::string text = StringToUtf8(SystemdUnitText(unit));
    EXPECT_NE(text.find(c.ProtectHome), std::string::npos) << text;
}

const THomeCase kHomes[] = {
    {"OutsideTheHomes", u"/opt/vgl/prog", u"/opt/vgl/log", "ProtectHome=yes\n"},
    {"ProgramInAHome", u"/home/ann/vgl/prog", u"/home/ann/vgl/log", "ProtectHome=read-only\n"},
    {"ProgramInRootsHome", u"/root/prog", u"/root/log", "ProtectHome=read-only\n"},
    {"FolderUnderRunUser", u"/opt/prog", u"/run/user/1000/log", "ProtectHome=read-only\n"},
    {"APrefixOfHomeIsNoHome", u"/homework/prog", u"/homework/log", "ProtectHome=yes\n"},
};
INSTANTIATE_TEST_SUITE_P(Places, SystemdUnitHome, ::testing::ValuesIn(kHomes), test::RowName());

TEST(SystemdUnit, ValuesThatWouldBreakTheFileAreRefused) {
    TSystemdUnit unit{u"Demo", u"Demo", u"/bin/true", u"", {}, {}};
    auto refused = [](TSystemdUnit u) { EXPECT_THROW(SystemdUnitText(u), ESystemdUnitError); };
    TSystemdUnit u = unit;
    u.Description = u"two\nlines";
    refused(u);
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
    for (const char16_t* folder : {u"log", u"", u"/opt/../etc", u"/opt/./log", u"/opt/log/..", u"/opt/x\nlog"}) {
        u = unit;
        u.WritableFolders = {folder};
        refused(u);
    }
}

TEST(SystemdUnit, InstallAndUninstallInAnOverriddenFolder) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vgl_unit_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("VGL_SYSTEMD_UNIT_DIR", folder.c_str(), 1);
    EXPECT_TRUE(SystemdUnitFolderOverridden());
    TSystemdUnit unit{u"Demo", u"Demo", u"/bin/true", u"", {}, {}};
    InstallSystemdUnit(unit);
    std::ifstream in(folder / "Demo.service");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), StringToUtf8(SystemdUnitText(unit)));
    EXPECT_FALSE(std::filesystem::exists(folder / "Demo.service.tmp"));
    UninstallSystemdUnit(u"Demo");
    EXPECT_FALSE(std::filesystem::exists(folder / "Demo.service"));
    // Nothing left to remove, and a folder that does not exist, are failures.
    EXPECT_THROW(UninstallSystemdUnit(u"Demo"), ESystemdUnitError);
    ::setenv("VGL_SYSTEMD_UNIT_DIR", (folder / "missing").c_str(), 1);
    EXPECT_THROW(InstallSystemdUnit(unit), ESystemdUnitError);
    ::unsetenv("VGL_SYSTEMD_UNIT_DIR");
    std::filesystem::remove_all(folder);
}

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
