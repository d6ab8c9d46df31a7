#!/usr/bin/python3
"""MIDI files of an independent writer (mido) for mklist's tests, and the
comparison of a file with its rebuild through mklist and mkmid.

  midi_files.py make OUTDIR   writes the files below into OUTDIR (for the
      full form too: every message kind, format 0, a long piece)
  midi_files.py damage ORIGINAL DAMAGED KIND
      writes ORIGINAL damaged as other readers meet files: stray system
      messages or End of Track before a track's events, bytes after the last
      chunk, a chunk length past the end, a format 1 file marked format 0, a
      header track count too high, a RIFF wrapper whose data chunk is short
  midi_files.py compare ORIGINAL REBUILT
      prints "OK <events>" when every note on, note off, program change and
      sustain pedal event of ORIGINAL is in REBUILT with its channel, note
      and velocity (capped at 99; the pedal as 0 or 127) within half a tick
      of REBUILT of its real time; else a line saying what differs.

Real times are computed here from the tempo map (ticks per quarter) or the
SMPTE frame rate, with mido reading the tracks only.
"""

import struct
import sys

import mido


def tempo_map_file():
    """Format 1, 480 ticks per quarter, three tempos, three channels, every
    kind a listing leaves out."""
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("track_name", name="Song: title", time=0))
    conductor.append(mido.MetaMessage("text", text="First title", time=0))
    conductor.append(mido.MetaMessage("text", text="line\nbreak", time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    conductor.append(mido.MetaMessage("key_signature", key="D", time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=400000, time=1920))
    conductor.append(mido.MetaMessage("marker", text="B", time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=751234, time=1917))
    f.tracks.append(conductor)
    piano = mido.MidiTrack()
    piano.append(mido.MetaMessage("instrument_name", name="Piano", time=0))
    piano.append(mido.Message("program_change", channel=0, program=0, time=0))
    t = 0
    for i in range(40):
        piano.append(mido.Message("note_on", channel=0, note=48 + i, velocity=60 + 2 * (i % 34), time=7))
        piano.append(mido.Message("note_off", channel=0, note=48 + i, velocity=100 + i % 3, time=173))
    piano.append(mido.Message("control_change", channel=0, control=64, value=127, time=0))
    piano.append(mido.Message("control_change", channel=0, control=64, value=40, time=10))
    piano.append(mido.Message("control_change", channel=0, control=64, value=100, time=10))
    piano.append(mido.Message("control_change", channel=0, control=64, value=0, time=10))
    piano.append(mido.Message("pitchwheel", channel=0, pitch=300, time=3))
    piano.append(mido.Message("pitchwheel", channel=0, pitch=0, time=3))
    piano.append(mido.Message("control_change", channel=0, control=7, value=90, time=0))
    piano.append(mido.Message("aftertouch", channel=0, value=30, time=0))
    piano.append(mido.Message("polytouch", channel=0, note=60, value=30, time=0))
    piano.append(mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=0))
    piano.append(mido.MetaMessage("lyrics", text="la", time=0))
    f.tracks.append(piano)
    drums = mido.MidiTrack()
    drums.append(mido.MetaMessage("track_name", name="Drums", time=0))
    for i in range(30):
        drums.append(mido.Message("note_on", channel=9, note=36 + i % 3, velocity=127, time=240))
        drums.append(mido.Message("note_on", channel=9, note=36 + i % 3, velocity=0, time=1))
    bass = mido.MidiTrack()
    bass.append(mido.Message("program_change", channel=1, program=33, time=5))
    bass.append(mido.Message("note_on", channel=1, note=28, velocity=99, time=0))
    bass.append(mido.Message("note_off", channel=1, note=28, velocity=0, time=4000))
    f.tracks.append(drums)
    f.tracks.append(bass)
    return f


def one_track_file():
    """Format 0, 96 ticks per quarter, one tempo, five channels."""
    f = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Format 0 song", time=0))
    track.append(mido.MetaMessage("set_tempo", tempo=600000, time=0))
    for i in range(100):
        channel = i % 5
        track.append(mido.Message("note_on", channel=channel, note=60 + i % 12, velocity=80, time=i % 4))
        track.append(mido.Message("note_off", channel=channel, note=60 + i % 12, velocity=64, time=20))
    f.tracks.append(track)
    return f


def one_channel_file():
    """Format 1, 120 ticks per quarter, four tracks all on channel 3, no
    tempo."""
    f = mido.MidiFile(type=1, ticks_per_beat=120)
    for n in range(4):
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("track_name", name="part %d" % n, time=0))
        for i in range(25):
            track.append(mido.Message("note_on", channel=2, note=40 + n * 10 + i % 7, velocity=50 + n, time=13 * n + 1))
            track.append(mido.Message("note_off", channel=2, note=40 + n * 10 + i % 7, velocity=64, time=31))
        f.tracks.append(track)
    return f


def busy_channels_file():
    """Format 0, two channels of 2100 notes each: 8400 events, more than the
    one store of a format 0 rebuild holds, fewer than two stores."""
    f = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Busy", time=0))
    track.append(mido.MetaMessage("text", text="two channels", time=0))
    for i in range(2100):
        for channel in (0, 1):
            track.append(mido.Message("note_on", channel=channel, note=60 + channel, velocity=70, time=0))
        for channel in (0, 1):
            track.append(mido.Message("note_off", channel=channel, note=60 + channel, velocity=0, time=2 if channel == 0 else 0))
    f.tracks.append(track)
    return f


def every_kind_file(ticks_per_beat=480):
    """Format 1, 480 ticks per quarter: every kind of message on several
    channels, at ticks that fall between listing clocks too; meters, keys
    and a tempo map; texts of every kind with quotes, backslashes, blanks at
    either end and bytes outside ASCII; a lyrics track that plays no
    channel; a track that plays two channels; long system-exclusive
    messages and texts; an End of Track after the last note. At 192 ticks
    to the quarter note a listing clock is 1.6 ticks."""
    f = mido.MidiFile(type=1, ticks_per_beat=ticks_per_beat)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("track_name", name="Every kind", time=0))
    conductor.append(mido.MetaMessage("copyright", text="(c) 2027 \"Nobody\"", time=0))
    conductor.append(mido.MetaMessage("text", text="  blanks at both ends  ", time=0))
    conductor.append(mido.MetaMessage("smpte_offset", hours=1, minutes=2, seconds=3, frames=4, sub_frames=5, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=6, denominator=8, clocks_per_click=36, time=0))
    conductor.append(mido.MetaMessage("key_signature", key="Bbm", time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=600000, time=0))
    conductor.append(mido.MetaMessage("marker", text="Verse \u00e9", time=960))
    conductor.append(mido.MetaMessage("set_tempo", tempo=428571, time=7))
    conductor.append(mido.MetaMessage("cue_marker", text="back\\slash", time=953))
    conductor.append(mido.MetaMessage("time_signature", numerator=7, denominator=16, time=0))
    conductor.append(mido.MetaMessage("key_signature", key="C#", time=0))
    conductor.append(mido.MetaMessage("sequencer_specific", data=[0x00, 0x21, 0x09, 1, 2, 3], time=5))
    conductor.append(mido.MetaMessage("set_tempo", tempo=1000003, time=1000))
    conductor.append(mido.MetaMessage("text", text="x" * 300 + "\u00ff", time=0))
    f.tracks.append(conductor)
    lyrics = mido.MidiTrack()
    lyrics.append(mido.MetaMessage("track_name", name="Words", time=0))
    for i, word in enumerate(["Hap", "py ", "birth", "day"]):
        lyrics.append(mido.MetaMessage("lyrics", text=word, time=0 if i == 0 else 240))
    f.tracks.append(lyrics)
    for n, channel in enumerate((0, 1, 9, 15)):
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("track_name", name="Part %d" % (channel + 1), time=0))
        track.append(mido.MetaMessage("instrument_name", name="Instrument %d" % n, time=0))
        track.append(mido.MetaMessage("channel_prefix", channel=channel, time=0))
        track.append(mido.Message("control_change", channel=channel, control=0, value=n, time=0))
        track.append(mido.Message("control_change", channel=channel, control=32, value=1, time=0))
        track.append(mido.Message("program_change", channel=channel, program=n * 31, time=0))
        for control, value in ((7, 127 - n), (10, 20 * n), (101, 0), (100, 0), (6, 2), (38, 0), (1, 64)):
            track.append(mido.Message("control_change", channel=channel, control=control, value=value, time=1))
        track.append(mido.Message("sysex", data=[0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41], time=0))
        for i in range(60):
            note = 40 + n * 12 + i % 17
            track.append(mido.Message("note_on", channel=channel, note=note, velocity=1 + (i * 37 + n) % 127, time=13 + i % 5))
            if i % 7 == 0:
                track.append(mido.Message("pitchwheel", channel=channel, pitch=(-8192, 8191, 1234, 0)[i % 4], time=3))
                track.append(mido.Message("polytouch", channel=channel, note=note, value=i % 128, time=1))
                track.append(mido.Message("aftertouch", channel=channel, value=(3 * i) % 128, time=1))
                track.append(mido.Message("control_change", channel=channel, control=64, value=(127, 64, 0, 30)[i % 4], time=0))
            if i % 3 == 0:
                track.append(mido.Message("note_on", channel=channel, note=note, velocity=0, time=117))
            else:
                track.append(mido.Message("note_off", channel=channel, note=note, velocity=(0, 64, 127)[i % 3], time=117))
        track.append(mido.Message("sysex", data=list(range(0x10, 0x38)), time=2))
        track.append(mido.MetaMessage("end_of_track", time=480 * (n + 1)))
        f.tracks.append(track)
    duet = mido.MidiTrack()
    duet.append(mido.MetaMessage("track_name", name="Duet", time=0))
    for i in range(20):
        for channel in (2, 3):
            duet.append(mido.Message("note_on", channel=channel, note=70 + channel, velocity=127, time=0))
        duet.append(mido.Message("note_off", channel=2, note=72, velocity=127, time=101))
        duet.append(mido.Message("note_off", channel=3, note=73, velocity=3, time=0))
    f.tracks.append(duet)
    return f


def every_kind_format0_file():
    """The same events in the one track of format 0."""
    f = every_kind_file()
    merged = mido.merge_tracks(f.tracks)
    g = mido.MidiFile(type=0, ticks_per_beat=f.ticks_per_beat)
    g.tracks.append(merged)
    return g


def long_piece_file():
    """Format 0, 96 ticks per quarter: 12000 notes on one channel, more than
    a plain store keeps, lasting beyond five digits of listing clocks, and a
    tempo of 300."""
    f = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=200000, time=0))
    for i in range(12000):
        track.append(mido.Message("note_on", channel=0, note=60 + i % 12, velocity=90, time=0))
        track.append(mido.Message("note_off", channel=0, note=60 + i % 12, velocity=0, time=9))
    f.tracks.append(track)
    return f


def file_bytes(f, path):
    f.save(path)
    with open(path, "rb") as data:
        return data.read()


def make(outdir):
    files = {"tempo_map.mid": tempo_map_file(), "one_track.mid": one_track_file(),
             "one_channel.mid": one_channel_file(), "busy_channels.mid": busy_channels_file(),
             "every_kind.mid": every_kind_file(), "every_kind_f0.mid": every_kind_format0_file(),
             "every_kind_192.mid": every_kind_file(192),
             "long_piece.mid": long_piece_file()}
    for name, f in files.items():
        file_bytes(f, outdir + "/" + name)
    # SMPTE: 25 frames a second, 40 ticks a frame (a millisecond a tick).
    smpte = bytearray(file_bytes(one_track_file(), outdir + "/smpte.mid"))
    smpte[12:14] = bytes([0xE7, 40])
    with open(outdir + "/smpte.mid", "wb") as out:
        out.write(smpte)
    # The tempo map file in a RIFF RMID wrapper.
    smf = file_bytes(tempo_map_file(), outdir + "/plain.mid")
    data = b"data" + struct.pack("<I", len(smf)) + smf + (b"\0" if len(smf) % 2 else b"")
    with open(outdir + "/song.rmi", "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data)


def smf_bytes(path):
    with open(path, "rb") as data:
        raw = data.read()
    if raw[:4] == b"RIFF":
        size = struct.unpack("<I", raw[16:20])[0]
        raw = raw[20:20 + size]
    return raw


def merged_messages(path, clip=True):
    """The file's division as written and its messages of every track as
    (tick, track, order, message), in tick order. mido reads only ticks per
    quarter note, so the file is read at 96 and its ticks taken as they
    stand: frames are timed by the caller."""
    import io
    raw = smf_bytes(path)
    division = struct.unpack(">h", raw[12:14])[0]
    f = mido.MidiFile(file=io.BytesIO(raw[:12] + b"\0\x60" + raw[14:]), clip=clip)
    merged = []
    for index, track in enumerate(f.tracks):
        tick = 0
        for order, msg in enumerate(track):
            tick += msg.time
            merged.append((tick, index, order, msg))
    merged.sort(key=lambda e: e[:3])
    return division, merged


def events(path):
    """(time in microseconds, channel, kind, data1, data2), every track merged,
    and the microseconds of a tick at the file's first tempo."""
    division, merged = merged_messages(path)
    tempo, last, micros, first = 500000, 0, 0.0, None
    out = []
    for tick, _, _, msg in merged:
        if division < 0:
            frames, per_frame = -(division >> 8), division & 0xFF
            rate = 30000 / 1001 if frames == 29 else frames
            micros = tick * 1e6 / (rate * per_frame)
        else:
            micros += (tick - last) * tempo / division
        last = tick
        if msg.type == "set_tempo":
            tempo = msg.tempo
            first = tempo if first is None else first
        elif msg.type in ("note_on", "note_off"):
            out.append((micros, msg.channel, msg.type, msg.note, min(msg.velocity, 99)))
        elif msg.type == "program_change":
            out.append((micros, msg.channel, "program", msg.program, 0))
        elif msg.type == "control_change" and msg.control == 64:
            out.append((micros, msg.channel, "sustain", 64, 127 if msg.value >= 64 else 0))
    return out, (first or 500000) / max(division, 1)


def compare(original, rebuilt):
    want, _ = events(original)
    got, tick = events(rebuilt)
    if len(want) != len(got):
        return "event count %d, rebuilt %d" % (len(want), len(got))
    key = lambda e: (e[1], e[2], e[3], e[0])
    for w, g in zip(sorted(want, key=key), sorted(got, key=key)):
        if w[1:] != g[1:] or abs(w[0] - g[0]) > tick / 2 + 0.001:
            return "event %s rebuilt as %s (half a tick: %.1f us)" % (w, g, tick / 2)
    return "OK %d" % len(want)


def chunks(raw):
    """(offset, tag, length) of each chunk of a Standard MIDI File."""
    out, pos = [], 0
    while pos + 8 <= len(raw):
        length = struct.unpack(">I", raw[pos + 4:pos + 8])[0]
        out.append((pos, raw[pos:pos + 4], length))
        pos += 8 + length
    return out


def insert_in_track(raw, number, data):
    """The file with `data` before the events of its track `number` (0-based)."""
    pos, _, length = [c for c in chunks(raw) if c[1] == b"MTrk"][number]
    head = raw[pos:pos + 4] + struct.pack(">I", length + len(data))
    return raw[:pos] + head + data + raw[pos + 8:]


def damage(raw, kind):
    tracks = [c for c in chunks(raw) if c[1] == b"MTrk"]
    last = len(tracks) - 1
    if kind == "stray":
        return insert_in_track(raw, last, b"\x00\xf8\x00\xf2\x01\x02\x00\xf1\x05")
    if kind == "after_end":
        return insert_in_track(raw, last, b"\x00\xff\x2f\x00")
    if kind == "trailing":
        return raw + b"\x00\x00junk"
    if kind == "runaway":
        pos = tracks[0][0]
        return raw[:pos + 4] + b"\xff\xff\xff\xff" + raw[pos + 8:]
    if kind == "format0":
        return raw[:8] + b"\x00\x00" + raw[10:]
    if kind == "count":
        count = struct.unpack(">H", raw[10:12])[0] + 3
        return raw[:10] + struct.pack(">H", count) + raw[12:]
    if kind == "short_riff":
        data = b"data" + struct.pack("<I", len(raw) - 10) + raw
        return b"RIFF" + struct.pack("<I", len(data) + 4) + b"RMID" + data
    raise ValueError(kind)


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "damage":
        with open(sys.argv[2], "rb") as original:
            raw = original.read()
        with open(sys.argv[3], "wb") as damaged:
            damaged.write(damage(raw, sys.argv[4]))
    else:
        print(compare(sys.argv[2], sys.argv[3]))


if __name__ == "__main__":
    main()
