#pragma once
// A test suite whose reports are made with the service doubles: the report libraries start once
// for the suite, and the doubles stand in for the engine, the prepared pages and the outline
// while it runs.

#include <gtest/gtest.h>

#include <memory>

#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/engine/initialization.h"
#include "tests/report/model/service_doubles.h"

namespace vgl::test {

class ServiceDoublesSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        FDoubles = std::make_unique<TServiceDoubles>();
    }
    static void TearDownTestSuite() { FDoubles.reset(); }

    static inline std::unique_ptr<TServiceDoubles> FDoubles;
};

} // namespace vgl::test
