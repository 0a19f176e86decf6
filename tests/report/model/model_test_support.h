#pragma once
// Helpers shared by the report-model tests: the saved XML of a component and a check of XML text
// with xmllint.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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

} // namespace vgl::test
