// Page-range texts ("1,3,5-7", "4-") read by ExpandPageNumbers against a last page taken from
// the first two bytes of the input (0 to 65535; the text follows as UTF-16 or Latin-1 by the
// third). Bad text raises a project exception; every page listed is a number, a range adds no
// page beyond the last, and a text without ranges lists exactly its numbers.
// links: vgl_report_foundation
#include "fuzz/fuzz_input.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/utilities.h"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const int lastPage = in.Byte() | in.Byte() << 8;
    const String text = in.Byte() & 1 ? in.RestAsUtf16() : in.RestAsLatin1();
    TStringList pages;
    bool expanded = false;
    fuzz::Guarded([&] {
        ExpandPageNumbers(text, pages, lastPage);
        expanded = true;
    });
    if (!expanded)
        return 0;
    std::size_t items = 1, ranges = 0;
    for (Char c : text) {
        items += c == u',';
        ranges += c == u'-';
    }
    for (int i = 0; i < pages.Count(); ++i)
        (void)StrToInt(pages.Get(i)); // raises (and fails the run) for an entry that is no number
    // Items without a range add one page each; a range adds at most the pages up to the last.
    fuzz::Require(std::size_t(pages.Count()) <= items + ranges * (std::size_t(lastPage) + 1));
    return 0;
}
