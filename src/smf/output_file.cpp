#include "smf/output_file.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/signals.h"
#include "runtime/runtime.h"

namespace mkmid::smf {
namespace {

constexpr int kNameAttempts = 100;

// ".song.mid.mkmid-" and six letters or digits, beside the target.
std::string temporaryName(const std::string& target, std::random_device& random) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::filesystem::path path(target);
    std::string name = "." + path.filename().string() + ".mkmid-";
    for (int i = 0; i < 6; ++i) {
        name += kLetters[random() % (sizeof kLetters - 1)];
    }
    return (path.parent_path() / name).string();
}

// A directory that takes no new file may still hold a writable output.
bool directoryRefuses(int error) {
    return error == -EACCES || error == -EPERM || error == -EROFS || error == -ENAMETOOLONG;
}

// The output's name itself, created or truncated: the way for devices and
// pipes, and for outputs whose directory takes no new file.
bool openDirectly(runtime::Runtime& rt, OutputFile& file) {
    file.temporaryPath.clear();
    int handle = rt.os->create(file.fileName);
    if (handle < 0) {
        return false;
    }
    file.fileHandle = handle;
    file.fileOpen = true;
    return true;
}

// A new file of a name of its own beside the target; -errno when none could
// be created.
int createBeside(runtime::Runtime& rt, OutputFile& file) {
    std::random_device random;
    int handle = -EEXIST;
    for (int i = 0; i < kNameAttempts && handle == -EEXIST; ++i) {
        file.temporaryPath = temporaryName(file.targetPath, random);
        handle = rt.os->createNew(file.temporaryPath);
    }
    if (handle < 0) {
        file.temporaryPath.clear();
    }
    return handle;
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
    // A device or pipe is written as it is; so is a dangling link, through
    // which creating the output makes the link's target.
    if ((output.exists && !output.regular) || (output.link && !output.exists)) {
        return openDirectly(rt, file);
    }
    file.targetPath = output.link ? rt.os->resolvePath(file.fileName) : file.fileName;
    if (file.targetPath.empty()) {
        return openDirectly(rt, file);
    }
    int handle = createBeside(rt, file);
    if (handle < 0) {
        return directoryRefuses(handle) && output.exists && openDirectly(rt, file);
    }
    platform::guardTemporaryFile(file.temporaryPath.c_str());
    if (output.exists) {
        (void)rt.os->setMode(handle, output.mode);  // the file keeps its permissions
    }
    file.fileHandle = handle;
    file.fileOpen = true;
    return true;
}

int closeOutputFile(runtime::Runtime& rt, OutputFile& file) {
    int closed = rt.os->close(file.fileHandle);
    file.fileOpen = false;
    file.fileHandle = -1;
    return closed;
}

bool commitOutput(runtime::Runtime& rt, OutputFile& file, bool whole) {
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
