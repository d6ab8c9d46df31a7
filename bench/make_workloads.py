#!/usr/bin/python3
"""Writes the benchmark workloads: listings for mkmid and, for each, a CSV of
the same events in the midicsv format that Debian's `csvmidi` turns into a
Standard MIDI File.

  W1  16 channels x 8191 event lines (131,056), about 10 MB: exactly what the
      channel stores of a format 1 file hold, so every event reaches the file.
  W2  1,000,000 event lines over 16 channels; each channel store keeps only
      its newest 8191, the rest is read, decoded and dropped.

Both start with a few comment lines and a tempo line (tempo 100, so that one
listing clock is exactly 0.8 ticks of 96 to the quarter note in both files).
Channels take turns line by line and times never fall, as in a listing
sorted by time; many events share a time. Each channel has one program
change first, then note ons and note offs with sustain pedal changes
between them.

Listing columns (counted from 1): 1-8 offset, 10-40 the event's bytes in hex
(": fd" in 9-12 and the tempo in 14-15 on the tempo line, "tempo" in 36-40),
41-45 time in listing clocks right-aligned, 51-52 channel, 53 ":", 54-57
"note" / "pgm " / "sus ", 59-60 "on", 61-64 program, 63 "p" for the pedal
down, 63-65 note number, 70 "v" with the velocity in 71-72.

Usage: make_workloads.py OUTDIR [--only w1,w2] [--lf] [--music]
Writes OUTDIR/w1.txt, w1.csv, w2.txt, w2.csv. Lines end in CR LF unless
--lf is given. With --music every note on is followed by its own note off,
the pedal steps passed over, so that no note is struck again while it
sounds. Standard library only.
"""

import argparse
import os
import sys

TEMPO = 100
CHANNELS = 16
DIVISION = 96
NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]

# name: (event lines per channel, listing clocks per step)
WORKLOADS = {
    "w1": (8191, 10),
    "w2": (62500, 1),
}

PGM, SUS, NOTE_ON, NOTE_OFF = "pgm", "sus", "on", "off"


def note_step(step, music):
    """The step's place among the note steps. As written, a pedal step
    stands where a note on or off would (some notes are struck again while
    they sound); as music, the pedal steps are passed over, so that every
    note on is followed by its own note off."""
    if not music:
        return step
    block, phase = divmod(step - 1, 128)
    pedals = block * 2 + (phase > 0) + (phase > 64)
    return step - 1 - pedals


def event(channel, step, music=False):
    """The event of a channel at a step: (kind, data1, data2).

    Step 0 is a program change; the pedal goes down at every 128th step and
    up 64 steps later; all other steps alternate note on and note off of the
    same note."""
    if step == 0:
        return PGM, (channel * 7) % 128 + 1, 0
    phase = step % 128
    if phase in (1, 65):
        return SUS, 64, 127 if phase == 1 else 0
    at = note_step(step, music)
    pair = at // 2
    note = 36 + (pair * 5 + channel * 3) % 60
    if at % 2 == 0:
        return NOTE_ON, note, 20 + (pair * 7 + channel) % 80
    return NOTE_OFF, note, 64


def note_name(number):
    return NAMES[number % 12] + str(number // 12 - 1)


def status_bytes(channel, kind, data1, data2):
    ch = channel - 1
    if kind == PGM:
        return [0xC0 | ch, data1 - 1]
    if kind == SUS:
        return [0xB0 | ch, data1, data2]
    return [(0x90 if kind == NOTE_ON else 0x80) | ch, data1, data2]


def event_text(kind, data1, data2):
    """Columns 54 on of an event line."""
    if kind == PGM:
        return "pgm    %4d  program %d" % (data1, data1)
    if kind == SUS:
        return "sus  ped p  down" if data2 else "sus  ped -  up"
    word = "on " if kind == NOTE_ON else "off"
    return "note %s %3d    v%-2d  %s" % (word, data1, data2, note_name(data1))


def listing_line(offset, clock, channel, ev):
    data = status_bytes(channel, *ev)
    head = ("%08x: " % offset + " ".join("%02x" % b for b in data)).ljust(40)
    return head + "%5d     %2d:" % (clock, channel) + event_text(*ev), len(data) + 1


def write_listing(path, name, steps, clocks_per_step, newline, music):
    with open(path, "w", encoding="ascii", newline=newline) as out:
        out.write("; %s - mkmid benchmark workload, %d channels x %d event lines\n"
                  % (os.path.basename(path), CHANNELS, steps))
        out.write("; offset    bytes                         clock  chan event\n")
        out.write(("%08x: fd %02x" % (0, TEMPO)).ljust(35) + "tempo %3d bpm\n" % TEMPO)
        offset = 3
        for step in range(steps):
            clock = step * clocks_per_step
            lines = []
            for channel in range(1, CHANNELS + 1):
                line, size = listing_line(offset, clock, channel, event(channel, step, music))
                lines.append(line)
                offset += size
            out.write("\n".join(lines))
            out.write("\n")
        out.write("; end of listing\n")


def ticks(clock):
    return clock * DIVISION // 120


def csv_record(track, tick, channel, ev):
    kind, data1, data2 = ev
    ch = channel - 1
    if kind == PGM:
        return "%d, %d, Program_c, %d, %d\n" % (track, tick, ch, data1 - 1)
    if kind == SUS:
        return "%d, %d, Control_c, %d, %d, %d\n" % (track, tick, ch, data1, data2)
    record = "Note_on_c" if kind == NOTE_ON else "Note_off_c"
    return "%d, %d, %s, %d, %d, %d\n" % (track, tick, record, ch, data1, data2)


def write_csv(path, steps, clocks_per_step, music):
    """Format 1: a first track with the tempo, then one track per channel."""
    last_tick = ticks((steps - 1) * clocks_per_step)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("0, 0, Header, 1, %d, %d\n" % (CHANNELS + 1, DIVISION))
        out.write("1, 0, Start_track\n")
        out.write("1, 0, Tempo, %d\n" % (60000000 // TEMPO))
        out.write("1, %d, End_track\n" % last_tick)
        for channel in range(1, CHANNELS + 1):
            track = channel + 1
            out.write("%d, 0, Start_track\n" % track)
            out.writelines(csv_record(track, ticks(step * clocks_per_step), channel,
                                      event(channel, step, music)) for step in range(steps))
            out.write("%d, %d, End_track\n" % (track, last_tick))
        out.write("0, 0, End_of_file\n")


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the mkmid benchmark workloads.")
    parser.add_argument("outdir")
    parser.add_argument("--only", default="w1,w2", help="comma-separated: w1,w2")
    parser.add_argument("--lf", action="store_true", help="end listing lines in LF only")
    parser.add_argument("--music", action="store_true",
                        help="every note off ends its note (the pedal steps passed over)")
    args = parser.parse_args(argv)
    os.makedirs(args.outdir, exist_ok=True)
    newline = "\n" if args.lf else "\r\n"
    for name in args.only.split(","):
        if name not in WORKLOADS:
            parser.error("unknown workload " + name)
        steps, clocks_per_step = WORKLOADS[name]
        listing = os.path.join(args.outdir, name + ".txt")
        write_listing(listing, name, steps, clocks_per_step, newline, args.music)
        write_csv(os.path.join(args.outdir, name + ".csv"), steps, clocks_per_step, args.music)
        print("%s: %d event lines, %d bytes" % (listing, steps * CHANNELS,
                                               os.path.getsize(listing)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
