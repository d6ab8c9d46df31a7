#include "roll/roll.h"

#include <algorithm>

#include "smf/smf_format.h"

namespace mkmid::roll {
namespace {

// Counts the event's record in its store, marks its channel in use and
// moves the song's end on; gives the record's place in the store.
std::int64_t take(RollBuilder& b, At at) {
    b.roll.channels.set(static_cast<std::size_t>(at.channel));
    b.roll.endClock = std::max(b.roll.endClock, at.clock);
    return b.records[static_cast<std::size_t>(at.store)]++;
}

Sounding& soundingOf(RollBuilder& b, int channel, int key) {
    return b.sounding[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
}

// Takes the earliest sounding note off the queue. The ended notes before
// the head are let go once they are half the queue, which keeps its size
// within twice the notes that sound and each note's cost constant.
std::size_t takeEarliest(Sounding& s) {
    std::size_t index = s.notes[s.head++];
    if (s.head == s.notes.size()) {
        s.notes.clear();
        s.head = 0;
    } else if (s.head * 2 >= s.notes.size()) {
        s.notes.erase(s.notes.begin(), s.notes.begin() + static_cast<std::ptrdiff_t>(s.head));
        s.head = 0;
    }
    return index;
}

void addMark(RollBuilder& b, At at, MarkKind kind, int value) {
    Mark mark{at.channel, kind, at.clock, value, false, at.store, take(b, at)};
    b.roll.marks.push_back(mark);
}

// Adds a point where the value changes: a second value at one clock
// replaces the first, and a value the curve already holds adds nothing.
void addPoint(RollBuilder& b, At at, CurveKind kind, int value) {
    b.roll.channels.set(static_cast<std::size_t>(at.channel));
    b.roll.endClock = std::max(b.roll.endClock, at.clock);
    int& index = b.curveOf[static_cast<std::size_t>(at.channel)][static_cast<std::size_t>(kind)];
    if (index < 0) {
        index = static_cast<int>(b.roll.curves.size());
        b.roll.curves.push_back({at.channel, kind, {}});
    }
    std::vector<CurvePoint>& points = b.roll.curves[static_cast<std::size_t>(index)].points;
    if (!points.empty() && points.back().clock == at.clock) {
        points.pop_back();
    }
    if (points.empty() || points.back().value != value) {
        points.push_back({at.clock, value});
    }
}

}  // namespace

void controlChange(RollBuilder& b, At at, int controller, int value) {
    switch (controller) {
        case smf::controller::kModulation:
            return addPoint(b, at, CurveKind::modulation, value);
        case smf::controller::kVolume:
            return addPoint(b, at, CurveKind::volume, value);
        case smf::controller::kPan:
            return addPoint(b, at, CurveKind::pan, value);
        case smf::controller::kExpression:
            return addPoint(b, at, CurveKind::expression, value);
        default:
            return;
    }
}

void pitchBend(RollBuilder& b, At at, int value) {
    addPoint(b, at, CurveKind::bend, value);
}

void noteOn(RollBuilder& b, At at, int key, int velocity) {
    if (velocity == 0) {
        noteOff(b, at, key);
        return;
    }
    Note note{at.channel, key,   at.clock, at.clock,    velocity,
              false,      false, at.store, take(b, at), at.line};
    soundingOf(b, at.channel, key).notes.push_back(b.roll.notes.size());
    b.roll.notes.push_back(note);
}

void noteOff(RollBuilder& b, At at, int key) {
    take(b, at);
    Sounding& sounding = soundingOf(b, at.channel, key);
    if (sounding.head == sounding.notes.size()) {
        return;
    }
    b.roll.notes[takeEarliest(sounding)].end = at.clock;
}

void programChange(RollBuilder& b, At at, int program) {
    addMark(b, at, MarkKind::program, program);
}

void pedal(RollBuilder& b, At at, bool down) {
    addMark(b, at, down ? MarkKind::pedalDown : MarkKind::pedalUp, 0);
}

void dropOldest(Roll& roll, int store, std::int64_t count) {
    for (Note& note : roll.notes) {
        // Records count from 0, so a count of 3 drops records 0, 1 and 2; a note already dropped
        // stays so.
        note.dropped = note.dropped || (note.store == store && note.record < count);
    }
    for (Mark& mark : roll.marks) {
        mark.dropped = mark.dropped || (mark.store == store && mark.record < count);
    }
}

void finishRoll(RollBuilder& b) {
    for (auto& keys : b.sounding) {
        for (Sounding& sounding : keys) {
            for (std::size_t i = sounding.head; i < sounding.notes.size(); ++i) {
                b.roll.notes[sounding.notes[i]].end = b.roll.endClock;
                b.roll.notes[sounding.notes[i]].hanging = true;
            }
            sounding = Sounding{};
        }
    }
}

}  // namespace mkmid::roll
