/*
 * Settles the tempo and the format of a listing rebuilt from a MIDI file and writes its event
 * lines. The choices work from the summary's counts and times alone, without going through the
 * events, and report a lowered tempo or a changed format. The writing runs the events through
 * placeEvents, which hands each placed one to a callback that writes its line.
 */
#include "mklist/event_lines.h"

#include <algorithm>
#include <string>

#include "converter/listing_format.h"
#include "converter/settings.h"
#include "mklist/merge.h"
#include "smf/event_store.h"

namespace mkmid::mklist {

std::int16_t chooseTempo(const Summary& s, bool grid, Reports& reports) {
    std::int16_t tempo = s.hasTempo ? listingTempo(s.firstTempo) : converter::kDefaultTempo;
    if (s.hasTempo) {
        std::int64_t exact = nearestTempo(s.firstTempo);
        if (!converter::ranges::kTempo.holds(exact)) {
            report(reports, "tempo " + std::to_string(exact) + " outside " +
                                converter::rangeText(converter::ranges::kTempo) + ": tempo " +
                                std::to_string(tempo) + " in the listing");
        }
    }
    // Comes before the fitting below, so that the fitting starts from the tempo already lowered to
    // one that has a line.
    if (s.lineEvents == 0 && tempo > kMaxTempoLine) {
        // The tempo line is then the listing's only event line, which the
        // conversion needs.
        report(reports, "tempo " + std::to_string(tempo) + " lowered to " +
                            std::to_string(kMaxTempoLine) +
                            ": a listing without events needs its tempo line");
        tempo = kMaxTempoLine;
    }
    std::int16_t fitting = fittingTempo(tempo, s.lastTime, s.den, grid);
    // A 0 means that no tempo fits; it is returned without a report here, so the caller has to
    // test for it.
    if (fitting != 0 && fitting < tempo) {
        report(reports, "tempo " + std::to_string(tempo) + " lowered to " +
                            std::to_string(fitting) +
                            ": at the higher tempo the last event lies beyond " +
                            std::to_string(converter::ranges::kTime.last) + " clocks");
    }
    return fitting;
}

// A source format other than 0 is kept. For 0, the events that one common store would drop are
// weighed against the sum over the channels' own stores.
int chooseFormat(const Summary& s, int sourceFormat, Reports& reports) {
    if (sourceFormat != 0) {
        return sourceFormat;
    }
    std::int64_t inOneStore = smf::droppedOf(s.lineEvents);
    std::int64_t inChannelStores = 0;
    for (std::int64_t events : s.perChannel) {
        inChannelStores += smf::droppedOf(events);
    }
    // A tie keeps format 0: with 300 dropped either way nothing is gained, with 299 against 300
    // the format becomes 1.
    if (inChannelStores >= inOneStore) {
        return 0;
    }
    report(reports, "format 0 rebuilt as format 1: in format 0 the oldest " +
                        std::to_string(inOneStore) + " of " + std::to_string(s.lineEvents) +
                        " events would be dropped");
    return 1;
}

// Changes the summary: with four titles the count of lost texts falls by three. A second call on
// the same summary would subtract them again. The names returned are empty, one for each channel
// that has a first track.
std::vector<std::string_view> namesForFormat1(Summary& s) {
    if (s.titles.size() > 1) {
        s.lost[static_cast<std::size_t>(LostKind::text)] -=
            static_cast<std::int64_t>(s.titles.size()) - 1;
    }
    std::vector<std::string_view> names;
    for (int track : s.firstTrackOf) {
        if (track >= 0) {
            names.emplace_back();
        }
    }
    return names;
}

void writeEvents(Sink& sink, const MidiFile& file, const Summary& summary,
                 const Placement& placement, Reports& reports) {
    // Above kMaxTempoLine the listing has no tempo line, so the event lines start at offset 0.
    std::uint32_t offset = placement.tempo <= kMaxTempoLine ? 3 : 0;  // the tempo line's bytes
    placeEvents(file, summary, placement, reports,
                [&](const MidiEvent& e, LineKind kind, std::int32_t clock, std::int32_t sharps) {
                    // The low four bits of the status hold the channel as 0 to 15; the line takes
                    // 1 to 16, so status 0x93 gives channel 4.
                    writeEventLine(sink, offset,
                                   {clock, (e.status & 0x0F) + 1, kind, e.data1, e.data2,
                                    spellingFor(sharps)});
                });
}

}  // namespace mkmid::mklist
