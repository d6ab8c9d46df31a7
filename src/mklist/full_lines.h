#pragma once
// The full form's lines, one event each (and the continuation lines of a
// long one), in the columns that listing_format.h defines: every channel
// message, system exclusive, Set Tempo, meters, keys, texts and other meta
// events, a track's end, and the head line with the division. What even the
// full form cannot write as it stands (a rebuild of it would be malformed)
// is counted and reported by name.

#include <cstdint>
#include <string_view>

#include "mklist/listing_writer.h"
#include "mklist/midi_reader.h"
#include "mklist/reports.h"
#include "mklist/summary.h"

namespace mkmid::mklist {

/// The lines under way and what they could not write.
struct FullLines {
    Sink& sink;
    const Summary& summary;        // the tracks' channels
    int format;                    // of the rebuild
    std::int64_t division;         // of the rebuild
    std::uint32_t smpteTempo;      // 0, or the one tempo of a file timed in frames
    std::uint32_t offset = 0;      // the running byte offset of columns 1 to 8
    std::int64_t smpteTempos = 0;  // Set Tempo events of a file timed in frames
    std::int64_t shortTempos = 0;  // Set Tempo events of fewer than three bytes
    std::int64_t longTempos = 0;   // ... and of more
    std::int64_t badSysex = 0;     // system-exclusive events with a status byte inside
    std::int64_t highMetas = 0;    // meta events of a type no meta event has
    // The key signatures by the clock of their lines, so that a note is
    // spelled for the key stated at its clock, as the listing reads.
    smf::KeyMap keys{};
};

/// The head line: the rebuild's division.
void headLine(FullLines& w);

/// A tempo line at `time` (listing clocks); `bytes` are the event's, shown.
void tempoLine(FullLines& w, std::uint32_t micros, std::string_view bytes, std::int64_t time);

/// The line of a channel message at `time`.
void channelLine(FullLines& w, const MidiEvent& e, std::int64_t time);

/// The line (or lines) of a meta event of `track` at `time`.
void metaLine(FullLines& w, const MidiEvent& e, std::int64_t time, std::size_t track);

/// The lines of a system-exclusive event of `track` at `time`.
void sysexLines(FullLines& w, const MidiEvent& e, std::int64_t time, std::size_t track);

/// The end of a rebuilt track at `time`, on `channel` (0..15; -1 for the
/// first track).
void endLine(FullLines& w, std::int64_t time, int channel);

/// A report of each kind that could not be written as it stands.
void reportUnwritten(const FullLines& w, Reports& reports);

}  // namespace mkmid::mklist
