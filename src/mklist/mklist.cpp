#include "mklist/mklist.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "files/file_read.h"
#include "files/output_file.h"
#include "mklist/answers.h"
#include "mklist/choice_of_form.h"
#include "mklist/event_lines.h"
#include "mklist/file_diff.h"
#include "mklist/file_roll.h"
#include "mklist/full_listing.h"
#include "mklist/listing_writer.h"
#include "mklist/output_pair.h"
#include "mklist/placement.h"
#include "mklist/reports.h"
#include "mklist/summary.h"
#include "platform/os_calls.h"
#include "platform/signals.h"
#include "roll/roll_file.h"
#include "runtime/runtime.h"
#include "runtime/shown_text.h"

#ifndef MKMID_VERSION
#error "the build defines MKMID_VERSION, the project's version"
#endif

namespace mkmid::mklist {
namespace {

constexpr int kStdError = 2;
constexpr const char* kRollUsage = "Usage:  mklist --roll <MIDI file> <SVG file>";
constexpr const char* kDiffUsage =
    "Usage:  mklist --diff <old MIDI file> <new MIDI file> [<SVG file>]";
constexpr int kDiffFailed = 2;  // as cmp and diff: a file that cannot be read, a usage fault
constexpr const char* kUsageLines[] = {
    "Usage:  mklist [--strict] [--plain] <MIDI file> [<listing> [<answers>]]",
    "",
    "  Writes the listing of a MIDI file (to standard output without <listing>)",
    "  and, with <listing>, the answers to mkmid's title and track-name prompts",
    "  (<answers>: by default <listing> with the extension .answers). The last",
    "  line on standard output is the mkmid command that rebuilds the file.",
    "  A listing is in the plain form when that loses nothing of the file, else",
    "  in the full form, which keeps every event (and the rebuild command then",
    "  asks mkmid for that form). Reports of what a listing cannot hold go to",
    "  standard error.",
    "",
    "  --strict   any report is a failure: nothing is written",
    "  --plain    the plain form always, with a report of everything it loses",
    "",
    "  Exit status: 0 written (with any reports), 1 nothing written,",
    "  2 a usage fault, 255 interrupted (Ctrl-C).",
    "",
    "  mklist --roll <MIDI file> <SVG file>",
    "                     draws the file as a piano roll, its events where its",
    "                     listing places them and the reports on the picture",
    "  mklist --diff <old MIDI file> <new MIDI file> [<SVG file>]",
    "                     what changed in the music, one line a difference at",
    "                     its bar and beat, a count per kind last (with <SVG",
    "                     file>, a picture of the new file with the differences",
    "                     marked); exit status 0 the same, 1 different, 2 a file",
    "                     that cannot be read or a usage fault",
    "  mklist --help, -h  this text",
    "  mklist --version   the version",
    "",
    "  See man mklist for the listing, the reports and the round trip.",
};

// A failed write to standard output or error gives its -errno.
int writeLine(platform::OsCalls& os, int handle, std::string_view text) {
    return files::writeWhole(os, handle, std::string(text) + "\n");
}

// A standard output or error whose reader has gone (a closed pipe) ends the
// run quietly, as SIGPIPE ends other programs: there is no one left to tell.
bool readerGone(int error) {
    return error == -EPIPE;
}

std::string reason(int error) {
    return std::strerror(-error);
}

// Everything one run works on.
struct Run {
    explicit Run(platform::OsCalls& calls) : os(calls) {}
    platform::OsCalls& os;
    Paths paths;
    bool strict = false;
    bool plainOnly = false;  // --plain
    bool fullOnly = false;   // the full form always (for a comparison)
    std::string bytes;       // the MIDI file
    MidiFile file;
    Summary summary;
    Reports reports;
    Placement placement;
    std::vector<std::string_view> names;  // the channels' names, in channel order
    Answers answers;
    Rebuild rebuild;
    bool songOnDisk = true;      // the MIDI file is a regular file, not a pipe or device
    bool listingOnDisk = false;  // the listing is or becomes a regular file
    bool pipeClosed = false;     // the reader of standard output or error has gone
    bool writing = false;        // the pair's files are being written
};

// A message on standard error, which has nowhere to report its own failure
// but a closed pipe: after that the run tells nothing more.
void tell(Run& run, const std::string& line) {
    if (!run.pipeClosed && readerGone(writeLine(run.os, kStdError, line))) {
        run.pipeClosed = true;
    }
}

[[nodiscard]] int fail(Run& run, const std::string& name, const std::string& message) {
    tell(run, runtime::shownName(name) + ": " + message);
    return kFailed;
}

// A name under /dev or /proc (/dev/stdin, /proc/self/fd/0) stands for an
// open handle, even where that handle is a disk file: no name to build a
// new file's name on.
bool namesAHandle(std::string_view path) {
    return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// The whole file in memory, once its first bytes can begin a MIDI file.
files::FileRead readSong(platform::OsCalls& os, const std::string& path) {
    files::HeadTest head{kMidiStartBytes, [](std::string_view first) {
                             return checkMidiStart(first) != FileFault::notMidi;
                         }};
    return files::readWholeFile(os, path, files::ReadFor::use, head);
}

std::string_view faultText(FileFault fault) {
    switch (fault) {
        case FileFault::notMidi:
            return "not a Standard MIDI File";
        default:
            return "no tracks";
    }
}

// The full form keeps every event, so the plain form's reports go (the
// reading's stay); its rebuild keeps the file's format (format 2 as 1), and
// its answers are blank, as the texts and names stand on lines of their own.
void takeFullForm(Run& run, const PlainOutcome& plain) {
    run.reports.lines.resize(plain.readingReports);
    run.rebuild = Rebuild{};
    run.rebuild.full = true;
    run.rebuild.format = run.file.format == 0 ? 0 : 1;
    ChannelSet played;
    for (const TrackShape& shape : run.summary.shapes) {
        played |= shape.channels;
    }
    std::vector<std::string_view> blank(played.count());
    run.answers = makeAnswers({}, blank, run.rebuild.format);
}

// Reads the file and everything the outputs need; kClean when they can be
// written.
int prepare(Run& run) {
    files::FileRead read = readSong(run.os, run.paths.song);
    run.songOnDisk = run.os.statPath(run.paths.song).regular && !namesAHandle(run.paths.song);
    if (read.error == ENOMEM && read.outcome == files::ReadOutcome::readFailed) {
        return fail(run, run.paths.song, "cannot read: out of memory");
    }
    if (read.error != 0) {
        return fail(run, run.paths.song, "cannot open: " + reason(-read.error));
    }
    run.bytes = std::move(read.bytes);
    FileFault fault = read.outcome == files::ReadOutcome::refused
                          ? FileFault::notMidi
                          : openMidiFile(run.bytes, run.file);
    if (fault != FileFault::none) {
        return fail(run, run.paths.song, std::string(faultText(fault)));
    }
    summarise(run.file, run.summary);
    reportReading(run.reports, run.file, run.summary);
    PlainOutcome plain{run.reports.lines.size()};
    run.rebuild.grid =
        !writtenWithoutGrid(run.file.division, run.summary.hasTempo, run.summary.firstTempo);
    plain.tempo = chooseTempo(run.summary, run.rebuild.grid, run.reports);
    if (plain.tempo == 0 && run.plainOnly) {
        return fail(run, run.paths.song,
                    "too long for a listing: even at tempo " +
                        std::to_string(converter::ranges::kTempo.first) +
                        " the last event lies beyond " +
                        std::to_string(converter::ranges::kTime.last) + " clocks");
    }
    run.placement = placementFor(plain.tempo != 0 ? plain.tempo : converter::ranges::kTempo.first,
                                 run.rebuild.grid);
    plain.format = run.rebuild.format = chooseFormat(run.summary, run.file.format, run.reports);
    run.rebuild.tempoOption = plain.tempo > kMaxTempoLine ? plain.tempo : 0;
    run.names = channelNames(run.summary, run.file.format);
    if (run.rebuild.format != run.file.format) {
        run.names = namesForFormat1(run.summary);
    }
    reportLosses(run.reports, run.summary);
    run.answers = makeAnswers(run.summary.titles, run.names, run.rebuild.format);
    plain.changedTexts = run.answers.changedTexts;
    if (run.fullOnly ||
        (!run.plainOnly && plainLoses(run.file, run.summary, run.placement, run.reports, plain))) {
        takeFullForm(run, plain);
    }
    return kClean;
}

void writeListing(Run& run, Sink& sink) {
    writeHead(sink, {run.paths.song, run.file.declaredFormat, run.file.tracks.size(),
                     run.file.division, MKMID_VERSION});
    if (run.rebuild.full) {
        writeFullListing(sink, run.file, run.summary, run.rebuild.format, run.reports);
        writeTail(sink);
        return;
    }
    if (run.placement.tempo <= kMaxTempoLine) {
        writeTempoLine(sink, run.placement.tempo);
    }
    writeEvents(sink, run.file, run.summary, run.placement, run.reports);
    writeTail(sink);
}

// The reports that depend on what the listing became, then all of them.
// True when the outputs may stand: always, but with --strict only when
// nothing was reported.
bool giveReports(Run& run) {
    if (!run.rebuild.full) {
        reportDrops(run.reports, run.summary, run.rebuild.format);
    }
    if (run.answers.changedTexts > 0) {
        report(run.reports, "title or track name: " + std::to_string(run.answers.changedTexts) +
                                " changed to fit an answer line");
    }
    for (const std::string& line : run.reports.lines) {
        tell(run, line);
    }
    return !run.pipeClosed && (!run.strict || run.reports.lines.empty());
}

std::string rebuildCommandOf(const Run& run) {
    bool toFiles = !run.paths.listing.empty();
    std::string target =
        rebuildTarget(run.paths.song, run.songOnDisk, run.listingOnDisk ? run.paths.listing : "");
    return rebuildCommand(toFiles ? run.paths.listing : "LISTING", target,
                          toFiles ? run.paths.answers : "", run.rebuild);
}

// With --strict the listing is first written to nowhere, to learn whether
// it reports anything, before a byte goes out: a listing on standard output
// or into a FIFO cannot be taken back.
bool reportsNothing(Run& run) {
    Reports before = run.reports;
    auto nowhere = std::make_unique_for_overwrite<Sink>();
    writeListing(run, *nowhere);
    if (!giveReports(run)) {
        return false;
    }
    run.reports = before;
    return true;
}

RunResult runToStandardOutput(Run& run) {
    RunResult result;
    runtime::Runtime rt;
    rt.os = &run.os;
    files::OutputFile out = files::standardOutputFile();
    std::unique_ptr<Sink> sink = sinkInto(rt, out);
    writeListing(run, *sink);
    result.command = rebuildCommandOf(run);
    writeCommandLine(*sink, result.command);
    flushSink(*sink);
    run.pipeClosed = run.pipeClosed || readerGone(sink->error);
    if (sink->error != 0) {
        result.status = run.pipeClosed
                            ? kFailed
                            : fail(run, "standard output", "cannot write: " + reason(sink->error));
        return result;
    }
    result.status = giveReports(run) ? kClean : kFailed;
    result.rebuild = run.rebuild;
    return result;
}

// The rebuild command is written once the pair is committed, with no signal
// held, so that a write blocked on a full standard output still ends with
// Ctrl-C; a command that cannot be written leaves the pair as it stands.
bool writeRebuildCommand(Run& run, RunResult& result) {
    int written = writeLine(run.os, platform::kStdOutput, result.command);
    run.pipeClosed = run.pipeClosed || readerGone(written);
    if (written != 0) {
        tell(run, "standard output: cannot write the rebuild command: " + reason(written) +
                      ": the listing and the answers are written");
    }
    return written == 0;
}

RunResult runToFiles(Run& run) {
    RunResult result;
    PairResult distinct = distinctOutputs(run.os, run.paths);
    if (distinct.fault != PairFault::none) {
        result.status = fail(run, distinct.name, pairMessage(distinct));
        return result;
    }
    bool kept = false;
    run.writing = true;
    PairResult written = writePair(
        run.os, run.paths, [&](Sink& sink) { writeListing(run, sink); }, run.answers.text,
        [&] {
            result.command = rebuildCommandOf(run);  // once the listing has settled it
            return kept = giveReports(run);
        });
    run.writing = false;
    if (written.fault != PairFault::none) {
        result.status = fail(run, written.name, pairMessage(written));
        return result;
    }
    bool confirmed = kept && writeRebuildCommand(run, result);
    result.status = kept && confirmed ? kClean : kFailed;
    result.rebuild = run.rebuild;
    return result;
}

bool isOption(const std::string& p) {
    return p.size() > 1 && p[0] == '-';
}

int usage(Run& run) {
    for (const char* line : kUsageLines) {
        tell(run, line);
    }
    return kUsage;
}

// --help (or -h) and --version, each as the one parameter; false for any
// other parameters.
bool answerAlone(Run& run, const std::vector<std::string>& parameters) {
    if (parameters.size() != 1 ||
        (parameters[0] != "--help" && parameters[0] != "-h" && parameters[0] != "--version")) {
        return false;
    }
    std::string text = std::string("mklist ") + MKMID_VERSION + "\n";
    if (parameters[0] != "--version") {
        text.clear();
        for (const char* line : kUsageLines) {
            text.append(line).append("\n");
        }
    }
    run.pipeClosed = readerGone(files::writeWhole(run.os, platform::kStdOutput, text));
    return true;
}

// The answers file's name when none is given: the listing's, its extension
// replaced, for a listing that is or becomes a file on disk. A listing sent
// to a device or a pipe gives no name to build on (/dev/null.answers would
// be made beside the devices): there the answers must be named.
bool answersNamed(Run& run, const std::vector<std::string>& names) {
    platform::FileInfo listing = run.os.statPath(run.paths.listing);
    run.listingOnDisk = !listing.exists || listing.regular;
    if (names.size() > 2) {
        run.paths.answers = names[2];
        return true;
    }
    if (listing.exists && !listing.regular && !listing.directory) {
        tell(run, "mklist: " + runtime::shownName(run.paths.listing) +
                      " is no file on disk: name the answers file (mklist <MIDI file> " +
                      "<listing> <answers>)");
        return false;
    }
    run.paths.answers = answersNameFor(run.paths.listing);
    return true;
}

// The run's names and options from the parameters; a usage status when
// they do not make a run.
int takeParameters(Run& run, const std::vector<std::string>& parameters) {
    std::vector<std::string> names;
    for (const std::string& p : parameters) {
        if (p == "--strict") {
            run.strict = true;
        } else if (p == "--plain") {
            run.plainOnly = true;
        } else if (isOption(p)) {
            tell(run, "mklist: unknown option " + runtime::shownName(p));
            return kUsage;
        } else {
            names.push_back(p);
        }
    }
    if (names.empty() || names.size() > 3 ||
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); })) {
        return usage(run);
    }
    run.paths.song = names[0];
    run.paths.listing = names.size() > 1 ? names[1] : "";
    run.reports.prefix = runtime::shownName(names[0]) + ": ";
    if (!run.paths.listing.empty() && !answersNamed(run, names)) {
        return kUsage;
    }
    return kClean;
}

// mklist --roll SONG.mid PICTURE.svg: the file read as for its listing,
// then drawn; the picture's exit status.
int runRoll(Run& run, const std::vector<std::string>& parameters) {
    bool options = std::any_of(parameters.begin(), parameters.end(), isOption);
    if (parameters.size() != 2 || options || parameters[0].empty() || parameters[1].empty()) {
        tell(run, kRollUsage);
        return roll::kPictureUsage;
    }
    run.paths.song = parameters[0];
    run.reports.prefix = runtime::shownName(run.paths.song) + ": ";
    run.plainOnly = true;  // the picture shows the events where a plain listing places them
    const std::string& picture = parameters[1];
    if (files::namesOneFile(run.os, picture, run.paths.song)) {
        tell(run, runtime::shownName(picture) + ": is the MIDI file itself: nothing written");
        return roll::kPictureNotWritten;
    }
    if (prepare(run) != kClean) {
        return roll::kPictureNotWritten;
    }
    roll::Roll drawn = rollOfFile(
        {run.paths.song, run.file, run.summary, run.placement, run.rebuild.format, run.names},
        run.reports);
    runtime::Runtime rt;
    rt.os = &run.os;
    std::string failed = roll::writePicture(rt, picture, roll::svgOf(drawn));
    if (!failed.empty()) {
        tell(run, runtime::shownName(picture) + ": cannot write: " + failed);
        return roll::kPictureNotWritten;
    }
    int written = writeLine(run.os, platform::kStdOutput, runtime::shownName(picture) + " written");
    run.pipeClosed = run.pipeClosed || readerGone(written);
    return roll::kPictureWritten;
}

// A line on standard output; false when it could not be written (a
// closed pipe ends the run quietly).
bool writeOut(Run& run, const std::string& line) {
    int written = writeLine(run.os, platform::kStdOutput, line);
    run.pipeClosed = run.pipeClosed || readerGone(written);
    if (written != 0) {
        tell(run, "standard output: cannot write: " + reason(written));
    }
    return written == 0;
}

// One file of a comparison listed in the full form, in memory, and what
// mklist reports of it told; false when it cannot be read (told too).
bool listInMemory(Run& run, const std::string& song, ListedFile& listed) {
    Run one(run.os);
    one.paths.song = song;
    one.reports.prefix = runtime::shownName(song) + ": ";
    one.fullOnly = true;
    bool read = prepare(one) == kClean;
    if (read) {
        std::unique_ptr<Sink> sink = sinkIntoText(listed.listing);
        writeListing(one, *sink);
        flushSink(*sink);
        for (const std::string& line : one.reports.lines) {
            tell(one, line);
        }
    }
    listed.name = song;
    run.pipeClosed = run.pipeClosed || one.pipeClosed;
    return read;
}

// mklist --diff OLD.mid NEW.mid [PICTURE.svg]: both files listed in the
// full form and compared as music; 0 the same, 1 different, 2 a file that
// cannot be read, a picture that cannot be written or a usage fault.
int runDiff(Run& run, const std::vector<std::string>& parameters) {
    bool options = std::any_of(parameters.begin(), parameters.end(), isOption);
    bool empty = std::any_of(parameters.begin(), parameters.end(),
                             [](const std::string& p) { return p.empty(); });
    if (parameters.size() < 2 || parameters.size() > 3 || options || empty) {
        tell(run, kDiffUsage);
        return kDiffFailed;
    }
    std::string picture = parameters.size() == 3 ? parameters[2] : "";
    for (std::size_t i = 0; i < 2 && !picture.empty(); ++i) {
        if (files::namesOneFile(run.os, picture, parameters[i])) {
            tell(run, runtime::shownName(picture) + ": is a MIDI file compared: nothing written");
            return kDiffFailed;
        }
    }
    FileDiff diff;
    // Memory that runs out while the files are listed or compared is a file
    // that cannot be read, not a difference.
    try {
        ListedFile old;
        ListedFile now;
        if (!listInMemory(run, parameters[0], old) || !listInMemory(run, parameters[1], now)) {
            return kDiffFailed;
        }
        diff = diffListedFiles(run.os, old, now, picture);
    } catch (const std::bad_alloc&) {
        platform::removeTemporaryFiles();
        tell(run, "mklist --diff: out of memory");
        return kDiffFailed;
    }
    for (const std::string& line : diff.lines) {
        if (!writeOut(run, line)) {
            return kDiffFailed;
        }
    }
    if (!diff.failed.empty()) {
        tell(run, diff.failed);
    }
    return diff.status;
}

RunResult runWith(Run& run, const std::vector<std::string>& parameters) {
    RunResult result;
    result.status = takeParameters(run, parameters);
    if (result.status != kClean) {
        return result;
    }
    result.status = prepare(run);
    if (result.status != kClean) {
        return result;
    }
    if (run.strict && !reportsNothing(run)) {
        result.status = kFailed;
        return result;
    }
    return run.paths.listing.empty() ? runToStandardOutput(run) : runToFiles(run);
}

RunResult runMklistWith(Run& run, const std::vector<std::string>& parameters) {
    RunResult result;
    if (answerAlone(run, parameters)) {
        result.status = kClean;
        return result;
    }
    // Memory that runs out anywhere ends the run as a failure: no temporary
    // file is left, and the outputs keep their earlier files.
    try {
        if (!parameters.empty() && parameters[0] == "--roll") {
            result.status = runRoll(run, {parameters.begin() + 1, parameters.end()});
            return result;
        }
        if (!parameters.empty() && parameters[0] == "--diff") {
            result.status = runDiff(run, {parameters.begin() + 1, parameters.end()});
            return result;
        }
        return runWith(run, parameters);
    } catch (const std::bad_alloc&) {
        platform::removeTemporaryFiles();
        result.status = run.writing ? fail(run, run.paths.listing,
                                           "cannot write: out of memory: "
                                           "nothing written")
                                    : fail(run, run.paths.song.empty() ? "mklist" : run.paths.song,
                                           "cannot read: out of memory");
    }
    return result;
}

}  // namespace

RunResult runMklist(platform::OsCalls& os, const std::vector<std::string>& parameters) {
    Run run(os);
    RunResult result = runMklistWith(run, parameters);
    if (run.pipeClosed) {
        result.status = kClosedPipe;
    }
    return result;
}

}  // namespace mkmid::mklist
