#include "files/leftovers.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "files/file_read.h"
#include "files/output_file.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "runtime/shown_text.h"

namespace mkmid::files {
namespace {

constexpr std::size_t kNameMax = 255;  // the longest name a directory holds
constexpr char kMark[] = ".mkmid-";
constexpr char kJournalWord[] = "journal";
constexpr std::size_t kRandomLetters = 6;
constexpr char kJournalHead[] = "mkmid joint commit\n";
constexpr char kJournalEnd[] = "end\n";

// Where the last name of a path starts: behind its last slash.
std::size_t nameStart(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// ".NAME.mkmid-" in the target's folder; NAME cut so that the name made
// from it, with `tail` more letters, fits in a directory.
std::string markPrefix(const std::string& target, std::size_t tail = kRandomLetters) {
    std::size_t start = nameStart(target);
    std::size_t room = kNameMax - 1 - (sizeof kMark - 1) - tail;
    std::string prefix;
    prefix.reserve(start + 1 + room + sizeof kMark + tail);
    prefix.append(target, 0, start);
    prefix += '.';
    prefix.append(target, start, room);
    return prefix += kMark;
}

bool isRandomLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A new or kept file's name in the folder: the prefix and six letters.
bool isTemporaryOf(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kRandomLetters || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (char c : name.substr(prefix.size())) {
        if (!isRandomLetter(c)) {
            return false;
        }
    }
    return true;
}

void appendField(std::string& text, std::string_view field) {
    text += std::to_string(field.size());
    text += ':';
    text += field;
    text += '\n';
}

// One field "LENGTH:BYTES\n" from the front of `text`.
bool takeField(std::string_view& text, std::string& field) {
    std::size_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    std::size_t at = static_cast<std::size_t>(end - text.data());
    if (error != std::errc() || at >= text.size() || text[at] != ':' ||
        text.size() - at - 1 < length + 1 || text[at + 1 + length] != '\n') {
        return false;
    }
    field.assign(text.substr(at + 1, length));
    text.remove_prefix(at + 2 + length);
    return true;
}

bool takeNumber(std::string_view& text, unsigned long long& number) {
    std::string field;
    if (!takeField(text, field)) {
        return false;
    }
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    return error == std::errc() && end == field.data() + field.size();
}

// The new file of a name that held none leaves it; any other file that took
// the name meanwhile stays.
int removeIfNew(runtime::Runtime& rt, const JournalEntry& entry) {
    platform::FileInfo now = rt.os->statPath(entry.target);
    if (now.exists && now.device == entry.device && now.inode == entry.inode) {
        return rt.os->remove(entry.target);
    }
    return 0;
}

// One file back as it was: its earlier file renamed over the name (a no-op
// when the new file never took it: then both names are one file, and the
// kept one is removed). Without a kept file the name held none, or its
// earlier file is back already: only the new file leaves it.
int rollBackEntry(runtime::Runtime& rt, const JournalEntry& entry) {
    int error = 0;
    if (entry.kept.empty() || !rt.os->statPath(entry.kept).exists) {
        error = removeIfNew(rt, entry);
    } else {
        error = rt.os->rename(entry.kept, entry.target);
        if (error == 0 && rt.os->statPath(entry.kept).exists) {
            error = rt.os->remove(entry.kept);
        }
    }
    if (error == 0 && rt.os->statPath(entry.temporary).exists) {
        error = rt.os->remove(entry.temporary);
    }
    return error;
}

int rollBackEntries(runtime::Runtime& rt, const std::vector<JournalEntry>& entries) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        int error = rollBackEntry(rt, *entry);
        error = error != 0 ? error : rt.os->syncFolder(folderOf(entry->target));
        if (error != 0) {
            return error;
        }
    }
    return 0;
}

// A file that nobody holds locked: a new file whose writer is gone, or an
// earlier file kept by a commit that did not finish.
bool heldByNobody(runtime::Runtime& rt, const std::string& path) {
    int handle = rt.os->openRead(path);
    if (handle < 0) {
        return false;
    }
    bool free = rt.os->tryLockFile(handle) == 0;
    (void)rt.os->close(handle);
    return free;
}

void removeDeadFiles(runtime::Runtime& rt, const std::string& target) {
    std::string prefix = markPrefix(target);
    std::string_view namePrefix = std::string_view(prefix).substr(nameStart(prefix));
    std::vector<std::string> names;
    if (rt.os->listFolder(folderOf(target), names) != 0) {
        return;  // nothing to clear that can be seen
    }
    for (const std::string& name : names) {
        if (!isTemporaryOf(name, namePrefix)) {
            continue;
        }
        std::string path = prefix.substr(0, prefix.size() - namePrefix.size()) + name;
        if (heldByNobody(rt, path)) {
            int error = rt.os->remove(path);
            tellOnStandardError(
                rt, runtime::shownName(target) + ": " +
                        (error == 0 ? "removed " : "cannot remove ") + runtime::shownName(path) +
                        ", left by a run that was killed" +
                        (error == 0 ? "" : std::string(": ") + std::strerror(-error)));
        }
    }
}

}  // namespace

std::string folderOf(const std::string& path) {
    std::size_t end = nameStart(path);
    while (end > 1 && path[end - 1] == '/') {
        --end;  // "a//b" is in "a", "/b" in "/"
    }
    return end == 0 ? "." : path.substr(0, end);
}

std::string temporaryName(const std::string& target) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The letters come from a generator seeded once from the system's random
    // device: each draw from the device itself is a slow instruction or a
    // system call, and a name takes six.
    static std::mt19937 letters{std::random_device{}()};
    std::string name = markPrefix(target);
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
        name += kLetters[letters() % (sizeof kLetters - 1)];
    }
    return name;
}

std::string journalName(const std::string& target) {
    return markPrefix(target, sizeof kJournalWord - 1) + kJournalWord;
}

std::string journalText(const std::vector<JournalEntry>& entries) {
    std::string text = kJournalHead;
    for (const JournalEntry& entry : entries) {
        appendField(text, entry.target);
        appendField(text, entry.temporary);
        appendField(text, entry.kept);
        appendField(text, std::to_string(entry.device));
        appendField(text, std::to_string(entry.inode));
    }
    return text + kJournalEnd;
}

bool parseJournal(std::string_view text, std::vector<JournalEntry>& entries) {
    std::string_view head = kJournalHead;
    if (text.substr(0, head.size()) != head) {
        return false;
    }
    text.remove_prefix(head.size());
    while (text != kJournalEnd) {
        JournalEntry entry;
        if (!takeField(text, entry.target) || !takeField(text, entry.temporary) ||
            !takeField(text, entry.kept) || !takeNumber(text, entry.device) ||
            !takeNumber(text, entry.inode)) {
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

int rollBackJournal(runtime::Runtime& rt, const std::string& journal) {
    std::vector<std::uint8_t> bytes;
    int error = readAll(rt, journal, bytes);
    if (error != 0) {
        return error;
    }
    std::vector<JournalEntry> entries;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (parseJournal(text, entries)) {
        error = rollBackEntries(rt, entries);
    }
    error = error != 0 ? error : rt.os->remove(journal);
    return error != 0 ? error : rt.os->syncFolder(folderOf(journal));
}

void clearLeftovers(runtime::Runtime& rt, const std::string& target) {
    std::string journal = journalName(target);
    if (rt.os->statPath(journal).exists) {
        int error = rollBackJournal(rt, journal);
        tellOnStandardError(
            rt, runtime::shownName(target) +
                    (error == 0 ? ": a commit left unfinished by a run that was killed was "
                                  "rolled back: the earlier files are in place again"
                                : ": cannot roll back the commit left unfinished in " +
                                      runtime::shownName(journal) + ": " + std::strerror(-error)));
    }
    removeDeadFiles(rt, target);
}

int readAll(runtime::Runtime& rt, const std::string& path, std::vector<std::uint8_t>& bytes) {
    FileRead read = readWholeFile(*rt.os, path);
    bytes.assign(read.bytes.begin(), read.bytes.end());
    return -read.error;
}

void tellOnStandardError(runtime::Runtime& rt, const std::string& line) {
    (void)writeWhole(*rt.os, platform::kStdError, line + "\n");
}

}  // namespace mkmid::files
