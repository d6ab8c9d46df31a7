#pragma once
// mklist in memory, and the conversion of its listing with the options and
// answers it gives: for the fuzz targets that list a MIDI file, and that
// hold mkmid's own files to the round trip.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "converter/conversion.h"
#include "fuzz_support.h"
#include "mklist/mklist.h"
#include "platform/sim/virtual_clock.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::fuzz {

/// The files in memory, with the standard error collected as well.
struct ListingOs : MemoryOs {
    std::string stderrBytes;
    long write(int handle, const void* buffer, std::size_t count) override {
        if (handle == 2) {
            stderrBytes.append(static_cast<const char*>(buffer), count);
            return static_cast<long>(count);
        }
        return MemoryOs::write(handle, buffer, count);
    }
};

/// Files of any name in memory, for mklist's listing and answers file: each
/// is created under a name of its own and renamed into place. A new file
/// takes a buffer from `spares` where one is left, and every file gives its
/// buffer back there at the end: a listing grown anew for every input,
/// through fresh memory each time under AddressSanitizer, would cost more
/// than listing it.
struct FilesOs : ListingOs {
    explicit FilesOs(std::vector<std::string>& kept) : spares(kept) {}
    FilesOs(const FilesOs&) = delete;
    FilesOs& operator=(const FilesOs&) = delete;
    ~FilesOs() override {
        for (auto& file : files) {
            keep(file.second);
        }
    }
    // A run makes a few files; more buffers than that are not kept.
    static constexpr std::size_t kKeptBuffers = 8;
    void keep(std::string& bytes) {
        if (spares.size() < kKeptBuffers && bytes.capacity() > 0) {
            spares.push_back(std::move(bytes));
        }
    }
    std::vector<std::string>& spares;
    std::map<std::string, std::string> files;
    std::map<int, std::string> open;  // handle -> name
    std::map<int, std::size_t> readPos;
    int nextHandle = 10;

    /// The file of that name, empty, in a kept buffer when it is new.
    std::string& emptyFile(const std::string& path) {
        auto [at, added] = files.try_emplace(path);
        if (added && !spares.empty()) {
            at->second = std::move(spares.back());
            spares.pop_back();
        }
        at->second.clear();
        return at->second;
    }

    int openRead(const std::string& path) override {
        if (files.count(path) == 0) {
            return -ENOENT;
        }
        open[nextHandle] = path;
        readPos[nextHandle] = 0;
        return nextHandle++;
    }
    int createNew(const std::string& path) override {
        if (files.count(path) != 0) {
            return -EEXIST;
        }
        emptyFile(path);
        open[nextHandle] = path;
        return nextHandle++;
    }
    int create(const std::string& path) override {
        emptyFile(path);
        open[nextHandle] = path;
        return nextHandle++;
    }
    long read(int handle, void* buffer, std::size_t count) override {
        const std::string& file = files[open.at(handle)];
        std::size_t& pos = readPos[handle];
        std::size_t n = std::min(count, file.size() - pos);
        std::copy_n(file.data() + pos, n, static_cast<char*>(buffer));
        pos += n;
        return static_cast<long>(n);
    }
    long write(int handle, const void* buffer, std::size_t count) override {
        if (open.count(handle) == 0) {
            return ListingOs::write(handle, buffer, count);
        }
        files[open[handle]].append(static_cast<const char*>(buffer), count);
        return static_cast<long>(count);
    }
    int close(int handle) override { return open.erase(handle) == 1 ? 0 : -EBADF; }
    platform::FileInfo statPath(const std::string& path) override {
        platform::FileInfo file;
        file.exists = file.regular = files.count(path) != 0;
        file.inode = std::hash<std::string>{}(path);
        return file;
    }
    int setMode(int, unsigned) override { return 0; }
    int rename(const std::string& from, const std::string& to) override {
        std::swap(emptyFile(to), files[from]);
        return remove(from);
    }
    // A second name for a file: here a copy under it, which is all a
    // commit that keeps an earlier file by its second name needs.
    int link(const std::string& from, const std::string& to) override {
        if (files.count(from) == 0) {
            return -ENOENT;
        }
        if (files.count(to) != 0) {
            return -EEXIST;
        }
        emptyFile(to) = files[from];
        return 0;
    }
    int remove(const std::string& path) override {
        auto at = files.find(path);
        if (at == files.end()) {
            return -ENOENT;
        }
        keep(at->second);
        files.erase(at);
        return 0;
    }
};

/// mklist on the bytes as song.mid, its listing to the standard output.
struct Listed {
    mklist::RunResult result;
    std::string listing;
    std::string reports;
};

inline Listed listMidiFile(const std::string& bytes) {
    ListingOs os;
    os.listingPath = "song.mid";
    os.listing = bytes;
    Listed listed;
    listed.result = mklist::runMklist(os, {"song.mid"});
    listed.listing = os.stdoutBytes;
    listed.reports = os.stderrBytes;
    return listed;
}

/// The file the conversion makes of a listing with the rebuild's options,
/// with `answers` typed at the prompts. The listing is lent to the run and
/// given back as it was.
inline std::vector<std::uint8_t> convertListing(std::string& listing,
                                                const mklist::Rebuild& rebuild,
                                                const std::string& answers) {
    MemoryOs os;
    std::swap(os.listing, listing);
    test::ScriptedConsole console(answers);
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    // The store and the listing's buffer are kept from input to input.
    static smf::EventStore store;
    smf::restartEventStore(store);
    static runtime::TextFile listingFile;
    converter::Converter converter;
    std::swap(converter.settings.listing, listingFile);
    converter::ConverterSettings& s = converter.settings;
    s.format = static_cast<std::int16_t>(rebuild.format);
    s.grid = rebuild.grid;
    s.full = rebuild.full;
    if (rebuild.tempoOption != 0) {
        s.tempo = static_cast<std::int16_t>(rebuild.tempoOption);
        s.clockLength = converter::clockLengthFor(s.tempo);
    }
    s.outputName = os.outputPath;
    converter::Outcome outcome =
        converter::convertListing(rt, store, converter, os.listingPath, converter::Prompts::ask);
    require(outcome == converter::Outcome::written, "mklist's listing does not convert");
    std::swap(converter.settings.listing, listingFile);
    std::swap(os.listing, listing);
    return os.output;
}

/// The event lines of a full listing by the track they go to (their channel
/// columns, blank for the first track), each without the offset and bytes
/// that columns 1 to 35 show, continuation lines joined to their line: what
/// the listing says of the events, track by track in its order.
inline std::map<std::string, std::vector<std::string>> fullLinesByTrack(
    const std::string& listing) {
    constexpr std::size_t kShown = 35;    // offset and bytes, never read
    constexpr std::size_t kChannel = 50;  // columns 51 and 52, from 0
    constexpr std::size_t kMarker = 52;   // column 53
    std::map<std::string, std::vector<std::string>> tracks;
    std::vector<std::string>* last = nullptr;
    std::size_t start = 0;
    for (std::size_t end = listing.find('\n'); end != std::string::npos;
         start = end + 1, end = listing.find('\n', start)) {
        std::string line = listing.substr(start, end - start);
        if (line.size() <= kMarker + 4 || line[kMarker] != ':') {
            continue;
        }
        if (line.compare(kMarker + 1, 4, "more") == 0 && last != nullptr) {
            last->back() += line.substr(kMarker + 5);
            continue;
        }
        last = &tracks[line.substr(kChannel, 2)];
        last->push_back(line.substr(kShown));
    }
    return tracks;
}

/// The rule of the full form: what mklist writes in it, the conversion with
/// --full gives back. The rebuilt file, listed again, says the same of every
/// event, track by track (where its listing is in the full form too: a
/// rebuild may lose nothing in the plain form, where its source did). The
/// listing is lent to the conversion and given back as it was.
inline void checkFullRoundTrip(std::string& listing, const mklist::Rebuild& rebuild) {
    std::vector<std::uint8_t> rebuilt = convertListing(listing, rebuild, "");
    ListingOs os;
    os.listingPath = "rebuilt.mid";
    os.listing.assign(rebuilt.begin(), rebuilt.end());
    mklist::RunResult again = mklist::runMklist(os, {"rebuilt.mid"});
    require(again.status == mklist::kClean, "the rebuild of a full listing cannot be listed");
    if (!again.rebuild.full) {
        return;
    }
    require(again.rebuild.format == rebuild.format, "the full form's rebuild changed the format");
    if (fullLinesByTrack(os.stdoutBytes) != fullLinesByTrack(listing)) {
        fail("the rebuild of a full listing lists otherwise:\n" + listing + "\n----\n" +
             os.stdoutBytes);
    }
}

/// mkmid's own file through mklist and the conversion again: mklist reports
/// nothing and the conversion of its listing with its options and answers
/// gives the same bytes. For files written without velocity jitter.
inline void checkRoundTrip(const std::vector<std::uint8_t>& original) {
    static std::vector<std::string> spares;
    FilesOs os(spares);
    os.emptyFile("song.mid").assign(original.begin(), original.end());
    mklist::RunResult result = mklist::runMklist(os, {"song.mid", "song.txt"});
    // Two files a plain listing cannot give back: one whose time jitter
    // moved events beyond the largest listing time, 99999 clocks; and one
    // without events at a tempo above 255, whose one event line is then its
    // tempo line (at most 255).
    // Such files, where the plain form would lose anything, are listed in
    // the full form, which keeps every event but not the bytes: they are
    // held to the full form's round trip instead.
    if (result.rebuild.full) {
        require(result.status == mklist::kClean && os.stderrBytes.empty(),
                "mklist reports on mkmid's own file in the full form");
        checkFullRoundTrip(os.files["song.txt"], result.rebuild);
        return;
    }
    if (result.status != mklist::kClean || !os.stderrBytes.empty()) {
        fail("mklist reports on mkmid's own file:\n" + os.stderrBytes);
    }
    std::vector<std::uint8_t> rebuilt =
        convertListing(os.files["song.txt"], result.rebuild, os.files["song.answers"]);
    require(rebuilt == original, "the rebuilt file differs from mkmid's own");
}

}  // namespace mkmid::fuzz
