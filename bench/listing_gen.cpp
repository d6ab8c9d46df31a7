/*
 * Builds a synthetic listing whose content follows from channel and step alone, so equal arguments
 * give equal text. Each event is first worked out as numbers, then rendered twice on its line, as
 * hex bytes on the left and as words on the right. Both renderings must agree and keep their fixed
 * columns, since the listing is read by position.
 */
#include "listing_gen.h"

#include <cstdio>
#include <string>

#include "smf/musical_time.h"

namespace mkmid::bench {
namespace {

constexpr int kTempo = 100;

struct Event {
    // The order is also the index into kStatus in byteText, so both must change together.
    enum Kind { pgm, sus, noteOn, noteOff } kind;
    int data1;
    int data2;
};

// Step 0 is a program change; the pedal goes down at every 128th step and
// up 64 steps later; all other steps alternate note on and note off.
Event eventAt(int channel, int step) {
    if (step == 0) {
        return {Event::pgm, channel * 7 % 128 + 1, 0};
    }
    int phase = step % 128;
    if (phase == 1 || phase == 65) {
        return {Event::sus, 64, phase == 1 ? 127 : 0};
    }
    // A note on and the odd step after it share `pair`, hence the same note: channel 1, steps 2
    // and 3 have pair 1 and note 36 + (5 + 3) = 44. Notes stay in 36..95 and velocities in 20..99.
    int pair = step / 2;
    int note = 36 + (pair * 5 + channel * 3) % 60;
    if (step % 2 == 0) {
        return {Event::noteOn, note, 20 + (pair * 7 + channel) % 80};
    }
    return {Event::noteOff, note, 64};
}

// Columns 54 on.
std::string eventText(const Event& e) {
    char text[48];
    switch (e.kind) {
        case Event::pgm:
            std::snprintf(text, sizeof text, "pgm    %4d  program %d", e.data1, e.data1);
            break;
        case Event::sus:
            return e.data2 != 0 ? "sus  ped p  down" : "sus  ped -  up";
        default:
            std::snprintf(text, sizeof text, "note %s %3d    v%-2d  %s",
                          e.kind == Event::noteOn ? "on " : "off", e.data1, e.data2,
                          smf::noteNameIn(e.data1, 0).c_str());
            break;
    }
    return text;
}

// Columns 1 to 40: the event's bytes in hex; no offset is kept.
std::string byteText(int channel, const Event& e) {
    static constexpr int kStatus[] = {0xC0, 0xB0, 0x90, 0x80};
    char text[48];
    // The low four bits hold the channel from 0, so a note on for channel 16 gives 9f.
    int status = kStatus[e.kind] | (channel - 1);
    if (e.kind == Event::pgm) {
        std::snprintf(text, sizeof text, "00000000: %02x %02x", status, e.data1 - 1);
    } else {
        std::snprintf(text, sizeof text, "00000000: %02x %02x %02x", status, e.data1, e.data2);
    }
    return text;
}

}  // namespace

std::string eventLine(int channel, int step, int clock) {
    Event e = eventAt(channel, step);
    char head[64];
    // Puts the clock in columns 41 to 45 and the channel in 51 and 52, with the colon in 53. A
    // clock above 99999 would push the later columns right.
    std::snprintf(head, sizeof head, "%-40s%5d     %2d:", byteText(channel, e).c_str(), clock,
                  channel);
    return head + eventText(e);
}

std::vector<std::string> listingLines(int stepsPerChannel, int clocksPerStep) {
    std::vector<std::string> lines;
    lines.emplace_back("; benchmark listing");
    char marker[16];
    std::snprintf(marker, sizeof marker, "00000000: fd %02x", kTempo);
    char tempo[64];
    std::snprintf(tempo, sizeof tempo, "%-35stempo %3d bpm", marker, kTempo);
    lines.push_back(tempo);
    for (int step = 0; step < stepsPerChannel; ++step) {
        for (int channel = 1; channel <= kListingChannels; ++channel) {
            lines.push_back(eventLine(channel, step, step * clocksPerStep));
        }
    }
    lines.emplace_back("; end of listing");
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing comes first in the condition, so the file is closed even after a short write, and a
    // failed final flush counts too.
    return std::fclose(file) == 0 && ok;
}

}  // namespace mkmid::bench
