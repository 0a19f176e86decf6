/*
 * Holds the one process-wide logger: a permanent message logger that writes the files and a
 * directory cleaner that removes old ones. InitializeLogging, FinalizeLogging and
 * FinishLoggingForExit change it under globalLock. GlobalLogging reads an atomic pointer without
 * the lock, so logging from any thread takes no mutex.
 */
#include "service/logging/global_logging.h"

#include <atomic>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"

namespace vgl {

namespace {

constexpr int kMaxLines = 200000;
constexpr int kCleanerIntervalSeconds = 600;
constexpr int kMaxFileAgeDays = 40;

std::mutex globalLock;
std::unique_ptr<TGlobalLogging> globalInstance;
std::atomic<TGlobalLogging*> globalPointer{nullptr};

} // namespace

TGlobalLogging::TGlobalLogging(TGlobalLoggingOptions options) {
    const String folder = options.Folder.empty() ? ProgramFolder() : IncludeTrailingPathDelimiter(options.Folder);
    const String program = options.ProgramName.empty() ? ExtractFileName(ProgramFileName()) : options.ProgramName;
    FLogFolder = options.LogFolder.empty() ? folder + u"log/" : IncludeTrailingPathDelimiter(options.LogFolder);
    if (!DirectoryExists(FLogFolder) && !ForceDirectories(FLogFolder))
        options.Environment.Debug(u"TGlobalLogging: cannot create the log folder " + FLogFolder);

    const String logFilename = FLogFolder + ChangeFileExt(program, u".log");
    // The service links no memo.
    FMessageLogger = std::make_unique<TMessageLoggerPermanent>(logFilename, nullptr, options.Environment);
    FMessageLogger->SetLogFileName(logFilename);
    FMessageLogger->SetDateTimePatternFilename(u"yyyyMMdd");
    FMessageLogger->SetMaxLines(kMaxLines);
    FMessageLogger->SetShowMilliseconds(true);
    FMessageLogger->SetName(u"Logger");
    FMessageLogger->Start();

    // Made after the logger has started, because its messages come back through Meldung into
    // FMessageLogger. The deletions are therefore written to the log itself.
    FDirectoryCleaner = std::make_unique<TDirectoryCleaner>(
        FLogFolder, u"*.log", kCleanerIntervalSeconds, kMaxFileAgeDays, false,
        [this](const String& s, bool logToFile) { Meldung(s, logToFile); }, true, options.Environment.Clock);
}

TGlobalLogging::~TGlobalLogging() {
    // The cleaner goes first because its thread may still call Meldung, which needs the message
    // logger.
    FDirectoryCleaner.reset();
    if (FMessageLogger) {
        // The writer alone drains the queue to its end; only then is the file finished.
        FMessageLogger->StopWriter();
        FMessageLogger.reset();
    }
}

void TGlobalLogging::Meldung(const String& Msg, bool /*LogToFile*/) noexcept {
    FMessageLogger->LogMessage(Msg);
}

void InitializeLogging(TGlobalLoggingOptions options) {
    std::lock_guard<std::mutex> guard(globalLock);
    if (globalInstance)
        return;
    globalInstance = std::make_unique<TGlobalLogging>(std::move(options));
    // Published only after construction has finished, so a reader never sees a half-built logger.
    globalPointer.store(globalInstance.get());
}

void FinalizeLogging() {
    std::lock_guard<std::mutex> guard(globalLock);
    // The pointer is cleared before the object is freed, so any GlobalLogging call after this line
    // gets null.
    globalPointer.store(nullptr);
    globalInstance.reset();
}

void FinishLoggingForExit() {
    std::lock_guard<std::mutex> guard(globalLock);
    // The object stays alive, so a thread that loaded the pointer just before this still logs into
    // a live logger.
    globalPointer.store(nullptr);
    if (globalInstance)
        globalInstance->MessageLogger().Finish();
}

TGlobalLogging* GlobalLogging() {
    return globalPointer.load();
}

} // namespace vgl
