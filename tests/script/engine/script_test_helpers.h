#pragma once
// Helpers shared by the script engine tests: saving the engine's XML documents and checking
// them with xmllint (tests/support/shell.h runs it).

#include <string>

#include "platform/rtl/streams.h"
#include "script/engine/script_xml.h"
#include "tests/support/shell.h"

namespace vgl::test {

inline std::string SaveXml(const TfsXMLDocument& doc) {
    TMemoryStream stream;
    doc.SaveToStream(stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

} // namespace vgl::test
