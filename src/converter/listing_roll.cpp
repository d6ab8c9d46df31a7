/*
 * Turns the lines the check decodes into a piano roll and writes it as an SVG picture. Reading
 * drives the work: for each line handed over, takeRollLine adds its event or curve point to the
 * builder in ListingRoll and notes the clock reached. Once reading ends, the findings are placed
 * by those clocks, and only then is the roll closed and moved out of the builder. runRoll wraps
 * this for the command line and ends the program with an exit code on every path.
 */
#include "converter/listing_roll.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "converter/listing_check.h"
#include "converter/main_sequence.h"
#include "converter/note_tracker.h"
#include "files/output_file.h"
#include "roll/roll_file.h"
#include "runtime/shown_text.h"

namespace mkmid::converter {
namespace {

constexpr std::string_view kUsage =
    "Usage:  mkmid --roll <input kurl file> <output SVG file> <options>";

void takeEvent(ListingRoll& r, const LineNotes& n) {
    // A time moved after the previous event stays at that event's clock; a
    // time below 0 is placed at 0, as the conversion places it.
    std::int32_t clock = n.timeMoved ? r.lastClock : std::max(n.time.value, 0);
    r.lastClock = clock;
    auto line = static_cast<std::int64_t>(r.clockOfLine.size()) + 1;
    roll::At at{n.channel.value, n.store, clock, line};
    switch (n.kind) {
        case smf::kind::kNoteOn:
            roll::noteOn(r.builder, at, n.number.value, n.velocity.value);
            break;
        case smf::kind::kNoteOff:
            roll::noteOff(r.builder, at, n.number.value);
            break;
        case smf::kind::kProgramChange:
            roll::programChange(r.builder, at, n.number.value);
            break;
        default:
            // takeRollLine keeps kNoEvent out, so a kind not named above is taken as a pedal, down
            // for any value but 0.
            roll::pedal(r.builder, at, n.pedal.value != 0);
            break;
    }
}

void takeCurve(ListingRoll& r, const FullLineNotes& full) {
    r.lastClock = full.plain.time.value;
    roll::At at{full.plain.channel.value, 1, r.lastClock};
    // The controller field doubles as a mark here: kBendNoted means that controlValue is a pitch
    // bend.
    if (full.controller == FullLineNotes::kBendNoted) {
        roll::pitchBend(r.builder, at, full.controlValue);
    } else {
        roll::controlChange(r.builder, at, full.controller, full.controlValue);
    }
}

// The listing, the picture and the converter's options.
void takeParameters(runtime::Runtime& rt, ListingCheck& c,
                    const std::vector<std::string>& parameters) {
    if (parameters.size() < 2 || parameters[1].empty()) {
        runtime::writeConsoleLine(rt, kUsage);
        runtime::halt(rt, roll::kPictureUsage);
    }
    c.name = parameters[0];
    c.converter.settings.outputName = parameters[1];
    // The options start at index 2, behind the two names.
    takeReadingOptions(rt, c.converter.settings, parameters, 2, kUsage, roll::kPictureUsage);
}

// The roll of the listing read, with the check's findings.
roll::Roll finishedRoll(ListingRoll& r, const smf::EventStore& store, const ListingCheck& c,
                        const std::vector<CheckFinding>& findings) {
    // The findings go into the builder's roll, which finishListingRoll moves out, so they must be
    // added first.
    addFindings(r, c.name, findings);
    return finishListingRoll(r, store, c);
}

}  // namespace

roll::Roll finishListingRoll(ListingRoll& r, const smf::EventStore& store, const ListingCheck& c) {
    roll::finishRoll(r.builder);
    roll::Roll picture = std::move(r.builder.roll);
    for (int s = 1; s <= smf::kChannelStores; ++s) {
        roll::dropOldest(picture, s, smf::droppedCount(store, s));
    }
    picture.source = c.name;
    picture.tempo = c.converter.settings.tempo;
    picture.meters = c.tracker.meters;  // the bars follow the listing's time signatures
    picture.tempos = c.tempos;
    picture.keys = c.keys;  // the notes' names are spelled for the listing's keys
    // A tempo change at clock 0 replaces the tempo of the settings; when the first change comes
    // later, that tempo stands for the start.
    if (!c.tempos.changes.empty() && c.tempos.changes.front().clock == 0) {
        picture.tempo = smf::quarterNotesPerMinuteOf(c.tempos.changes.front().microsPerQuarter);
    }
    picture.barAndBeat = barAndBeat;
    return picture;
}

void takeRollLine(ListingRoll& r, const LineNotes& notes, const FullLineNotes* full) {
    if (notes.filter == LineFilter::eventLine && notes.kind != smf::kind::kNoEvent) {
        takeEvent(r, notes);
    } else if (full != nullptr && full->controller != FullLineNotes::kNoController) {
        takeCurve(r, *full);
    }
    // Each line adds one entry, also one without an event, which repeats the last clock. This
    // keeps line n at index n - 1, as addFindings needs.
    r.clockOfLine.push_back(r.lastClock);
}

void addFindings(ListingRoll& r, const std::string& name,
                 const std::vector<CheckFinding>& findings) {
    for (const CheckFinding& f : findings) {
        std::int32_t clock = f.clocks >= 0 ? f.clocks : roll::kNoClock;
        if (f.line >= 1 && f.line <= r.clockOfLine.size()) {
            clock = r.clockOfLine[f.line - 1];  // where the conversion put the line's event
        }
        std::string text = findingText(name, f);
        // The message is the tail of the report: in a text of 30 characters with a message of 12
        // it starts at 18. This is worked out before the text is moved away.
        std::size_t messageAt = text.size() - f.text.size();
        r.builder.roll.findings.push_back({clock, std::move(text), messageAt});
    }
}

roll::Roll rollOfListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check,
                         std::vector<CheckFinding>& findings, int& code) {
    auto r = std::make_unique<ListingRoll>();
    code = collectListing(rt, store, check, findings,
                          [&r](std::string_view, const LineNotes& notes,
                               const FullLineNotes* full) { takeRollLine(*r, notes, full); });
    return finishedRoll(*r, store, check, findings);
}

void runRoll(runtime::Runtime& rt, smf::EventStore& store,
             const std::vector<std::string>& parameters, bool grid, bool full) {
    ListingCheck check;
    takeParameters(rt, check, parameters);
    // The grid changes ticks only, never clocks: the picture is the same
    // with it, but for what the check reports as the grid conversion reads.
    check.converter.settings.grid = grid;
    check.converter.settings.full = full;
    const std::string& picture = check.converter.settings.outputName;
    // Set before the listing is read, so that running out of memory while reading or drawing also
    // ends with a message and the exit code for no picture.
    runtime::endOnMemoryExhausted(
        rt, {runtime::shownName(picture) + ": cannot write: out of memory\r\n",
             platform::kStdOutput, roll::kPictureNotWritten});
    // Compared before anything is written, since writing the picture would replace the listing.
    if (files::namesOneFile(*rt.os, check.name, picture)) {
        fatalError(rt, "Output file is the input file", roll::kPictureNotWritten);
    }
    std::vector<CheckFinding> findings;
    int code = kCheckClean;
    roll::Roll drawn = rollOfListing(rt, store, check, findings, code);
    // Only kCheckFailed stops here; a listing with other findings is still drawn, with them on the
    // roll.
    if (code == kCheckFailed) {
        runtime::writeConsoleLine(rt, findings.empty() ? runtime::shownName(check.name)
                                                       : findingText(check.name, findings.back()));
        runtime::halt(rt, roll::kPictureNotWritten);
    }
    std::string failed = roll::writePicture(rt, picture, roll::svgOf(drawn));
    if (!failed.empty()) {
        runtime::writeConsoleLine(rt, runtime::shownName(picture) + ": cannot write: " + failed);
        runtime::halt(rt, roll::kPictureNotWritten);
    }
    runtime::writeConsoleLine(rt, runtime::shownName(picture), " written");
    runtime::halt(rt, roll::kPictureWritten);
}

}  // namespace mkmid::converter
