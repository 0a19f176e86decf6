/*
 * Checks the runtime library's file-name and file-system helpers against the behaviour the rest of
 * the code relies on. The pure string routines, which split paths, names and extensions, handle
 * trailing delimiters and match masks, are driven by table rows through parameterised suites. Each
 * row is named by test::RowName. The file-system routines run inside the FileSystem fixture, which
 * gives every test its own fresh temporary folder and deletes it afterwards, so no test sees
 * another's files.
 */
#include "platform/rtl/file_utils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

#include "platform/rtl/exceptions.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// One row of the name-splitting table: Name only labels the generated test, and the other strings
// are the expected outputs for FileName.
struct TPartsCase {
    const char* Name;
    const char16_t* FileName;
    const char16_t* Path;
    const char16_t* File;
    const char16_t* Ext;
    const char16_t* Changed; // ChangeFileExt(name, ".ini")
};

class FileNameParts : public ::testing::TestWithParam<TPartsCase> {};

TEST_P(FileNameParts, PathNameExtensionAndAChangedExtension) {
    const TPartsCase& c = GetParam();
    EXPECT_EQ(ExtractFilePath(c.FileName), c.Path);
    EXPECT_EQ(ExtractFileName(c.FileName), c.File);
    EXPECT_EQ(ExtractFileExt(c.FileName), c.Ext);
    EXPECT_EQ(ChangeFileExt(c.FileName, u".ini"), c.Changed);
}

// Only a dot after the last '/' starts an extension, so "a.b/c" has none and "x.tar.gz" ends in
// ".gz". A leading dot counts too, so ".hidden" is its own extension and changing it leaves
// "/tmp/.ini". An empty name gives empty parts and a bare ".ini".
const TPartsCase kFileNames[] = {
    {"NoExtension", u"/opt/app/server", u"/opt/app/", u"server", u"", u"/opt/app/server.ini"},
    {"Extension", u"/opt/app/server.bin", u"/opt/app/", u"server.bin", u".bin", u"/opt/app/server.ini"},
    {"DotInAFolderIsNoExtension", u"a.b/c", u"a.b/", u"c", u"", u"a.b/c.ini"},
    {"TwoExtensions", u"x.tar.gz", u"", u"x.tar.gz", u".gz", u"x.tar.ini"},
    {"Hidden", u"/tmp/.hidden", u"/tmp/", u".hidden", u".hidden", u"/tmp/.ini"},
    {"Folder", u"dir/", u"dir/", u"", u"", u"dir/.ini"},
    {"Empty", u"", u"", u"", u"", u".ini"},
};
INSTANTIATE_TEST_SUITE_P(Names, FileNameParts, ::testing::ValuesIn(kFileNames), test::RowName());

// Adding a delimiter never doubles one and turns an empty string into "/". Removing one leaves a
// lone "/" as it is, so the root stays a valid path.
TEST(FileNames, TrailingPathDelimiters) {
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a/"), u"/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/a/"), u"/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/a"), u"/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/"), u"/");
}

struct TMaskCase {
    const char* Name;
    const char16_t* FileName;
    const char16_t* Mask;
    bool Matches;
};

class FileNameMasks : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(FileNameMasks, MatchOrNot) {
    const TMaskCase& c = GetParam();
    EXPECT_EQ(MatchesMask(c.FileName, c.Mask), c.Matches);
}

// Matching is case-sensitive and must cover the whole name: '*' matches any run including none,
// and '?' matches exactly one character. "*.*" also accepts a name without a dot. An empty mask
// rejects a non-empty name, while "*" accepts an empty one.
const TMaskCase kMasks[] = {
    {"StarExtension", u"a.log", u"*.log", true},
    {"LongerExtension", u"a.logtmp", u"*.log", false},
    {"EmptyStar", u".log", u"*.log", true},
    {"OtherCase", u"a.LOG", u"*.log", false},
    {"PrefixAndStar", u"20240101_1.log", u"20240101*.log", true},
    {"Question", u"ab", u"a?", true},
    {"QuestionNeedsACharacter", u"a", u"a?", false},
    {"TwoStars", u"abc", u"a*b*c", true},
    {"StarBacktracks", u"abcbc", u"a*bc", true},
    {"StarMiss", u"acb", u"a*bc", false},
    {"StarDotStarWithoutDot", u"noext", u"*.*", true},
    {"EmptyNameStar", u"", u"*", true},
    {"EmptyMask", u"x", u"", false},
    {"StarDotStarDotLog", u"a.b.log", u"*.*.log", true},
};
INSTANTIATE_TEST_SUITE_P(Masks, FileNameMasks, ::testing::ValuesIn(kMasks), test::RowName());

// The name holds no 'b', so every placement of the eight stars fails; the call only returns in
// test time if the matcher does not retry them all.
TEST(FileNames, ManyStarsAgainstALongMissStayFast) {
    // No exponential back-tracking.
    EXPECT_FALSE(MatchesMask(String(5000, u'a'), u"*a*a*a*a*a*a*a*a*b"));
}

// Expects the test binary to be named platform_rtl_test, and ProgramFolder to equal the
// executable's path part with its trailing '/'.
TEST(Program, OwnFileNameAndFolder) {
    const String exe = ProgramFileName();
    EXPECT_EQ(ExtractFileName(exe), u"platform_rtl_test");
    EXPECT_TRUE(FileExists(exe));
    EXPECT_EQ(ProgramFolder(), ExtractFilePath(exe));
    EXPECT_EQ(ProgramFolder().back(), u'/');
}

class FileSystem : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern lives in a mutable std::string whose
    // data() is passed. FRoot gets a trailing '/' so tests can append file names directly.
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "vgl_files_XXXXXX";
        FDir = mkdtemp(pattern.data());
        FRoot = Utf8ToString(FDir.string()) + u"/";
    }
    // remove_all deletes the folder together with whatever the test left in it.
    void TearDown() override { std::filesystem::remove_all(FDir); }
    // Creates or truncates the file and writes content; the temporary stream closes at the end of
    // the statement, so the file is complete before the next call.
    void Touch(const char* name, const std::string& content = "") { std::ofstream(FDir / name) << content; }

    std::filesystem::path FDir;
    String FRoot;
};

// ForceDirectories accepts a trailing '/' and an existing path, fails below a file and throws on
// an empty name. DeleteFile removes only files, and RemoveDir removes only empty folders.
TEST_F(FileSystem, ExistsCreateDeleteRename) {
    Touch("file.txt", "x");
    EXPECT_TRUE(FileExists(FRoot + u"file.txt"));
    EXPECT_FALSE(FileExists(FRoot));
    EXPECT_TRUE(DirectoryExists(FRoot));
    EXPECT_FALSE(DirectoryExists(FRoot + u"file.txt"));
    EXPECT_FALSE(FileExists(u""));

    EXPECT_TRUE(ForceDirectories(FRoot + u"a/b/c/"));
    EXPECT_TRUE(DirectoryExists(FRoot + u"a/b/c"));
    EXPECT_TRUE(ForceDirectories(FRoot + u"a/b")); // existing: fine
    EXPECT_FALSE(ForceDirectories(FRoot + u"file.txt/sub"));
    EXPECT_THROW(ForceDirectories(u""), EInOutError);

    Touch("other.txt");
    EXPECT_FALSE(RenameFile(FRoot + u"file.txt", FRoot + u"other.txt")); // never replaces
    EXPECT_TRUE(RenameFile(FRoot + u"file.txt", FRoot + u"a/moved.txt"));
    EXPECT_TRUE(FileExists(FRoot + u"a/moved.txt"));
    // The source was already moved, so renaming it again fails.
    EXPECT_FALSE(RenameFile(FRoot + u"file.txt", FRoot + u"again.txt"));

    EXPECT_FALSE(DeleteFile(FRoot + u"a")); // not a folder
    EXPECT_TRUE(DeleteFile(FRoot + u"a/moved.txt"));
    EXPECT_FALSE(DeleteFile(FRoot + u"a/moved.txt"));
    EXPECT_FALSE(RemoveDir(FRoot + u"a")); // not empty
    EXPECT_TRUE(RemoveDir(FRoot + u"a/b/c"));
}

// Fifty calls must give fifty distinct, existing, empty files in the given folder, each named with
// the prefix and ".tmp"; the set catches any repeat.
TEST_F(FileSystem, TemporaryFilesAreNewAndDistinct) {
    std::set<String> names;
    for (int i = 0; i < 50; ++i) {
        const String name = CreateTempFile(FRoot, u"fr");
        EXPECT_EQ(ExtractFilePath(name), FRoot);
        EXPECT_TRUE(ExtractFileName(name).starts_with(u"fr"));
        EXPECT_EQ(ExtractFileExt(name), u".tmp");
        EXPECT_TRUE(FileExists(name));
        EXPECT_EQ(std::filesystem::file_size(StringToUtf8(name)), 0u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
    // A folder without its trailing '/' still yields a name inside FRoot. An empty folder falls
    // back to GetTempPath. A prefix with path parts throws EArgumentException, and a missing
    // folder throws EInOutError.
    const String noDelimiter = CreateTempFile(FRoot.substr(0, FRoot.size() - 1), u"frPic");
    EXPECT_EQ(ExtractFilePath(noDelimiter), FRoot);
    EXPECT_EQ(ExtractFilePath(CreateTempFile(u"", u"x")), GetTempPath());
    EXPECT_THROW(CreateTempFile(FRoot, u"../x"), EArgumentException);
    EXPECT_THROW(CreateTempFile(FRoot + u"missing", u"fr"), EInOutError);
}

// The mask applies to whole names, so "c.logtmp" is left out and the leading-dot file is kept. The
// directory "old.log" appears only once false is passed as the third argument.
TEST_F(FileSystem, FindFilesByMask) {
    Touch("a.log", "12345");
    Touch("b.log");
    Touch("c.logtmp");
    Touch(".hidden.log");
    std::filesystem::create_directory(FDir / "old.log");
    // Sorts the names so the checks do not depend on the order FindFiles returns.
    auto names = [](const std::vector<TSearchRec>& found) {
        std::vector<String> result;
        for (const TSearchRec& r : found)
            result.push_back(r.Name);
        std::sort(result.begin(), result.end());
        return result;
    };
    const auto files = FindFiles(FRoot, u"*.log");
    EXPECT_EQ(names(files), (std::vector<String>{u".hidden.log", u"a.log", u"b.log"}));
    for (const TSearchRec& r : files) {
        EXPECT_FALSE(r.IsDirectory);
        EXPECT_GT(r.ModifiedTime, 1600000000);
        if (r.Name == u"a.log") {
            EXPECT_EQ(r.Size, 5);
        }
    }
    EXPECT_EQ(names(FindFiles(FRoot.substr(0, FRoot.size() - 1), u"*.log", false)),
              (std::vector<String>{u".hidden.log", u"a.log", u"b.log", u"old.log"}));
    // A missing folder gives an empty result rather than throwing.
    EXPECT_TRUE(FindFiles(FRoot + u"missing", u"*").empty());
}

} // namespace
} // namespace vgl
