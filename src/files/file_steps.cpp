/*
 * Opens, locks and overwrites files through the calls in `rt.os`. writeInPlace joins two of the
 * steps: openLocked yields the handle, writeHeld fills it, and the close gives up the lock.
 * Failures travel as negative errno values, except from lockFolder, which turns them all into -1.
 */
#include "files/file_steps.h"

#include <cerrno>
#include <string_view>

#include "files/output_file.h"
#include "platform/os_calls.h"
#include "platform/signals.h"
#include "runtime/runtime.h"

namespace mkmid::files {

int lockFolder(runtime::Runtime& rt, const std::string& folder) {
    int handle = rt.os->openFolder(folder);
    // A handle without its lock is closed here, so -1 leaves the caller nothing to release.
    if (handle >= 0 && rt.os->lockFile(handle) != 0) {
        (void)rt.os->close(handle);
        return -1;
    }
    return handle < 0 ? -1 : handle;
}

void unlockFolder(runtime::Runtime& rt, int handle) {
    if (handle >= 0) {
        (void)rt.os->close(handle);  // and with it the lock
    }
}

int writeHeld(runtime::Runtime& rt, int handle, const std::vector<std::uint8_t>& bytes, bool hold) {
    if (hold) {
        platform::holdSignals();
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int error = rt.os->reserveSpace(handle, bytes.size());
    // Each step runs only while `error` is 0, so the first failure is the one returned.
    error = error != 0 ? error : writeWhole(*rt.os, handle, text);
    // Cuts off the tail of a longer earlier file: 300 bytes written over 500 would otherwise keep
    // the last 200.
    error = error != 0 ? error : rt.os->truncate(handle, bytes.size());
    error = error != 0 ? error : rt.os->syncFile(handle);
    if (hold) {
        platform::releaseSignals();
    }
    return error;
}

int openLocked(runtime::Runtime& rt, const std::string& path) {
    int handle = rt.os->openExisting(path);
    if (handle < 0) {
        return handle;
    }
    int locked = rt.os->lockFile(handle);
    if (locked != 0) {
        (void)rt.os->close(handle);
        return locked;
    }
    return handle;
}

// The lock keeps another run from writing between these bytes; it is
// released by the close.
bool writeInPlace(runtime::Runtime& rt, OutputFile& file, bool hold) {
    int handle = openLocked(rt, file.targetPath);
    if (handle < 0) {
        file.error = handle;
        return false;
    }
    int error = writeHeld(rt, handle, file.content, hold);
    int closed = rt.os->close(handle);
    // A failed close also fails the write, but an error from writeHeld takes precedence.
    file.error = error != 0 ? error : closed;
    return file.error == 0;
}

void letGo(runtime::Runtime& rt, OutputFile& file) {
    // Both fields are reset once released, so a second call does nothing.
    if (!file.temporaryPath.empty()) {
        platform::releaseTemporaryFile(file.temporaryPath.c_str());
        file.temporaryPath.clear();
    }
    if (file.lockHandle >= 0) {
        (void)rt.os->close(file.lockHandle);
        file.lockHandle = -1;
    }
}

}  // namespace mkmid::files
