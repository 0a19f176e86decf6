#pragma once
// The files of the permanent logger as several loggers (of one process or of several programs
// started from one folder) share a log folder: a file being written is held under an exclusive
// advisory lock (flock), so that a leftover of a logger that ended without finishing its file can
// be told from the live file of another one, and a new file is created only under a name that
// does not exist yet.

#include <cstdint>
#include <memory>

#include "platform/rtl/ustring.h"

namespace vgl {

/// A log file open for writing and locked until the object is freed.
class TLogFile {
public:
    /// Creates `fileName`, which must not exist, and locks it. Null when the name exists (made by
    /// anyone, also in between); raises EFCreateError "Cannot create file \"%s\". %s" with the
    /// system's reason for any other failure.
    static std::unique_ptr<TLogFile> CreateNew(const String& fileName);
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    /// Writes at the end; gives the bytes written, fewer when writing fails (errno tells why).
    std::int64_t Write(const void* buffer, std::int64_t count);

private:
    explicit TLogFile(int handle) : FHandle(handle) {}
    int FHandle;
};

/// Holds the lock of a log folder (flock on the folder) while a logger creates and locks a new
/// file or recovers leftovers, so that a file is never seen between its creation and its lock.
/// Where the folder cannot be locked (a missing folder, a file system without such locks) it
/// holds nothing and the steps go on without it.
class TLogFolderLock {
public:
    explicit TLogFolderLock(const String& folder);
    ~TLogFolderLock();
    TLogFolderLock(const TLogFolderLock&) = delete;
    TLogFolderLock& operator=(const TLogFolderLock&) = delete;

private:
    int FHandle = -1;
};

enum class TLeftoverState { Renamed, InUse, Failed };

/// Gives a leftover file `newName` (never replacing a file of that name), but only when nobody
/// holds its lock: a file that a live logger writes is left as it is (InUse). Failed when it
/// cannot be opened, has vanished or cannot be renamed.
TLeftoverState RecoverLeftover(const String& fileName, const String& newName);

} // namespace vgl
