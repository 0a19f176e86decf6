// Saved prepared reports: any bytes (and, through the seeds, saved stores with their report
// settings, source pages, dictionary, pictures and post-processed values) loaded into the store of
// a report, with every page read back, saved again and loaded again. The first byte chooses:
// bit 0 partial loading, bit 1 a registered compressor (a prefix "CMP" marks its data), bit 2 a
// compressor that fails. Damaged parts are error lines in the report's Errors or exceptions of
// the project's own.
// links: vgl_report_model
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/report_setup.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_compression.h"
#include "tests/report/model/prefix_compressor.cpp"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::StartReportModel();
    fuzz::FuzzInput input(data, size);
    const std::uint8_t mode = input.Byte();
    const bool allowPartialLoading = (mode & 1) != 0;
    std::unique_ptr<test::TPrefixCompressor> compressor;
    if (mode & 2) {
        compressor = std::make_unique<test::TPrefixCompressor>(nullptr);
        test::TPrefixCompressor::Fails = (mode & 4) != 0;
    }
    fuzz::Guarded([&] {
        TfrxReport report;
        report.EngineOptions()->SetNewSilentMode(simSilent);
        auto* pages = dynamic_cast<TfrxPreviewPages*>(report.PreviewPages());
        fuzz::Require(pages != nullptr);
        TBytesStream stream(input.Rest());
        pages->LoadFromStream(stream, allowPartialLoading);
        const int count = pages->Count();
        fuzz::Require(count >= 0);
        for (int i = 0; i < count; ++i) {
            pages->GetPage(i);
            pages->GetPageSize(i);
        }
        TMemoryStream saved;
        pages->SaveToStream(saved);
        saved.SetPosition(0);
        TfrxReport again;
        again.EngineOptions()->SetNewSilentMode(simSilent);
        auto* reloaded = dynamic_cast<TfrxPreviewPages*>(again.PreviewPages());
        test::TPrefixCompressor::Fails = false;
        try {
            reloaded->LoadFromStream(saved, false);
        } catch (const Exception&) {
            fuzz::Require(false); // the writer made something its reader refuses
        }
        fuzz::Require(reloaded->Count() == count);
        fuzz::Require(reloaded->SourcePageCount() == pages->SourcePageCount());
    });
    return 0;
}
