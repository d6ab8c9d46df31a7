/*
 * Compares two listings as music and reports what differs, and also tells which of a listing's
 * check findings were not there in an older one. Both runs read the old and the new listing into a
 * ListingMusic and let matchMusic pair their events by index; the diff words what changed in
 * paired events and what has no partner, while the check uses the pairing to recognise an old
 * finding on an event that moved to another line. The steps depend on order: a listing that cannot
 * be read ends the run before any matching, and the picture is built from the finished report
 * lines.
 */
#include "converter/listing_diff.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "converter/listing_format.h"
#include "converter/main_sequence.h"
#include "converter/note_tracker.h"
#include "files/output_file.h"
#include "platform/os_calls.h"
#include "roll/roll_file.h"
#include "runtime/shown_text.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "smf/controller_names.h"

namespace mkmid::converter {
namespace {

// Printed when a listing's name is missing or the picture's name is empty, and handed to
// takeReadingOptions for a parameter that is no option.
constexpr std::string_view kUsage =
    "Usage:  mkmid --diff <old kurl file> <new kurl file> <options>";

// Four quarters whatever the meter, so "a bar" in a distance is a length. The bars a report's
// place is counted in come from the listing's meters instead.
constexpr std::int32_t kBar = 4 * kClocksPerQuarter;

// The note values a distance may be named by, longest first.
struct NoteValue {
    std::int32_t clocks;
    const char* name;
};

// Looked up by exact length in noteValueOf. The divisions are whole-number ones: at 120 clocks a
// quarter the dotted sixteenth is 120 * 3 / 8 = 45 and the eighth-note triplet 40, all without
// remainder. Another resolution would need checking for rounded or equal entries.
constexpr std::array<NoteValue, 13> kNoteValues = {{
    {kBar, "a bar"},
    {kClocksPerQuarter * 3, "a dotted half"},
    {kClocksPerQuarter * 2, "a half"},
    {kClocksPerQuarter * 3 / 2, "a dotted quarter"},
    {kClocksPerQuarter, "a quarter"},
    {kClocksPerQuarter * 3 / 4, "a dotted eighth"},
    {kClocksPerQuarter * 2 / 3, "a quarter-note triplet"},
    {kClocksPerQuarter / 2, "an eighth"},
    {kClocksPerQuarter * 3 / 8, "a dotted sixteenth"},
    {kClocksPerQuarter / 3, "an eighth-note triplet"},
    {kClocksPerQuarter / 4, "a sixteenth"},
    {kClocksPerQuarter / 6, "a sixteenth-note triplet"},
    {kClocksPerQuarter / 8, "a thirty-second"},
}};

// Each kind's count: the words for one and for more.
struct CountWords {
    const char* one;
    const char* more;
};

// Indexed by DifferenceKind, so the rows must stand in the enum's order. From the controller rows
// on there are four to a kind, added, removed, moved and changed, which addedKind and kindAfter
// count on. A row too many does not compile, but a row too few leaves null words at the end.
constexpr std::array<CountWords, kDifferenceKinds> kCountWords = {{
    {"note added", "notes added"},
    {"note removed", "notes removed"},
    {"note moved", "notes moved"},
    {"pitch changed", "pitches changed"},
    {"note lengthened", "notes lengthened"},
    {"note shortened", "notes shortened"},
    {"velocity changed", "velocities changed"},
    {"release velocity changed", "release velocities changed"},
    {"program change added", "program changes added"},
    {"program change removed", "program changes removed"},
    {"program change moved", "program changes moved"},
    {"program change changed", "program changes changed"},
    {"pedal added", "pedals added"},
    {"pedal removed", "pedals removed"},
    {"pedal moved", "pedals moved"},
    {"pedal changed", "pedals changed"},
    {"tempo changed", "tempos changed"},
    {"controller change added", "controller changes added"},
    {"controller change removed", "controller changes removed"},
    {"controller change moved", "controller changes moved"},
    {"controller value changed", "controller values changed"},
    {"pitch bend added", "pitch bends added"},
    {"pitch bend removed", "pitch bends removed"},
    {"pitch bend moved", "pitch bends moved"},
    {"pitch bend changed", "pitch bends changed"},
    {"key pressure added", "key pressures added"},
    {"key pressure removed", "key pressures removed"},
    {"key pressure moved", "key pressures moved"},
    {"key pressure changed", "key pressures changed"},
    {"channel pressure added", "channel pressures added"},
    {"channel pressure removed", "channel pressures removed"},
    {"channel pressure moved", "channel pressures moved"},
    {"channel pressure changed", "channel pressures changed"},
    {"tempo change added", "tempo changes added"},
    {"tempo change removed", "tempo changes removed"},
    {"tempo change moved", "tempo changes moved"},
    {"tempo change changed", "tempo changes changed"},
    {"meter added", "meters added"},
    {"meter removed", "meters removed"},
    {"meter moved", "meters moved"},
    {"meter changed", "meters changed"},
    {"key signature added", "key signatures added"},
    {"key signature removed", "key signatures removed"},
    {"key signature moved", "key signatures moved"},
    {"key signature changed", "key signatures changed"},
    {"text added", "texts added"},
    {"text removed", "texts removed"},
    {"text moved", "texts moved"},
    {"text changed", "texts changed"},
    {"copyright notice added", "copyright notices added"},
    {"copyright notice removed", "copyright notices removed"},
    {"copyright notice moved", "copyright notices moved"},
    {"copyright notice changed", "copyright notices changed"},
    {"track name added", "track names added"},
    {"track name removed", "track names removed"},
    {"track name moved", "track names moved"},
    {"track name changed", "track names changed"},
    {"instrument name added", "instrument names added"},
    {"instrument name removed", "instrument names removed"},
    {"instrument name moved", "instrument names moved"},
    {"instrument name changed", "instrument names changed"},
    {"lyric added", "lyrics added"},
    {"lyric removed", "lyrics removed"},
    {"lyric moved", "lyrics moved"},
    {"lyric changed", "lyrics changed"},
    {"marker added", "markers added"},
    {"marker removed", "markers removed"},
    {"marker moved", "markers moved"},
    {"marker changed", "markers changed"},
    {"cue point added", "cue points added"},
    {"cue point removed", "cue points removed"},
    {"cue point moved", "cue points moved"},
    {"cue point changed", "cue points changed"},
    {"sysex added", "sysexes added"},
    {"sysex removed", "sysexes removed"},
    {"sysex moved", "sysexes moved"},
    {"sysex changed", "sysexes changed"},
    {"meta event added", "meta events added"},
    {"meta event removed", "meta events removed"},
    {"meta event moved", "meta events moved"},
    {"meta event changed", "meta events changed"},
}};

// What the texts of each type are called, from the text (type 1) to the
// cue point (type 7).
constexpr std::array<const char*, 7> kTextNames = {
    {"text", "copyright notice", "track name", "instrument name", "lyric", "marker", "cue point"}};

// The most bytes of a sysex or meta event the reports show.
constexpr std::size_t kShownBytes = 32;

std::string decimal(std::int64_t value) {
    std::string text;
    runtime::appendDecimal(text, value);
    return text;
}

// "a sixteenth<way> (30 clocks)", or "3 clocks<way>" where no note value
// fits.
std::string distanceText(std::int32_t clocks, std::string_view way = {}) {
    std::string count = decimal(clocks) + (clocks == 1 ? " clock" : " clocks");
    std::string value = noteValueOf(clocks);
    return value.empty() ? count + std::string(way) : value + std::string(way) + " (" + count + ")";
}

// "2 sharps", "1 flat", "no sharps or flats".
std::string sharpsText(int sharps) {
    if (sharps == 0) {
        return "no sharps or flats";
    }
    int count = std::abs(sharps);
    return decimal(count) + (sharps > 0 ? " sharp" : " flat") + (count == 1 ? "" : "s");
}

// Bytes as the listings write them, two hex digits each, in brackets:
// "[f0 7e 7f 09 01 f7]"; beyond kShownBytes, their count.
std::string bytesText(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        // Through unsigned char, since a plain char may be signed: a byte such as f0 would then be
        // negative and its shifted value would index outside kDigits.
        auto b = static_cast<unsigned char>(bytes[i]);
        text += i == 0 ? "" : " ";
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    if (bytes.size() > kShownBytes) {
        // The count is that of the whole event, not of the bytes left out: 40 bytes show the first
        // 32 and then " ... 40 bytes".
        text += " ... " + decimal(static_cast<std::int64_t>(bytes.size())) + " bytes";
    }
    return text + "]";
}

// The value of an event of the full form's own kinds, as the reports show
// it: "100", "-200", "500000" (microseconds a quarter), "3/4", "2 flats",
// a text in double quotes (in $'...' with a control character in it),
// bytes in brackets.
std::string valueText(const MusicEvent& e, const ListingMusic& m) {
    if (holdsBytes(e.kind)) {
        std::string_view bytes = m.bytes[static_cast<std::size_t>(e.bytes)];
        // Among the kinds that hold bytes, those ordered before sysex are the texts; this relies
        // on the order of MusicKind.
        return e.kind < MusicKind::sysex ? runtime::shownField(bytes) : bytesText(bytes);
    }
    switch (e.kind) {
        case MusicKind::meter:
            // A meter is packed as upper number * 256 + lower number: 3/4 is 772, and 772 / 256 =
            // 3 with 4 left over.
            return decimal(e.value / 256) + "/" + decimal(e.value % 256);
        case MusicKind::key:
            return sharpsText(e.value);
        default:
            return decimal(e.value);
    }
}

// The unit after a tempo's value.
std::string unitOf(const MusicEvent& e) {
    return e.kind == MusicKind::tempo ? " microseconds a quarter" : "";
}

// Where an event of the full form's own kinds is: " on channel 1"; for a
// text, sysex or meta event on the track of a channel, " on channel 2's
// track"; nothing on the first track.
std::string placeOf(const MusicEvent& e) {
    // Channel 0 stands for the first track, which is not named.
    if (e.channel == 0) {
        return {};
    }
    return " on channel " + decimal(e.channel) + (holdsBytes(e.kind) ? "'s track" : "");
}

// What an event of the full form's own kinds is, without its value or
// place: "volume" (a controller by the name the listings write, or
// "controller 20"), "pitch bend", "E4 key pressure", "channel pressure",
// "tempo", "meter", "key signature", "lyric", "sysex", "meta event 21".
std::string fullOnlyWhat(const MusicEvent& e, const smf::KeyMap& keys) {
    // Looked up for whatever kind comes in, but used for controllers alone; in the other kinds the
    // number means something else or nothing.
    std::string_view controller = smf::controllerName(e.number);
    switch (e.kind) {
        case MusicKind::control:
            return controller.empty() ? "controller " + decimal(e.number) : std::string(controller);
        case MusicKind::bend:
            return "pitch bend";
        case MusicKind::keyPressure:
            // Spelled for the key signature in force at the event's clock, so `keys` must be from
            // the event's own listing.
            return smf::noteNameIn(e.number, smf::sharpsAt(keys, e.clock)) + " key pressure";
        case MusicKind::channelPressure:
            return "channel pressure";
        case MusicKind::tempo:
            return "tempo";
        case MusicKind::meter:
            return "meter";
        case MusicKind::key:
            return "key signature";
        case MusicKind::sysex:
            return "sysex";
        case MusicKind::meta:
            return "meta event " +
                   bytesText(std::string(1, static_cast<char>(e.number))).substr(1, 2);
        default:
            // What is left are the text kinds, which must follow one another in MusicKind in the
            // order of kTextNames, starting at `text`. A new kind without a case of its own would
            // land here and index past the array.
            return kTextNames[static_cast<std::size_t>(e.kind) -
                              static_cast<std::size_t>(MusicKind::text)];
    }
}

// The same with its place: "volume on channel 1".
std::string fullOnlyName(const MusicEvent& e, const smf::KeyMap& keys) {
    return fullOnlyWhat(e, keys) + placeOf(e);
}

// True for the kinds that the plain form has no event for. Those share the valueText wording and
// the four-step layout of DifferenceKind; notes, programs and pedals are handled one by one.
bool isFullOnly(MusicKind kind) {
    return kind != MusicKind::note && kind != MusicKind::program && kind != MusicKind::pedal;
}

// "G4 on channel 1", spelled for the key signature in force.
std::string noteName(const MusicEvent& e, const smf::KeyMap& keys) {
    return smf::noteNameIn(e.number, smf::sharpsAt(keys, e.clock)) + " on channel " +
           decimal(e.channel);
}

// What an event of `m` is, as the reports name it: "G4 on channel 1",
// "program 49 on channel 2", "pedal down on channel 1", "volume 100 on
// channel 1", "meter 3/4", "lyric "la"".
std::string eventName(const MusicEvent& e, const ListingMusic& m) {
    if (isFullOnly(e.kind)) {
        return fullOnlyWhat(e, m.keys) + " " + valueText(e, m) + unitOf(e) + placeOf(e);
    }
    std::string channel = " on channel " + decimal(e.channel);
    switch (e.kind) {
        case MusicKind::note:
            return noteName(e, m.keys);
        case MusicKind::program:
            return "program " + decimal(e.number) + channel;
        default:
            return std::string(e.number != 0 ? "pedal down" : "pedal up") + channel;
    }
}

DifferenceKind addedKind(MusicKind kind) {
    if (isFullOnly(kind)) {
        // The kinds from `control` on stand in the same order in MusicKind and DifferenceKind,
        // four differences to each. The kind two after `control`, for example, has step 2 and its
        // "added" lies 8 after controlAdded. A kind put into one enum must go to the same place in
        // the other and in kCountWords.
        auto step = static_cast<int>(kind) - static_cast<int>(MusicKind::control);
        return static_cast<DifferenceKind>(static_cast<int>(DifferenceKind::controlAdded) +
                                           4 * step);
    }
    return kind == MusicKind::note      ? DifferenceKind::noteAdded
           : kind == MusicKind::program ? DifferenceKind::programAdded
                                        : DifferenceKind::pedalAdded;
}

// Each kind's added, removed, moved and changed follow one another.
DifferenceKind kindAfter(DifferenceKind added, int step) {
    return static_cast<DifferenceKind>(static_cast<int>(added) + step);
}

// Collects the differences of one comparison. It holds the listings by reference, so both must
// outlive it, and it leaves each difference's `place` empty for differencesOf to fill in after
// sorting.
struct Differ {
    const ListingMusic& old;
    const ListingMusic& now;
    std::vector<Difference> found;
    std::string name(const MusicEvent& e) const { return eventName(e, now); }
    std::string oldName(const MusicEvent& e) const { return eventName(e, old); }
    // `inOld` says which listing the line and column belong to. A `line` of 0 means the event's
    // own line; a note's end passes the line it ends on instead. The clock is the event's own in
    // either case, so a changed length sorts with the start of its note.
    void add(DifferenceKind kind, bool inOld, const MusicEvent& e, std::size_t column,
             std::string text, std::uint32_t line = 0) {
        found.push_back(
            {kind, inOld, line != 0 ? line : e.line, column, e.clock, {}, std::move(text)});
    }
};

void lengthChange(Differ& d, const MusicEvent& o, const MusicEvent& n) {
    std::string name = d.name(n);
    // A changed length is reported where the new note ends, as that is the line to edit. A note
    // with no end line is reported where it starts.
    std::uint32_t line = n.endLine != 0 ? n.endLine : n.line;
    std::size_t column = n.endLine != 0 ? n.endColumn : n.column;
    // kLeftSounding marks a note without a release and is no length, so both cases are taken out
    // before the subtraction below. The two lengths differ here, so at most one of them is the
    // mark.
    if (n.length == kLeftSounding) {
        d.add(DifferenceKind::noteLengthened, false, n, column,
              name + " left sounding after the last line (released after " + decimal(o.length) +
                  " clocks before)",
              line);
    } else if (o.length == kLeftSounding) {
        d.add(DifferenceKind::noteShortened, false, n, column,
              name + " released after " + decimal(n.length) +
                  " clocks (left sounding after the last line before)",
              line);
    } else {
        bool longer = n.length > o.length;
        d.add(longer ? DifferenceKind::noteLengthened : DifferenceKind::noteShortened, false, n,
              column,
              name + (longer ? " lengthened by " : " shortened by ") +
                  distanceText(std::abs(n.length - o.length)),
              line);
    }
}

// Whether an event of the full form's own kinds has another value than
// the old event it matched: for texts, sysex and metas, other bytes.
bool valueChanged(const Differ& d, const MusicEvent& o, const MusicEvent& n) {
    // The indexes of the two events point into different tables and say nothing about equality, so
    // the bytes themselves are compared.
    if (holdsBytes(n.kind)) {
        return d.old.bytes[static_cast<std::size_t>(o.bytes)] !=
               d.now.bytes[static_cast<std::size_t>(n.bytes)];
    }
    // Notes, programs and pedals answer false: their changes are told from the number, length and
    // velocities in changesOf.
    return isFullOnly(n.kind) && n.value != o.value;
}

// What changed in an event matched to an old one.
void changesOf(Differ& d, const MusicEvent& o, const MusicEvent& n) {
    DifferenceKind added = addedKind(n.kind);
    if (n.kind == MusicKind::note && n.number != o.number) {  // matched at the same clock
        d.add(DifferenceKind::pitchChanged, false, n, n.column,
              noteName(o, d.old.keys) + " changed to " +
                  smf::noteNameIn(n.number, smf::sharpsAt(d.now.keys, n.clock)));
    } else if (n.number != o.number) {  // only programs and pedals match with another number
        std::string what = n.kind == MusicKind::program ? "program" : "pedal";
        auto value = [&](const MusicEvent& e) {
            return e.kind == MusicKind::program ? decimal(e.number)
                                                : std::string(e.number != 0 ? "down" : "up");
        };
        d.add(kindAfter(added, 3), false, n, n.column,
              what + " on channel " + decimal(n.channel) + " changed from " + value(o) + " to " +
                  value(n));
    }
    if (n.clock != o.clock) {
        std::int32_t by = n.clock - o.clock;
        // The distance is given without its sign and the direction in words: from clock 240 to 210
        // is "30 clocks" earlier, and the report stands at the time's column.
        d.add(kindAfter(added, 2), false, n, n.timeColumn,
              d.name(n) + " moved " + distanceText(std::abs(by), by > 0 ? " later" : " earlier"));
    }
    if (valueChanged(d, o, n)) {
        d.add(kindAfter(added, 3), false, n, n.column,
              fullOnlyName(n, d.now.keys) + " changed from " + valueText(o, d.old) + " to " +
                  valueText(n, d.now) + unitOf(n));
    }
    if (n.kind != MusicKind::note) {
        return;
    }
    if (n.length != o.length) {
        lengthChange(d, o, n);
    }
    if (n.velocity != o.velocity) {
        d.add(DifferenceKind::velocityChanged, false, n, n.velocityColumn,
              d.name(n) + " velocity changed from " + decimal(o.velocity) + " to " +
                  decimal(n.velocity));
    }
    // A negative release means there is no value to compare, so a release velocity that appears or
    // disappears is not reported here.
    if (n.release != o.release && n.release >= 0 && o.release >= 0) {
        d.add(DifferenceKind::releaseChanged, false, n, n.releaseColumn,
              d.name(n) + " release velocity changed from " + decimal(o.release) + " to " +
                  decimal(n.release),
              n.endLine);
    }
}

// Compares the one tempo that stands for the whole listing; the full form's tempo changes are
// events and go through the matching.
void tempoChange(Differ& d, const ListingMusic& old, const ListingMusic& now) {
    if (old.tempo == now.tempo) {
        return;
    }
    // A new listing without a tempo line has nothing to point at, so the report then names the old
    // listing and its line. When neither has one, line and column are 0 and reportLine leaves both
    // out.
    bool inOld = now.tempoLine == 0;
    MusicEvent at;
    at.line = inOld ? old.tempoLine : now.tempoLine;
    d.add(DifferenceKind::tempoChanged, inOld, at, at.line != 0 ? columns::kTempoValue : 0,
          "tempo changed from " + decimal(old.tempo) + " to " + decimal(now.tempo));
}

// diffPicture finds the start of the place by counting back from the line's end, so a change to
// the ": " between place and text, or anything added after the text, must be made there too.
std::string reportLine(const std::string& oldName, const std::string& newName,
                       const Difference& d) {
    std::string text = runtime::shownName(d.inOld ? oldName : newName);
    if (d.line != 0) {
        text += ':' + decimal(d.line) + ':' + decimal(static_cast<std::int64_t>(d.column));
    }
    return text + ": " + d.place + ": " + d.text;
}

// A finding's text with the line numbers it names left out: a line that
// moved in the file leaves the finding the same.
std::string withoutLineNumbers(std::string_view text) {
    std::string kept;
    constexpr std::string_view kLine = "line ";
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kLine.size()) != kLine) {
            kept += text[i++];
            continue;
        }
        kept += kLine;
        i += kLine.size();
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        }
    }
    return kept;
}

// What a finding is about: the event it belongs to (the old listing's
// index), or the text of the line of no event it stands on; with its text.
using FindingKey = std::tuple<std::int32_t, std::string, std::string>;

// Both marks are negative, so neither can equal an event's index, and they differ so that a
// finding on a line without an event never equals one on the whole listing.
constexpr std::int32_t kNoEvent = -1;
constexpr std::int32_t kWholeListing = -2;

// Lines count from 1 and the table from 0; a line outside the table is taken as one without an
// event.
std::int32_t eventOnLine(const ListingMusic& m, std::uint32_t line) {
    return line >= 1 && line <= m.eventOfLine.size() ? m.eventOfLine[line - 1] : kNoEvent;
}

std::string textOfLine(const ListingMusic& m, std::uint32_t line) {
    return line >= 1 && line <= m.lineText.size() ? m.lineText[line - 1] : std::string();
}

// The totals at the end of the check also come from following the notes, but stand on no line.
bool isCount(const CheckFinding& f) {
    return f.source == FindingSource::notes && f.line == 0;
}

// Keys of the old listing's findings, built the same way as keyInOld builds them for the new one;
// a change to either must be made in both. Being a set, it keeps equal findings on one event as a
// single key.
std::set<FindingKey> oldFindings(const ListingMusic& old) {
    std::set<FindingKey> keys;
    for (const CheckFinding& f : old.findings) {
        if (f.line == 0) {
            keys.emplace(kWholeListing, "", f.text);
            continue;
        }
        std::int32_t event = eventOnLine(old, f.line);
        // The line's text tells apart findings on lines without an event. On an event's line it
        // stays empty, since the index identifies the event and its text may have been edited.
        keys.emplace(event, event < 0 ? textOfLine(old, f.line) : "", withoutLineNumbers(f.text));
    }
    return keys;
}

// The key an old finding would have to be the same as this one; false for
// a finding of an event that is new.
bool keyInOld(const ListingMusic& now, const MusicMatch& match, const CheckFinding& f,
              FindingKey& key) {
    if (f.line == 0) {
        key = {kWholeListing, "", f.text};
        return true;
    }
    std::int32_t event = eventOnLine(now, f.line);
    if (event < 0) {
        key = {kNoEvent, textOfLine(now, f.line), withoutLineNumbers(f.text)};
        return true;
    }
    // Translates the new listing's event index to the old one's, which is what makes a finding
    // follow its event to another line or time.
    std::int32_t old = match.oldOfNew[static_cast<std::size_t>(event)];
    key = {old, "", withoutLineNumbers(f.text)};
    // With no old event the key means nothing, and the caller must not look it up.
    return old >= 0;
}

// Reports that cannot be written end the run: the reason on the standard
// error, exit code 2 (the check's and the diff's).
[[noreturn]] void cannotWrite(runtime::Runtime& rt, std::string_view who,
                              const runtime::TextFile& reports) {
    runtime::takeIoError(rt);
    // A failure without a system error is told as a general input/output error, so that the
    // message still gives a reason.
    int error = reports.systemError != 0 ? reports.systemError : EIO;
    runtime::writeErrorLine(
        rt, std::string(who) + ": cannot write the reports: " + std::strerror(error) + "\n");
    runtime::halt(rt, kCheckFailed);
}

// The listings, a picture's name if one follows, the converter's options.
// Gives the picture's name, empty for none.
std::string takeParameters(runtime::Runtime& rt, const std::vector<std::string>& parameters,
                           ConverterSettings& settings) {
    if (parameters.size() < 2) {
        runtime::writeConsoleLine(rt, kUsage);
        runtime::halt(rt, kDiffFailed);
    }
    // A third parameter that is no option is the picture's name. The size is tested first because
    // the parameter may not be there.
    bool picture = parameters.size() > 2 && !isOption(parameters[2]);
    if (picture && parameters[2].empty()) {
        runtime::writeConsoleLine(rt, kUsage);
        runtime::halt(rt, kDiffFailed);
    }
    // The count tells where the options begin: behind the two listings, or behind the three names
    // when there is a picture.
    takeReadingOptions(rt, settings, parameters, picture ? 3 : 2, kUsage, kDiffFailed);
    return picture ? parameters[2] : std::string();
}

// Whether an old note is still there at its pitch in the new listing.
bool notePlayedOn(const ListingMusic& now, const MusicMatch& match, std::size_t old, int key) {
    std::int32_t n = match.newOfOld[old];
    // A note matched to one of another pitch counts as gone, so the picture shows its old pitch
    // beside the new one. A note that only moved or changed length counts as still there.
    return n >= 0 && now.events[static_cast<std::size_t>(n)].number == key;
}

}  // namespace

// Adds the differences and the old listing's lost notes to a picture of the new listing. `lines`
// must come from diffReport for the same `differences`: line i belongs to difference i, and the
// counts behind them are not used.
roll::Roll diffPicture(roll::Roll picture, const ListingMusic& old, const ListingMusic& now,
                       const MusicMatch& match, const std::vector<Difference>& differences,
                       const std::vector<std::string>& lines) {
    picture.findingWord = "difference";
    for (std::size_t i = 0; i < differences.size(); ++i) {
        const Difference& d = differences[i];
        // Where the place starts, behind the file name, line and column. In a line of 60
        // characters with a place of 7 and a text of 30, that is 60 - (7 + 2 + 30) = 21, the 2
        // being the ": " between them.
        std::size_t messageAt = lines[i].size() - (d.place.size() + 2 + d.text.size());
        picture.findings.push_back({d.clock, lines[i], messageAt});
    }
    for (std::size_t i = 0; i < old.events.size(); ++i) {
        const MusicEvent& e = old.events[i];
        if (e.kind != MusicKind::note || notePlayedOn(now, match, i, e.number)) {
            continue;
        }
        roll::Note note;
        note.channel = e.channel;
        note.key = e.number;
        note.start = e.clock;
        note.hanging = e.length == kLeftSounding;
        // A note left sounding has no length to add, so it ends at its start and `hanging` says
        // the rest.
        note.end = note.hanging ? e.clock : e.clock + e.length;
        note.velocity = e.velocity;
        note.removed = true;
        picture.notes.push_back(note);
        picture.channels.set(static_cast<std::size_t>(e.channel));
        // A removed note may end after the new listing's last one, and the picture has to reach
        // that far.
        picture.endClock = std::max(picture.endClock, note.end);
    }
    return picture;
}

namespace {

// Writes the picture; a picture that cannot be written ends the diff.
void writeDiffPicture(runtime::Runtime& rt, const std::string& name, const roll::Roll& picture) {
    // An empty text means the picture was written; otherwise it is the reason it was not.
    std::string failed = roll::writePicture(rt, name, roll::svgOf(picture));
    if (!failed.empty()) {
        runtime::writeErrorLine(
            rt, "mkmid --diff: " + runtime::shownName(name) + ": cannot write: " + failed + "\n");
        runtime::halt(rt, kDiffFailed);
    }
}

// The report lines written, LF at the end of each, for editors' jump
// lists; lines that cannot be written end the diff.
void writeLines(runtime::Runtime& rt, const std::vector<std::string>& lines) {
    runtime::TextFile reports;
    runtime::assignFile(reports, "");
    runtime::openForWriting(rt, reports);
    for (const std::string& line : lines) {
        runtime::writeText(rt, reports, line);
        runtime::writeText(rt, reports, "\n");
        runtime::endWrite(rt, reports);
        // Checked after each line, so the run stops at the first failure instead of going through
        // the rest of the report.
        if (rt.ioError != 0) {
            cannotWrite(rt, "mkmid --diff", reports);
        }
    }
    runtime::closeFile(rt, reports);
    // Closing can be what fails, so the error is looked at once more; otherwise a cut-off report
    // could end with a normal exit code.
    if (rt.ioError != 0) {
        cannotWrite(rt, "mkmid --diff", reports);
    }
}

// A listing that cannot be read ends the diff: why, on the standard error.
void endUnread(runtime::Runtime& rt, const std::string& name, const ListingMusic& m) {
    // Other codes pass, so a listing with ordinary findings is still compared.
    if (m.code != kCheckFailed) {
        return;
    }
    std::string why =
        m.findings.empty() ? runtime::shownName(name) : findingText(name, m.findings.back());
    runtime::writeErrorLine(rt, "mkmid --diff: " + why + "\n");
    runtime::halt(rt, kDiffFailed);
}

// A listing that cannot be read ends the check as the check ends it: its
// report, exit code 2.
void endUnreadCheck(runtime::Runtime& rt, ListingCheck& c, const std::string& name,
                    const ListingMusic& m) {
    if (m.code != kCheckFailed) {
        return;
    }
    // A report starts with the writer's name, which has to be that of the listing that failed, the
    // old or the new one.
    c.name = name;
    if (!m.findings.empty()) {
        report(rt, c, m.findings.back());
    }
    runtime::closeFile(rt, c.reports);
    runtime::halt(rt, kCheckFailed);
}

}  // namespace

std::string noteValueOf(std::int32_t clocks) {
    // Longer than one bar, whole bars come before whole quarters. At 120 clocks a quarter, 960 is
    // "2 bars", 600 is "5 quarters", 480 goes on to the table as "a bar", and 500 or 0 gives an
    // empty text.
    if (clocks > kBar && clocks % kBar == 0) {
        return decimal(clocks / kBar) + " bars";
    }
    if (clocks > kBar && clocks % kClocksPerQuarter == 0) {
        return decimal(clocks / kClocksPerQuarter) + " quarters";
    }
    for (const NoteValue& v : kNoteValues) {
        if (v.clocks == clocks) {
            return v.name;
        }
    }
    return {};
}

// `match` must come from these two listings in this order, as its two tables are indexed by their
// events: oldOfNew by the new ones, newOfOld by the old ones, with a negative entry for no
// partner.
std::vector<Difference> differencesOf(const ListingMusic& old, const ListingMusic& now,
                                      const MusicMatch& match) {
    Differ d{old, now, {}};
    tempoChange(d, old, now);
    for (std::size_t i = 0; i < now.events.size(); ++i) {
        const MusicEvent& n = now.events[i];
        std::int32_t o = match.oldOfNew[i];
        if (o < 0) {
            d.add(addedKind(n.kind), false, n, n.column, d.name(n) + " added");
        } else {
            changesOf(d, old.events[static_cast<std::size_t>(o)], n);
        }
    }
    for (std::size_t i = 0; i < old.events.size(); ++i) {
        const MusicEvent& o = old.events[i];
        if (match.newOfOld[i] < 0) {
            d.add(kindAfter(addedKind(o.kind), 1), true, o, o.column, d.oldName(o) + " removed");
        }
    }
    // Stable, so that differences at one clock keep the order they were found in: the tempo, then
    // the new listing's events, then the removed ones. Removed events sort by their old clock, the
    // rest by their new one.
    std::stable_sort(d.found.begin(), d.found.end(),
                     [](const Difference& a, const Difference& b) { return a.clock < b.clock; });
    for (Difference& found : d.found) {  // in the bars of the listing it names
        // The meters may differ between the listings, so the same clock can be another bar in
        // each.
        found.place = barAndBeat(found.inOld ? old.meters : now.meters, found.clock);
    }
    // Moved explicitly because a member of a local object is not moved by a plain return; it would
    // be copied.
    return std::move(d.found);
}

// First one line for each difference in the order given, which diffPicture relies on, then one
// line for each kind that occurred, with its count, under the new listing's name.
std::vector<std::string> diffReport(const std::string& oldName, const std::string& newName,
                                    const std::vector<Difference>& differences) {
    std::vector<std::string> lines;
    std::array<std::int64_t, kDifferenceKinds> counts{};
    for (const Difference& d : differences) {
        lines.push_back(reportLine(oldName, newName, d));
        counts[static_cast<std::size_t>(d.kind)] += 1;
    }
    for (std::size_t k = 0; k < kDifferenceKinds; ++k) {
        if (counts[k] != 0) {
            lines.push_back(runtime::shownName(newName) + ": " + decimal(counts[k]) + " " +
                            (counts[k] == 1 ? kCountWords[k].one : kCountWords[k].more));
        }
    }
    return lines;
}

std::vector<CheckFinding> findingsSince(const ListingMusic& old, const ListingMusic& now,
                                        const MusicMatch& match) {
    std::set<FindingKey> before = oldFindings(old);
    std::vector<CheckFinding> kept;
    for (const CheckFinding& f : now.findings) {
        FindingKey key;
        // The order of the tests matters: a total is dropped before a key is made, and the key is
        // looked up only when keyInOld says it is valid. Totals describe the whole new listing and
        // not what is new in it.
        if (isCount(f) || (keyInOld(now, match, f, key) && before.contains(key))) {
            continue;
        }
        kept.push_back(f);
    }
    return kept;
}

// Ends the program itself: with kDiffSame or kDiffDiffers after a full comparison, with
// kDiffFailed when a listing or the picture fails.
void runDiff(runtime::Runtime& rt, smf::EventStore& store,
             const std::vector<std::string>& parameters, bool grid, bool full) {
    ConverterSettings settings;
    std::string pictureName = takeParameters(rt, parameters, settings);
    settings.grid = grid;
    settings.full = full;
    runtime::endOnMemoryExhausted(
        rt, {"mkmid --diff: out of memory\n", platform::kStdError, kDiffFailed});
    const std::string& oldName = parameters[0];
    const std::string& newName = parameters[1];
    for (const std::string* listing : {&oldName, &newName}) {
        // Tested before anything is read or written, since writing the picture would otherwise
        // replace one of the listings.
        if (!pictureName.empty() && files::namesOneFile(*rt.os, *listing, pictureName)) {
            runtime::writeErrorLine(rt, "mkmid --diff: Output file is the input file\n");
            runtime::halt(rt, kDiffFailed);
        }
    }
    ListingMusic old = readMusic(rt, store, settings, oldName);
    endUnread(rt, oldName, old);
    // Picture data is gathered during the reading of the new listing alone, and only when a
    // picture is asked for; the old listing's lost notes are added from its events.
    auto roll = pictureName.empty() ? nullptr : std::make_unique<ListingRoll>();
    ListingMusic now = readMusic(rt, store, settings, newName, roll.get());
    endUnread(rt, newName, now);
    MusicMatch match = matchMusic(old.events, now.events);
    std::vector<Difference> differences = differencesOf(old, now, match);
    std::vector<std::string> lines = diffReport(oldName, newName, differences);
    // The reports go out before the picture, so they are complete even when the picture cannot be
    // written.
    writeLines(rt, lines);
    if (roll != nullptr) {
        writeDiffPicture(rt, pictureName,
                         diffPicture(std::move(now.picture), old, now, match, differences, lines));
    }
    runtime::halt(rt, differences.empty() ? kDiffSame : kDiffDiffers);
}

void runCheckSince(runtime::Runtime& rt, smf::EventStore& store, const ConverterSettings& settings,
                   const std::string& name, const std::string& oldName) {
    runtime::endOnMemoryExhausted(
        rt, {"mkmid --check: out of memory\n", platform::kStdError, kOutOfMemory});
    // Serves only to write reports. It is opened before the listings are read, because
    // endUnreadCheck reports a failed read through it.
    ListingCheck writer;
    runtime::assignFile(writer.reports, "");
    runtime::openForWriting(rt, writer.reports);
    ListingMusic old = readMusic(rt, store, settings, oldName);
    endUnreadCheck(rt, writer, oldName, old);
    ListingMusic now = readMusic(rt, store, settings, name);
    endUnreadCheck(rt, writer, name, now);
    // Set after both reads, so that the reports below name the new listing.
    writer.name = name;
    std::vector<CheckFinding> kept = findingsSince(old, now, matchMusic(old.events, now.events));
    for (const CheckFinding& f : kept) {
        if (!report(rt, writer, f)) {
            cannotWrite(rt, "mkmid --check", writer.reports);
        }
    }
    runtime::closeFile(rt, writer.reports);
    if (rt.ioError != 0) {
        cannotWrite(rt, "mkmid --check", writer.reports);
    }
    // The exit code follows the findings that are kept: a listing whose findings were all in the
    // old one ends like one with nothing to report.
    runtime::halt(rt, kept.empty() ? kCheckClean : kCheckReported);
}

}  // namespace mkmid::converter
