// The report variables' document reader: any bytes loaded as a variables document, the lists of
// categories and names read from what loaded, and what it saves read back to the same list.
// links: vgl_report_foundation
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "report/foundation/report_variables.h"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string first;
    int count = 0;
    fuzz::Guarded([&] {
        TfrxVariables v;
        TBytesStream stream(std::span<const std::uint8_t>(data, size));
        v.LoadFromStream(stream);
        TStringList categories, names;
        v.GetCategoriesList(categories);
        for (int i = 0; i < categories.Count(); ++i)
            v.GetVariablesList(categories[i], names);
        v.GetVariablesList(u"", names);
        for (int i = 0; i < v.Count(); ++i) {
            // Every entry is found by its name (a duplicate name finds an earlier entry).
            const int found = v.IndexOf(v.Items(i)->Name());
            fuzz::Require(found >= 0 && found <= i);
            v.GetVariable(v.Items(i)->Name());
        }
        count = v.Count();
        first = fuzz::SavedBytes(v);
    });
    if (first.empty())
        return 0;
    TfrxVariables again;
    try {
        TStringStream stream{RawByteString(first)};
        again.LoadFromStream(stream);
    } catch (const Exception&) {
        fuzz::Require(false); // the writer made something its reader refuses
    }
    fuzz::Require(again.Count() == count);
    fuzz::Require(fuzz::SavedBytes(again) == first);
    return 0;
}
