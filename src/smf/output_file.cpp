#include "smf/output_file.h"

#include <cerrno>
#include <filesystem>
#include <random>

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
        if (handle >= 0) {
            platform::guardTemporaryFile(file.temporaryPath.c_str());
        }
        platform::releaseSignals();
    }
    if (handle < 0) {
        file.temporaryPath.clear();
    }
    return handle;
}

bool writeAll(runtime::Runtime& rt, int handle, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        long written = rt.os->write(handle, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Space first, then the bytes, then the length: a file that cannot take the
// whole is never touched, and no signal but SIGKILL stops the write halfway.
bool writeHeld(runtime::Runtime& rt, int handle, const std::vector<std::uint8_t>& bytes) {
    platform::holdSignals();
    bool written = rt.os->reserveSpace(handle, bytes.size()) == 0 && writeAll(rt, handle, bytes) &&
                   rt.os->truncate(handle, bytes.size()) == 0;
    platform::releaseSignals();
    return written;
}

// The lock keeps another run from writing between these bytes; it is
// released by the close.
bool writeInPlace(runtime::Runtime& rt, const OutputFile& file) {
    int handle = rt.os->openExisting(file.targetPath);
    if (handle < 0) {
        return false;
    }
    bool written = rt.os->lockFile(handle) == 0 && writeHeld(rt, handle, file.content);
    bool closed = rt.os->close(handle) == 0;
    return written && closed;
}

}  // namespace

bool outputWritable(runtime::Runtime& rt, const std::string& fileName) {
    platform::FileInfo output = rt.os->statPath(fileName);
    if (output.exists) {
        return !rt.os->isDirectory(fileName) && rt.os->mayWrite(fileName);
    }
    if (output.link) {
        return true;  // creating the output makes the link's target
    }
    std::string folder = std::filesystem::path(fileName).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    return rt.os->isDirectory(folder) && rt.os->mayWrite(folder);
}

bool openOutput(runtime::Runtime& rt, OutputFile& file) {
    platform::FileInfo output = rt.os->statPath(file.fileName);
    if (output.exists && !output.regular) {
        return openDirectly(rt, file);
    }
    // A dangling link gets the file it names, made beside that name.
    file.targetPath = output.link ? rt.os->resolvePath(file.fileName) : file.fileName;
    if (file.targetPath.empty() || (output.exists && !rt.os->mayWrite(file.targetPath))) {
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

int closeOutputFile(runtime::Runtime& rt, OutputFile& file) {
    int closed = file.way == OutputWay::inPlace ? 0 : rt.os->close(file.fileHandle);
    file.fileOpen = false;
    file.fileHandle = -1;
    return closed;
}

bool commitOutput(runtime::Runtime& rt, OutputFile& file, bool whole) {
    if (file.way == OutputWay::inPlace) {
        bool written = whole && writeInPlace(rt, file);
        file.content = {};
        return written;
    }
    if (file.temporaryPath.empty()) {
        return whole;
    }
    bool replaced = whole && rt.os->rename(file.temporaryPath, file.targetPath) == 0;
    if (!replaced) {
        (void)rt.os->remove(file.temporaryPath);
    }
    platform::releaseTemporaryFile();
    file.temporaryPath.clear();
    return replaced;
}

}  // namespace mkmid::smf
