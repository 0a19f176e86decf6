// The script engine's XML reader (grammars, compiled programs), attribute lookup and reading back
// what its writer makes of a loaded tree: the same tree, and written again the same text.
// links: vgl_script_engine
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/rtl/streams.h"
#include "script/engine/script_xml.h"

using namespace vgl;

namespace {

void ReadProps(const TfsXMLItem& item) {
    fuzz::ForEachAttributeName(item.Text(), [&](StringView name) { fuzz::Guarded([&] { item.GetProp(name); }); });
    for (const char16_t* name : {u"text", u"", u"\""})
        fuzz::Guarded([&] { item.GetProp(name); });
    for (int i = 0; i < item.Count(); ++i)
        ReadProps(*item.Items(i));
}

bool SameTree(const TfsXMLItem& a, const TfsXMLItem& b) {
    if (a.Name() != b.Name() || a.Text() != b.Text() || a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (!SameTree(*a.Items(i), *b.Items(i)))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::Guarded([&] {
        TfsXMLDocument doc;
        TBytesStream stream(std::span<const std::uint8_t>(data, size));
        doc.LoadFromStream(stream);
        ReadProps(*doc.Root());
        fuzz::Guarded([&] { fsXMLUnescapeText(doc.Root()->Text()); });

        // A loaded tree must survive being written and read again, with and without indentation.
        for (bool indent : {false, true}) {
            doc.SetAutoIndent(indent);
            const std::string written = fuzz::SavedBytes(doc);
            TStringStream saved{RawByteString(written)};
            TfsXMLDocument again;
            again.SetAutoIndent(indent);
            try {
                again.LoadFromStream(saved);
            } catch (const Exception&) {
                fuzz::Require(false); // the writer produced something its reader refuses
            }
            fuzz::Require(SameTree(*again.Root(), *doc.Root()));
            fuzz::Require(fuzz::SavedBytes(again) == written);
        }
    });
    return 0;
}
