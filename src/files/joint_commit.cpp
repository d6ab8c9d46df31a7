// The joint commit of several outputs: each takes its name, or none does.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>

#include "files/file_steps.h"
#include "files/leftovers.h"
#include "files/output_file.h"
#include "platform/os_calls.h"
#include "platform/signals.h"
#include "runtime/runtime.h"

namespace mkmid::files {
namespace {

// What a name held before the commit, kept until every file is in place.
struct Earlier {
    std::string keptAs;               // replace: the second name it is kept by
    bool keptMade = false;            // the second name exists: the name held a file
    std::vector<std::uint8_t> bytes;  // in place: its bytes
    int handle = -1;                  // in place: the target, open and locked throughout
    std::string elsewhere;            // in place: where its bytes go should they not go back
};

// Everything one commit works on. Every name and byte it may need is had
// before the first file moves, so that running out of memory can stop it
// only while nothing has changed.
struct Commit {
    Commit(runtime::Runtime& r, std::span<OutputFile* const> f) : rt(r), files(f) {}
    runtime::Runtime& rt;
    std::span<OutputFile* const> files;
    std::vector<std::size_t> order;
    std::vector<Earlier> earlier;
    std::vector<bool> placed;
    std::vector<std::string> folders;  // of the new files, each once
    std::vector<int> folderLocks;
    std::string journal;  // the record's name; empty when no file takes a new name
    std::string journalFolder;
    std::string journalText;
    bool journalMade = false;
    JointCommit result;
};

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

// The whole of a file written in place, from its first byte, through a
// handle of its own (the one that holds the lock stays as it is).
int rewrite(runtime::Runtime& rt, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    int handle = rt.os->openExisting(path);
    if (handle < 0) {
        return handle;
    }
    int error = writeHeld(rt, handle, bytes, false);
    int closed = rt.os->close(handle);
    return error != 0 ? error : closed;
}

bool failAt(Commit& c, std::size_t i, int error) {
    c.files[i]->error = error;
    c.result.failed = i;
    return false;
}

// The folders of the new files, each locked, so that two runs committing
// into one folder take turns and leave one run's files. Sorted, so that two
// runs lock them in the same order; a folder that cannot be locked is
// committed into all the same.
void lockFolders(Commit& c) {
    for (const OutputFile* file : c.files) {
        if (file->way == OutputWay::replace) {
            std::string folder = c.rt.os->resolvePath(folderOf(file->targetPath));
            c.folders.push_back(folder.empty() ? folderOf(file->targetPath) : folder);
        }
    }
    std::sort(c.folders.begin(), c.folders.end());
    c.folders.erase(std::unique(c.folders.begin(), c.folders.end()), c.folders.end());
    for (const std::string& folder : c.folders) {
        int handle = lockFolder(c.rt, folder);
        if (handle >= 0) {
            c.folderLocks.push_back(handle);
        }
    }
}

// Where earlier bytes that could not be written back are kept: a new file
// of the temporary folder (the output's own takes no new file), which the
// message names.
std::string elsewhereName(const std::string& target) {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    std::string name = std::filesystem::path(target).filename().string() + ".earlier";
    return temporaryName((std::filesystem::path(folder) / name).string());
}

// The files written in place, each opened and locked for the whole commit,
// in the order of their names, so that two runs into one pair take turns
// over the pair and not over each file; their earlier bytes read, and room
// made for the larger of the earlier and the new content, so that neither
// the write nor the write back can run out of it.
bool takeInPlace(Commit& c) {
    std::vector<std::size_t> inPlace;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        if (c.files[i]->way == OutputWay::inPlace) {
            inPlace.push_back(i);
        }
    }
    std::sort(inPlace.begin(), inPlace.end(), [&c](std::size_t a, std::size_t b) {
        return c.files[a]->targetPath < c.files[b]->targetPath;
    });
    for (std::size_t i : inPlace) {
        Earlier& e = c.earlier[i];
        e.elsewhere = elsewhereName(c.files[i]->targetPath);
        e.handle = openLocked(c.rt, c.files[i]->targetPath);
        int error = e.handle < 0 ? e.handle : readAll(c.rt, c.files[i]->targetPath, e.bytes);
        std::size_t room = std::max(e.bytes.size(), c.files[i]->content.size());
        error = error != 0 ? error : c.rt.os->reserveSpace(e.handle, room);
        if (error != 0) {
            return failAt(c, i, error);
        }
    }
    return true;
}

// The names and the record the commit will make, worked out beforehand. A
// record left by a run killed since the files were opened is rolled back
// first.
void planNames(Commit& c) {
    std::vector<JournalEntry> entries;
    for (std::size_t i : c.order) {
        OutputFile& file = *c.files[i];
        if (file.way != OutputWay::replace) {
            continue;
        }
        c.earlier[i].keptAs = temporaryName(file.targetPath);
        entries.push_back(
            {file.targetPath, file.temporaryPath, c.earlier[i].keptAs, file.device, file.inode});
    }
    if (entries.empty()) {
        return;
    }
    c.journal = journalName(entries.front().target);
    c.journalFolder = folderOf(c.journal);
    c.journalText = journalText(entries);
    if (c.rt.os->statPath(c.journal).exists) {
        (void)rollBackJournal(c.rt, c.journal);
    }
}

int syncFolders(Commit& c) {
    int error = 0;
    for (const std::string& folder : c.folders) {
        int synced = c.rt.os->syncFolder(folder);
        error = error != 0 ? error : synced;
    }
    return error;
}

// The record, made to last before any file moves.
int writeJournal(Commit& c) {
    int handle = c.rt.os->createNew(c.journal);
    if (handle < 0) {
        return handle;
    }
    c.journalMade = true;
    int error = writeWhole(*c.rt.os, handle, c.journalText);
    error = error != 0 ? error : c.rt.os->syncFile(handle);
    int closed = c.rt.os->close(handle);
    error = error != 0 ? error : closed;
    return error != 0 ? error : c.rt.os->syncFolder(c.journalFolder);
}

std::size_t firstNewFile(const Commit& c) {
    return c.order.front();  // replaced files come first, and there is one
}

// The record, then each earlier file's second name, each made to last.
bool keepEarlier(Commit& c) {
    if (c.journal.empty()) {
        return true;
    }
    int error = writeJournal(c);
    if (error != 0) {
        return failAt(c, firstNewFile(c), error);
    }
    for (std::size_t i : c.order) {
        Earlier& e = c.earlier[i];
        if (!e.keptAs.empty()) {
            error = c.rt.os->link(c.files[i]->targetPath, e.keptAs);
            if (error != 0 && error != -ENOENT) {  // none: the name holds no file yet
                return failAt(c, i, error);
            }
            e.keptMade = error == 0;
        }
    }
    error = syncFolders(c);
    return error == 0 || failAt(c, firstNewFile(c), error);
}

// A file written in place counts as placed from its first byte, so that a
// write that fails halfway is put back too.
bool place(Commit& c, std::size_t i) {
    OutputFile& file = *c.files[i];
    int error = 0;
    if (file.way == OutputWay::replace) {
        error = c.rt.os->rename(file.temporaryPath, file.targetPath);
    } else if (file.way == OutputWay::inPlace) {
        c.placed[i] = true;
        error = rewrite(c.rt, file.targetPath, file.content);
    }
    if (error != 0) {
        return failAt(c, i, error);
    }
    c.placed[i] = true;
    return true;
}

bool placeAll(Commit& c) {
    for (std::size_t i : c.order) {
        if (!place(c, i)) {
            return false;
        }
    }
    int error = syncFolders(c);
    return error == 0 || failAt(c, firstNewFile(c), error);
}

void keepElsewhere(runtime::Runtime& rt, OutputFile& file, Earlier& earlier) {
    int handle = rt.os->createNew(earlier.elsewhere);
    if (handle < 0) {
        return;
    }
    std::string_view text(reinterpret_cast<const char*>(earlier.bytes.data()),
                          earlier.bytes.size());
    int error = writeWhole(*rt.os, handle, text);
    error = error != 0 ? error : rt.os->syncFile(handle);
    int closed = rt.os->close(handle);
    if (error == 0 && closed == 0) {
        file.earlierKeptIn.swap(earlier.elsewhere);  // no allocation while signals are held
    }
}

// A file already in place goes back to what the name held before; false
// when it cannot.
bool putBack(Commit& c, std::size_t i) {
    OutputFile& file = *c.files[i];
    Earlier& e = c.earlier[i];
    if (file.way == OutputWay::inPlace) {
        if (rewrite(c.rt, file.targetPath, e.bytes) != 0) {
            keepElsewhere(c.rt, file, e);
            return false;
        }
        return true;
    }
    if (!e.keptMade) {
        return c.rt.os->remove(file.targetPath) == 0;
    }
    if (c.rt.os->rename(e.keptAs, file.targetPath) != 0) {
        return false;
    }
    e.keptMade = false;
    return true;
}

// True when every file that moved is back.
bool rollBack(Commit& c) {
    bool back = true;
    for (auto i = c.order.rbegin(); i != c.order.rend(); ++i) {
        if (c.placed[*i] && c.files[*i]->way != OutputWay::direct) {
            bool putBackWhole = putBack(c, *i);
            c.placed[*i] = !putBackWhole;
            back = back && putBackWhole;
        }
    }
    return syncFolders(c) == 0 && back;
}

// The record's removal is the commit's last step: once it is gone, no run
// puts the earlier files back. False when it stays.
bool removeJournal(Commit& c) {
    if (!c.journalMade) {
        return true;
    }
    int error = c.rt.os->remove(c.journal);
    error = error != 0 ? error : c.rt.os->syncFolder(c.journalFolder);
    c.journalMade = error != 0 && c.rt.os->statPath(c.journal).exists;
    return error == 0 || failAt(c, firstNewFile(c), error);
}

// Once the record is gone, the files kept go, and the new files that did
// not take their names. While the record stays (the files could not all be
// put back, or it could not be removed), the kept files stay with it, for
// the next run to put back.
void settle(Commit& c) {
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        OutputFile& file = *c.files[i];
        Earlier& e = c.earlier[i];
        if (e.keptMade && !c.journalMade) {
            (void)c.rt.os->remove(e.keptAs);
        }
        if (!file.temporaryPath.empty() && !c.placed[i]) {
            (void)c.rt.os->remove(file.temporaryPath);
        }
        letGo(c.rt, file);
        if (e.handle >= 0) {
            (void)c.rt.os->close(e.handle);  // and with it the lock
        }
        file.content = {};
    }
    for (int handle : c.folderLocks) {
        unlockFolder(c.rt, handle);
    }
}

}  // namespace

JointCommit commitOutputs(runtime::Runtime& rt, std::span<OutputFile* const> files, bool whole) {
    Commit c(rt, files);
    c.order = commitOrder(files);
    c.earlier.resize(files.size());
    c.placed.assign(files.size(), false);
    c.result = {false, files.size()};
    bool ready = whole;
    if (ready) {
        lockFolders(c);
        ready = takeInPlace(c);
        planNames(c);
    }
    platform::holdSignals();
    ready = ready && keepEarlier(c) && placeAll(c) && !platform::signalPending();
    c.result.committed = ready && removeJournal(c);
    if (!c.result.committed && rollBack(c)) {
        (void)removeJournal(c);
    }
    settle(c);
    platform::releaseSignals();
    return c.result;
}

}  // namespace mkmid::files
