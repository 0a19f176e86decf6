// The resource-string readers: a language document (XML, as language files and the built-in
// string documents are) or "key=value" lines, read into a table of their own. The first byte
// chooses the reader; every text the table holds is found again under its key.
// links: vgl_report_foundation
#include "fuzz/fuzz_input.h"
#include "platform/rtl/streams.h"
#include "report/foundation/resource_strings.h"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t mode = input.Byte() % 3;
    fuzz::Guarded([&] {
        TfrxResources table;
        if (mode == 0) {
            TBytesStream stream(input.Rest());
            table.LoadFromStream(stream);
        } else if (mode == 1) {
            table.AddXML(input.RestAsBytes());
        } else {
            const String lines = input.RestAsUtf16();
            table.AddStrings(lines);
            fuzz::Require(table.Count() <= int(lines.size()) / 2 + 1);
        }
        for (const char16_t* key : {u"", u"!", u"1", u"8000", u"prNoData", u"!Name"})
            table.Get(key);
    });
    return 0;
}
