// The prepared-pages reader: any bytes loaded into a prepared-pages store, once whole and once
// with partial loading allowed (the first byte chooses). What loads has pages that read back as
// pages or as none, and saves to bytes that load again to as many pages.
// links: vgl_report_model
#include <algorithm>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "fuzz/report_setup.h"
#include "platform/rtl/streams.h"
#include "report/model/preview_pages.h"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::StartReportModel();
    fuzz::FuzzInput input(data, size);
    const bool allowPartialLoading = (input.Byte() & 1) != 0;
    fuzz::Guarded([&] {
        TfrxPreviewPages pages(nullptr);
        TBytesStream stream(input.Rest());
        pages.LoadFromStream(stream, allowPartialLoading);
        const int count = pages.Count();
        fuzz::Require(count >= 0);
        for (int i = 0; i < std::min(count, 4); ++i) {
            pages.GetPage(i);
            pages.GetPageSize(i);
        }
        TMemoryStream saved;
        pages.SaveToStream(saved);
        saved.SetPosition(0);
        TfrxPreviewPages again(nullptr);
        try {
            again.LoadFromStream(saved, false);
        } catch (const Exception&) {
            fuzz::Require(false); // the writer made something its reader refuses
        }
        fuzz::Require(again.Count() == count);
    });
    return 0;
}
