/*
 * Tests old-file deletion, file listing and the background cleaner. DeleteOldFiles deletes files
 * that match a pattern and are more than a given number of whole days old, and reports each
 * deletion through a message callback. It leaves folders alone, and it deletes nothing for a
 * missing folder or when a stop check returns true. FindFilesInDirectory replaces a list with
 * matching names, filtered by files-only, size limit and count, and calls a progress callback for
 * each name. TDirectoryCleaner runs its first pass at construction and refuses bad settings.
 * Messages collects the callback's texts so tests can wait for them and compare them.
 */
#include "service/logging/directory_cleaner.h"

#include <ctime>
#include <gtest/gtest.h>

#include "log_test_support.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using testing::ListFolder;
using testing::SetModified;
using testing::TempFolder;
using testing::WriteBytes;

// File ages are given as seconds before the current time, built from these units.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// The receiver may be called from the cleaner's own thread, so the texts are guarded by a lock and
// each arrival sets an event a test can wait on.
struct Messages {
    std::mutex lock;
    std::vector<std::string> texts;
    TEvent arrived;
    TMeldung Receiver() {
        return [this](const String& s, bool logToFile) {
            // Every cleaner message is expected to be asked for the log file.
            EXPECT_TRUE(logToFile);
            std::lock_guard<std::mutex> guard(lock);
            texts.push_back(StringToUtf8(s));
            arrived.SetEvent();
        };
    }
    // Returns a copy taken under the lock, so the caller can read it while the receiver still
    // appends.
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }
};

// A file goes only when its whole days exceed 40. For example, 40 days plus 12 hours counts as 40
// and stays. The pattern leaves out ".txt" and the ".logtmp" file, while a hidden ".log" file
// matches.
TEST(DeleteOldFiles, WholeDaysPatternAndFilesOnly) {
    TempFolder folder;
    const std::int64_t now = std::time(nullptr);
    struct Case {
        const char* name;
        std::int64_t age; // seconds before now
        bool deleted;
    } cases[] = {
        {"41days.log", 41 * kDay + kHour, true},
        {"100days.log", 100 * kDay, true},
        {"40days.log", 40 * kDay + 12 * kHour, false}, // 40 whole days are not more than 40
        {"today.log", kHour, false},
        {"41days.txt", 41 * kDay + kHour, false},           // another pattern
        {"20230411_00000001_app.logtmp", 50 * kDay, false}, // the file being written
        {".hidden.log", 41 * kDay + kHour, true},
    };
    for (const Case& c : cases) {
        WriteBytes(folder.Path() + c.name, "x");
        // Set after writing, since the write itself updates the modification time.
        SetModified(folder.Path() + c.name, now - c.age);
    }
    // A folder matching "*.log" and 100 days old must survive, because only files are deleted.
    std::filesystem::create_directory(folder.Path() + "old.log");
    SetModified(folder.Path() + "old.log", now - 100 * kDay);

    Messages messages;
    // The reference time is the same `now` the ages were measured from, converted to local time.
    DeleteOldFiles(folder.Name(), u"*.log", 40, ToLocalTime(UnixToDateTime(now)), messages.Receiver());

    std::vector<std::string> expectedMessages;
    for (const Case& c : cases) {
        EXPECT_EQ(std::filesystem::exists(folder.Path() + c.name), !c.deleted) << c.name;
        if (c.deleted)
            expectedMessages.push_back(std::string("TDirectoryCleaner.Execute: Delete file ") + c.name);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "old.log"));
    std::vector<std::string> got = messages.Texts();
    // Both lists are sorted, so the check does not depend on the order in which the folder is
    // read.
    std::sort(got.begin(), got.end());
    std::sort(expectedMessages.begin(), expectedMessages.end());
    EXPECT_EQ(got, expectedMessages);
}

TEST(DeleteOldFiles, MissingFolderAndStopRequest) {
    TempFolder folder;
    Messages messages;
    DeleteOldFiles(folder.Name() + u"missing", u"*.log", 40, Now(), messages.Receiver());
    EXPECT_TRUE(messages.Texts().empty());

    WriteBytes(folder.Path() + "a.log", "x");
    // Modification time 0 is far older than 40 days, so only the stop check keeps this file.
    SetModified(folder.Path() + "a.log", 0);
    DeleteOldFiles(folder.Name(), u"*.log", 40, Now(), messages.Receiver(), [] { return true; });
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "a.log"));
    EXPECT_TRUE(messages.Texts().empty());
}

/// Four files, one of them hidden and one empty, and a folder that matches "*.log".
void WriteFindFolder(const TempFolder& folder) {
    WriteBytes(folder.Path() + "a.log", "12345");
    WriteBytes(folder.Path() + "b.log", "1");
    WriteBytes(folder.Path() + "c.txt", "1");
    WriteBytes(folder.Path() + ".h.log", "");
    std::filesystem::create_directory(folder.Path() + "d.log");
}

// Name gives the row's test name. sizeLimit -1 lets every size through, as the "FilesOnly" row
// with its 5-byte a.log shows. maxCount caps the names kept.
struct TFindCase {
    const char* Name;
    const char16_t* pattern;
    bool filesOnly;
    std::int64_t sizeLimit;
    int maxCount;
    std::vector<std::string> names;
};

class FindFilesInDirectoryFilters : public ::testing::TestWithParam<TFindCase> {};

TEST_P(FindFilesInDirectoryFilters, ReplaceTheList) {
    const TFindCase& c = GetParam();
    TempFolder folder;
    WriteFindFolder(folder);
    // The folder is passed without its trailing delimiter, so the search has to add one.
    const String dir = ExcludeTrailingPathDelimiter(folder.Name()); // the delimiter is added
    TStringList list;
    // A leftover entry that must be gone afterwards, which shows the list is replaced rather than
    // appended to.
    list.Add(u"stale");
    FindFilesInDirectory(list, dir, c.pattern, c.filesOnly, c.sizeLimit, c.maxCount);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(StringToUtf8(list[i]));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << StringToUtf8(c.pattern);
}

// "?.*" needs exactly one character before a dot, which ".h.log" lacks. A size limit of 5 drops
// the 5-byte a.log.
const TFindCase kFindCases[] = {
    {"FilesOnly", u"*.log", true, -1, 100, {".h.log", "a.log", "b.log"}},
    {"FilesAndFolders", u"*.log", false, -1, 100, {".h.log", "a.log", "b.log", "d.log"}},
    {"BelowTheSizeLimit", u"*.log", true, 5, 100, {".h.log", "b.log"}}, // size 5 is not below 5
    {"OneCharacterNames", u"?.*", true, -1, 100, {"a.log", "b.log", "c.txt"}},
    {"NoMatch", u"*.none", true, -1, 100, {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, FindFilesInDirectoryFilters, ::testing::ValuesIn(kFindCases), test::RowName());

TEST(FindFilesInDirectory, CountLimitAndMissingFolder) {
    TempFolder folder;
    WriteFindFolder(folder);
    const String dir = ExcludeTrailingPathDelimiter(folder.Name());
    TStringList list;
    int progressCalls = 0;
    // With a cap of 2, the progress callback runs once per kept name, each time with an empty
    // string.
    FindFilesInDirectory(list, dir, u"*", true, -1, 2, [&](const String& s) {
        EXPECT_TRUE(s.empty());
        ++progressCalls;
    });
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(progressCalls, 2);

    // The list still holds two names here; a count of 0 shows a missing folder clears it.
    FindFilesInDirectory(list, folder.Name() + u"missing", u"*", true);
    EXPECT_EQ(list.Count(), 0);
}

// The test waits up to 10 s for the first message. Leaving the block must then stop the cleaner
// without sitting out its 600-second pause.
TEST(DirectoryCleaner, FirstPassRunsAtStartAndStopEndsThePause) {
    TempFolder folder;
    WriteBytes(folder.Path() + "old.log", "x");
    SetModified(folder.Path() + "old.log", std::time(nullptr) - 41 * kDay - kHour);
    Messages messages;
    {
        TDirectoryCleaner cleaner(folder.Name(), u"*.log", 600, 40, false, messages.Receiver(), true);
        ASSERT_EQ(messages.arrived.WaitFor(10000), wrSignaled);
        EXPECT_EQ(cleaner.Directory(), folder.Name());
    } // returns although the pause has 600 seconds to go
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"TDirectoryCleaner.Execute: Delete file old.log"});
    EXPECT_TRUE(ListFolder(folder.Path()).empty());
}

// A true recursion flag throws with this exact message. An interval of 0 or a negative day count
// throws EArgumentException.
TEST(DirectoryCleaner, RefusesBadSettings) {
    try {
        TDirectoryCleaner cleaner(u"/tmp", u"*.log", 600, 40, true, {}, true);
        FAIL() << "recursive cleaning was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(StringToUtf8(e.Message()), "recursion not yet implemented");
    }
    EXPECT_THROW(TDirectoryCleaner(u"/tmp", u"*.log", 0, 40, false, {}, true), EArgumentException);
    EXPECT_THROW(TDirectoryCleaner(u"/tmp", u"*.log", 600, -1, false, {}, true), EArgumentException);
}

} // namespace
} // namespace vgl
