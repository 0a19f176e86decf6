/*
 * Tests the process-wide logging. InitializeLogging creates the global TGlobalLogging with a
 * "log/" subfolder under the given folder. On start it turns a leftover ".logtmp" into ".log",
 * numbers the new file one above the highest number found, and starts a cleaner whose messages go
 * to the same log. FinalizeLogging finishes the current file as ".log" and clears the global,
 * while FinishLoggingForExit finishes the file but leaves the object to threads that still hold
 * it. Further tests check that concurrent writers and a concurrent flusher lose and reorder no
 * line, and that an unwritable folder yields a single error report. CapturedOutput and FakeClock
 * inject the error output and a fixed time.
 */
#include "service/logging/global_logging.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

#include "log_test_support.h"
#include "platform/rtl/format.h"

namespace vgl {
namespace {

using testing::CapturedOutput;
using testing::FakeClock;
using testing::ListFolder;
using testing::ReadCrLfLines;
using testing::SetModified;
using testing::TempFolder;
using testing::WriteBytes;

TEST(GlobalLogging, StartUpFinishesLeftoversCleansAndNumbers) {
    TempFolder folder;
    const std::string log = folder.Path() + "log/";
    std::filesystem::create_directory(log);
    WriteBytes(log + "20230101_00000005_labelsvc.log", "old\r\n");
    // The old file is dated to its name's day, long before the fake clock, so the cleaner's first
    // pass removes it.
    SetModified(log + "20230101_00000005_labelsvc.log", DateTimeToUnix(EncodeDate(2023, 1, 1)));
    WriteBytes(log + "20230410_00000006_labelsvc.logtmp", "left over\r\n");

    // Every line, the cleaner's message included, carries this fixed stamp, which makes the
    // expected lines exact.
    FakeClock clock(EncodeDateTime(2023, 4, 11, 14, 5, 9, 123));
    CapturedOutput output;
    TGlobalLoggingOptions options;
    options.Folder = folder.Name();
    options.ProgramName = u"labelsvc";
    options.Environment = output.Environment(clock.Function());
    InitializeLogging(options);
    ASSERT_NE(GlobalLogging(), nullptr);
    EXPECT_EQ(GlobalLogging()->LogFolder(), Utf8ToString(log));
    EXPECT_EQ(GlobalLogging()->MessageLogger().MaxLines(), 200000);
    EXPECT_EQ(StringToUtf8(GlobalLogging()->MessageLogger().CurrentFilename()),
              log + "20230411_00000007_labelsvc.logtmp");
    GlobalLogging()->Meldung(u"CloseApplication call", true);
    // The cleaner's first pass runs at start.
    for (int i = 0; i < 1000 && std::filesystem::exists(log + "20230101_00000005_labelsvc.log"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Finalizing only after the old file is gone, or after about 10 s, makes sure the cleaner's
    // message is in the log before it is finished.
    FinalizeLogging();
    EXPECT_EQ(GlobalLogging(), nullptr);

    // Both the leftover and the current file now end in ".log", and the 2023-01-01 file is gone.
    EXPECT_EQ(ListFolder(log),
              (std::vector<std::string>{"20230410_00000006_labelsvc.log", "20230411_00000007_labelsvc.log"}));
    std::vector<std::string> lines = ReadCrLfLines(log + "20230411_00000007_labelsvc.log");
    // Sorted, because the cleaner's message comes from another thread and may come before or after
    // the test's line.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "11.04.2023 14:05:09.123: CloseApplication call",
                  "11.04.2023 14:05:09.123: TDirectoryCleaner.Execute: Delete file 20230101_00000005_labelsvc.log",
              }));
    EXPECT_TRUE(output.Errors().empty());
}

// Reads "DD.MM.YYYY hh:mm:ss.zzz: T<thread> L<line> ÄÖÜ"; false for anything else.
bool ParseThreadLine(const std::string& line, int& thread, int& index) {
    // Each '0' in the mask must be a digit and every other character must match literally, which
    // checks the time stamp's shape and the "T" that follows it.
    const std::string mask = "00.00.0000 00:00:00.000: T";
    if (line.size() < mask.size())
        return false;
    for (size_t k = 0; k < mask.size(); ++k)
        if (mask[k] == '0' ? !std::isdigit(static_cast<unsigned char>(line[k])) : line[k] != mask[k])
            return false;
    // The 32-byte buffer leaves room for the terminator after at most 31 scanned bytes.
    char tail[32] = {};
    // True only when thread, index and tail all parsed and the non-ASCII tail arrived unchanged.
    return std::sscanf(line.c_str() + mask.size(), "%d L%d %31[^\n]", &thread, &index, tail) == 3 &&
           std::string(tail) == "ÄÖÜ";
}

/// Logging into "log/" of the folder, its files named after "labelsvc", reporting to `output`.
TGlobalLoggingOptions LabelServiceOptions(const TempFolder& folder, CapturedOutput& output) {
    TGlobalLoggingOptions options;
    options.Folder = folder.Name();
    options.ProgramName = u"labelsvc";
    options.Environment = output.Environment();
    return options;
}

// 8 threads each log 10,000 numbered lines while another thread flushes in a loop.
TEST(GlobalLogging, ManyThreadsLoseAndInterleaveNoLine) {
    constexpr int kThreads = 8;
    constexpr int kLines = 10000;
    TempFolder folder;
    CapturedOutput output;
    const TGlobalLoggingOptions options = LabelServiceOptions(folder, output);
    {
        TGlobalLogging logging(options);
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&logging, t] {
                for (int i = 0; i < kLines; ++i)
                    logging.Meldung(Format(u"T%d L%d ÄÖÜ", {t, i}), true);
            });
        // Flushing from another thread meanwhile must not make a second writer.
        std::thread flusher([&] {
            while (!done.load())
                logging.MessageLogger().Flush();
        });
        for (std::thread& thread : threads)
            thread.join();
        done.store(true);
        flusher.join();
    } // shutdown writes every queued line

    // next[t] is the index expected next from thread t, checked across every file in sorted name
    // order.
    std::vector<int> next(kThreads, 0);
    int total = 0;
    for (const std::string& name : ListFolder(folder.Path() + "log/")) {
        // After the logger's destruction no ".logtmp" may remain; every file is finished.
        ASSERT_TRUE(name.ends_with("_labelsvc.log")) << name;
        for (const std::string& line : ReadCrLfLines(folder.Path() + "log/" + name)) {
            int t = -1, i = -1;
            ASSERT_TRUE(ParseThreadLine(line, t, i)) << line;
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            // Each thread's lines arrive once, in the order it queued them.
            ASSERT_EQ(i, next[t]) << line;
            ++next[t];
            ++total;
        }
    }
    // With the order check this proves no line was lost or written twice.
    EXPECT_EQ(total, kThreads * kLines);
    EXPECT_TRUE(output.Errors().empty());
}

// A program that ends at once while other threads may still log (handlers a stop left running)
// finishes the log file with every line queued so far; a thread that still holds the logger may
// go on logging into it, and what it logs then is dropped, not written into a new file.
TEST(GlobalLogging, FinishingForAnEndAtOnceLeavesTheLoggerToLateLines) {
    TempFolder folder;
    CapturedOutput output;
    InitializeLogging(LabelServiceOptions(folder, output));
    // The pointer is kept past the global's clearing, as a handler still running would keep it.
    TGlobalLogging* held = GlobalLogging();
    ASSERT_NE(held, nullptr);
    std::atomic<bool> done{false};
    std::thread late([&] {
        while (!done.load()) {
            held->Meldung(u"late", true);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    held->Meldung(u"########## CLOSE", true);
    FinishLoggingForExit();
    EXPECT_EQ(GlobalLogging(), nullptr);
    // The late thread goes on logging for 200 ms; those lines must not create a second file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done.store(true);
    late.join();
    const std::vector<std::string> files = ListFolder(folder.Path() + "log/");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with("_labelsvc.log")) << files[0];
    const std::vector<std::string> lines = ReadCrLfLines(folder.Path() + "log/" + files[0]);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with(": ########## CLOSE"); }));
    // A later FinalizeLogging must change neither the file list nor the finished file.
    FinalizeLogging();
    EXPECT_EQ(ListFolder(folder.Path() + "log/"), files);
    EXPECT_EQ(ReadCrLfLines(folder.Path() + "log/" + files[0]), lines);
    EXPECT_TRUE(output.Errors().empty());
}

TEST(GlobalLogging, UnwritableLogFolderIsReportedOnceAndServiceGoesOn) {
    TempFolder folder;
    // A plain file stands where the folder should be, so the log folder cannot be created.
    WriteBytes(folder.Path() + "plain", "a file where the program's folder should be");
    CapturedOutput output;
    TGlobalLoggingOptions options;
    options.Folder = folder.Name() + u"plain";
    options.ProgramName = u"labelsvc";
    options.Environment = output.Environment();
    {
        TGlobalLogging logging(options);
        for (int i = 0; i < 3; ++i) {
            logging.Meldung(u"nowhere", true);
            logging.MessageLogger().Flush();
        }
    }
    // Three failing flushes produce a single error, and that error names the log folder's path.
    ASSERT_EQ(output.Errors().size(), 1u);
    EXPECT_NE(output.Errors()[0].find("plain/log/"), std::string::npos) << output.Errors()[0];
}

} // namespace
} // namespace vgl
