#include "mklist/mklist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "converter/settings.h"
#include "mklist/answers.h"
#include "mklist/file_roll.h"
#include "mklist/listing_writer.h"
#include "mklist/merge.h"
#include "mklist/placement.h"
#include "mklist/reports.h"
#include "mklist/summary.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "smf/output_file.h"

#ifndef MKMID_VERSION
#error "the build defines MKMID_VERSION, the project's version"
#endif

namespace mkmid::mklist {
namespace {

constexpr int kStdError = 2;
constexpr int kMaxTempoLine = 255;  // two hex digits
constexpr const char* kUsage[] = {
    "Usage:  mklist <MIDI file> [<listing> [<answers>]]",
    "",
    "  Writes the listing of a MIDI file (to standard output without <listing>)",
    "  and, with <listing>, the answers to mkmid's title and track-name prompts",
    "  (<answers>: by default <listing> with the extension .answers). The last",
    "  line on standard output is the mkmid command that rebuilds the file.",
    "  Reports of what a listing cannot hold go to standard error.",
    "  Exit status: 0 written, 1 written with reports, 2 nothing written.",
    "",
    "  mklist --roll <MIDI file> <SVG file>",
    "                     draws the file as a piano roll, its events where its",
    "                     listing places them and the reports on the picture",
    "  mklist --help      this text",
    "  mklist --version   the version",
    "",
    "  See man mklist for the listing, the reports and the round trip.",
};

void writeAll(platform::OsCalls& os, int handle, std::string_view text) {
    while (!text.empty()) {
        long n = os.write(handle, text.data(), text.size());
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void writeLine(platform::OsCalls& os, int handle, std::string_view text) {
    writeAll(os, handle, std::string(text) + "\n");
}

std::string reason(int error) {
    return std::strerror(-error);
}

struct Paths {
    std::string song;
    std::string listing;  // empty: standard output
    std::string answers;
};

// Everything one run works on.
struct Run {
    explicit Run(platform::OsCalls& calls) : os(calls) {}
    platform::OsCalls& os;
    Paths paths;
    std::string bytes;  // the MIDI file
    MidiFile file;
    Summary summary;
    Reports reports;
    Placement placement;
    Answers answers;
    Rebuild rebuild;
};

[[nodiscard]] int fail(Run& run, const std::string& name, const std::string& message) {
    writeLine(run.os, kStdError, name + ": " + message);
    return kFailed;
}

// The whole file in memory; -errno when it cannot be read.
int readWhole(platform::OsCalls& os, const std::string& path, std::string& bytes) {
    int handle = os.openRead(path);
    if (handle < 0) {
        return handle;
    }
    constexpr std::size_t kBlock = 1 << 16;
    long n = 0;
    do {
        std::size_t had = bytes.size();
        bytes.resize(had + kBlock);
        n = os.read(handle, bytes.data() + had, kBlock);
        bytes.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
    } while (n > 0);
    (void)os.close(handle);
    return n < 0 ? static_cast<int>(n) : 0;
}

std::string_view faultText(FileFault fault) {
    switch (fault) {
        case FileFault::notMidi:
            return "not a Standard MIDI File";
        case FileFault::format2:
            return "format 2 (independent sequences): not converted";
        default:
            return "no tracks";
    }
}

// The tempo of the listing: the file's first, lowered when the last event
// would not fit. 0 when no tempo fits.
std::int16_t chooseTempo(Run& run) {
    const Summary& s = run.summary;
    std::int16_t tempo = s.hasTempo ? listingTempo(s.firstTempo) : 120;
    if (s.hasTempo) {
        std::int64_t exact = (120000000LL + s.firstTempo) / (2LL * std::max(s.firstTempo, 1u));
        if (exact < converter::kMinTempo || exact > converter::kMaxTempo) {
            report(run.reports, "tempo " + std::to_string(exact) + " outside 10..1000: tempo " +
                                    std::to_string(tempo) + " in the listing");
        }
    }
    if (s.lineEvents == 0 && tempo > kMaxTempoLine) {
        // The tempo line is then the listing's only event line, which the
        // conversion needs.
        report(run.reports, "tempo " + std::to_string(tempo) + " lowered to " +
                                std::to_string(kMaxTempoLine) +
                                ": a listing without events needs its tempo line");
        tempo = kMaxTempoLine;
    }
    std::int16_t fitting = fittingTempo(tempo, s.lastTime, s.den);
    if (fitting != 0 && fitting < tempo) {
        report(run.reports, "tempo " + std::to_string(tempo) + " lowered to " +
                                std::to_string(fitting) +
                                ": at the higher tempo the last event lies beyond 99999 clocks");
    }
    return fitting;
}

// The listing's event lines, in time order, from a second pass.
void writeEvents(Run& run, Sink& sink) {
    RealTimeClock clock = startClock(run.file.division);
    EventMerge merge;
    startMerge(merge, run.file);
    MidiEvent e;
    std::size_t track = 0;
    std::uint32_t offset = run.placement.tempo <= kMaxTempoLine ? 3 : 0;
    std::int64_t moved = 0;
    std::int64_t farthest = 0;
    std::int64_t lastTick = -1;
    std::int32_t lastClock = 0;
    while (nextMerged(merge, e, track)) {
        std::uint32_t tempo = 0;
        LineKind kind = e.type == EventType::channel ? lineKindOf(e) : LineKind::none;
        if (followTempo(clock, e, tempo) || kind == LineKind::none) {
            continue;
        }
        std::int64_t time = timeAt(clock, e.tick);
        std::int64_t tick = nearestTick(time, run.summary.den, run.placement);
        std::int64_t off = tickOffset(tick, time, run.summary.den, run.placement);
        moved += off != 0 ? 1 : 0;
        farthest = std::max(farthest, off);
        if (tick != lastTick) {
            lastClock = clockForTick(tick, run.placement);
            lastTick = tick;
        }
        writeEventLine(sink, offset, {lastClock, (e.status & 0x0F) + 1, kind, e.data1, e.data2});
    }
    reportMoved(run.reports, moved, farthest / run.summary.den);
}

void writeListing(Run& run, Sink& sink) {
    writeHead(sink, {run.paths.song, run.file.format, run.file.tracks.size(), run.file.division,
                     MKMID_VERSION});
    if (run.placement.tempo <= kMaxTempoLine) {
        writeTempoLine(sink, run.placement.tempo);
    }
    writeEvents(run, sink);
    writeTail(sink);
}

bool sameFile(platform::OsCalls& os, const std::string& a, const std::string& b) {
    platform::FileInfo x = os.statPath(a);
    platform::FileInfo y = os.statPath(b);
    return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
}

// The listing into its new file; the text of what failed, empty when it is
// whole.
std::string writeListingFile(Run& run, runtime::Runtime& rt, smf::OutputFile& out) {
    if (!smf::openOutput(rt, out)) {
        return "cannot create it";
    }
    auto sink = std::make_unique<Sink>();
    sink->rt = &rt;
    sink->file = &out;
    writeListing(run, *sink);
    flushSink(*sink);
    int closed = smf::closeOutputFile(rt, out);
    int error = sink->error != 0 ? sink->error : closed;
    return error != 0 ? reason(error) : "";
}

// The answers into their new file, as writeListingFile.
std::string writeAnswersFile(Run& run, runtime::Runtime& rt, smf::OutputFile& out) {
    if (!smf::openOutput(rt, out)) {
        return "cannot create it";
    }
    std::string_view text = run.answers.text;
    long n = smf::writeOutput(rt, out, text.data(), text.size());
    int closed = smf::closeOutputFile(rt, out);
    if (n != static_cast<long>(text.size())) {
        return reason(n < 0 ? static_cast<int>(n) : -EIO);
    }
    return closed != 0 ? reason(closed) : "";
}

// The listing and the answers, each into a new file; both take their names
// only when both are whole. Fails with the output's name and what failed.
bool writeFiles(Run& run) {
    runtime::Runtime rt;
    rt.os = &run.os;
    smf::OutputFile listing;
    listing.fileName = run.paths.listing;
    smf::OutputFile answers;
    answers.fileName = run.paths.answers;
    std::string failed = writeListingFile(run, rt, listing);
    const std::string* name = &run.paths.listing;
    if (failed.empty()) {
        failed = writeAnswersFile(run, rt, answers);
        name = &run.paths.answers;
    }
    bool whole = failed.empty();
    bool listed = smf::commitOutput(rt, listing, whole);
    bool answered = smf::commitOutput(rt, answers, whole && listed);
    if (whole && !(listed && answered)) {
        const smf::OutputFile& unfinished = listed ? answers : listing;
        failed = unfinished.way == smf::OutputWay::inPlace ? "cannot write it in place"
                                                           : "cannot give the new file its name";
        name = listed ? &run.paths.answers : &run.paths.listing;
    }
    if (!failed.empty()) {
        (void)fail(run, *name, "cannot write: " + failed);
        return false;
    }
    return true;
}

int checkPaths(Run& run) {
    const Paths& p = run.paths;
    for (const std::string* out : {&p.listing, &p.answers}) {
        if (sameFile(run.os, *out, p.song)) {
            return fail(run, *out, "is the MIDI file itself: nothing written");
        }
    }
    if (p.listing == p.answers || sameFile(run.os, p.listing, p.answers)) {
        return fail(run, p.answers, "is the listing itself: nothing written");
    }
    return kClean;
}

// Reads the file and everything the outputs need; kClean when they can be
// written.
int prepare(Run& run) {
    int read = readWhole(run.os, run.paths.song, run.bytes);
    if (read < 0) {
        return fail(run, run.paths.song, "cannot open: " + reason(read));
    }
    FileFault fault = openMidiFile(run.bytes, run.file);
    if (fault != FileFault::none) {
        return fail(run, run.paths.song, std::string(faultText(fault)));
    }
    std::vector<TrackCursor> ended;
    summarise(run.file, run.summary, ended);
    for (std::size_t i = 0; i < ended.size(); ++i) {
        reportDamage(run.reports, i + 1, ended[i].damage, ended[i].damageOffset);
    }
    if (run.file.declaredTracks != static_cast<int>(run.file.tracks.size())) {
        report(run.reports, "the header declares " + std::to_string(run.file.declaredTracks) +
                                " tracks, the file holds " +
                                std::to_string(run.file.tracks.size()));
    }
    std::int16_t tempo = chooseTempo(run);
    if (tempo == 0) {
        return fail(run, run.paths.song,
                    "too long for a listing: even at tempo 10 the last event lies beyond 99999 "
                    "clocks");
    }
    run.placement = placementFor(tempo);
    run.rebuild.format = run.file.format;
    run.rebuild.tempoOption = tempo > kMaxTempoLine ? tempo : 0;
    std::vector<std::string_view> names = channelNames(run.summary, run.file.format);
    reportLosses(run.reports, run.summary);
    run.answers = makeAnswers(run.summary.titles, names, run.file.format);
    return kClean;
}

// Reports that depend on what the listing became, then the reports.
int finish(Run& run, RunResult& result) {
    reportDrops(run.reports, run.summary, run.file.format);
    if (run.answers.changedTexts > 0) {
        report(run.reports, "title or track name: " + std::to_string(run.answers.changedTexts) +
                                " changed to fit an answer line");
    }
    for (const std::string& line : run.reports.lines) {
        writeLine(run.os, kStdError, line);
    }
    result.status = run.reports.lines.empty() ? kClean : kReported;
    result.rebuild = run.rebuild;
    return result.status;
}

bool isOption(const std::string& p) {
    return p.size() > 1 && p[0] == '-';
}

RunResult runToStandardOutput(Run& run) {
    RunResult result;
    runtime::Runtime rt;
    rt.os = &run.os;
    smf::OutputFile out;  // written directly
    out.fileHandle = platform::kStdOutput;
    auto sink = std::make_unique<Sink>();
    sink->rt = &rt;
    sink->file = &out;
    writeListing(run, *sink);
    result.command = rebuildCommand(run.paths.song, "LISTING", "", run.rebuild);
    writeCommentLine(*sink, result.command);
    flushSink(*sink);
    if (sink->error != 0) {
        result.status = fail(run, "standard output", "cannot write: " + reason(sink->error));
        return result;
    }
    finish(run, result);
    return result;
}

RunResult runToFiles(Run& run) {
    RunResult result;
    if (checkPaths(run) != kClean) {
        return result;
    }
    if (!writeFiles(run)) {
        return result;
    }
    finish(run, result);
    result.command =
        rebuildCommand(run.paths.song, run.paths.listing, run.paths.answers, run.rebuild);
    writeLine(run.os, platform::kStdOutput, result.command);
    return result;
}

}  // namespace

RunResult runMklist(platform::OsCalls& os, const std::vector<std::string>& parameters) {
    RunResult result;
    if (parameters.size() == 1 && (parameters[0] == "--help" || parameters[0] == "--version")) {
        if (parameters[0] == "--version") {
            writeLine(os, platform::kStdOutput, std::string("mklist ") + MKMID_VERSION);
        } else {
            for (const char* line : kUsage) {
                writeLine(os, platform::kStdOutput, line);
            }
        }
        result.status = kClean;
        return result;
    }
    if (!parameters.empty() && parameters[0] == "--roll") {
        result.status = runFileRoll(os, {parameters.begin() + 1, parameters.end()});
        return result;
    }
    for (const std::string& p : parameters) {
        if (isOption(p)) {
            writeLine(os, kStdError, "mklist: unknown option " + p);
            return result;
        }
    }
    if (parameters.empty() || parameters.size() > 3) {
        for (const char* line : kUsage) {
            writeLine(os, kStdError, line);
        }
        return result;
    }
    Run run(os);
    run.paths.song = parameters[0];
    run.paths.listing = parameters.size() > 1 ? parameters[1] : "";
    run.reports.prefix = parameters[0] + ": ";
    if (!run.paths.listing.empty()) {
        run.paths.answers =
            parameters.size() > 2 ? parameters[2] : answersNameFor(run.paths.listing);
    }
    if (prepare(run) != kClean) {
        return result;
    }
    return run.paths.listing.empty() ? runToStandardOutput(run) : runToFiles(run);
}

}  // namespace mkmid::mklist
