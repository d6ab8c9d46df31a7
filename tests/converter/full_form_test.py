"""mkmid --full run as the shipped binary on hand-written listings of the
full form: each file read back with mido event by event (track, tick, the
message and its values); the check's reports on bad full-form lines at
their line and column; the plain reading's one notice of the full form;
bars and beats under the listing's time signatures in the check and in the
picture.

Usage: full_form_test.py MKMID"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

MKMID = os.path.abspath(sys.argv[1])

try:
    import mido
except ImportError:  # the reading-back cases say why they skip
    mido = None


def line(time, channel, kind, *fields):
    """A full-form line: the time right-aligned in columns 36-45, the
    channel in 51-52, ":" in 53, the kind word in 54-57, and each field
    (column, text) in its columns."""
    cells = [" "] * 60

    def put(column, text):
        while len(cells) < column - 1 + len(text):
            cells.append(" ")
        cells[column - 1:column - 1 + len(text)] = list(text)

    if time != "":
        put(46 - len(str(time)), str(time))
    if channel != "":
        put(53 - len(str(channel)), str(channel))
    put(53, ":" + kind)
    for column, text in fields:
        put(column, text)
    return "".join(cells).rstrip()


def note(time, channel, on, key, velocity):
    return line(time, channel, "note", (59, "on " if on else "off"), (63, f"{key:3d}"),
                (70, f"v{velocity}"))


def run(*arguments, stdin=""):
    return subprocess.run([MKMID, *arguments], capture_output=True, input=stdin.encode(),
                          timeout=60)


def events(path):
    """Every message of the file as (track, absolute tick, message), the
    track counted from 1, the time left out of the message."""
    midi = mido.MidiFile(path)
    out = []
    for number, track in enumerate(midi.tracks, start=1):
        tick = 0
        for msg in track:
            tick += msg.time
            out.append((number, tick, msg.copy(time=0)))
    return midi, out


M = mido.Message if mido else None
Meta = mido.MetaMessage if mido else None

# Each case: the listing's lines, the options, the header (format, tracks,
# division) and every event mido must find, in file order.
CASES = {
    "every channel message with its values": (
        [
            line(0, 1, "pgm ", (61, "  41")),
            line(0, 1, "ctl ", (63, "  7"), (70, "v127")),
            note(0, 1, True, 60, 127),
            line(30, 1, "bend", (59, "  -8192")),
            line(45, 1, "bend", (59, "  +8191")),
            line(60, 1, "kprs", (63, " 60"), (70, "v99")),
            line(60, 1, "cprs", (70, "v5")),
            line(60, 1, "sus ", (63, "p")),
            note(90, 1, False, 60, 10),
            line(90, 1, "sus ", (63, " ")),
            note(120, 10, True, 36, 0),
        ],
        [], (1, 3, 96),
        lambda: [
            (1, 0, Meta("set_tempo", tempo=500000)), (1, 96, Meta("end_of_track")),
            (2, 0, M("program_change", channel=0, program=40)),
            (2, 0, M("control_change", channel=0, control=7, value=127)),
            (2, 0, M("note_on", channel=0, note=60, velocity=127)),
            (2, 24, M("pitchwheel", channel=0, pitch=-8192)),
            (2, 36, M("pitchwheel", channel=0, pitch=8191)),
            (2, 48, M("polytouch", channel=0, note=60, value=99)),
            (2, 48, M("aftertouch", channel=0, value=5)),
            (2, 48, M("control_change", channel=0, control=64, value=127)),
            (2, 72, M("note_off", channel=0, note=60, velocity=10)),
            (2, 72, M("control_change", channel=0, control=64, value=0)),
            (2, 72, Meta("end_of_track")),
            (3, 96, M("note_on", channel=9, note=36, velocity=0)),
            (3, 96, Meta("end_of_track")),
        ],
    ),
    "the tempo map, meters, keys, texts and ends at their times": (
        [
            line("", "", "head", (59, "division"), (68, "  480")),
            line(0, "", "name", (59, '"Song \\"one\\""')),
            line(0, "", "copy", (59, '"(c) \\\\ \\xe9"')),
            line(0, "", "tmpo", (59, "  600000")),
            line(0, "", "msig", (59, "  6/8"), (67, " 24"), (71, "  8")),
            line(0, "", "ksig", (59, " -3"), (63, "minor")),
            note(0, 2, True, 64, 80),
            line(0, 2, "inst", (59, '"piano"')),
            line(60, 2, "lyrc", (59, '"la "')),
            line(120, "", "tmpo", (59, "  857143")),
            line(121, "", "mark", (59, '"B"')),
            line(121, "", "cue ", (59, '"go"')),
            line(121, "", "text", (59, '"one "')),
            line("", "", "more", (59, '"two"')),
            line(1234567, 2, "note", (59, "off"), (63, " 64"), (70, "v0")),
            line(1234600, "", "end"),
            line(1234700, 2, "end"),
        ],
        [], (1, 2, 480),
        lambda: [
            (1, 0, Meta("track_name", name='Song "one"')),
            (1, 0, Meta("copyright", text="(c) \\ \xe9")),
            (1, 0, Meta("set_tempo", tempo=600000)),
            (1, 0, Meta("time_signature", numerator=6, denominator=8, clocks_per_click=24,
                        notated_32nd_notes_per_beat=8)),
            (1, 0, Meta("key_signature", key="Cm")),
            (1, 480, Meta("set_tempo", tempo=857143)),
            (1, 484, Meta("marker", text="B")),
            (1, 484, Meta("cue_marker", text="go")),
            (1, 484, Meta("text", text="one two")),
            (1, 4938400, Meta("end_of_track")),
            (2, 0, M("note_on", channel=1, note=64, velocity=80)),
            (2, 0, Meta("instrument_name", name="piano")),
            (2, 240, Meta("lyrics", text="la ")),
            (2, 4938268, M("note_off", channel=1, note=64, velocity=0)),
            (2, 4938800, Meta("end_of_track")),
        ],
    ),
    "sysex with continuation lines and unnamed metas as bytes": (
        [
            line(0, "", "sysx", (59, "f0 7e 7f 09 01 f7")),
            line(10, 3, "sysx",
                 (59, "f0 41 10 42 12 40 00 7f 00 41 01 02 03 04 05 06")),
            line("", "", "more", (59, "07 08 F7")),
            line(20, "", "sysx", (59, "f7 01 02")),
            line(30, "", "meta", (59, "7f"), (62, "00 00 41 01")),
            line(40, "", "meta", (59, "54"), (62, "00 01 02 03 04")),
            line(50, 3, "cprs", (70, "v1")),
        ],
        [], (1, 2, 96),
        lambda: [
            (1, 0, Meta("set_tempo", tempo=500000)),
            (1, 0, M("sysex", data=(0x7E, 0x7F, 0x09, 0x01))),
            (1, 16, None),  # an F7 escape: mido reads it as a sysex of its own kind
            (1, 24, Meta("sequencer_specific", data=(0, 0, 0x41, 1))),
            (1, 32, Meta("smpte_offset", frame_rate=24, hours=0, minutes=1, seconds=2,
                         frames=3, sub_frames=4)),
            (1, 40, Meta("end_of_track")),
            (2, 8, M("sysex", data=(0x41, 0x10, 0x42, 0x12, 0x40, 0, 0x7F, 0, 0x41,
                                    1, 2, 3, 4, 5, 6, 7, 8))),
            (2, 40, M("aftertouch", channel=2, value=1)),
            (2, 40, Meta("end_of_track")),
        ],
    ),
    "a long sysex and a long text: lengths above 127 bytes": (
        [line(0, "", "sysx", (59, "f0 " + " ".join(f"{b:02x}" for b in range(15))))]
        + [line("", "", "more", (59, " ".join(f"{b:02x}" for b in range(15 + 16 * i, 31 + 16 * i))))
           for i in range(7)]
        + [line("", "", "more", (59, "7f f7")),
           line(0, "", "text", (59, '"' + "x" * 100 + '"')),
           line("", "", "more", (59, '"' + "y" * 100 + '"'))],
        [], (1, 2, 96),
        lambda: [
            (1, 0, Meta("set_tempo", tempo=500000)),
            (1, 0, M("sysex", data=tuple(range(128)))),
            (1, 0, Meta("text", text="x" * 100 + "y" * 100)),
            (1, 0, Meta("end_of_track")),
            (2, 0, Meta("end_of_track")),
        ],
    ),
    "format 0: every event in the one track, in the listing's order": (
        [
            line(0, "", "tmpo", (59, "  400000")),
            note(0, 1, True, 60, 100),
            line(5, 2, "ctl ", (63, " 10"), (70, "v64")),
            line(10, "", "lyrc", (59, '"x"')),
            note(480, 1, False, 60, 64),
            line(480, 2, "end"),
        ],
        ["-f0"], (0, 1, 96),
        lambda: [
            (1, 0, Meta("set_tempo", tempo=400000)),
            (1, 0, M("note_on", channel=0, note=60, velocity=100)),
            (1, 4, M("control_change", channel=1, control=10, value=64)),
            (1, 8, Meta("lyrics", text="x")),
            (1, 384, M("note_off", channel=0, note=60, velocity=64)),
            (1, 384, Meta("end_of_track")),
        ],
    ),
    "a plain listing: its tempo line and -t give the first tempo": (
        [
            "00000000: fd 48                    tempo  72 bpm",
            note(0, 1, True, 60, 70),
            note(100, 1, False, 60, 64),
        ],
        [], (1, 2, 96),
        lambda: [
            (1, 0, Meta("set_tempo", tempo=833333)),
            (1, 80, Meta("end_of_track")),
            (2, 0, M("note_on", channel=0, note=60, velocity=70)),
            (2, 80, M("note_off", channel=0, note=60, velocity=64)),
            (2, 80, Meta("end_of_track")),
        ],
    ),
}


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, lines):
        with open(self.path(name), "w", newline="", encoding="latin-1") as f:
            f.write("".join(text + "\r\n" for text in lines))
        return self.path(name)


class ReadBack(Base):
    def test_cases(self):
        if mido is None:
            self.skipTest("python3-mido is not installed")
        for name, (lines, options, header, expected) in CASES.items():
            with self.subTest(name):
                listing = self.write("in.txt", lines)
                out = self.path("out.mid")
                done = run("--no-probe", listing, out, "--full", *options)
                self.assertEqual(done.returncode, 0, done.stdout)
                midi, got = events(out)
                self.assertEqual((midi.type, len(midi.tracks), midi.ticks_per_beat), header)
                want = expected()
                self.assertEqual(len(got), len(want), "\n".join(map(str, got)))
                for (track, tick, msg), (wtrack, wtick, wmsg) in zip(got, want):
                    self.assertEqual((track, tick), (wtrack, wtick), str(msg))
                    if wmsg is not None:
                        self.assertEqual(msg, wmsg)

    def test_plain_listing_with_full_matches_the_grid(self):
        """A plain listing read with --full puts its events where --grid
        does, at the same division."""
        if mido is None:
            self.skipTest("python3-mido is not installed")
        source = os.environ.get("MKMID_SOURCE", os.path.dirname(os.path.dirname(
            os.path.dirname(os.path.abspath(__file__)))))
        example = os.path.join(source, "examples", "prelude.txt")
        grid, full = self.path("grid.mid"), self.path("full.mid")
        self.assertEqual(run("--no-probe", example, grid, "--grid").returncode, 0)
        self.assertEqual(run("--no-probe", example, full, "--full").returncode, 0)
        channel = lambda evs: [(t, k, m) for t, k, m in evs if not m.is_meta]
        self.assertEqual(channel(events(grid)[1]), channel(events(full)[1]))


class Check(Base):
    def test_bad_full_form_lines_are_reported_at_their_column(self):
        lines = [
            line(0, 1, "note", (59, "on "), (63, "200"), (70, "v130")),
            line("x", 1, "bend", (59, "  9000")),
            line(0, "", "sysx", (59, "f0 4g f7")),
            line(0, "", "msig", (59, "  3/6")),
            line(0, "", "ksig", (59, "  9"), (63, "major")),
            line(0, "", "text", (59, '"open')),
            line("", "", "more", (59, "01")),
            line(0, "", "tmpo", (59, "       0")),
            line(0, "", "meta", (59, "2f")),
            line(0, 17, "ctl ", (63, "  1"), (70, "v1")),
            line(0, "", "qqqq"),
            line(0, "", "sysx", (59, "f0 01 90 f7")),
        ]
        done = run("--check", self.write("bad.txt", lines), "--full")
        self.assertEqual(done.returncode, 1)
        out = done.stdout.decode()
        for place, words in [
            ("1:63", 'note "200" is outside 0..127: read as 127'),
            ("1:71", 'velocity "130" is outside 0..127: read as 127'),
            ("2:36", "time"),
            ("2:59", 'bend "  9000" is outside -8192..8191: read as 8191'),
            ("3:62", 'byte "4g " is not two hex digits: line skipped'),
            ("4:63", 'denominator "6" is not a power of two: line skipped'),
            ("5:59", 'sharps or flats "  9" is outside -7..7: read as 7'),
            ("6:59", "text has no closing"),
            ("7:54", "a more line follows only"),
            ("12:65", "a byte above 7f stands only last in a sysx message"),
            ("8:59", 'tempo "       0" is outside 1..16777215'),
            ("9:59", 'meta type "2f" is an end of track, which an end line gives: line skipped'),
            ("10:51", 'channel "17" is outside 1..16'),
            ("11:54", 'kind "qqqq" is no kind of the listing'),
        ]:
            self.assertIn(f"bad.txt:{place}: {words}", out)
        for bad in ["3", "4", "6", "9", "11"]:
            self.assertFalse(any(l.startswith(f"bad.txt:{bad}:") and "read as" in l
                                 for l in out.splitlines()), out)

    def test_without_the_flag_one_notice_then_plain_lines_only(self):
        lines = [
            note(0, 1, True, 60, 50),
            line(0, "", "tmpo", (59, "  600000")),
            line(0, 1, "ctl ", (63, "  7"), (70, "v100")),
            note(10, 1, False, 60, 50),
        ]
        done = run("--check", self.write("l.txt", lines))
        self.assertEqual(done.stdout.decode().splitlines(), [
            self.path("l.txt") + ':2:54: "tmpo" is a line of the listing\'s full form, which --full reads; '
            "without it such lines are skipped"])
        self.assertEqual(run("--check", "--full", self.path("l.txt")).returncode, 0)

    def test_bars_and_beats_follow_the_time_signatures(self):
        lines = [
            line(0, "", "msig", (59, "  6/8")),
            note(0, 1, True, 60, 50),
            note(420, 1, True, 60, 50),  # six eighths a bar: bar 2, beat 2
            line(600, "", "msig", (59, "  3/4")),
            # The 3/4 at clock 600 starts bar 3 (bar 2 of 6/8 left unfinished);
            # clock 960 is a bar of 3/4 later.
            note(960, 1, True, 60, 50),
        ]
        out = run("--check", "--full", self.write("m.txt", lines)).stdout.decode()
        self.assertIn("struck again at bar 2, beat 2", out)
        self.assertIn("note 60 on channel 1 struck again at bar 4, beat 1", out)

    def test_the_fix_leaves_full_form_lines_alone(self):
        lines = [line(0, "", "lyrc", (59, '"a  b"')), line(0, 1, "ctl ", (63, "  7"), (70, "v 1"))]
        listing = self.write("f.txt", lines)
        with open(listing, "rb") as f:
            before = f.read()
        run("--check", "--fix", "--full", listing)
        with open(listing, "rb") as f:
            self.assertEqual(f.read(), before)


class Strict(Base):
    def test_strict_writes_nothing_when_the_full_check_reports(self):
        good = self.write("good.txt", [note(0, 1, True, 60, 100), note(10, 1, False, 60, 0)])
        bad = self.write("bad.txt", [note(0, 1, True, 60, 100), line(5, 1, "bend", (59, "  9000")),
                                     note(10, 1, False, 60, 0)])
        out = self.path("out.mid")
        done = run("--no-probe", "--strict", "--full", bad, out)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b'bend "  9000" is outside -8192..8191', done.stderr)
        self.assertFalse(os.path.exists(out))
        done = run("--no-probe", "--strict", "--full", good, out)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(os.path.exists(out))


class Documents(Base):
    def test_the_readmes_example_lines_read_as_written(self):
        """The README's lines of each kind, from column 36 on, are a listing
        the full form takes without a report."""
        source = os.environ.get("MKMID_SOURCE", os.path.dirname(os.path.dirname(
            os.path.dirname(os.path.abspath(__file__)))))
        with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        block = readme.split("## The full form", 1)[1].split("```\n", 2)[1]
        example = block.splitlines()[2:]  # behind the ruler's two lines
        self.assertGreater(len(example), 10)
        listing = self.write("readme.txt", [" " * 35 + text for text in example])
        done = run("--check", "--full", listing)
        self.assertEqual((done.returncode, done.stdout.decode()), (0, ""))
        # Both manual pages show the same lines.
        for page in ("mkmid.1.in", "mklist.1.in"):
            with open(os.path.join(source, "doc", page), encoding="utf-8") as f:
                roff = f.read().split(".SH THE FULL FORM", 1)[1]
            shown = roff.split(".EX\n", 1)[1].split("\n.EE", 1)[0].replace("\\e", "\\")
            self.assertEqual(shown.splitlines(), block.splitlines(), page)


class Picture(Base):
    def test_bar_lines_follow_the_meter(self):
        lines = [
            line(0, "", "msig", (59, "  3/4")),
            note(0, 1, True, 60, 50),
            note(1440, 1, False, 60, 50),
        ]
        svg = self.path("r.svg")
        done = run("--roll", self.write("r.txt", lines), svg, "--full")
        self.assertEqual(done.returncode, 0, done.stdout)
        root = ET.parse(svg).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        bars = [float(l.get("x1")) for l in root.iter(ns + "line") if l.get("class") == "bar"]
        # 1440 clocks of 3/4 are four bars of 360 clocks: five bar lines, 72 pixels apart.
        self.assertEqual(len(bars), 5)
        self.assertEqual([round(b - bars[0]) for b in bars], [0, 72, 144, 216, 288])
        numbers = [t.text for t in root.iter(ns + "text") if t.text and t.text.isdigit()]
        self.assertEqual(numbers[:4], ["1", "2", "3", "4"])

    def test_the_heading_tells_the_tempo_map(self):
        lines = [
            line(0, "", "tmpo", (59, "  833333")),
            note(0, 1, True, 60, 50),
            line(240, "", "tmpo", (59, "  500000")),
            note(480, 1, False, 60, 50),
        ]
        svg = self.path("t.svg")
        self.assertEqual(run("--roll", self.write("t.txt", lines), svg, "--full").returncode, 0)
        heading = ET.parse(svg).getroot().find("{http://www.w3.org/2000/svg}desc").text
        self.assertIn("at tempo 72 (1 tempo change), over 1 bars of 4/4", heading)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
