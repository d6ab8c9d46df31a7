#pragma once
// mkmid --diff: what changed in the music between two listings, event for
// event (listing_music.h), one difference a line at "<listing>:<line>:
// <column>: bar N, beat M: ...", the new listing's line, or the old one's
// for what was removed, so that an editor's jump list walks through them;
// a count per kind last. And mkmid --check --since: only the findings of
// a listing that an earlier version of it does not have.

#include <cstdint>
#include <string>
#include <vector>

#include "converter/listing_music.h"
#include "runtime/runtime.h"
#include "smf/event_store.h"

namespace mkmid::converter {

/// Exit codes of the diff, as cmp and diff give them.
inline constexpr int kDiffSame = 0;
inline constexpr int kDiffDiffers = 1;
inline constexpr int kDiffFailed = 2;  // a listing cannot be read, or a bad command line

enum class DifferenceKind : std::uint8_t {
    noteAdded,
    noteRemoved,
    noteMoved,
    pitchChanged,
    noteLengthened,
    noteShortened,
    velocityChanged,
    releaseChanged,
    programAdded,
    programRemoved,
    programMoved,
    programChanged,
    pedalAdded,
    pedalRemoved,
    pedalMoved,
    pedalChanged,
    tempoChanged,
    // The full form's own kinds, each added, removed, moved and changed.
    controlAdded,
    controlRemoved,
    controlMoved,
    controlChanged,
    bendAdded,
    bendRemoved,
    bendMoved,
    bendChanged,
    keyPressureAdded,
    keyPressureRemoved,
    keyPressureMoved,
    keyPressureChanged,
    channelPressureAdded,
    channelPressureRemoved,
    channelPressureMoved,
    channelPressureChanged,
    tempoChangeAdded,
    tempoChangeRemoved,
    tempoChangeMoved,
    tempoChangeChanged,
    meterAdded,
    meterRemoved,
    meterMoved,
    meterChanged,
    keyAdded,
    keyRemoved,
    keyMoved,
    keyChanged,
    // The texts of each kind, system exclusive messages and the other meta
    // events, each added, removed, moved and changed.
    textAdded,
    textRemoved,
    textMoved,
    textChanged,
    copyrightAdded,
    copyrightRemoved,
    copyrightMoved,
    copyrightChanged,
    trackNameAdded,
    trackNameRemoved,
    trackNameMoved,
    trackNameChanged,
    instrumentNameAdded,
    instrumentNameRemoved,
    instrumentNameMoved,
    instrumentNameChanged,
    lyricAdded,
    lyricRemoved,
    lyricMoved,
    lyricChanged,
    markerAdded,
    markerRemoved,
    markerMoved,
    markerChanged,
    cuePointAdded,
    cuePointRemoved,
    cuePointMoved,
    cuePointChanged,
    sysexAdded,
    sysexRemoved,
    sysexMoved,
    sysexChanged,
    metaAdded,
    metaRemoved,
    metaMoved,
    metaChanged,
};

inline constexpr std::size_t kDifferenceKinds = 81;

/// One difference: in the old listing (a removal) or the new one, at the
/// line and column named, at the clock where the conversion places it.
struct Difference {
    DifferenceKind kind = DifferenceKind::noteAdded;
    bool inOld = false;
    std::uint32_t line = 0;
    std::size_t column = 0;
    std::int32_t clock = 0;
    std::string place;  // "bar N, beat M", under the meters of its listing
    std::string text;   // after the place
};

/// A distance in clocks as a musician says it: "a sixteenth", "a dotted
/// quarter", "2 bars"; empty where no note value fits.
std::string noteValueOf(std::int32_t clocks);

/// Every difference between the two listings' music, in clock order.
std::vector<Difference> differencesOf(const ListingMusic& old, const ListingMusic& now,
                                      const MusicMatch& match);

/// The report lines of the differences, each with the name of its listing,
/// then one count per kind found.
std::vector<std::string> diffReport(const std::string& oldName, const std::string& newName,
                                    const std::vector<Difference>& differences);

/// The picture of a diff: the new listing's roll `picture`, the old
/// listing's notes left unmatched or changed in pitch drawn as outlines,
/// each difference a mark with its report line (`lines`, as diffReport
/// gives them) as tooltip.
roll::Roll diffPicture(roll::Roll picture, const ListingMusic& old, const ListingMusic& now,
                       const MusicMatch& match, const std::vector<Difference>& differences,
                       const std::vector<std::string>& lines);

/// The findings of the new listing that the old one does not have: a
/// finding of an event matched to an old event with the same finding, or of
/// a line of no event the same as an old line with the same finding, is
/// left out; so are the counts.
std::vector<CheckFinding> findingsSince(const ListingMusic& old, const ListingMusic& now,
                                        const MusicMatch& match);

/// Runs the diff with the parameters behind "--diff": the two listings, a
/// picture's name if one follows, then the converter's options; `grid` and
/// `full` read the listings as the check does with them. Ends the program
/// with an exit code above.
[[noreturn]] void runDiff(runtime::Runtime& rt, smf::EventStore& store,
                          const std::vector<std::string>& parameters, bool grid = false,
                          bool full = false);

/// The check of `settings`' listing `name` with the findings of `oldName`
/// left out (findingsSince). Ends the program with the check's exit codes.
[[noreturn]] void runCheckSince(runtime::Runtime& rt, smf::EventStore& store,
                                const ConverterSettings& settings, const std::string& name,
                                const std::string& oldName);

}  // namespace mkmid::converter
