#include "files/output_file.h"

#include <cerrno>
#include <cstring>

#include "files/file_steps.h"
#include "files/leftovers.h"
#include "platform/os_calls.h"
#include "platform/signals.h"
#include "runtime/runtime.h"

namespace mkmid::files {
namespace {

constexpr int kNameAttempts = 100;

// A directory that takes no new file may still hold a writable output.
bool directoryRefuses(int error) {
    return error == -EACCES || error == -EPERM || error == -EROFS || error == -ENAMETOOLONG;
}

// The output's name itself, created or truncated: the way for devices and
// pipes. Once Ctrl-Break has broken an open that waits (a pipe without a
// reader), the next track's open gives up at once.
bool openDirectly(runtime::Runtime& rt, OutputFile& file) {
    file.way = OutputWay::direct;
    int handle = rt.os->create(file.fileName);
    if (handle < 0) {
        file.error = handle;
        return false;
    }
    file.fileHandle = handle;
    file.fileOpen = true;
    return true;
}

// The new file is held locked through a handle of its own for as long as
// it lives, so that a run clearing what dead runs left passes it by. Taken
// before the folder's lock is let go; a file that cannot be opened again
// (a umask that leaves it no permission) goes unlocked.
void holdLocked(runtime::Runtime& rt, OutputFile& file, int handle) {
    platform::FileInfo made = rt.os->statHandle(handle);
    file.device = made.device;
    file.inode = made.inode;
    file.lockHandle = rt.os->openExisting(file.temporaryPath);
    if (file.lockHandle >= 0 && rt.os->lockFile(file.lockHandle) != 0) {
        (void)rt.os->close(file.lockHandle);
        file.lockHandle = -1;
    }
}

// A new file of a name of its own beside the target; -errno when none could
// be created. The signals that would remove it are held while it is made,
// so that it is guarded from the moment it exists.
int createBeside(runtime::Runtime& rt, OutputFile& file) {
    int handle = -EEXIST;
    for (int i = 0; i < kNameAttempts && handle == -EEXIST; ++i) {
        file.temporaryPath = temporaryName(file.targetPath);
        platform::holdSignals();
        handle = rt.os->createNew(file.temporaryPath);
        if (handle >= 0 && !platform::guardTemporaryFile(file.temporaryPath.c_str())) {
            (void)rt.os->close(handle);
            (void)rt.os->remove(file.temporaryPath);
            handle = -EMFILE;
        }
        platform::releaseSignals();
    }
    if (handle < 0) {
        file.temporaryPath.clear();
        return handle;
    }
    holdLocked(rt, file, handle);
    return handle;
}

// The new file takes the earlier one's owner and group where this user may
// give them (root may), as an editor that replaces a file does; its setuid
// and setgid bits only where the owner, or the group, is kept, so that no
// file of another owner gains them.
void keepOwnership(runtime::Runtime& rt, int handle, const platform::FileInfo& earlier) {
    platform::FileInfo made = rt.os->statHandle(handle);
    if (made.exists && (made.owner != earlier.owner || made.group != earlier.group)) {
        if (rt.os->setOwner(handle, earlier.owner, earlier.group) != 0) {
            (void)rt.os->setOwner(handle, made.owner, earlier.group);
        }
        made = rt.os->statHandle(handle);
    }
    unsigned mode = earlier.mode;
    if (!made.exists || made.owner != earlier.owner) {
        mode &= ~04000U;
    }
    if (!made.exists || made.group != earlier.group) {
        mode &= ~02000U;
    }
    (void)rt.os->setMode(handle, mode);
}

// A new file beside the target, made under the folder's lock once what a
// killed run left for the target is cleared up.
int createUnderLock(runtime::Runtime& rt, OutputFile& file) {
    int folder = lockFolder(rt, folderOf(file.targetPath));
    clearLeftovers(rt, file.targetPath);
    int handle = createBeside(rt, file);
    unlockFolder(rt, folder);
    return handle;
}

}  // namespace

bool namesOneFile(platform::OsCalls& os, const std::string& a, const std::string& b) {
    // The file a name finally stands for, or the name itself when it cannot
    // be resolved (a missing folder: the write says so).
    auto resolved = [&os](const std::string& name) {
        std::string path = os.resolvePath(name);
        return path.empty() ? name : path;
    };
    if (a == b || resolved(a) == resolved(b)) {
        return true;
    }
    platform::FileInfo x = os.statPath(a);
    platform::FileInfo y = os.statPath(b);
    return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
}

OutputFile standardOutputFile() {
    OutputFile out;
    out.way = OutputWay::direct;
    out.fileHandle = platform::kStdOutput;
    out.fileOpen = true;
    return out;
}

bool outputWritable(runtime::Runtime& rt, const std::string& fileName) {
    platform::FileInfo output = rt.os->statPath(fileName);
    if (output.exists) {
        return !output.directory && rt.os->mayWrite(fileName);
    }
    if (output.link) {
        return true;  // creating the output makes the link's target
    }
    std::string folder = folderOf(fileName);
    return rt.os->statPath(folder).directory && rt.os->mayWrite(folder);
}

bool openOutput(runtime::Runtime& rt, OutputFile& file) {
    platform::FileInfo output = rt.os->statPath(file.fileName);
    if (output.exists && !output.regular) {
        return openDirectly(rt, file);
    }
    // A dangling link gets the file it names, made beside that name.
    file.targetPath = output.link ? rt.os->resolvePath(file.fileName) : file.fileName;
    if (file.targetPath.empty()) {
        file.error = -ELOOP;
        return false;
    }
    if (output.exists && !rt.os->mayWrite(file.targetPath)) {
        file.error = -EACCES;
        return false;
    }
    int handle = createUnderLock(rt, file);
    if (handle >= 0) {
        if (output.exists) {
            keepOwnership(rt, handle, output);
        }
        file.way = OutputWay::replace;
        file.fileHandle = handle;
        file.fileOpen = true;
        return true;
    }
    if (directoryRefuses(handle) && output.exists) {
        file.way = OutputWay::inPlace;
        file.content.clear();
        file.fileOpen = true;
        return true;
    }
    file.error = handle;
    return false;
}

long writeOutput(runtime::Runtime& rt, OutputFile& file, const void* bytes, std::size_t count) {
    if (file.way == OutputWay::inPlace) {
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        file.content.insert(file.content.end(), first, first + count);
        return static_cast<long>(count);
    }
    return rt.os->write(file.fileHandle, bytes, count);
}

int writeWhole(platform::OsCalls& os, int handle, std::string_view bytes) {
    while (!bytes.empty()) {
        long n = os.write(handle, bytes.data(), bytes.size());
        if (n <= 0) {
            return n < 0 ? static_cast<int>(n) : -EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int writeAllOutput(runtime::Runtime& rt, OutputFile& file, std::string_view bytes) {
    if (file.way == OutputWay::inPlace) {
        return writeOutput(rt, file, bytes.data(), bytes.size()) < 0 ? -EIO : 0;
    }
    return writeWhole(*rt.os, file.fileHandle, bytes);
}

// A new file's bytes are synced before its close: they are to last before
// the file takes its name.
int closeOutputFile(runtime::Runtime& rt, OutputFile& file) {
    if (file.way == OutputWay::inPlace) {
        file.fileOpen = false;
        return 0;
    }
    int synced = file.way == OutputWay::replace ? rt.os->syncFile(file.fileHandle) : 0;
    int closed = rt.os->close(file.fileHandle);
    file.fileOpen = false;
    file.fileHandle = -1;
    return synced != 0 ? synced : closed;
}

// The rename, then the folder's sync, so that the new name lasts too. A
// failed sync fails the commit: the file has its name, but whether it keeps
// it through a power loss is not known.
bool commitOutput(runtime::Runtime& rt, OutputFile& file, bool whole) {
    if (file.way == OutputWay::inPlace) {
        bool written = whole && writeInPlace(rt, file, true);
        file.content = {};
        return written;
    }
    if (file.temporaryPath.empty()) {
        return whole;
    }
    file.error = whole ? rt.os->rename(file.temporaryPath, file.targetPath) : 0;
    bool replaced = whole && file.error == 0;
    if (!replaced) {
        (void)rt.os->remove(file.temporaryPath);
    }
    letGo(rt, file);
    if (replaced) {
        file.named = true;
        file.error = rt.os->syncFolder(folderOf(file.targetPath));
    }
    return replaced && file.error == 0;
}

WholeFileWrite writeWholeFile(runtime::Runtime& rt, const std::string& path,
                              std::string_view bytes) {
    OutputFile out;
    out.fileName = path;
    if (!openOutput(rt, out)) {
        return {WriteStep::create, out.error};
    }
    int written = writeAllOutput(rt, out, bytes);
    int closed = closeOutputFile(rt, out);
    int error = written != 0 ? written : closed;
    bool committed = commitOutput(rt, out, error == 0);
    if (error != 0) {
        return {WriteStep::write, error};
    }
    if (!committed) {
        WriteStep step = out.way == OutputWay::inPlace ? WriteStep::inPlace
                         : out.named                   ? WriteStep::syncFolder
                                                       : WriteStep::name;
        return {step, out.error};
    }
    return {};
}

std::string writeFailure(const WholeFileWrite& write) {
    std::string reason = std::strerror(-(write.error != 0 ? write.error : -EIO));
    switch (write.failed) {
        case WriteStep::create:
            return "cannot create it: " + reason;
        case WriteStep::name:
            return "cannot give the new file its name: " + reason;
        case WriteStep::inPlace:
            return "cannot write it in place: " + reason;
        case WriteStep::syncFolder:
            return "the new file has its name, but its folder cannot be synced: " + reason;
        default:
            return reason;
    }
}

}  // namespace mkmid::files
