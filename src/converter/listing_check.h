#pragma once
// mkmid --check: reads a listing as a conversion reads it, through the same
// read loop and decoder, and reports what the decoder says it changed or
// skipped on each line, as "<listing>:<line>:<column>: <message>" lines that
// editors read as a jump list. It starts no interface probe, asks nothing
// and writes no MIDI file.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "converter/conversion.h"
#include "converter/decoder.h"
#include "converter/note_tracker.h"
#include "converter/settings.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"
#include "smf/event_store.h"
#include "smf/musical_time.h"

namespace mkmid::converter {

/// Exit codes of the check.
inline constexpr int kCheckClean = 0;     // nothing reported
inline constexpr int kCheckReported = 1;  // at least one report
inline constexpr int kCheckFailed = 2;    // the listing cannot be read, a bad parameter, or
                                          // the reports cannot be written
inline constexpr int kOutOfMemory = 1;    // memory ran out (--fix: the listing as it was)

/// Where a report of the check comes from.
enum class FindingSource : std::uint8_t {
    line,     // what the decoder did with one line
    notes,    // the notes followed across lines, and their counts at the end
    listing,  // the listing as a whole: no event lines, drops, a failed read
    mend,     // a line that --fix mended
};

/// One report of the check, as it goes out: "<listing>:<line>:<column>:
/// <text>", or "<listing>: <text>" for line 0.
struct CheckFinding {
    FindingSource source = FindingSource::line;
    std::uint32_t line = 0;
    std::size_t column = 0;
    std::int32_t clocks = -1;  // the event's time in listing clocks; -1 for none
    std::string text;
};

/// The check of one listing: the settings and decoder state of a
/// conversion, the notes followed across its lines, the file the reports go
/// to and the reports made. When `collected` is set, every report is added
/// to it as well.
struct ListingCheck {
    std::string name;              // the listing as given; every report starts with it
    Converter converter;           // its settings, decoder state and listing
    NoteTracker tracker;           // the notes and pedals across lines
    runtime::TextFile reports;     // the standard output
    std::int64_t reportCount = 0;  // the findings, but for the mends
    std::int64_t mendCount = 0;
    std::vector<CheckFinding>* collected = nullptr;
    bool collectOnly = false;  // the reports are collected, not written
    std::string written;       // the report being written; kept, with its room, for the next
    bool fullNoticed = false;  // a plain reading said the listing is in the full form
    smf::TempoMap tempos;      // a full listing's tempo changes in its first track
    smf::KeyMap keys;          // a full listing's key signatures
    const std::string* bytes = nullptr;  // the listing already read whole, else read by name
};

/// Takes the converter's options from the parameters behind the first
/// `paths` (the listing, and a picture's name), as a conversion takes them,
/// but with no jitter: a reading reports what the listing says. Ends the
/// program with `failCode` on the `usage` line when a parameter behind the
/// paths is no option, or on the converter's message when an option is bad.
void takeReadingOptions(runtime::Runtime& rt, ConverterSettings& settings,
                        const std::vector<std::string>& parameters, std::size_t paths,
                        std::string_view usage, int failCode);

/// The report's text, without its line end.
std::string findingText(std::string_view name, const CheckFinding& finding);

/// Writes one report and counts it. Every report of the check goes out
/// through here. Returns false when it could not be written.
bool report(runtime::Runtime& rt, ListingCheck& check, const CheckFinding& finding);

/// The reports on one line, from what the decoder did with it alone (not
/// the notes followed across lines); the line number is the decoder's count
/// of the lines it has taken. Returns false when a report could not
/// be written; the file's error is then pending.
bool reportLine(runtime::Runtime& rt, ListingCheck& check, const LineNotes& notes);

/// Opens and reads the listing `check.name` with the check's settings into
/// the store, which must have been started, and reports on it to the
/// standard output. Gives the check's exit code.
int checkListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check);

/// Opens the listing `check.name` for the check (its bytes, when they are
/// read already); false, its report made, when it cannot be opened.
[[nodiscard]] bool openChecked(runtime::Runtime& rt, ListingCheck& check);

/// The reports on the line the decoder just took and noted: its own and
/// what following the notes across lines finds on it. A report that cannot
/// be written ends the check with exit code 2.
void checkLine(runtime::Runtime& rt, ListingCheck& check, const LineNotes& notes);

/// The reports on a line the full decoder took and noted: its own, and
/// what following the notes finds on it; its time signature counts for
/// the bars and beats from its clock on.
void checkFullLine(runtime::Runtime& rt, ListingCheck& check, const FullLineNotes& notes);

/// The reports on a line the plain decoder took in a reading of the full
/// form: a line with no event of its own (a tempo line, a line that is no
/// event line), which no note follows across lines.
void checkUntrackedLine(runtime::Runtime& rt, ListingCheck& check, const LineNotes& notes);

/// Whether the plain reading's notes may be those of a full-form line: an
/// event line of no kind the plain form knows. Few lines are.
inline bool mayBeFullLine(const LineNotes& notes) {
    return notes.kind == smf::kind::kNoEvent && notes.filter == LineFilter::eventLine;
}

/// A plain reading's view of a line of the full form: at the first, one
/// report that the listing is in the full form and which flag reads it;
/// true for every such line, which has no report of its own.
bool noticeFullLine(runtime::Runtime& rt, ListingCheck& check, std::string_view line,
                    const LineNotes& notes);

/// After the listing's last line: the report of a failed read, or those of
/// the listing's end (no event lines, notes still sounding, the counts,
/// dropped events). Gives the check's exit code.
int finishChecked(runtime::Runtime& rt, const smf::EventStore& store, ListingCheck& check);

/// Hands a line to a listener: `alsoHeard(line, notes, full)` where it
/// takes what the full decoder did with the line too (null for a line of
/// the plain form), else `alsoHeard(line, notes)`.
template <typename AlsoHeard>
void hear(AlsoHeard& alsoHeard, std::string_view line, const LineNotes& notes,
          const FullLineNotes* full) {
    if constexpr (std::is_invocable_v<AlsoHeard&, std::string_view, const LineNotes&,
                                      const FullLineNotes*>) {
        alsoHeard(line, notes, full);
    } else {
        alsoHeard(line, notes);
    }
}

/// Reads the listing `check.name` through the check, as checkListing does,
/// with `alsoHeard` hearing every line before the check reports on it (see
/// `hear`). Gives the check's exit code.
template <typename AlsoHeard>
int readChecked(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check,
                AlsoHeard&& alsoHeard) {
    if (!openChecked(rt, check)) {
        return kCheckFailed;
    }
    if (check.converter.settings.full) {
        readFullListingNoting(
            rt, store, check.converter,
            [&](std::string_view line, const LineNotes& notes, const FullLineNotes* full) {
                if (rt.ioError != 0) {
                    return;
                }
                hear(alsoHeard, line, notes, full);
                if (full != nullptr) {
                    checkFullLine(rt, check, *full);
                } else {
                    checkUntrackedLine(rt, check, notes);
                }
            });
        return finishChecked(rt, store, check);
    }
    // Each line's steps are inlined into the loop (the reports stay out of
    // line): the full form's check takes some of them too.
    readListingNoting(
        rt, store, check.converter,
        [&](std::string_view line, const LineNotes& notes) __attribute__((flatten)) {
            if (rt.ioError != 0) {
                return;  // a read failed: the listing ends here, as the check says
            }
            hear(alsoHeard, line, notes, nullptr);
            if (!mayBeFullLine(notes) || !noticeFullLine(rt, check, line, notes)) {
                checkLine(rt, check, notes);
            }
        });
    return finishChecked(rt, store, check);
}

/// Reads the listing once, mends its lines that have one right reading
/// (listing_fix.h), reports each mend and then checks the mended listing,
/// and only once every report is written replaces the listing with it. A
/// listing that is no regular file (a FIFO, a pipe, a device) cannot be
/// replaced and is not read: exit code 2, the reason on the standard error.
/// A listing that cannot be read, reports that cannot be written, a failed
/// replace or Ctrl-C (exit code 255) leave the listing as it was; so does
/// memory that runs out: exit code 1, the reason on the standard error.
int fixAndCheckListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check);

/// Reads the listing `check.name` with the check's settings into the
/// started store and collects every report into `findings` instead of
/// writing it, the last of them when the listing cannot be opened or read;
/// `alsoHeard` hears every line before the check reports on it (see
/// `hear`). Gives the check's exit code.
template <typename AlsoHeard>
int collectListing(runtime::Runtime& rt, smf::EventStore& store, ListingCheck& check,
                   std::vector<CheckFinding>& findings, AlsoHeard&& alsoHeard) {
    check.collected = &findings;
    check.collectOnly = true;
    return readChecked(rt, store, check, alsoHeard);
}

/// Runs the check with the parameters behind "--check": "--fix" first for
/// a check that mends, the listing, then the converter's options; `grid` reads the times as a
/// conversion on the exact grid does, `full` reads the listing's full form. Ends the program
/// with one of the exit codes above.
[[noreturn]] void runCheck(runtime::Runtime& rt, smf::EventStore& store,
                           const std::vector<std::string>& parameters, bool grid = false,
                           bool full = false);

}  // namespace mkmid::converter
