#!/usr/bin/python3
"""The loudness of two MIDI files as fluidsynth renders them with the General
MIDI sound font.

  render_compare.py SOUNDFONT ORIGINAL REBUILT
      prints "<difference> dB: <original> dB, rebuilt <rebuilt> dB", the
      RMS level of each render in dB below full scale and how far apart
      they are.
"""

import array
import math
import os
import subprocess
import sys
import tempfile
import wave


def level(soundfont, midi, out):
    subprocess.run(["fluidsynth", "-ni", "-q", "-r", "22050", "-F", out, soundfont, midi],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(out, "rb") as w:
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    power = sum(s * s for s in samples) / max(len(samples), 1)
    return 10 * math.log10(max(power, 1e-9) / 32768.0 ** 2)


def main():
    soundfont, original, rebuilt = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        want = level(soundfont, original, os.path.join(folder, "original.wav"))
        got = level(soundfont, rebuilt, os.path.join(folder, "rebuilt.wav"))
    print("%.2f dB: %.2f dB, rebuilt %.2f dB" % (abs(want - got), want, got))


if __name__ == "__main__":
    main()
