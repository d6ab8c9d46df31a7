#!/usr/bin/python3
"""The comparison of a MIDI file with its rebuild from a full listing, event
by event, with mido reading both files.

  full_compare.py ORIGINAL REBUILT
      prints "OK <events>" when REBUILT holds every event of ORIGINAL within
      half a listing clock (1/240 of a quarter note) of its time: on each
      channel the same channel messages
      with every value in the same order; the same system-exclusive
      messages, Set Tempo values, time and key signatures, texts of every
      kind, names and other meta events; and the piece's end (its last End
      of Track). Else one line saying what differs.

Times are compared in quarter notes, as the tempo map comes back as it
stands. A rebuild may open with the default tempo (500000) where the
original sets none at its start. A file timed in SMPTE frames is compared in
real time, half a clock being 1/240 s: its rebuild carries the one tempo
that keeps it, a quarter note a second.
"""

import sys

from midi_files import merged_messages

DEFAULT_TEMPO = 500000
CLOCKS_PER_QUARTER = 120


def meta_key(msg):
    """What a meta event holds, without its time."""
    if msg.type in ("text", "copyright", "lyrics", "marker", "cue_marker"):
        return (msg.type, msg.text)
    if msg.type in ("track_name", "instrument_name"):
        return (msg.type, msg.name)
    fields = {k: v for k, v in vars(msg).items() if k not in ("time",)}
    return tuple(sorted((k, str(v)) for k, v in fields.items()))


def read(path, real_time):
    """The file's events merged across its tracks, each with its time (in
    millionths of a quarter note, or with `real_time` in microseconds) and
    the tolerance of half a listing clock; and whether frames time it."""
    # Frames are timed here.
    division, merged = merged_messages(path, clip=False)
    smpte = division < 0
    tempo, last, micros = DEFAULT_TEMPO, 0, 0.0
    events = []
    half_clock = 1e6 / (2 * CLOCKS_PER_QUARTER)
    for tick, _, _, msg in merged:
        if smpte:
            frames, per_frame = -(division >> 8), division & 0xFF
            rate = 30000 / 1001 if frames == 29 else frames
            micros = tick * 1e6 / (rate * per_frame)
        elif real_time:
            micros += (tick - last) * tempo / division
        else:
            micros = tick * 1e6 / division
        last = tick
        events.append((micros, half_clock, tick, msg))
        if msg.type == "set_tempo" and not smpte:
            tempo = msg.tempo
    return events, smpte


def channel_sequences(events):
    out = {}
    for micros, half, _, msg in events:
        if not msg.is_meta and msg.type != "sysex":
            fields = tuple(sorted((k, v) for k, v in vars(msg).items() if k != "time"))
            out.setdefault(msg.channel, []).append((micros, half, fields))
    return out


def other_events(events, smpte, opening_tempo):
    """Sysex and meta events but End of Track, by what they hold; with
    `opening_tempo` but the first Set Tempo."""
    out = {}
    for micros, half, tick, msg in events:
        if msg.type == "end_of_track":
            continue
        if msg.type == "set_tempo" and (smpte or opening_tempo):
            opening_tempo = False
            continue
        key = ("sysex", tuple(msg.data)) if msg.type == "sysex" else meta_key(msg)
        out.setdefault(key, []).append((micros, half))
    return out


def the_end(events):
    ends = [(micros, half) for micros, half, _, msg in events if msg.type == "end_of_track"]
    return max(ends) if ends else (0.0, 0.0)


def close(want, got):
    return abs(want[0] - got[0]) <= want[1] + 1.0


def compare(original, rebuilt):
    want, smpte = read(original, False)
    got, _ = read(rebuilt, smpte)
    # The rebuild's opening Set Tempo stands for the original's default one
    # where the original sets none at tick 0.
    original_opens = any(t == 0 and m.type == "set_tempo" for _, _, t, m in want)
    opening = [m.tempo for _, _, t, m in got if t == 0 and m.type == "set_tempo"]
    skip_opening = not original_opens and opening[:1] == [DEFAULT_TEMPO]
    count = 0
    want_channels, got_channels = channel_sequences(want), channel_sequences(got)
    if sorted(want_channels) != sorted(got_channels):
        return "channels %s, rebuilt %s" % (sorted(want_channels), sorted(got_channels))
    for channel, sequence in want_channels.items():
        rebuilt_sequence = got_channels[channel]
        if len(sequence) != len(rebuilt_sequence):
            return "channel %d: %d messages, rebuilt %d" % (
                channel + 1, len(sequence), len(rebuilt_sequence))
        for w, g in zip(sequence, rebuilt_sequence):
            if w[2] != g[2] or not close(w, g):
                return "channel %d: %s at %.0f rebuilt as %s at %.0f" % (
                    channel + 1, dict(w[2]), w[0], dict(g[2]), g[0])
            count += 1
    want_other = other_events(want, smpte, False)
    got_other = other_events(got, smpte, skip_opening)
    for key in sorted(set(want_other) | set(got_other), key=str):
        w, g = want_other.get(key, []), got_other.get(key, [])
        if len(w) != len(g):
            return "%s: %d in the original, %d rebuilt" % (key, len(w), len(g))
        for a, b in zip(sorted(w), sorted(g)):
            if not close(a, b):
                return "%s at %.0f rebuilt at %.0f" % (key, a[0], b[0])
            count += 1
    end, rebuilt_end = the_end(want), the_end(got)
    if not close(end, rebuilt_end):
        return "the end at %.0f rebuilt at %.0f" % (end[0], rebuilt_end[0])
    return "OK %d" % count


if __name__ == "__main__":
    print(compare(sys.argv[1], sys.argv[2]))
