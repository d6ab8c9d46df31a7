/*
 * Turns what the reading and summarising of a MIDI file recorded into lines of text about losses
 * and oddities. The public functions take counts and positions from MidiFile, Summary or their
 * arguments, word them with small helpers that stay silent when there is nothing to tell, and pass
 * each line to report(), which appends it to Reports::lines. The lines therefore stand in the
 * order of the calls, and nothing is printed here. The Summary must come from summarise() on the
 * same file, and channelNames() must have run on it once before reportLosses(), since it adds the
 * unused track and instrument names to the lost counts.
 */
#include "mklist/reports.h"

#include "converter/conversion.h"
#include "converter/listing_format.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {
namespace {

// Gives only the middle of a sentence: reportDamage puts the track before it and the byte offset
// after it. Damage::none falls to the empty text, but reportDamage returns before asking for it.
std::string_view damageText(Damage damage) {
    switch (damage) {
        case Damage::endsInsideEvent:
            return "the track ends inside an event";
        case Damage::noEndOfTrack:
            return "no End of Track";
        case Damage::dataForStatus:
            return "a data byte where a status byte is needed";
        case Damage::statusForData:
            return "a status byte where a data byte is needed";
        case Damage::longNumber:
            return "a variable-length number longer than four bytes";
        default:
            return "";
    }
}

// "channel 3" or "channels 1, 2, 10".
std::string channelsText(const ChannelSet& channels) {
    std::string list;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (channels.test(i)) {
            // The list is still empty at the first channel found, so the comma goes only between
            // entries.
            list += list.empty() ? "" : ", ";
            // Bits count channels from 0, reports from 1: bit 9 is written as 10.
            list += std::to_string(i + 1);
        }
    }
    return (channels.count() == 1 ? "channel " : "channels ") + list;
}

// "KIND: COUNT WHAT, the first at byte N", when there is any.
void reportSkipped(Reports& reports, const std::string& kind, const Skipped& skipped,
                   std::string_view what) {
    // With a count of 0 there is no first position to name. For kind "track 2: event after End of
    // Track", 3 skipped from byte 120 and "read", the line ends in ": 3 read, the first at byte
    // 120".
    if (skipped.count > 0) {
        report(reports, kind + ": " + std::to_string(skipped.count) + " " + std::string(what) +
                            ", the first at byte " + std::to_string(skipped.first));
    }
}

// A track that stopped early: what stopped it and where.
void reportDamage(Reports& reports, const std::string& track, Damage damage, std::size_t offset) {
    if (damage == Damage::none) {
        return;
    }
    std::string line =
        track + std::string(damageText(damage)) + " at byte " + std::to_string(offset);
    // A track that merely lacks its End of Track was read to its end, so nothing of it was left
    // out; the other kinds stop the reading midway.
    if (damage != Damage::noEndOfTrack) {
        line += ", the rest of the track left out";
    }
    report(reports, line);
}

// Words one entry of Summary::trackNotes, which holds only tracks with something to tell. The
// track index counts from 0 and is raised by one for the text; the prefix brings its own colon and
// space, so the helpers add theirs after the kind.
void reportTrack(Reports& reports, const MidiFile& file, const TrackNotes& n) {
    std::string track = "track " + std::to_string(n.track + 1) + ": ";
    if (n.pastEnd) {
        // chunkEnd is where the reading of the chunk stopped, not where its declared length
        // points. Short of the file's size, it was cut at a following track.
        bool cut = n.chunkEnd < file.bytes.size();
        report(reports,
               track + "the chunk length reaches past the end of the file at byte " +
                   std::to_string(n.chunkAt) +
                   (cut ? ", read up to the next track at byte " + std::to_string(n.chunkEnd)
                        : ", read to the end of the file"));
    }
    reportSkipped(reports, track + "status byte that no track may hold", n.strayStatus,
                  "skipped with its data bytes");
    reportSkipped(reports, track + "event after End of Track", n.afterEnd, "read");
    reportDamage(reports, track, n.damage, n.damageOffset);
}

// The header's format and track count against what the file holds.
void reportShape(Reports& reports, const MidiFile& file) {
    std::string tracks = std::to_string(file.tracks.size());
    // Tests the format the header declares, which is kept apart from the file.format that
    // summarise() works with.
    if (file.declaredFormat == 0 && file.tracks.size() > 1) {
        report(reports, "format 0 with " + tracks + " tracks: all read");
    }
    if (file.declaredFormat == 2) {
        report(reports,
               "format 2 (independent sequences): " + tracks + " listed one after another");
    }
}

void reportCount(Reports& reports, std::string_view kind, std::int64_t count,
                 std::string_view what) {
    // Callers build their text before this test, so they may pass a kind with an empty channel
    // list: it is dropped here along with the zero count.
    if (count > 0) {
        report(reports, std::string(kind) + ": " + std::to_string(count) + " " + std::string(what));
    }
}

// Controllers by number, each with its channels.
void reportControllers(Reports& reports, const Summary& s) {
    // The sustain pedal's entry stays at 0, because takeChannel turns that controller into listing
    // events and hands only the others to takeLost.
    for (int number = 0; number < kControllers; ++number) {
        auto n = static_cast<std::size_t>(number);
        if (s.controllers[n] == 0) {
            continue;  // nothing left out
        }
        std::string_view name = controllerName(number);
        std::string kind = "controller " + std::to_string(number) +
                           (name.empty() ? "" : " (" + std::string(name) + ")") + " on " +
                           channelsText(s.controllerChannels[n]);
        reportCount(reports, kind, s.controllers[n], "left out");
    }
}

// How long the file goes on after its last event: tenths of a second, or
// milliseconds below a tenth.
void reportTail(Reports& reports, std::int64_t micros) {
    if (micros <= 0) {
        return;
    }
    // The unit is chosen before rounding, so 99700 microseconds give "100 ms". In seconds both
    // parts come from the same rounded sum, which lets a carry reach the whole seconds: 1960000
    // becomes 2010000, giving 2 and 20 % 10 = 0, so "2.0 s".
    std::string length = micros < 100000
                             ? std::to_string((micros + 500) / 1000) + " ms"
                             : std::to_string((micros + 50000) / 1000000) + "." +
                                   std::to_string((micros + 50000) / 100000 % 10) + " s";
    report(reports, "the last " + length + " after the last event left out");
}

}  // namespace

// The one place that adds the prefix, so callers pass their text without the file's name.
void report(Reports& reports, std::string_view text) {
    reports.lines.push_back(reports.prefix + std::string(text));
}

void reportReading(Reports& reports, const MidiFile& file, const Summary& s) {
    const FileNotes& notes = file.notes;
    // A riffRead of 0 means there is nothing to tell about a RIFF wrapper.
    if (notes.riffRead != 0) {
        report(reports, "the RIFF data chunk ends at byte " + std::to_string(notes.riffEnd) +
                            ", inside the MIDI file it holds: read up to byte " +
                            std::to_string(notes.riffRead));
    }
    reportSkipped(reports, "chunk whose length reaches past the end of the file",
                  notes.runawayChunks, "passed over up to the next track");
    reportSkipped(reports, "bytes after the last chunk", notes.trailing, "left out");
    reportShape(reports, file);
    for (const TrackNotes& track : s.trackNotes) {
        reportTrack(reports, file, track);
    }
    if (file.declaredTracks != static_cast<int>(file.tracks.size())) {
        report(reports, "the header declares " + std::to_string(file.declaredTracks) +
                            " tracks, the file holds " + std::to_string(file.tracks.size()));
    }
}

void reportLosses(Reports& reports, const Summary& s) {
    for (std::size_t i = 0; i < s.lost.size(); ++i) {
        auto kind = static_cast<LostKind>(i);
        std::string name(lostKindName(kind));
        // Controllers are counted in arrays of their own and takeLost never adds them to s.lost,
        // so this slot is 0 and serves only to place their lines in the order of the kinds.
        if (kind == LostKind::controller) {
            reportControllers(reports, s);
            continue;
        }
        if (kind == LostKind::pitchBend) {
            // Without pitch bends the channel set is empty and the text incomplete, but the count
            // is then 0 and reportCount writes no line.
            name += " on " + channelsText(s.pitchBendChannels);
        }
        reportCount(reports, name, s.lost[i], "left out");
    }
    const std::string velocity = std::to_string(converter::ranges::kVelocity.last);
    reportCount(reports,
                "velocity above " + velocity + " on " + channelsText(s.cappedChannels) +
                    " (highest " + std::to_string(s.highestVelocity) + ")",
                s.cappedVelocities, "written as " + velocity);
    reportCount(reports,
                "sustain value other than 0 and " + std::to_string(converter::kPedalDownValue),
                s.roundedSustains,
                "written as pedal down (" + std::to_string(smf::controller::kPedalDownFrom) +
                    " and above) or up");
    reportCount(reports, "tempo change", s.tempoChanges, "folded into the event times");
    // The tail stays 0 when the listing has no events or the last End of Track comes no later than
    // the last of them.
    reportTail(reports, s.tailMicros);
    reportCount(reports, "track name of a channel", s.namesAsInstrumentNames,
                "written back as an instrument name");
    // Set in format 1 only, where the name returns as another kind of text; in format 0 the first
    // title is written as the track name again.
    if (s.titleFromTrackName) {
        report(reports, "the first track's name: written back as the first title line");
    }
}

// Format 0 is checked once with the events of all channels together, other formats channel by
// channel with each channel's own count. An empty line from droppedEventsLine means nothing to
// report.
void reportDrops(Reports& reports, const Summary& s, int format) {
    auto fmt = static_cast<std::int16_t>(format);
    if (format == 0) {
        std::string line = converter::droppedEventsLine(s.lineEvents, fmt, 1);
        if (!line.empty()) {
            report(reports, line);
        }
        return;
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        std::string line = converter::droppedEventsLine(
            s.perChannel[static_cast<std::size_t>(channel)], fmt, channel + 1);
        if (!line.empty()) {
            report(reports, line);
        }
    }
}

void reportMoved(Reports& reports, std::int64_t moved, std::int64_t maxMicros) {
    if (moved == 0) {
        return;
    }
    std::int64_t micros = maxMicros % 1000;
    // Adding 1000 and cutting the leading 1 keeps the zeros: for 2045 microseconds the remainder
    // 45 becomes 1045, then "045", and the line says 2.045 ms.
    std::string fraction = std::to_string(1000 + micros).substr(1);  // three digits
    report(reports, "rounding to 96 ticks per quarter note: " + std::to_string(moved) +
                        " events moved, by at most " + std::to_string(maxMicros / 1000) + "." +
                        fraction + " ms");
}

}  // namespace mkmid::mklist
