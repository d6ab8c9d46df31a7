#!/usr/bin/python3
"""Reads a Standard MIDI File with mido and prints what mido sees.

First line: "format=F tracks=N division=D" (N counts the tracks mido read).
Then one line per message: "<track> <delta> <type> <fields>", tracks
numbered from 1, delta in ticks. Exits 1 with a line starting "ERROR" when
mido rejects the file.
"""

import sys

import mido


def fields(msg):
    kind = msg.type
    if kind in ("note_on", "note_off", "polytouch"):
        value = msg.velocity if kind != "polytouch" else msg.value
        return f"ch={msg.channel} note={msg.note} v={value}"
    if kind == "control_change":
        return f"ch={msg.channel} control={msg.control} value={msg.value}"
    if kind == "program_change":
        return f"ch={msg.channel} program={msg.program}"
    if kind == "aftertouch":
        return f"ch={msg.channel} value={msg.value}"
    if kind == "pitchwheel":
        return f"ch={msg.channel} pitch={msg.pitch}"
    if kind == "sysex":
        return " ".join(f"{b:02X}" for b in msg.data)
    if kind == "text":
        return f"'{msg.text}'"
    if kind in ("track_name", "instrument_name"):
        return f"'{msg.name}'"
    if kind == "set_tempo":
        return f"tempo={msg.tempo}"
    if kind == "end_of_track":
        return ""
    return str(msg)


def main():
    try:
        midi = mido.MidiFile(sys.argv[1])
    except Exception as error:  # mido raises many kinds for a broken file
        print(f"ERROR {type(error).__name__}: {error}")
        return 1
    print(f"format={midi.type} tracks={len(midi.tracks)} division={midi.ticks_per_beat}")
    for number, track in enumerate(midi.tracks, start=1):
        for msg in track:
            print(f"{number} {msg.time} {msg.type} {fields(msg)}".rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
