/*
 * Tests two loggers through their effects on disk: the line format of one message, the permanent
 * logger's numbered daily files in a temporary folder, and the plain message logger's single file.
 * A fake clock fixes every stamp, so file names and line prefixes can be compared exactly. Each
 * test sets the clock before creating a logger or before a Flush, because both the date in a file
 * name and the moment a file is switched depend on it. Lines reach disk on Flush. A finished file
 * loses the "tmp" of its extension. Captured output collects the error messages that failed writes
 * produce.
 */
#include "service/logging/permanent_logger.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "log_test_support.h"
#include "service/logging/message_logger.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using testing::CapturedOutput;
using testing::FakeClock;
using testing::ListFolder;
using testing::ReadCrLfLines;
using testing::TempFolder;
using testing::WriteBytes;

// The 123 milliseconds show whether a format prints the millisecond part: the Milliseconds row
// prints ".123", and the Seconds row drops it.
const TDateTime kApril11WithMilliseconds = EncodeDateTime(2023, 4, 11, 14, 5, 9, 123);

struct TLogLineCase {
    const char* Name;
    bool milliseconds;
    TDateTime time;
    const char16_t* text;
    // The whole expected result of MessageText for this time, millisecond flag and text.
    const char16_t* line;
};

class LogLineFormat : public ::testing::TestWithParam<TLogLineCase> {};

TEST_P(LogLineFormat, TimeThenText) {
    const TLogLineCase& c = GetParam();
    EXPECT_EQ(StringToUtf8(TSimpleMessage{c.time, c.milliseconds, c.text}.MessageText()), StringToUtf8(c.line));
}

const TLogLineCase kLogLineCases[] = {
    {"Milliseconds", true, kApril11WithMilliseconds, u"CloseApplication call",
     u"11.04.2023 14:05:09.123: CloseApplication call"},
    {"Seconds", false, kApril11WithMilliseconds, u"CloseApplication call",
     u"11.04.2023 14:05:09: CloseApplication call"},
    {"EmptyTextAndLeadingZeros", true, EncodeDateTime(2023, 1, 2, 3, 4, 5, 6), u"", u"02.01.2023 03:04:05.006: "},
    {"LastMillisecondOfTheYear", true, EncodeDateTime(2023, 12, 31, 23, 59, 59, 999), u"x",
     u"31.12.2023 23:59:59.999: x"},
};
INSTANTIATE_TEST_SUITE_P(Rows, LogLineFormat, ::testing::ValuesIn(kLogLineCases), test::RowName());

class PermanentLoggerTest : public testing::PermanentLoggerFolder {};

// Only the highest number among this logger's name counts. It is 41 here, so the new file is 42.
// The 99 of "other" is not counted, since it would have given 100. The date part comes from the
// clock, not from the highest file.
TEST_F(PermanentLoggerTest, NumbersAfterHighestFileAndFinishesAsLog) {
    for (const char* name : {"20230301_00000041_labelsvc.log", "20230302_00000007_labelsvc.log",
                             "20230303_0000004x_labelsvc.log", "20230304_00000099_other.log"})
        WriteBytes(Path(name), "old\r\n");
    {
        auto logger = Make();
        EXPECT_EQ(StringToUtf8(logger->GetActualLogFilename()), Path("20230411_00000042_labelsvc.logtmp"));
        EXPECT_EQ(logger->CurrentFilename(), logger->GetActualLogFilename());
        // The umlaut and the euro sign show that the file is written as UTF-8.
        logger->LogMessage(u"Größe 5 €");
        logger->Flush();
        EXPECT_EQ(ReadCrLfLines(Path("20230411_00000042_labelsvc.logtmp")),
                  std::vector<std::string>{"11.04.2023 14:05:09.123: Größe 5 €"});

        // The next day's file takes the next number, whatever the date.
        clock.Set(EncodeDateTime(2023, 4, 12, 0, 0, 0, 50));
        // A Flush after the date changes switches to a new file even with nothing queued. The new
        // file takes 43 whatever date it carries.
        logger->Flush();
        EXPECT_EQ(StringToUtf8(logger->GetActualLogFilename()), Path("20230412_00000043_labelsvc.logtmp"));
        logger->LogMessage(u"next day");
    }
    // Leaving the scope destroys the logger, which finishes its current file. Both of its files
    // end in ".log", and the foreign files are left as they were.
    const std::vector<std::string> expected = {"20230301_00000041_labelsvc.log", "20230302_00000007_labelsvc.log",
                                               "20230303_0000004x_labelsvc.log", "20230304_00000099_other.log",
                                               "20230411_00000042_labelsvc.log", "20230412_00000043_labelsvc.log"};
    EXPECT_EQ(ListFolder(folder.Path()), expected);
    EXPECT_EQ(ReadCrLfLines(Path("20230412_00000043_labelsvc.log")),
              std::vector<std::string>{"12.04.2023 00:00:00.050: next day"});
}

// Before it creates its own file, the logger renames leftover ".logtmp" files, of any name part,
// to ".log" with their bytes unchanged. The leftover's number 3 still counts, so the new file is
// 4.
TEST_F(PermanentLoggerTest, LeftoverTempFilesBecomeLogBeforeNewFile) {
    WriteBytes(Path("20230410_00000003_labelsvc.logtmp"), "a\r\n");
    WriteBytes(Path("20230410_00000002_other.logtmp"), "b\r\n");
    std::filesystem::create_directory(Path("dir.logtmp")); // folders are left alone
    auto logger = Make();
    EXPECT_EQ(StringToUtf8(logger->GetActualLogFilename()), Path("20230411_00000004_labelsvc.logtmp"));
    const std::vector<std::string> expected = {"20230410_00000002_other.log", "20230410_00000003_labelsvc.log",
                                               "20230411_00000004_labelsvc.logtmp", "dir.logtmp"};
    EXPECT_EQ(ListFolder(folder.Path()), expected);
    EXPECT_EQ(testing::ReadBytes(Path("20230410_00000003_labelsvc.log")), "a\r\n");
}

// Start creates file 1. The date change then switches to file 2 without a line being written, and
// the empty file 1 is removed rather than renamed. File 2 is removed in the same way when the
// logger is destroyed.
TEST_F(PermanentLoggerTest, FileWithoutLinesIsDeletedNotRenamed) {
    {
        auto logger = Make();
        logger->Start();
        clock.Set(EncodeDateTime(2023, 4, 12, 0, 0, 1, 0)); // a day without lines
        logger->Flush();
        EXPECT_EQ(ListFolder(folder.Path()), std::vector<std::string>{"20230412_00000002_labelsvc.logtmp"});
    }
    // The intermediate files of the set-up steps are gone as well.
    EXPECT_TRUE(ListFolder(folder.Path()).empty());
}

// The date is checked at a Flush, after that batch is written. "early", stamped after midnight,
// still lands in file 1, and only "later", queued after that Flush, goes to the new day's file 2.
TEST_F(PermanentLoggerTest, LineQueuedBeforeMidnightLandsInPreviousDaysFile) {
    clock.Set(EncodeDateTime(2023, 4, 11, 23, 59, 59, 950));
    auto logger = Make();
    logger->LogMessage(u"late");
    clock.Set(EncodeDateTime(2023, 4, 12, 0, 0, 0, 50));
    logger->LogMessage(u"early");
    logger->Flush(); // both lines are in the batch during which the date changed
    logger->LogMessage(u"later");
    logger->Flush();
    EXPECT_EQ(ReadCrLfLines(Path("20230411_00000001_labelsvc.log")),
              (std::vector<std::string>{"11.04.2023 23:59:59.950: late", "12.04.2023 00:00:00.050: early"}));
    EXPECT_EQ(ReadCrLfLines(Path("20230412_00000002_labelsvc.logtmp")),
              std::vector<std::string>{"12.04.2023 00:00:00.050: later"});
}

// The argument of Make is the line limit. A file switches only once it holds more than that many
// lines: 200000 lines keep file 1. The 200001st line is written to file 1 before the switch, which
// leaves file 2 with a count of zero.
TEST_F(PermanentLoggerTest, PassingMaxLinesStartsNewFile) {
    auto logger = Make(200000);
    for (int i = 0; i < 200000; ++i)
        logger->LogMessage(u"line");
    logger->Flush();
    EXPECT_EQ(logger->ActualFileNumber(), 1) << "exactly MaxLines lines keep the file";
    logger->LogMessage(u"one more");
    logger->Flush();
    EXPECT_EQ(logger->ActualFileNumber(), 2);
    EXPECT_EQ(logger->ActualLines(), 0);
    EXPECT_EQ(ReadCrLfLines(Path("20230411_00000001_labelsvc.log")).size(), 200001u);
    logger->LogMessage(u"next file");
    logger->Flush();
    EXPECT_EQ(ReadCrLfLines(Path("20230411_00000002_labelsvc.logtmp")),
              std::vector<std::string>{"11.04.2023 14:05:09.123: next file"});
}

// Files of this process may grow to a given size, no further: writes past it fail ("File too
// large") instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // Saves the current limit so that the destructor can restore it, and lowers only the soft
    // limit. Ignoring SIGXFSZ turns a write past the limit into an error (EFBIG) instead of ending
    // the process.
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &FSaved), 0);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = FSaved;
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    // Runs when the scope ends, so writes after the scope can grow the file again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    struct rlimit FSaved;
    void (*FOldHandler)(int);
};

// Under a zero-byte limit every write fails. The three flushes give only one error message. It
// counts one dropped line and carries the system's text for the error. The file that never got a
// line is removed when the logger is destroyed.
TEST_F(PermanentLoggerTest, LinesThatCannotBeWrittenAreDroppedWithOneMessage) {
    auto logger =
        std::make_unique<TMessageLoggerPermanent>(LogFilename(), nullptr, output.Environment(clock.Function()));
    {
        FileSizeLimit noBytes(0);
        logger->Start();
        for (int i = 0; i < 3; ++i) {
            logger->LogMessage(u"lost");
            logger->Flush();
        }
        logger.reset(); // must not hang on the failing writes
    }
    ASSERT_EQ(output.Errors().size(), 1u);
    EXPECT_NE(output.Errors()[0].find("1 log lines dropped"), std::string::npos) << output.Errors()[0];
    EXPECT_NE(output.Errors()[0].find("File too large"), std::string::npos) << output.Errors()[0];
    EXPECT_TRUE(ListFolder(folder.Path()).empty()) << "the empty file is deleted";
}

// The limit is the first line, its CR LF and five bytes more. The write of the second line is
// therefore cut after "11.04". "third" still starts on a line of its own, so the fragment reads
// back as a separate line. The line count is 2, for "first" and "third" only, and one dropped line
// is reported.
TEST_F(PermanentLoggerTest, FragmentOfAFailedWriteIsNotJoinedToTheNextLine) {
    auto logger = Make();
    const std::string file = StringToUtf8(logger->GetActualLogFilename());
    const std::string first = "11.04.2023 14:05:09.123: first";
    {
        // The file may grow to the first line and five bytes of the second, no further.
        FileSizeLimit limit(first.size() + 2 + 5);
        logger->LogMessage(u"first");
        logger->LogMessage(u"second");
        logger->Flush();
    }
    logger->LogMessage(u"third");
    logger->Flush();
    EXPECT_EQ(ReadCrLfLines(file), (std::vector<std::string>{first, "11.04", "11.04.2023 14:05:09.123: third"}));
    EXPECT_EQ(logger->ActualLines(), 2);
    ASSERT_EQ(output.Errors().size(), 1u);
    EXPECT_NE(output.Errors()[0].find("1 log lines dropped"), std::string::npos) << output.Errors()[0];
}

// ReadLogfile collects today's finished files of this name and then the current file, each after a
// "Filename:" line with the bare name. Yesterday's file is left out. The current file is 2 because
// a finished file 1 already exists.
TEST_F(PermanentLoggerTest, ReadLogfileGivesTodaysFinishedFilesAndCurrentLines) {
    WriteBytes(Path("20230411_00000001_labelsvc.log"), "first\r\n");
    WriteBytes(Path("20230410_00000001_labelsvc.log"), "yesterday\r\n");
    auto logger = Make();
    logger->LogMessage(u"now");
    logger->Flush();
    TStringList lines;
    logger->ReadLogfile(lines);
    EXPECT_EQ(StringToUtf8(lines.Text()), "Filename: 20230411_00000001_labelsvc.log\r\nfirst\r\n"
                                          "Filename: 20230411_00000002_labelsvc.logtmp\r\n"
                                          "11.04.2023 14:05:09.123: now\r\n");
}

struct TDatedNameCase {
    const char* Name;
    const char16_t* name;
    const char16_t* actual;
};

class MessageLoggerDatedName : public ::testing::TestWithParam<TDatedNameCase> {};

// Until SetAddDateToFilename(true), the name is used as given. After it, "_" and the clock's date
// as year-month-day go before the extension of the file name, or at the end when there is no
// extension. A dot in a folder would not count.
TEST_P(MessageLoggerDatedName, ActualFileNameWithDate) {
    const TDatedNameCase& c = GetParam();
    FakeClock clock(kApril11WithMilliseconds);
    TLoggingEnvironment env;
    env.Clock = clock.Function();
    TMessageLogger logger(c.name, nullptr, env);
    EXPECT_EQ(logger.GetActualLogFilename(), c.name);
    logger.SetAddDateToFilename(true);
    EXPECT_EQ(StringToUtf8(logger.GetActualLogFilename()), StringToUtf8(c.actual));
}

const TDatedNameCase kDatedNameCases[] = {
    {"WithExtension", u"app.log", u"app_2023-04-11.log"},
    {"WithFolder", u"/var/x/app.txt", u"/var/x/app_2023-04-11.txt"},
    {"WithoutExtension", u"ab", u"ab_2023-04-11"},
};
INSTANTIATE_TEST_SUITE_P(Rows, MessageLoggerDatedName, ::testing::ValuesIn(kDatedNameCases), test::RowName());

// By the first Flush, the file found at start is copied to ".bak". The logger then keeps only the
// last MaxLines lines of old and new together: 3 old plus 2 new with a limit of 3 leaves "old 3".
// The plain logger's stamps have no milliseconds.
TEST(MessageLogger, KeepsLastLinesAndBackupOfFoundFile) {
    TempFolder folder;
    const std::string file = folder.Path() + "app.log";
    WriteBytes(file, "old 1\r\nold 2\r\nold 3\r\n");
    FakeClock clock(kApril11WithMilliseconds);
    CapturedOutput output;
    TMessageLogger logger(Utf8ToString(file), nullptr, output.Environment(clock.Function()));
    logger.SetMaxLines(3);
    logger.LogMessage(u"new 1");
    logger.LogMessage(u"new 2");
    logger.Flush();
    EXPECT_EQ(testing::ReadBytes(file + ".bak"), "old 1\r\nold 2\r\nold 3\r\n");
    EXPECT_EQ(ReadCrLfLines(file),
              (std::vector<std::string>{"old 3", "11.04.2023 14:05:09: new 1", "11.04.2023 14:05:09: new 2"}));
    EXPECT_EQ(StringToUtf8(logger.CurrentFilename()), file);

    // Only the first run makes the copy.
    logger.LogMessage(u"new 3");
    logger.Flush();
    EXPECT_EQ(testing::ReadBytes(file + ".bak"), "old 1\r\nold 2\r\nold 3\r\n");
    EXPECT_EQ(ReadCrLfLines(file).back(), "11.04.2023 14:05:09: new 3");
}

// A Flush that cannot write, here because the "sub" folder does not exist, keeps the queued line.
// The next Flush writes it once the folder is there.
TEST(MessageLogger, FailedSaveKeepsLinesForNextRun) {
    TempFolder folder;
    const std::string file = folder.Path() + "sub/app.log";
    TLoggingEnvironment env;
    FakeClock clock(kApril11WithMilliseconds);
    env.Clock = clock.Function();
    TMessageLogger logger(Utf8ToString(file), nullptr, env);
    logger.LogMessage(u"kept");
    logger.Flush(); // the folder does not exist yet
    std::filesystem::create_directory(folder.Path() + "sub");
    logger.Flush();
    EXPECT_EQ(ReadCrLfLines(file), std::vector<std::string>{"11.04.2023 14:05:09: kept"});
}

} // namespace
} // namespace vgl
