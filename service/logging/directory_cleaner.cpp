/*
 * Deletes a folder's old files from a background thread. Execute runs DeleteOldFiles once per
 * round, then waits on FWake until the interval ends or the destructor sets the event. The
 * destructor marks termination before it wakes the thread. FindFilesInDirectory is a separate
 * listing over the same FindFiles search.
 */
#include "service/logging/directory_cleaner.h"

#include <algorithm>
#include <exception>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"

namespace vgl {

void FindFilesInDirectory(TStrings& list, const String& folder, const String& pattern, bool filesOnly,
                          std::int64_t sizeLimit, int maxCount, const std::function<void(const String&)>& progress) {
    list.Clear();
    const String dir = folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
    int count = 0;
    for (const TSearchRec& found : FindFiles(dir, pattern, filesOnly)) {
        // The limit is checked before an entry is added. With maxCount 0 the list stays empty;
        // with 3, the fourth match ends the loop.
        if (count >= maxCount)
            break;
        // Only sizes below the limit pass: with 100, files of 0 to 99 bytes are listed.
        if (sizeLimit != -1 && found.Size >= sizeLimit)
            continue;
        list.Add(found.Name);
        ++count;
        if (progress)
            progress(String());
    }
}

void DeleteOldFiles(const String& directory, const String& pattern, int maxFileAgeDays, TDateTime now,
                    const TMeldung& onMeldung, const std::function<bool()>& stopRequested) {
    const String dir = IncludeTrailingPathDelimiter(directory);
    for (const TSearchRec& found : FindFiles(dir, pattern, true)) {
        // Checked before each file, so a stop falls between two deletions.
        if (stopRequested && stopRequested())
            return;
        TDateTime changed;
        try {
            changed = ToLocalTime(UnixToDateTime(found.ModifiedTime));
        } catch (const Exception&) {
            continue; // a time that cannot be read: the file is left alone
        }
        // Whole days only: the fraction of a day is dropped, so 40 days and some hours is 40.
        if (static_cast<std::int64_t>(now - changed) <= maxFileAgeDays)
            continue;
        if (onMeldung)
            onMeldung(u"TDirectoryCleaner.Execute: Delete file " + found.Name, true);
        DeleteFile(dir + found.Name);
    }
}

TDirectoryCleaner::TDirectoryCleaner(const String& aDirectory, const String& aFilePattern, int aIntervalSeconds,
                                     int aMaxFileAgeDays, bool aIsRecursive, TMeldung aOnMeldung,
                                     bool aInterruptOnTerminate, std::function<TDateTime()> clock)
    : FOnMeldung(std::move(aOnMeldung)), FDirectory(IncludeTrailingPathDelimiter(aDirectory)),
      FFilePattern(aFilePattern), FIntervalSeconds(aIntervalSeconds), FMaxFileAgeDays(aMaxFileAgeDays),
      FIsRecursive(aIsRecursive), FInterruptOnTerminate(aInterruptOnTerminate), FClock(std::move(clock)) {
    if (FIsRecursive)
        throw Exception(u"recursion not yet implemented");
    if (aIntervalSeconds < 1)
        throw EArgumentException(u"The cleaning interval must be at least one second, not %d", {aIntervalSeconds});
    if (aMaxFileAgeDays < 0)
        throw EArgumentException(u"The maximum file age must not be negative, not %d", {aMaxFileAgeDays});
    SetName(u"DirectoryCleaner");
    // Started only after every check has passed, so a refused construction leaves no running
    // thread.
    Start();
}

TDirectoryCleaner::~TDirectoryCleaner() {
    // Termination is marked before the event is set. The woken loop then sees Terminated and ends
    // instead of starting another pass.
    Terminate();
    FWake.SetEvent();
    WaitFor();
}

void TDirectoryCleaner::Execute() {
    while (!Terminated()) {
        try {
            // The clock is read once per pass, so every file in a pass is measured against the
            // same moment.
            DeleteOldFiles(FDirectory, FFilePattern, FMaxFileAgeDays, FClock ? FClock() : Now(), FOnMeldung,
                           [this] { return FInterruptOnTerminate && Terminated(); });
        } catch (const std::exception& e) {
            if (FOnMeldung) {
                try {
                    FOnMeldung(Utf8ToString(e.what()), true);
                } catch (...) {
                    // The receiver failed as well: nothing is left to tell.
                }
            }
        }
        // The pause ends at once when termination is asked (the destructor sets the event).
        const std::uint64_t pauseMs = std::uint64_t(FIntervalSeconds) * 1000u;
        // The count is built in 64 bits so that a large interval cannot overflow int. It is capped
        // below INFINITE so the wait still times out: 600 seconds waits 600000 ms.
        FWake.WaitFor(unsigned(std::min<std::uint64_t>(pauseMs, INFINITE - 1)));
    }
}

} // namespace vgl
