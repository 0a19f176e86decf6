#pragma once
// A test suite whose tests share one CUPS scheduler of their own.
//
//     class Queues : public test::SchedulerSuite<Queues> {
//     public:
//         static void AddQueues(test::TTestScheduler& s) { s.AddPdfQueue("q"); s.SetDefault("q"); }
//     };
//     TEST_F(Queues, Prints) { ... scheduler->WaitForJob(id) ... }

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

#include "tests/platform/printing/support/test_scheduler.h"

namespace vgl::test {

/// Starts the scheduler before the suite's first test, with the queues `Suite::AddQueues` adds,
/// and stops it after the last; `Base` is the fixture the suite builds on (its suite set-up runs
/// first). Each test skips where cupsd is not installed and fails where the scheduler did not
/// start.
template <class Suite, class Base = ::testing::Test> class SchedulerSuite : public Base {
protected:
    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        if (!TTestScheduler::Available())
            return;
        try {
            scheduler = std::make_unique<TTestScheduler>();
            Suite::AddQueues(*scheduler);
        } catch (const std::exception& e) {
            startError = e.what();
            scheduler.reset();
        }
    }
    static void TearDownTestSuite() { scheduler.reset(); }
    void SetUp() override {
        if (!TTestScheduler::Available())
            GTEST_SKIP() << "cupsd is not installed";
        ASSERT_TRUE(scheduler) << startError;
    }

    static inline std::unique_ptr<TTestScheduler> scheduler;
    static inline std::string startError;
};

} // namespace vgl::test
