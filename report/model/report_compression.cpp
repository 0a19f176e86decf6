/*
 * Keeps the process-wide compressor and crypter classes in guarded slots, read and swapped through
 * the four accessor functions. A compressor registers its own class when built and puts the
 * previous one back when destroyed. Each compressor owns a compressed-save filter and a working
 * stream. That stream lives in memory or in a temporary file, depending on the owning report's
 * engine options.
 */
#include "report/model/report_compression.h"

#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "report/foundation/guarded_value.h"
#include "report/foundation/utilities.h"
#include "report/model/io_transport.h"
#include "report/model/report_options.h"
#include "report/model/report_services.h"

namespace vgl {

VGL_DEFINE_CLASS(TfrxCustomCompressor) {}
VGL_DEFINE_CLASS(TfrxCustomCrypter) {}

namespace {

struct TCodecClasses {
    TGuardedValue<TClass> Compressor;
    TGuardedValue<TClass> Crypter;
};

TCodecClasses& CodecClasses() {
    static TCodecClasses classes;
    return classes;
}

} // namespace

TClass frxCompressorClass() {
    return CodecClasses().Compressor.Get();
}

// Exchange hands back the class held before, so a caller can put it back later.
TClass SetfrxCompressorClass(TClass cls) {
    return CodecClasses().Compressor.Exchange(cls);
}

TClass frxCrypterClass() {
    return CodecClasses().Crypter.Get();
}

TClass SetfrxCrypterClass(TClass cls) {
    return CodecClasses().Crypter.Exchange(cls);
}

// ---- TfrxCustomCompressor --------------------------------------------------------------------

TfrxCustomCompressor::TfrxCustomCompressor(TComponent* owner, TClass ownClass) : TComponent(owner) {
    FFilter = owner ? std::make_unique<TfrxSaveToCompressedFilter>(nullptr)
                    : std::make_unique<TfrxSaveToCompressedFilter>(TfrxNoRegister{});
    // Kept so that the destructor can restore the class that was registered before this one.
    FOldCompressor = SetfrxCompressorClass(ownClass);
}

TfrxCustomCompressor::~TfrxCustomCompressor() {
    FFilter.reset();
    // Restores the class that was replaced at construction.
    SetfrxCompressorClass(FOldCompressor);
    FreeStream();
}

void TfrxCustomCompressor::SetIsTemplateFile(bool value) {
    FIsTemplateFile = value;
    FFilter->SetIsTemplateFile(value);
}

void TfrxCustomCompressor::FreeStream() {
    FStream.reset();
    // A temporary file exists only when CreateStream chose the file cache; memory streams leave
    // the name empty.
    if (!FTempFile.empty()) {
        DeleteFile(FTempFile);
        FTempFile.clear();
    }
}

void TfrxCustomCompressor::CreateStream() {
    FreeStream();
    IfrxReportServices* report = ReportServicesOf(FReport);
    TfrxEngineOptions* options = report ? report->EngineOptions() : nullptr;
    // Template files, a missing report or missing options, or a disabled file cache all fall back
    // to memory.
    if (FIsTemplateFile || !options || !options->UseFileCache()) {
        FStream = std::make_unique<TMemoryStream>();
        return;
    }
    FTempFile = GetTempFileNameInFolder(options->TempDir());
    try {
        FStream = std::make_unique<TFileStream>(FTempFile, fmCreate);
    } catch (...) {
        DeleteFile(FTempFile);
        FTempFile.clear();
        throw;
    }
}

// ---- TfrxCustomCrypter -----------------------------------------------------------------------

TfrxCustomCrypter::TfrxCustomCrypter(TComponent* owner, TClass ownClass) : TComponent(owner) {
    // Unlike the compressor, the crypter keeps no previous class and restores none.
    SetfrxCrypterClass(ownClass);
}

TfrxCustomCrypter::~TfrxCustomCrypter() = default;

void TfrxCustomCrypter::CreateStream() {
    FStream = std::make_unique<TMemoryStream>();
}

} // namespace vgl
