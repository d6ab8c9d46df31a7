#include "smf/output_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <span>

#include "files/file_read.h"
#include "platform/os_calls.h"
#include "platform/signals.h"
#include "runtime/runtime.h"

namespace mkmid::smf {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kNameMax = 255;  // the longest name a directory holds
constexpr char kTemporaryMark[] = ".mkmid-";
constexpr int kRandomLetters = 6;

// ".song.mid.mkmid-" and six letters or digits, beside the target. The
// output's name is cut where the whole would be too long for a name; the
// random letters keep it apart from other files all the same.
std::string temporaryName(const std::string& target, std::random_device& random) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::filesystem::path path(target);
    std::size_t room = kNameMax - 1 - (sizeof kTemporaryMark - 1) - kRandomLetters;
    std::string name = "." + path.filename().string().substr(0, room) + kTemporaryMark;
    for (int i = 0; i < kRandomLetters; ++i) {
        name += kLetters[random() % (sizeof kLetters - 1)];
    }
    return (path.parent_path() / name).string();
}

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

// A new file of a name of its own beside the target; -errno when none could
// be created. The signals that would remove it are held while it is made,
// so that it is guarded from the moment it exists.
int createBeside(runtime::Runtime& rt, OutputFile& file) {
    std::random_device random;
    int handle = -EEXIST;
    for (int i = 0; i < kNameAttempts && handle == -EEXIST; ++i) {
        file.temporaryPath = temporaryName(file.targetPath, random);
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
    }
    return handle;
}

// 0, or the -errno of the write that failed (-EIO for one that wrote
// nothing).
int writeAll(runtime::Runtime& rt, int handle, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        long written = rt.os->write(handle, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return written < 0 ? static_cast<int>(written) : -EIO;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// Space first, then the bytes, then the length: a file that cannot take the
// whole is never touched, and no signal but SIGKILL stops the write halfway.
// Signals already held by a joint commit stay held.
int writeHeld(runtime::Runtime& rt, int handle, const std::vector<std::uint8_t>& bytes, bool hold) {
    if (hold) {
        platform::holdSignals();
    }
    int error = rt.os->reserveSpace(handle, bytes.size());
    error = error != 0 ? error : writeAll(rt, handle, bytes);
    error = error != 0 ? error : rt.os->truncate(handle, bytes.size());
    if (hold) {
        platform::releaseSignals();
    }
    return error;
}

// The lock keeps another run from writing between these bytes; it is
// released by the close. Records the -errno of the step that failed.
bool writeInPlace(runtime::Runtime& rt, OutputFile& file, bool hold) {
    int handle = rt.os->openExisting(file.targetPath);
    if (handle < 0) {
        file.error = handle;
        return false;
    }
    int error = rt.os->lockFile(handle);
    error = error != 0 ? error : writeHeld(rt, handle, file.content, hold);
    int closed = rt.os->close(handle);
    file.error = error != 0 ? error : closed;
    return file.error == 0;
}

// The file a name held before a commit, kept aside until every file of the
// commit is in place.
struct Earlier {
    std::string keptAs;               // empty: the name held no file
    std::vector<std::uint8_t> bytes;  // of a file written in place
};

// The bytes a file written in place holds before, to put them back should
// a later file of the commit fail. 0, or the -errno of what failed.
int readEarlier(runtime::Runtime& rt, const std::string& path, std::vector<std::uint8_t>& bytes) {
    files::FileRead read = files::readWholeFile(*rt.os, path);
    bytes.assign(read.bytes.begin(), read.bytes.end());
    return -read.error;
}

// The in-place way: the earlier bytes are kept, then the new ones written.
bool placeInPlace(runtime::Runtime& rt, OutputFile& file, Earlier& earlier) {
    file.error = readEarlier(rt, file.targetPath, earlier.bytes);
    return file.error == 0 && writeInPlace(rt, file, false);
}

// The replace way: the earlier file is moved aside, then the new one takes
// its name. False, with everything as it was, when either step fails.
bool placeBeside(runtime::Runtime& rt, OutputFile& file, Earlier& earlier) {
    if (rt.os->statPath(file.targetPath).exists) {
        std::random_device random;
        earlier.keptAs = temporaryName(file.targetPath, random);
        file.error = rt.os->rename(file.targetPath, earlier.keptAs);
        if (file.error != 0) {
            earlier.keptAs.clear();
            return false;
        }
    }
    file.error = rt.os->rename(file.temporaryPath, file.targetPath);
    if (file.error == 0) {
        return true;
    }
    if (!earlier.keptAs.empty()) {
        (void)rt.os->rename(earlier.keptAs, file.targetPath);
        earlier.keptAs.clear();
    }
    return false;
}

// A file already in place goes back to what the name held before.
void putBack(runtime::Runtime& rt, OutputFile& file, Earlier& earlier) {
    if (file.way == OutputWay::inPlace) {
        file.content.swap(earlier.bytes);
        (void)writeInPlace(rt, file, false);
        return;
    }
    if (earlier.keptAs.empty()) {
        (void)rt.os->remove(file.targetPath);
        return;
    }
    (void)rt.os->rename(earlier.keptAs, file.targetPath);
    earlier.keptAs.clear();
}

// Replaced files first, and files written in place last: putting one of
// them back is a write that can fail, where a rename back hardly does.
std::vector<std::size_t> commitOrder(std::span<OutputFile* const> files) {
    std::vector<std::size_t> order;
    for (OutputWay way : {OutputWay::replace, OutputWay::direct, OutputWay::inPlace}) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i]->way == way) {
                order.push_back(i);
            }
        }
    }
    return order;
}

// One file of a joint commit into place; false when it is not.
bool place(runtime::Runtime& rt, OutputFile& file, Earlier& earlier) {
    switch (file.way) {
        case OutputWay::replace:
            return placeBeside(rt, file, earlier);
        case OutputWay::inPlace:
            return placeInPlace(rt, file, earlier);
        default:
            return true;
    }
}

// The folders of the files that take new names, each locked, so that two
// runs committing into one folder take turns and leave one run's pair.
// Sorted, so that two runs lock them in the same order; a folder that
// cannot be locked is committed into all the same. Returns the handles.
std::vector<int> lockFolders(runtime::Runtime& rt, std::span<OutputFile* const> files) {
    std::vector<std::string> folders;
    for (const OutputFile* file : files) {
        if (file->way == OutputWay::replace) {
            std::string folder = std::filesystem::path(file->targetPath).parent_path().string();
            folders.push_back(rt.os->resolvePath(folder.empty() ? "." : folder));
        }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<int> handles;
    for (const std::string& folder : folders) {
        int handle = rt.os->openFolder(folder);
        if (handle >= 0 && rt.os->lockFile(handle) == 0) {
            handles.push_back(handle);
        } else if (handle >= 0) {
            (void)rt.os->close(handle);
        }
    }
    return handles;
}

// After a joint commit: a new file that did not take its name is removed,
// and so is an earlier file kept aside.
void settle(runtime::Runtime& rt, OutputFile& file, const Earlier& earlier, bool placed) {
    if (!file.temporaryPath.empty()) {
        if (!placed) {
            (void)rt.os->remove(file.temporaryPath);
        }
        platform::releaseTemporaryFile(file.temporaryPath.c_str());
        file.temporaryPath.clear();
    }
    if (!earlier.keptAs.empty()) {
        (void)rt.os->remove(earlier.keptAs);
    }
    file.content = {};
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

JointCommit commitOutputs(runtime::Runtime& rt, std::span<OutputFile* const> files, bool whole,
                          const std::function<bool()>& confirm) {
    std::vector<std::size_t> order = commitOrder(files);
    std::vector<Earlier> earlier(files.size());
    std::vector<bool> placed(files.size(), false);
    JointCommit result{false, files.size()};
    std::vector<int> locks = whole ? lockFolders(rt, files) : std::vector<int>{};
    platform::holdSignals();
    for (std::size_t i : order) {
        if (!whole) {
            break;
        }
        if (!place(rt, *files[i], earlier[i])) {
            result.failed = i;
            break;
        }
        placed[i] = true;
    }
    result.committed = whole && result.failed == files.size() && (!confirm || confirm());
    if (!result.committed || platform::signalPending()) {
        for (auto i = order.rbegin(); i != order.rend(); ++i) {
            if (placed[*i] && files[*i]->way != OutputWay::direct) {
                putBack(rt, *files[*i], earlier[*i]);
                placed[*i] = false;
            }
        }
        result.committed = false;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        settle(rt, *files[i], earlier[i], placed[i]);
    }
    for (int handle : locks) {
        (void)rt.os->close(handle);  // and with it the lock
    }
    platform::releaseSignals();
    return result;
}

bool outputWritable(runtime::Runtime& rt, const std::string& fileName) {
    platform::FileInfo output = rt.os->statPath(fileName);
    if (output.exists) {
        return !output.directory && rt.os->mayWrite(fileName);
    }
    if (output.link) {
        return true;  // creating the output makes the link's target
    }
    std::string folder = std::filesystem::path(fileName).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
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
    int handle = createBeside(rt, file);
    if (handle >= 0) {
        if (output.exists) {
            (void)rt.os->setMode(handle, output.mode);  // the file keeps its permissions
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

int writeAllOutput(runtime::Runtime& rt, OutputFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        long n = writeOutput(rt, file, bytes.data(), bytes.size());
        if (n <= 0) {
            return n < 0 ? static_cast<int>(n) : -EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int closeOutputFile(runtime::Runtime& rt, OutputFile& file) {
    int closed = file.way == OutputWay::inPlace ? 0 : rt.os->close(file.fileHandle);
    file.fileOpen = false;
    file.fileHandle = -1;
    return closed;
}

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
    platform::releaseTemporaryFile(file.temporaryPath.c_str());
    file.temporaryPath.clear();
    return replaced;
}

}  // namespace mkmid::smf
