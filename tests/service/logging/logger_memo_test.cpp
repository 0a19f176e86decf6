// The loggers' memo mirror: what the memo shows, on which thread it changes, and that neither
// a held-up serving thread nor a long run holds up or fills the logger.

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "log_test_support.h"
#include "platform/controls/controls.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/synchronize.h"
#include "service/logging/permanent_logger.h"
#include "tests/support/sanitizers.h"

namespace vgl {
namespace {

using testing::FakeClock;
using testing::ReadCrLfLines;
using testing::TempFolder;

const TDateTime kApril11 = EncodeDateTime(2023, 4, 11, 14, 5, 9, 0);

std::vector<std::string> MemoLines(const TMemo& memo) {
    std::vector<std::string> lines;
    for (int i = 0; i < memo.Lines().Count(); ++i)
        lines.push_back(StringToUtf8(memo.Lines()[i]));
    return lines;
}

/// The memo lines of "11.04.2023 14:05:09: <text>" for each text.
std::vector<std::string> Stamped(std::initializer_list<const char*> texts) {
    std::vector<std::string> lines;
    for (const char* text : texts)
        lines.push_back(std::string("11.04.2023 14:05:09: ") + text);
    return lines;
}

/// The lines of a file that is being written which are already ended by CR LF.
int EndedLines(const std::string& file) {
    const std::string bytes = testing::ReadBytes(file);
    int count = 0;
    for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
        ++count;
    return count;
}

std::unique_ptr<TMessageLogger> MakeLogger(bool permanent, const String& file, TMemo* memo, TLoggingEnvironment env) {
    if (permanent)
        return std::make_unique<TMessageLoggerPermanent>(file, memo, std::move(env));
    return std::make_unique<TMessageLogger>(file, memo, std::move(env));
}

struct MemoCase {
    const char* Name;
    bool Permanent;
    bool WithMemo;
    int MaxMemoLines;
    std::vector<std::string> AfterFirst;  // after lines a to e
    std::vector<std::string> AfterSecond; // after lines f and g
};

void PrintTo(const MemoCase& c, std::ostream* out) {
    *out << c.Name;
}

class MemoMirror : public ::testing::TestWithParam<MemoCase> {};

// Each batch is written by Flush on the test thread; no thread serves the runtime's queue, so
// the form shows the lines at once. The test thread then serves it to see that nothing was
// handed over.
TEST_P(MemoMirror, ShowsNewestFirstCutToMaxMemoLines) {
    const MemoCase& c = GetParam();
    TempFolder folder;
    FakeClock clock(kApril11);
    TLoggingEnvironment env;
    env.Clock = clock.Function();
    TMemo memo(nullptr);
    auto logger = MakeLogger(c.Permanent, folder.Name() + u"app.log", c.WithMemo ? &memo : nullptr, env);
    EXPECT_EQ(logger->MaxMemoLines(), 0);
    logger->SetMaxMemoLines(c.MaxMemoLines);
    for (const char16_t* text : {u"a", u"b", u"c", u"d", u"e"})
        logger->LogMessage(text);
    logger->Flush();
    EXPECT_EQ(MemoLines(memo), c.AfterFirst);
    logger->LogMessage(u"f");
    logger->LogMessage(u"g");
    logger->Flush();
    EXPECT_EQ(MemoLines(memo), c.AfterSecond);

    StartSynchronizeLoop();
    TScopeExit stop([] { StopSynchronizeLoop(); });
    std::thread([&] {
        logger->LogMessage(u"h");
        logger->Flush();
    }).join();
    EXPECT_EQ(CheckSynchronize(0), c.WithMemo) << "a notification is handed over exactly when a memo is linked";
}

INSTANTIATE_TEST_SUITE_P(
    Loggers, MemoMirror,
    ::testing::Values(MemoCase{"Permanent3", true, true, 3, Stamped({"e", "d", "c"}), Stamped({"g", "f", "e"})},
                      MemoCase{"Rewriting3", false, true, 3, Stamped({"e", "d", "c"}), Stamped({"g", "f", "e"})},
                      MemoCase{"Permanent10", true, true, 10, Stamped({"e", "d", "c", "b", "a"}),
                               Stamped({"g", "f", "e", "d", "c", "b", "a"})},
                      MemoCase{"PermanentZero", true, true, 0, {}, {}},
                      MemoCase{"RewritingZero", false, true, 0, {}, {}},
                      MemoCase{"PermanentNoMemo", true, false, 3, {}, {}},
                      MemoCase{"RewritingNoMemo", false, false, 3, {}, {}}),
    [](const ::testing::TestParamInfo<MemoCase>& info) { return std::string(info.param.Name); });

// Lines that the rewriting logger keeps after a failed save reach the memo once.
TEST(MemoMirrorRewriting, LinesKeptAfterAFailedSaveAreShownOnce) {
    TempFolder folder;
    FakeClock clock(kApril11);
    TLoggingEnvironment env;
    env.Clock = clock.Function();
    TMemo memo(nullptr);
    TMessageLogger logger(folder.Name() + u"sub/app.log", &memo, env);
    logger.SetMaxMemoLines(10);
    logger.LogMessage(u"a");
    logger.Flush(); // the folder does not exist: "a" stays in the cache
    std::filesystem::create_directory(folder.Path() + "sub");
    logger.LogMessage(u"b");
    logger.Flush();
    EXPECT_EQ(MemoLines(memo), Stamped({"b", "a"}));
    EXPECT_EQ(ReadCrLfLines(folder.Path() + "sub/app.log"), Stamped({"a", "b"}));
}

// The memo changes only on the thread that serves the queue; while that thread is held up, the
// writer goes on and the lines reach the file.
TEST(MemoMirrorThreads, MemoChangesOnTheServingThreadOnlyAndNeverHoldsUpTheWriter) {
    TempFolder folder;
    TMemo memo(nullptr);
    std::atomic<int> foreignChanges{0};
    const std::thread::id self = std::this_thread::get_id();
    memo.Lines().OnChange = [&](TStringList&) {
        if (std::this_thread::get_id() != self)
            ++foreignChanges;
    };
    StartSynchronizeLoop();
    TScopeExit stop([] { StopSynchronizeLoop(); });
    TMessageLoggerPermanent logger(folder.Name() + u"app.log", &memo);
    logger.SetInterval(10);
    logger.SetMaxMemoLines(100);
    const std::string file = StringToUtf8(logger.GetActualLogFilename());
    logger.Start();

    // Held up for 2 s without serving: every batch meanwhile reaches the file.
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int logged = 0;
    while (std::chrono::steady_clock::now() < heldUntil) {
        logger.LogMessage(Format(u"line %d", {logged++}));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The last line may still wait for its batch.
    for (int i = 0; i < 100 && EndedLines(file) < logged; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(EndedLines(file), logged) << "the writer waited for the serving thread";
    EXPECT_EQ(memo.Lines().Count(), 0);

    // Served: the memo catches up with every line, newest first.
    for (int i = 0; i < 500 && memo.Lines().Count() < logged; ++i)
        CheckSynchronize(10);
    ASSERT_EQ(memo.Lines().Count(), logged);
    EXPECT_NE(StringToUtf8(memo.Lines()[0]).find(": line " + std::to_string(logged - 1)), std::string::npos);
    EXPECT_NE(StringToUtf8(memo.Lines()[logged - 1]).find(": line 0"), std::string::npos);
    logger.StopWriter();
    EXPECT_EQ(foreignChanges.load(), 0);
}

// MaxMemoLines changes while eight threads log and the test thread serves the queue (run under
// the thread sanitizer as well).
TEST(MemoMirrorThreads, MaxMemoLinesChangesWhileThreadsLog) {
    TempFolder folder;
    TMemo memo(nullptr);
    StartSynchronizeLoop();
    TScopeExit stop([] { StopSynchronizeLoop(); });
    TMessageLoggerPermanent logger(folder.Name() + u"app.log", &memo);
    logger.SetInterval(1);
    logger.Start();
    std::atomic<bool> done{false};
    std::atomic<int> last{1};
    std::thread changer([&] {
        for (int i = 1; !done; i = i % 50 + 1) {
            logger.SetMaxMemoLines(i);
            last = i;
            std::this_thread::yield();
        }
    });
    std::atomic<int> running{8};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&logger, &running, t] {
            for (int i = 0; i < 2000; ++i)
                logger.LogMessage(Format(u"T%d L%d", {t, i}));
            --running;
        });
    while (running > 0)
        CheckSynchronize(5);
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    changer.join();
    // The memo holds what the last trimming left, which may be fewer lines than the final
    // maximum: enough lines after it fill the memo up to that maximum.
    logger.SetMaxMemoLines(last);
    for (int i = 0; i < last; ++i)
        logger.LogMessage(Format(u"fill %d", {i}));
    logger.LogMessage(u"last");
    for (int i = 0; i < 500 && (memo.Lines().Count() == 0 || !StringToUtf8(memo.Lines()[0]).ends_with(": last")); ++i)
        CheckSynchronize(10);
    ASSERT_GT(memo.Lines().Count(), 0);
    EXPECT_TRUE(StringToUtf8(memo.Lines()[0]).ends_with(": last"));
    EXPECT_EQ(memo.Lines().Count(), last.load());
}

// Resident memory in kilobytes.
long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

constexpr bool kMeasuresMemory = !VGL_TEST_SANITIZED_HEAP; // the sanitizers keep freed memory

// With a memo linked the permanent logger's cache holds one batch, not every line ever logged.
TEST(MemoMirrorMemory, ManyLinesKeepTheCacheAtOneBatchAndMemoryFlat) {
    constexpr int kBatch = 1000;
    TempFolder folder;
    TMemo memo(nullptr);
    TMessageLoggerPermanent logger(folder.Name() + u"app.log", &memo);
    logger.SetMaxMemoLines(200);
    long warmKb = 0;
    for (int i = 0; i < 100000; ++i) {
        logger.LogMessage(Format(u"a line of a usual length, number %d, with some more words in it", {i}));
        if ((i + 1) % kBatch != 0)
            continue;
        logger.Flush();
        ASSERT_EQ(logger.MessageCacheCount(), kBatch) << "after " << i + 1 << " lines";
        if (i + 1 == 20000)
            warmKb = ResidentKb();
    }
    EXPECT_EQ(memo.Lines().Count(), 200);
    if (kMeasuresMemory) {
        EXPECT_LT(ResidentKb() - warmKb, 3 * 1024) << "resident memory grew from 20,000 to 100,000 lines";
    }
}

} // namespace
} // namespace vgl
