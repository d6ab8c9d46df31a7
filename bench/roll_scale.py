"""Writes the piano roll's scaling workloads into a folder: stacked.txt, a
listing of N notes struck one after another on one key of one channel and
then released (every note sounds at once), and tracks.mid, a MIDI file of
format 1 with N tracks of one note each.

Usage: roll_scale.py FOLDER [N]"""

import os
import struct
import sys


def event_line(time, channel, text):
    return "%-40s%5d     %2d:%s" % ("00000000: 00", time, channel, text)


def stacked(path, count):
    with open(path, "w", newline="") as f:
        for i in range(count):
            f.write(event_line(i * 99999 // count, 1, "note on   60    v80") + "\r\n")
        for i in range(count):
            f.write(event_line(99999, 1, "note off  60    v64") + "\r\n")


def tracks(path, count):
    # Each track: a note on at 0, its note off a quarter later, its end.
    body = bytes([0x00, 0x90, 60, 80, 0x60, 0x80, 60, 64, 0x00, 0xFF, 0x2F, 0x00])
    track = b"MTrk" + struct.pack(">I", len(body)) + body
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, min(count, 0xFFFF), 96))
        f.write(track * count)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    stacked(os.path.join(folder, "stacked.txt"), count)
    tracks(os.path.join(folder, "tracks.mid"), count * 5)


if __name__ == "__main__":
    main()
