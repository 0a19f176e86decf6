/*
 * Creates, writes and recovers log files with POSIX calls, using flock to tell a live file from a
 * leftover. Each open and lock is repeated when a signal interrupts it (EINTR), and every handle
 * is opened close-on-exec. A TLogFolderLock on the folder keeps CreateNew and RecoverLeftover from
 * overlapping on the same files.
 */
#include "service/logging/log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/streams.h"

namespace vgl {

namespace {

int OpenRetrying(const std::string& name, int flags, mode_t mode = 0) {
    int handle;
    do
        handle = ::open(name.c_str(), flags | O_CLOEXEC, mode);
    while (handle < 0 && errno == EINTR);
    return handle;
}

int LockRetrying(int handle, int operation) {
    int result;
    do
        result = ::flock(handle, operation);
    while (result < 0 && errno == EINTR);
    return result;
}

String SystemErrorText(int error) {
    char buffer[256];
    return Utf8ToString(strerror_r(error, buffer, sizeof buffer));
}

} // namespace

std::unique_ptr<TLogFile> TLogFile::CreateNew(const String& fileName) {
    const std::string native = FileNameToNative(fileName);
    // EINVAL is the reason reported for an empty name or for one with a NUL byte, which the C call
    // would cut short.
    int error = EINVAL;
    if (!native.empty() && native.find('\0') == std::string::npos) {
        // With O_EXCL an existing name fails with EEXIST, which gives the null result, even when
        // another process made the file a moment before.
        const int handle = OpenRetrying(native, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0666);
        if (handle < 0 && errno == EEXIST)
            return nullptr;
        if (handle >= 0) {
            // Under the folder's lock nobody else holds the lock of a file this new; without
            // it, only a recovery may, for the moment of its look at the file.
            if (LockRetrying(handle, LOCK_EX) == 0)
                return std::unique_ptr<TLogFile>(new TLogFile(handle));
            // A file that cannot be locked is removed again, so no unlocked file is left for a
            // recovery to take as a leftover.
            error = errno;
            ::unlink(native.c_str());
            ::close(handle);
        } else {
            error = errno;
        }
    }
    throw EFCreateError(u"Cannot create file \"%s\". %s", {fileName, SystemErrorText(error)});
}

TLogFile::~TLogFile() {
    ::close(FHandle);
}

std::int64_t TLogFile::Write(const void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        // Each call writes at most 1 << 30 bytes. A 3 GiB buffer takes three calls, and after a
        // short write the loop goes on from where it stopped.
        const ssize_t n = ::write(FHandle, in + done, size_t(std::min<std::int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes, or any failure other than EINTR, ends the loop and returns the
        // count written so far.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

TLogFolderLock::TLogFolderLock(const String& folder) {
    // An empty folder name means the current folder.
    const std::string native = FileNameToNative(folder.empty() ? String(u".") : folder);
    if (native.find('\0') != std::string::npos)
        return;
    FHandle = OpenRetrying(native, O_RDONLY | O_DIRECTORY);
    if (FHandle >= 0 && LockRetrying(FHandle, LOCK_EX) != 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}

TLogFolderLock::~TLogFolderLock() {
    if (FHandle >= 0)
        ::close(FHandle);
}

TLeftoverState RecoverLeftover(const String& fileName, const String& newName) {
    const std::string native = FileNameToNative(fileName);
    if (native.find('\0') != std::string::npos)
        return TLeftoverState::Failed;
    const int handle = OpenRetrying(native, O_RDONLY);
    if (handle < 0)
        return TLeftoverState::Failed;
    TLeftoverState state = TLeftoverState::Failed;
    // With LOCK_NB a recovery never waits for a live logger. Only EWOULDBLOCK means the lock is
    // held; any other failure gives Failed.
    if (LockRetrying(handle, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            state = TLeftoverState::InUse;
    } else {
        // Renamed under the lock: the name must still be the file that was locked (another
        // recovery may have moved it, and someone made a new file of that name meanwhile).
        struct stat locked, named;
        if (::fstat(handle, &locked) == 0 && ::stat(native.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino && RenameFile(fileName, newName))
            state = TLeftoverState::Renamed;
    }
    ::close(handle);
    return state;
}

} // namespace vgl
