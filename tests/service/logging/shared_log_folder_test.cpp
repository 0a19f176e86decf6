// Permanent loggers that share one log folder (two programs started from one folder): no logger
// renames or empties the live file of another, and leftovers of a killed one are still finished.

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "log_test_support.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "service/logging/permanent_logger.h"

namespace vgl {
namespace {

using testing::ListFolder;
using testing::ReadCrLfLines;
using testing::WriteBytes;

// Each logger takes its file name at construction alone: setting it again would finish files of
// the other logger's.
class SharedLogFolder : public testing::PermanentLoggerFolder {
protected:
    SharedLogFolder() : PermanentLoggerFolder(false) {}
};

// Reads "11.04.2023 14:05:09.123: L<logger> T<thread> N<line>"; false for anything else.
bool ParseLine(const std::string& line, int& logger, int& thread, int& index) {
    const std::string stamp = "11.04.2023 14:05:09.123: ";
    if (line.rfind(stamp, 0) != 0)
        return false;
    int consumed = 0;
    return std::sscanf(line.c_str() + stamp.size(), "L%d T%d N%d%n", &logger, &thread, &index, &consumed) == 3 &&
           stamp.size() + size_t(consumed) == line.size();
}

TEST_F(SharedLogFolder, TwoLoggersKeepToTheirOwnFiles) {
    constexpr int kThreads = 4, kLines = 1000;
    std::set<std::string> finishedBy[2];
    {
        std::unique_ptr<TMessageLoggerPermanent> loggers[2];
        for (int l = 0; l < 2; ++l) {
            // The second one starts while the first one writes its file.
            loggers[l] = Make(10);
            TMessageLoggerPermanent* self = loggers[l].get();
            loggers[l]->DoOnFinalizeFile = [self, &finished = finishedBy[l]](TObject*) {
                finished.insert(StringToUtf8(ExtractFileName(ChangeFileExt(self->GetActualLogFilename(), u".log"))));
            };
            loggers[l]->SetInterval(1);
            loggers[l]->Start();
        }
        std::vector<std::thread> threads;
        for (int l = 0; l < 2; ++l)
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([logger = loggers[l].get(), l, t] {
                    for (int i = 0; i < kLines; ++i)
                        logger->LogMessage(Format(u"L%d T%d N%d", {l, t, i}));
                });
        for (std::thread& thread : threads)
            thread.join();
    }

    // Every file is finished, by the logger that wrote it, and holds only that logger's lines.
    std::set<std::tuple<int, int, int>> seen;
    const std::vector<std::string> names = ListFolder(folder.Path());
    for (const std::string& name : names) {
        ASSERT_TRUE(name.ends_with("_labelsvc.log")) << name;
        const int owner = finishedBy[0].count(name) ? 0 : 1;
        EXPECT_TRUE(finishedBy[owner].count(name) && !finishedBy[1 - owner].count(name))
            << name << " was not finished by the one logger that wrote it";
        int foreign = 0, twice = 0;
        for (const std::string& line : ReadCrLfLines(Path(name))) {
            int l = -1, t = -1, i = -1;
            ASSERT_TRUE(ParseLine(line, l, t, i)) << name << ": " << line;
            foreign += l != owner;
            twice += !seen.insert({l, t, i}).second;
        }
        EXPECT_EQ(foreign, 0) << name << " holds lines of the other logger";
        EXPECT_EQ(twice, 0) << name << " holds lines written before";
    }
    EXPECT_EQ(seen.size(), size_t(2 * kThreads * kLines)) << "lines were lost";
    EXPECT_EQ(finishedBy[0].size() + finishedBy[1].size(), names.size());
    EXPECT_TRUE(output.Errors().empty()) << output.Errors().front();
}

// The next number is the live file of another logger: it is skipped, never emptied.
TEST_F(SharedLogFolder, NumberInUseIsSkippedAtTheSwitch) {
    auto logger = Make(2);
    logger->LogMessage(u"L0 T0 N0");
    logger->Flush();
    WriteBytes(Path("20230411_00000002_labelsvc.logtmp"), "another logger's line\r\n");
    for (int i = 1; i <= 3; ++i)
        logger->LogMessage(Format(u"L0 T0 N%d", {i}));
    logger->Flush(); // passes MaxLines: the file is switched
    EXPECT_EQ(StringToUtf8(logger->GetActualLogFilename()), Path("20230411_00000003_labelsvc.logtmp"));
    EXPECT_EQ(logger->ActualFileNumber(), 3);
    logger.reset();
    EXPECT_EQ(testing::ReadBytes(Path("20230411_00000002_labelsvc.logtmp")), "another logger's line\r\n");
    EXPECT_EQ(ReadCrLfLines(Path("20230411_00000001_labelsvc.log")).size(), 4u);
}

// A logger killed without finishing leaves its ".logtmp"; the next start finishes it, but not
// the live file of a logger that still runs.
TEST_F(SharedLogFolder, LeftoverOfAKilledLoggerIsRecoveredButNotALiveFile) {
    auto running = Make();
    running->LogMessage(u"L0 T0 N0");
    running->Flush();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto killed = Make();
        killed->LogMessage(u"L1 T0 N0");
        killed->Flush();
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ListFolder(folder.Path()),
              (std::vector<std::string>{"20230411_00000001_labelsvc.logtmp", "20230411_00000002_labelsvc.logtmp"}));

    auto next = Make();
    EXPECT_EQ(ListFolder(folder.Path()),
              (std::vector<std::string>{"20230411_00000001_labelsvc.logtmp", "20230411_00000002_labelsvc.log",
                                        "20230411_00000003_labelsvc.logtmp"}));
    EXPECT_EQ(ReadCrLfLines(Path("20230411_00000002_labelsvc.log")),
              std::vector<std::string>{"11.04.2023 14:05:09.123: L1 T0 N0"});
    next->LogMessage(u"L2 T0 N0");
    running->LogMessage(u"L0 T0 N1");
    next.reset();
    running.reset();
    EXPECT_EQ(ListFolder(folder.Path()),
              (std::vector<std::string>{"20230411_00000001_labelsvc.log", "20230411_00000002_labelsvc.log",
                                        "20230411_00000003_labelsvc.log"}));
    EXPECT_EQ(ReadCrLfLines(Path("20230411_00000001_labelsvc.log")).size(), 2u);
}

} // namespace
} // namespace vgl
