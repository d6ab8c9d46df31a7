#!/usr/bin/python3
"""MIDI files with known edits, made by independent tools, for the tests of
mklist --diff.

  diff_files.py make OUTDIR

writes into OUTDIR:
  tune.mid and one file per edit of its abc source, each made by abc2midi
  (moved, removed, added, lengthened, program, tempo, and edited with
  two edits: moved and a later note removed), and velocity.mid,
  tune.mid with one note's velocity changed by mido;
  meters.mid, format 1 at 384 ticks per quarter with a change from 3/4 to
  6/8, a tempo doubled in the second bar and a lyric on channel 2's track,
  written by mido; meters0.mid, the same music in format 0 (mido);
  meters_plain.mid, the same events written here without running status
  and with every note off as a note on of velocity 0; meters_moved.mid,
  meters.mid with the first note of the 6/8 bar an eighth later;
  meters480.mid, meters.mid at 480 ticks per quarter (mido).
"""

import os
import subprocess
import sys

import mido

TUNE = """X:1
T:Tune
M:4/4
L:1/8
Q:1/4=120
K:G
%%MIDI program {program}
%%MIDI nobeataccents
{bars}
"""

BARS = "GABc d2 z2 | c2 A2 G4 | DEFG A2 F2 | G8 |]"

# Each edit of the abc source: the file's name, its program, its tempo and
# its bars.
EDITS = {
    "tune": (1, "120", BARS),
    "moved": (1, "120", BARS.replace("d2 z2", "z d2 z")),
    "removed": (1, "120", BARS.replace("d2 z2", "z4")),
    "added": (1, "120", BARS.replace("d2 z2", "d2 e2")),
    "lengthened": (1, "120", BARS.replace("d2 z2", "d3 z")),
    "program": (41, "120", BARS),
    "tempo": (1, "100", BARS),
    "edited": (1, "120", BARS.replace("d2 z2", "z d2 z").replace("A2 F2", "A2 z2")),
}


def abc_file(outdir, name, program, tempo, bars):
    source = os.path.join(outdir, name + ".abc")
    with open(source, "w") as f:
        f.write(TUNE.format(program=program, bars=bars).replace("=120", "=" + tempo))
    subprocess.run(["abc2midi", source, "-o", os.path.join(outdir, name + ".mid")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def velocity_file(outdir):
    f = mido.MidiFile(os.path.join(outdir, "tune.mid"))
    for track in f.tracks:
        ons = [m for m in track if m.type == "note_on" and m.velocity > 0]
        if len(ons) > 2:
            ons[2].velocity = 44  # the third note, B4
    f.save(os.path.join(outdir, "velocity.mid"))


TPQ = 384


def lyric(tpq=TPQ):
    """The lyric at the first note of channel 2: on that channel's track in
    format 1, on the one track in format 0."""
    return (6 * tpq, mido.MetaMessage("lyrics", text="la"))


def meter_events(moved=False, tpq=TPQ):
    """(tick, message) of the piece: two bars of 3/4, then 6/8; the notes of
    channel 1 and 2 on every beat."""
    events = [(0, mido.MetaMessage("time_signature", numerator=3, denominator=4)),
              (0, mido.MetaMessage("set_tempo", tempo=600000)),
              (3 * tpq, mido.MetaMessage("set_tempo", tempo=300000)),
              (2 * 3 * tpq, mido.MetaMessage("time_signature", numerator=6, denominator=8))]
    notes = []
    for beat in range(6):  # two bars of 3/4
        notes.append((beat * tpq, 0, 60 + beat, tpq // 2))
    for eighth in range(6):  # one bar of 6/8
        start = 6 * tpq + eighth * tpq // 2
        if moved and eighth == 0:
            start += tpq // 2
        notes.append((start, 1, 48 + eighth, tpq // 4))
    return events, notes


def write_tracks(path, tracks, fmt, tpq=TPQ):
    f = mido.MidiFile(type=fmt, ticks_per_beat=tpq)
    for events in tracks:
        track = mido.MidiTrack()
        now = 0
        for tick, message in sorted(events, key=lambda e: e[0]):
            track.append(message.copy(time=tick - now))
            now = tick
        f.tracks.append(track)
    f.save(path)


def note_messages(notes, off_as_on=False):
    out = []
    for start, channel, note, length in notes:
        out.append((start, mido.Message("note_on", channel=channel, note=note, velocity=90)))
        if off_as_on:
            out.append((start + length, mido.Message("note_on", channel=channel, note=note, velocity=0)))
        else:
            # mido's own note off, of velocity 64, as most tools write it
            out.append((start + length, mido.Message("note_off", channel=channel, note=note)))
    return out


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def plain_track(events):
    """A track chunk with a status byte on every event."""
    data = b""
    now = 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += variable_length(tick - now) + bytes(message.bytes())
        now = tick
    data += variable_length(0) + b"\xff\x2f\x00"
    return b"MTrk" + len(data).to_bytes(4, "big") + data


def meter_files(outdir):
    for name, moved in (("meters", False), ("meters_moved", True)):
        meta, notes = meter_events(moved)
        by_channel = [[n for n in notes if n[1] == c] for c in (0, 1)]
        write_tracks(os.path.join(outdir, name + ".mid"),
                     [meta, note_messages(by_channel[0]),
                      note_messages(by_channel[1]) + [lyric()]], 1)
    meta, notes = meter_events(tpq=480)
    write_tracks(os.path.join(outdir, "meters480.mid"),
                 [meta + note_messages(notes) + [lyric(480)]], 1, 480)
    meta, notes = meter_events()
    write_tracks(os.path.join(outdir, "meters0.mid"), [meta + note_messages(notes) + [lyric()]], 0)
    by_channel = [[n for n in notes if n[1] == c] for c in (0, 1)]
    tracks = [plain_track(meta), plain_track(note_messages(by_channel[0], True)),
              plain_track(note_messages(by_channel[1], True) + [lyric()])]
    head = b"MThd" + (6).to_bytes(4, "big") + (1).to_bytes(2, "big") + \
        len(tracks).to_bytes(2, "big") + TPQ.to_bytes(2, "big")
    with open(os.path.join(outdir, "meters_plain.mid"), "wb") as f:
        f.write(head + b"".join(tracks))


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "make":
        sys.exit(__doc__)
    outdir = sys.argv[2]
    for name, (program, tempo, bars) in EDITS.items():
        abc_file(outdir, name, program, tempo, bars)
    velocity_file(outdir)
    meter_files(outdir)


if __name__ == "__main__":
    main()
