#include "mklist/file_roll.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "mklist/merge.h"
#include "mklist/placement.h"
#include "mklist/reports.h"
#include "mklist/summary.h"
#include "platform/os_calls.h"
#include "roll/roll.h"
#include "roll/roll_file.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"

namespace mkmid::mklist {
namespace {

constexpr std::string_view kUsage = "Usage:  mklist --roll <MIDI file> <SVG file>";
constexpr int kListingVelocity = 99;  // the most a listing's velocity holds
constexpr int kPedalDown = 64;

void say(platform::OsCalls& os, int handle, std::string line) {
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        long n = os.write(handle, rest.data(), rest.size());
        if (n <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The file's bytes; -errno when it cannot be read.
int readFile(platform::OsCalls& os, const std::string& path, std::string& bytes) {
    int handle = os.openRead(path);
    if (handle < 0) {
        return handle;
    }
    std::array<char, 1 << 16> block;
    long n = 0;
    while ((n = os.read(handle, block.data(), block.size())) > 0) {
        bytes.append(block.data(), static_cast<std::size_t>(n));
    }
    (void)os.close(handle);
    return static_cast<int>(std::min(n, 0L));
}

// The listing's tempo as mklist chooses it: the file's first, lowered until
// the last event fits; 0 when none fits.
std::int16_t listingTempoOf(const Summary& s) {
    std::int16_t tempo = s.hasTempo ? listingTempo(s.firstTempo) : 120;
    return fittingTempo(tempo, s.lastTime, s.den);
}

struct FileRoll {
    roll::RollBuilder builder;
    MidiFile file;
    Summary summary;
    Reports reports;
    Placement placement;
};

void takeEvent(FileRoll& r, const MidiEvent& e, LineKind kind, std::int32_t clock) {
    int channel = (e.status & 0x0F) + 1;
    roll::At at{channel, r.file.format == 1 ? channel : 1, clock};
    switch (kind) {
        case LineKind::noteOn:
            roll::noteOn(r.builder, at, e.data1, std::min<int>(e.data2, kListingVelocity));
            break;
        case LineKind::noteOff:
            roll::noteOff(r.builder, at, e.data1);
            break;
        case LineKind::program:
            roll::programChange(r.builder, at, e.data1 + 1);
            break;
        default:
            roll::pedal(r.builder, at, e.data2 >= kPedalDown);
            break;
    }
}

// Every event a listing holds, at the clock its line would give it; how
// many the rounding to its ticks moved is reported.
void placeEvents(FileRoll& r) {
    RealTimeClock clock = startClock(r.file.division);
    EventMerge merge;
    startMerge(merge, r.file);
    MidiEvent e;
    std::size_t track = 0;
    std::int64_t moved = 0;
    std::int64_t farthest = 0;
    while (nextMerged(merge, e, track)) {
        std::uint32_t tempo = 0;
        LineKind kind = e.type == EventType::channel ? lineKindOf(e) : LineKind::none;
        if (followTempo(clock, e, tempo) || kind == LineKind::none) {
            continue;
        }
        std::int64_t time = timeAt(clock, e.tick);
        std::int64_t tick = nearestTick(time, r.summary.den, r.placement);
        std::int64_t offset = tickOffset(tick, time, r.summary.den, r.placement);
        moved += offset != 0 ? 1 : 0;
        farthest = std::max(farthest, offset);
        takeEvent(r, e, kind, clockForTick(tick, r.placement));
    }
    reportMoved(r.reports, moved, farthest / r.summary.den);
}

// The track names of the channels in use, mklist's reports as findings
// without a clock, and the drops of the rebuilt file's stores.
void finish(FileRoll& r, const std::string& song, const std::vector<std::string_view>& names) {
    roll::Roll& picture = r.builder.roll;
    std::size_t next = 0;
    for (int c = 0; c < kChannels && next < names.size(); ++c) {
        if (r.summary.firstTrackOf[static_cast<std::size_t>(c)] >= 0) {
            picture.trackNames[static_cast<std::size_t>(c + 1)] = names[next++];
        }
    }
    reportDrops(r.reports, r.summary, r.file.format);
    for (const std::string& line : r.reports.lines) {
        picture.findings.push_back({roll::kNoClock, line});
    }
    roll::finishRoll(r.builder);
    for (int s = 1; s <= kChannels; ++s) {
        roll::dropOldest(picture, s,
                         smf::droppedOf(r.builder.records[static_cast<std::size_t>(s)]));
    }
    picture.source = song;
    picture.tempo = r.placement.tempo;
}

// Reads and places the file; the message of what failed, or empty.
std::string drawFile(platform::OsCalls& os, FileRoll& r, const std::string& song,
                     std::string& bytes) {
    int read = readFile(os, song, bytes);
    if (read < 0) {
        return "cannot open: " + std::string(std::strerror(-read));
    }
    if (openMidiFile(bytes, r.file) != FileFault::none) {
        return "not a Standard MIDI File of format 0 or 1 with tracks";
    }
    std::vector<TrackCursor> ended;
    summarise(r.file, r.summary, ended);
    for (std::size_t i = 0; i < ended.size(); ++i) {
        reportDamage(r.reports, i + 1, ended[i].damage, ended[i].damageOffset);
    }
    std::int16_t tempo = listingTempoOf(r.summary);
    if (tempo == 0) {
        return "too long for a listing: even at tempo 10 the last event lies beyond 99999 clocks";
    }
    r.placement = placementFor(tempo);
    // The names first: the name events they leave unused count as losses.
    std::vector<std::string_view> names = channelNames(r.summary, r.file.format);
    reportLosses(r.reports, r.summary);
    placeEvents(r);
    finish(r, song, names);
    return "";
}

bool sameFile(platform::OsCalls& os, const std::string& a, const std::string& b) {
    platform::FileInfo x = os.statPath(a);
    platform::FileInfo y = os.statPath(b);
    return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
}

}  // namespace

int runFileRoll(platform::OsCalls& os, const std::vector<std::string>& parameters) {
    bool options = std::any_of(parameters.begin(), parameters.end(),
                               [](const std::string& p) { return p.size() > 1 && p[0] == '-'; });
    if (parameters.size() != 2 || options || parameters[1].empty()) {
        say(os, platform::kStdError, std::string(kUsage));
        return roll::kPictureUsage;
    }
    const std::string& song = parameters[0];
    const std::string& picture = parameters[1];
    if (sameFile(os, song, picture)) {
        say(os, platform::kStdError, picture + ": is the MIDI file itself: nothing written");
        return roll::kPictureNotWritten;
    }
    auto r = std::make_unique<FileRoll>();
    r->reports.prefix = song + ": ";
    std::string bytes;
    std::string failed = drawFile(os, *r, song, bytes);
    if (!failed.empty()) {
        say(os, platform::kStdError, song + ": " + failed);
        return roll::kPictureNotWritten;
    }
    runtime::Runtime rt;
    rt.os = &os;
    failed = roll::writePicture(rt, picture, roll::svgOf(r->builder.roll));
    if (!failed.empty()) {
        say(os, platform::kStdError, picture + ": cannot write: " + failed);
        return roll::kPictureNotWritten;
    }
    say(os, platform::kStdOutput, picture + " written");
    return roll::kPictureWritten;
}

}  // namespace mkmid::mklist
