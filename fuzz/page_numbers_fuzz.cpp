// Page-range texts ("1,3,5-7", "4-") read by the page list and the page set against a last page
// taken from the first two bytes of the input (0 to 65535; the text follows as UTF-16 or Latin-1
// by the third). Bad text raises a project exception, the same for the list, the set and
// ExpandPageNumbers; a range adds no page beyond the last; the set never holds more pages than
// there are; and where the list is short enough to expand, ExpandPageNumbers lists the same pages
// in the same order and the set holds exactly those of them that exist.
// links: vgl_report_foundation
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/utilities.h"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const int lastPage = in.Byte() | in.Byte() << 8;
    const String text = in.Byte() & 1 ? in.RestAsUtf16() : in.RestAsLatin1();
    bool listed = false, set = false;
    TfrxPageNumberList list;
    fuzz::Guarded([&] {
        list = TfrxPageNumberList(text, lastPage);
        listed = true;
    });
    fuzz::Guarded([&] {
        const TfrxPageNumberSet pages(text, lastPage);
        set = true;
        fuzz::Require(pages.Count() <= lastPage);
        if (!listed || list.Count() > 1000000)
            return;
        // The list's entries, and the set as they make it.
        std::vector<bool> named(std::size_t(lastPage) + 1);
        for (std::int64_t i = 0; i < list.Count(); ++i)
            if (const int page = list.At(i); page >= 1 && page <= lastPage)
                named[std::size_t(page)] = true;
        fuzz::Require(pages.All() == list.All());
        fuzz::Require(!pages.All() || list.Empty());
        for (int page = 1; page <= lastPage; ++page)
            fuzz::Require(pages.Contains(page) == (pages.All() || named[std::size_t(page)]));
    });
    fuzz::Require(listed == set);
    if (!listed || list.Count() > 1000000)
        return 0;
    std::size_t items = 1, ranges = 0;
    for (Char c : text) {
        items += c == u',';
        ranges += c == u'-';
    }
    // Items without a range add one page each; a range adds at most the pages up to the last.
    fuzz::Require(std::size_t(list.Count()) <= items + ranges * (std::size_t(lastPage) + 1));
    TStringList expanded;
    ExpandPageNumbers(text, expanded, lastPage); // reads as the list did: it raises nothing
    fuzz::Require(expanded.Count() == list.Count());
    for (int i = 0; i < expanded.Count(); ++i)
        fuzz::Require(StrToInt(expanded.Get(i)) == list.At(i));
    return 0;
}
