#pragma once
// TMessageLoggerPermanent: numbered log files per day, appended to while open. A file is written
// under a name ending in ".logtmp" and gets the same name ending in ".log" when it is finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "service/logging/log_file.h"
#include "service/logging/message_logger.h"

namespace vgl {

/// The lines of the current permanent log file, guarded by their own lock.
class TLinesCache {
public:
    void Add(String line);
    /// Replaces the lines of `target` by the cached lines.
    void AssignTo(TStrings& target) const;
    void Clear();
    int Count() const;

private:
    mutable std::mutex FLock;
    std::vector<String> FLines;
};

/// File name: folder of LogFilename + the creation time in DateTimePatternFilename + "_" + the
/// file number as eight digits + "_" + LogFilename's name with the extension ".logtmp".
/// Construction finishes leftover ".logtmp" files of the folder (they become ".log") and opens a
/// file numbered one above the highest existing ".log" file. Created stopped: call Start().
/// Several loggers (also of several programs) may share a folder: the file being written is
/// locked (see TLogFile), a leftover is finished only when its lock is free, and a new file is
/// made only under a free name, a number in use being skipped; so no logger renames or empties
/// the live file of another.
/// A file that cannot be created or written never stops the logger: the first failure is reported
/// on the environment's error output, the lines meanwhile are dropped, and every batch tries to
/// open the file again.
class TMessageLoggerPermanent : public TMessageLogger {
public:
    /// `memo` may be null; a memo must outlive the logger.
    explicit TMessageLoggerPermanent(const String& logFilename = String(), TMemo* memo = nullptr,
                                     TLoggingEnvironment environment = {});
    /// Finish().
    ~TMessageLoggerPermanent() override;
    /// Stops the writer (which writes what is queued), then finishes the current file. Lines
    /// logged afterwards are only queued, never written. Once only; a second call does nothing.
    void Finish();
    String ClassName() const override { return u"TMessageLoggerPermanent"; }

    /// Finishes the current file, takes the new name, finishes leftovers and starts a new file.
    void SetLogFileName(const String& value) override;
    /// The full name of the file being written (ending in ".logtmp").
    String GetActualLogFilename() override;
    /// Today's finished files of the folder, each as "Filename: <name>" and its lines, then
    /// "Filename: <current file>" and the lines written into it so far.
    void ReadLogfile(TStrings& lines) override;

    const String& DateTimePatternFilename() const { return FDateTimePatternFilename; }
    /// Stores the pattern, finishes the current file and starts a new one.
    void SetDateTimePatternFilename(const String& value);

    /// Called with this logger after a file got its ".log" name; exceptions are swallowed.
    std::function<void(TObject* sender)> DoOnFinalizeFile;

    /// Lines written into the current file.
    std::int64_t ActualLines() const;
    int ActualFileNumber() const;

protected:
    void WriteMessages() override;

private:
    void RecoverTempFiles();
    void InitLogFile();
    void FinalizeLogFile();
    void CheckNewLogFile();
    /// Starts a new file with the number FActualFileNumber (or the next free one).
    void StartFile();
    /// Creates and locks the file of FActualFileNumber, going on to the next number while the
    /// name exists; a failure is reported with `reportPrefix`. True when a file is open.
    bool OpenNewFile(const String& reportPrefix);
    bool EnsureFileOpen();
    void WriteLines(const TMessageQueue& messages);
    /// Writes messages[first, last); gives the number of lines that did not reach the file.
    size_t WriteChunk(const TMessageQueue& messages, size_t first, size_t last, String& error);
    void ReportUnwritable(const String& text);

    /// The open file; null when it could not be made (nothing of this logger is on disk then).
    std::unique_ptr<TLogFile> FFile;
    bool FHasCurrentFile = false;
    std::int64_t FActualLines = 0;
    int FActualFileNumber = 0;
    String FCompleteFileName;
    /// The time part of the current file's name.
    String FFileStamp;
    TLinesCache FLinesCache;
    TDateTime FLastDate = 0;
    String FDateTimePatternFilename = u"yyyyMMddHHmmsszzz";
    /// Set once a failure was reported; cleared by the next successful write.
    bool FUnwritableReported = false;
    /// A failed write left part of a line at the end of the file: the next write ends it first.
    bool FLineOpen = false;
    bool FFinished = false;
};

} // namespace vgl
