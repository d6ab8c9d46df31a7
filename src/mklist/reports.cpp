#include "mklist/reports.h"

#include "converter/conversion.h"

namespace mkmid::mklist {
namespace {

std::string_view damageText(Damage damage) {
    switch (damage) {
        case Damage::endsInsideEvent:
            return "the track ends inside an event";
        case Damage::chunkPastEnd:
            return "the chunk length reaches past the end of the file";
        case Damage::noEndOfTrack:
            return "no End of Track";
        case Damage::dataForStatus:
            return "a data byte where a status byte is needed";
        case Damage::statusForData:
            return "a status byte where a data byte is needed";
        case Damage::longNumber:
            return "a variable-length number longer than four bytes";
        case Damage::unknownStatus:
            return "a status byte that no track may hold";
        default:
            return "";
    }
}

void reportCount(Reports& reports, std::string_view kind, std::int64_t count,
                 std::string_view what) {
    if (count > 0) {
        report(reports, std::string(kind) + ": " + std::to_string(count) + " " + std::string(what));
    }
}

}  // namespace

void report(Reports& reports, std::string_view text) {
    reports.lines.push_back(reports.prefix + std::string(text));
}

void reportDamage(Reports& reports, std::size_t track, Damage damage, std::size_t offset) {
    if (damage == Damage::none) {
        return;
    }
    std::string line = "track " + std::to_string(track) + ": " + std::string(damageText(damage)) +
                       " at byte " + std::to_string(offset);
    if (damage != Damage::noEndOfTrack) {
        line += ", the rest of the track left out";
    }
    report(reports, line);
}

void reportLosses(Reports& reports, const Summary& s) {
    for (std::size_t i = 0; i < s.lost.size(); ++i) {
        reportCount(reports, lostKindName(static_cast<LostKind>(i)), s.lost[i], "left out");
    }
    reportCount(reports, "velocity above 99", s.cappedVelocities, "written as 99");
    reportCount(reports, "sustain value other than 0 and 127", s.roundedSustains,
                "written as pedal down (64 and above) or up");
    reportCount(reports, "tempo change", s.tempoChanges, "folded into the event times");
}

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
    std::string fraction = std::to_string(1000 + micros).substr(1);  // three digits
    report(reports, "rounding to 96 ticks per quarter note: " + std::to_string(moved) +
                        " events moved, by at most " + std::to_string(maxMicros / 1000) + "." +
                        fraction + " ms");
}

}  // namespace mkmid::mklist
