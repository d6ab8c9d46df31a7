#!/usr/bin/python3
"""Writes prelude.txt, the example listing: a short prelude in C major after
the harmonies of J. S. Bach's first prelude (BWV 846), about a minute at
tempo 72, for piano, strings, bass and flute.

The listing has one event per line in fixed columns (counted from 1):
 1-8 offset, 9-12 ": fd" on the tempo line, 14-15 the tempo in hex, 36-40
"tempo", 41-45 time in clocks (120 to the quarter note), 51-52 channel, 53
":", 54-57 "note" / "pgm " / "sus ", 59-60 "on", 61-64 program, 63 "p" for
the pedal down, 63-65 note number, 70 "v" with the velocity in 71-72.

Run it from this folder: /usr/bin/python3 make_prelude.py
"""

QUARTER = 120
SIXTEENTH = QUARTER // 4
BAR = 4 * QUARTER
TEMPO = 72

PIANO, STRINGS, BASS, FLUTE = 1, 2, 3, 4
PROGRAMS = {PIANO: (1, "acoustic grand"), STRINGS: (49, "string ensemble"),
            BASS: (33, "acoustic bass"), FLUTE: (74, "flute")}

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def note(name):
    """MIDI note number of a name such as C4, F#3 or Bb3."""
    octave = int(name[-1])
    pitch = name[:-1]
    flat = pitch.endswith("b") and len(pitch) == 2
    base = NAMES.index(pitch[0] + ("#" if pitch.endswith("#") else ""))
    return 12 * (octave + 1) + base - (1 if flat else 0)


CHORDS = [
    "C4 E4 G4 C5 E5", "C4 D4 A4 D5 F5", "B3 D4 G4 D5 F5", "C4 E4 G4 C5 E5",
    "C4 E4 A4 E5 A5", "C4 D4 F#4 A4 D5", "B3 D4 G4 D5 G5", "B3 C4 E4 G4 C5",
    "A3 C4 E4 G4 C5", "D3 A3 D4 F#4 C5", "G3 B3 D4 G4 B4", "G3 Bb3 E4 G4 C#5",
    "F3 A3 D4 A4 D5", "F3 Ab3 D4 F4 B4", "E3 G3 C4 G4 C5", "E3 F3 A3 C4 F4",
    "D3 F3 A3 C4 F4", "G2 D3 G3 B3 F4",
]
FINAL = "C3 G3 C4 E4 C5"


class Listing:
    def __init__(self):
        self.events = []  # (time, order, channel, text from column 54 on, raw bytes)

    def add(self, time, channel, text, raw):
        self.events.append((time, len(self.events), channel, text, raw))

    def note_on(self, time, channel, number, velocity):
        self.add(time, channel, "note on  %3d    v%-2d  %s" % (number, velocity, name_of(number)),
                 [0x90 + channel - 1, number, velocity])

    def note_off(self, time, channel, number, velocity=64):
        self.add(time, channel, "note off %3d    v%-2d  %s" % (number, velocity, name_of(number)),
                 [0x80 + channel - 1, number, velocity])

    def play(self, start, length, channel, number, velocity):
        self.note_on(start, channel, number, velocity)
        self.note_off(start + length - 2, channel, number)

    def program(self, time, channel, number, name):
        self.add(time, channel, "pgm    %4d  %s" % (number, name), [0xC0 + channel - 1, number - 1])

    def pedal(self, time, channel, down):
        text = "sus  ped %s  %s" % ("p" if down else "-", "down" if down else "up")
        self.add(time, channel, text, [0xB0 + channel - 1, 64, 127 if down else 0])


def name_of(number):
    return "%s%d" % (NAMES[number % 12], number // 12 - 1)


def hex_bytes(raw):
    return " ".join("%02x" % b for b in raw)


def event_line(offset, time, channel, text, raw):
    head = "%08x: %s" % (offset, hex_bytes(raw))
    return "%-40s%5d     %2d:%s" % (head, time, channel, text)


def compose():
    listing = Listing()
    for channel, (number, name) in PROGRAMS.items():
        listing.program(0, channel, number, name)
    for bar, chord in enumerate(CHORDS):
        notes = [note(n) for n in chord.split()]
        start = bar * BAR
        swell = 8 * min(bar, 18 - bar) // 3  # louder towards the middle
        listing.pedal(start + 5, PIANO, True)
        for half in range(2):
            at = start + half * 2 * QUARTER
            listing.play(at, 2 * QUARTER, BASS, notes[0] - 12, 70 + swell)
            for step, index in enumerate([2, 3, 4, 2, 3, 4]):
                accent = 12 if step == 0 else (4 if step == 3 else 0)
                listing.play(at + (step + 2) * SIXTEENTH, SIXTEENTH, PIANO, notes[index],
                             50 + swell + accent)
        listing.play(start, BAR, STRINGS, notes[1], 40 + swell // 2)
        if bar >= 4:
            listing.play(start + QUARTER, 3 * QUARTER, FLUTE, notes[4] + 12, 56 + swell)
        listing.pedal(start + BAR - 5, PIANO, False)
    end = len(CHORDS) * BAR
    for index, number in enumerate(note(n) for n in FINAL.split()):
        channel = BASS if index == 0 else (STRINGS if index == 1 else PIANO)
        listing.play(end + index * SIXTEENTH, 2 * BAR - index * SIXTEENTH, channel, number,
                     72 - 4 * index)
    listing.play(end + QUARTER, 2 * BAR - QUARTER, FLUTE, note("E5") + 12, 60)
    return listing


def lines(listing):
    yield "; prelude.txt - listing of a short prelude in C major"
    yield "; after the harmonies of J. S. Bach, BWV 846; tempo 72, about a minute"
    yield ";"
    yield "; offset    bytes                         clock  chan event"
    yield ";"
    yield "%-35stempo  %d bpm" % ("00000000: fd %02x" % TEMPO, TEMPO)
    offset = 3
    for time, _, channel, text, raw in sorted(listing.events):
        yield event_line(offset, time, channel, text, raw)
        offset += len(raw) + 1
    yield ";"
    yield "; end of listing"


def main():
    with open("prelude.txt", "w", newline="\r\n") as out:
        for line in lines(compose()):
            out.write(line + "\n")


if __name__ == "__main__":
    main()
