#pragma once
// Helpers shared by the report-model tests: the saved XML of a component and a check of XML text
// with xmllint.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/rtl/reflection.h"
#include "platform/rtl/streams.h"
#include "report/model/report_component.h"
#include "tests/support/shell.h"

namespace vgl::test {

/// The component as the serializer saves it (children on request).
inline std::string Saved(TfrxComponent& c, bool children = true) {
    TMemoryStream stream;
    c.SaveToStream(stream, children);
    const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
    return std::string(bytes, bytes + stream.GetSize());
}

/// Classes a suite registers for reading reports back: Register adds those not registered yet,
/// UnRegister takes back just those.
class TSuiteClasses {
public:
    void Register(std::initializer_list<TClass> classes) {
        for (TClass cls : classes)
            if (!GetClass(cls->Name())) {
                RegisterClass(cls);
                FRegistered.push_back(cls);
            }
    }
    void UnRegister() {
        for (TClass cls : FRegistered)
            UnRegisterClass(cls);
        FRegistered.clear();
    }

private:
    std::vector<TClass> FRegistered;
};

} // namespace vgl::test
