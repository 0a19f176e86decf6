#pragma once
// What the tests of the type-information reader share: a test that registers types of its own.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "remoting/core/ro_type_registry.h"
#include "remoting/server/ro_rtti_server.h"

namespace vgl::srvtest {

/// Registers the types a test adds (Register) and withdraws them after the test; both sides'
/// caches of read type information are emptied whenever the registered types change.
class TRttiTypesTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const TypeInfo* t : fExtra)
            UnregisterRttiType(*t);
        ClearRttiClientCache();
        RTTIServerCache().Clear();
    }
    void Register(std::initializer_list<const TypeInfo*> types) {
        for (const TypeInfo* t : types) {
            RegisterRttiType(*t);
            fExtra.push_back(t);
        }
        ClearRttiClientCache();
        RTTIServerCache().Clear();
    }
    std::vector<const TypeInfo*> fExtra;
};

} // namespace vgl::srvtest
