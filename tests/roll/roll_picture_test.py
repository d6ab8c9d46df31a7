"""mkmid --roll and mklist --roll run as the shipped binaries: the picture
read back with Python's XML parser, each note where and in the colour its
line puts it, the check's reports as marks with their tooltips, the exit
statuses, and a MIDI file of abc2midi drawn where mido places its notes,
its notes named for its keys.

Usage: roll_picture_test.py MKMID MKLIST SOURCE_DIR"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import roll_svg as svg  # noqa: E402

MKMID, MKLIST, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
ROW = 6  # pixels a key
CLOCKS_PER_PIXEL = 5
LEFT = 120


# Dichromatic sight in linear RGB, after Machado, Oliveira and Fernandes
# (2009), severity 1.
DEUTERANOPIA = ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413),
                (-0.011820, 0.042940, 0.968881))
PROTANOPIA = ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216),
              (-0.003882, -0.048116, 1.051998))
MONOSPACE_ADVANCE = 6.02  # pixels a character of the 10 pixel monospace labels
FARTHEST_APART = 15  # the least CIELAB distance of two channels' colours


def linear(hex_colour):
    def one(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return tuple(one(int(hex_colour[i:i + 2], 16)) for i in (1, 3, 5))


def seen_as(matrix, rgb):
    return tuple(min(1.0, max(0.0, sum(m * c for m, c in zip(row, rgb)))) for row in matrix)


def cielab(rgb):
    r, g, b = rgb
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116 for t in (x, y, z)]
    return (116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2]))


def run(*arguments, cwd=None):
    return subprocess.run(list(arguments), cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)


class Picture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write_listing(self, name, lines):
        with open(self.path(name), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in lines))
        return self.path(name)

    def draw(self, listing, *options):
        picture = self.path("roll.svg")
        result = run(MKMID, "--roll", listing, picture, *options)
        self.assertEqual(result.returncode, 0, result.stdout)
        # No interface probe, no prompt: only the line of the picture written.
        self.assertEqual(result.stdout, (picture + " written\r\n").encode())
        return picture

    def test_each_note_has_its_rectangle_at_its_place_in_its_channel_colour(self):
        lines = [svg.tempo_line(90), svg.program(0, 2, 41),
                 svg.note_on(0, 1, 60, 99), svg.note_on(0, 2, 64, 20),
                 svg.note_off(120, 1, 60), svg.note_on(240, 3, 72, 64),
                 svg.note_off(480, 2, 64), svg.note_off(600, 3, 72),
                 svg.note_on(600, 1, 59, 50), svg.note_off(601, 1, 59)]
        for options in ([], ["-f0"], ["-t200", "--grid"], ["-v20", "-e30"]):
            root = svg.parse(self.draw(self.write_listing("song.txt", lines), *options))
            drawn = sorted((n["channel"], n["clock"], n["width"], n["y"], n["shade"])
                           for n in svg.notes(root))
            # Keys 59 to 72 round out to B3 (59, the lowest row) up to B5 (83).
            row = {key: (83 - key) * ROW for key in (59, 60, 64, 72)}
            self.assertEqual(drawn, [(1, 0, 120, row[60], "o6"),
                                     (1, 600, CLOCKS_PER_PIXEL, row[59], "o3"),
                                     (2, 0, 480, row[64], "o1"),
                                     (3, 240, 360, row[72], "o4")], options)
            # Each note's tooltip names it and the listing's line of its note on.
            titles = {(n["channel"], n["clock"]): n["title"] for n in svg.notes(root)}
            self.assertEqual(titles[(1, 0)], "C4 on channel 1 at bar 1, beat 1: velocity 99, "
                             "120 clocks long (0 to 120), line 3")
            self.assertEqual(titles[(3, 240)], "C5 on channel 3 at bar 1, beat 3: velocity 64, "
                             "360 clocks long (240 to 600), line 6")
            self.assertIn("tempo 90", root.find(svg.SVG + "desc").text)
            self.assertEqual(root.find(svg.SVG + "title").text, "Piano roll of " + self.path("song.txt"))
            # Each octave's C is labelled on the bottom line of its row.
            labels = svg.rows(root)
            self.assertEqual(sorted(labels.values()), [48, 60, 72])
            for y, key in labels.items():
                self.assertEqual(y, (83 - key) * ROW + ROW)

    def test_no_two_channels_colours_are_alike_for_normal_or_red_green_blind_sight(self):
        listing = self.write_listing("all.txt", [svg.note_on(0, c, 60, 99) for c in range(1, 17)])
        colours = svg.colours(svg.parse(self.draw(listing)))
        self.assertEqual(sorted(colours), list(range(1, 17)))
        for sight, matrix in (("normal", None), ("deuteranopia", DEUTERANOPIA),
                              ("protanopia", PROTANOPIA)):
            seen = {c: cielab(seen_as(matrix, linear(v)) if matrix else linear(v))
                    for c, v in colours.items()}
            for a in range(1, 17):
                for b in range(a + 1, 17):
                    distance = sum((x - y) ** 2 for x, y in zip(seen[a], seen[b])) ** 0.5
                    self.assertGreaterEqual(distance, FARTHEST_APART,
                                            (sight, a, colours[a], b, colours[b]))
            # Each is dark enough to stand out on a white key's row.
            for c, lab in seen.items():
                self.assertLess(lab[0], 75, (sight, c, colours[c]))

    def test_drums_stand_in_named_lanes_and_programs_are_named_without_overlap(self):
        lines = [svg.program(0, 1, 27), svg.program(0, 1, 73), svg.program(10, 1, 128),
                 svg.program(0, 2, 41), svg.program(200, 1, 1), svg.program(480, 1, 33)]
        for key, at in ((42, 0), (36, 0), (38, 120), (30, 240)):
            lines += [svg.note_on(at, 10, key, 90), svg.note_off(at + 60, 10, key)]
        lines += [svg.note_on(0, 1, 60, 80), svg.note_off(480, 1, 60), svg.note_on(480, 10, 38, 50),
                  svg.note_off(500, 10, 38)]
        lines.sort(key=lambda line: int(line[40:45]))
        root = svg.parse(self.draw(self.write_listing("band.txt", lines)))
        lanes = svg.texts(root, "dl")
        self.assertEqual([name for _, _, name in lanes],
                         ["Closed Hi Hat", "Acoustic Snare", "Bass Drum 1", "drum key 30"])
        # Each drum's notes in its lane, below every key's row; each tooltip
        # names the drum.
        lane_top = {int(name.split()[-1]) if name.startswith("drum key") else name: y - 8
                    for _, y, name in lanes}
        drums = [n for n in svg.notes(root) if n["channel"] == 10]
        self.assertEqual(sorted((n["clock"], n["y"]) for n in drums),
                         sorted([(0, lane_top["Closed Hi Hat"]), (0, lane_top["Bass Drum 1"]),
                                 (120, lane_top["Acoustic Snare"]), (240, lane_top[30]),
                                 (480, lane_top["Acoustic Snare"])]))
        self.assertGreaterEqual(min(n["y"] for n in drums), max(svg.rows(root)))
        self.assertEqual(sorted(n["title"].split(" at ")[0] for n in drums),
                         ["Acoustic Snare (key 38) on channel 10"] * 2 +
                         ["Bass Drum 1 (key 36) on channel 10", "Closed Hi Hat (key 42) on channel 10",
                          "drum key 30 (key 30) on channel 10"])
        labels = svg.texts(root, "p")
        self.assertEqual(sorted(text for _, _, text in labels),
                         ["1 Acoustic Grand Piano", "128 Gunshot", "27 Electric Guitar (jazz)",
                          "33 Acoustic Bass", "41 Violin", "73 Piccolo"])
        for a in labels:
            for b in labels:
                if a is not b and a[1] == b[1]:
                    self.assertFalse(a[0] <= b[0] < a[0] + len(a[2]) * MONOSPACE_ADVANCE,
                                     (a, b))
        # The lanes of channels 1 and 2 hold their own labels, one under the other.
        self.assertLess(max(y for _, y, t in labels if t != "41 Violin"),
                        next(y for _, y, t in labels if t == "41 Violin"))

    def test_the_checks_reports_are_marks_at_their_lines_with_the_report_as_tooltip(self):
        lines = [svg.note_on(0, 1, 60, 70), svg.note_off(240, 1, 60),
                 svg.program(480, 1, 0), svg.program(300, 1, 5),
                 "; a comment", svg.event_line(960, 17, "pgm     200"),
                 svg.program(1000, 1, 7)]
        listing = self.write_listing("faults.txt", lines)
        check = run(MKMID, "--check", listing).stdout.decode().splitlines()
        marks = svg.findings(svg.parse(self.draw(listing)))
        tooltips = [line for _, text in marks for line in text.split("\n")]
        self.assertEqual(sorted(tooltips), sorted(check))
        # The program's report at its line's clock, and the time that ran
        # back at the clock of the event before it: one mark at clock 480
        # with both; the two reports of line 6 on one mark at clock 960.
        at = {x: text for x, text in marks}
        self.assertEqual(sorted(at), [LEFT + 480 / CLOCKS_PER_PIXEL, LEFT + 960 / CLOCKS_PER_PIXEL])
        self.assertEqual(at[LEFT + 96].split("\n"),
                         [listing + ':3:64: program "0" is outside 1..128: program 1',
                          listing + ':4:41: time "  300" runs backwards: moved just after the '
                          'previous event'])
        self.assertEqual([line[len(listing):].split(": ")[0] for line in at[LEFT + 192].split("\n")],
                         [":6:51", ":6:62"])

    def test_a_note_moved_back_is_marked_and_named_at_the_clock_it_is_placed_at(self):
        lines = [svg.note_on(0, 1, 60, 70), svg.note_on(708, 1, 62, 70),
                 svg.note_on(300, 1, 60, 70)]
        listing = self.write_listing("moved.txt", lines)
        marks = dict(svg.findings(svg.parse(self.draw(listing))))
        placed = LEFT + 708 / CLOCKS_PER_PIXEL
        self.assertIn(listing + ":3:64: note 60 on channel 1 struck again at bar 2, beat 2 "
                      "(written at bar 1, beat 3): it sounds since line 1",
                      marks[placed].split("\n"))
        # Every bar and beat a mark's tooltip names first is the one of its clock.
        for x, text in marks.items():
            clock = round((x - LEFT) * CLOCKS_PER_PIXEL)
            at = (clock // 480 + 1, clock % 480 // 120 + 1)
            for line in text.split("\n"):
                named = re.search(r" at bar (\d+), beat (\d+)", line)
                if named:
                    self.assertEqual((int(named[1]), int(named[2])), at, line)

    def test_a_time_below_zero_is_drawn_at_zero_where_the_conversion_puts_it(self):
        lines = [svg.note_on(-50, 1, 60, 70), svg.note_off(120, 1, 60)]
        root = svg.parse(self.draw(self.write_listing("minus.txt", lines)))
        self.assertEqual([(n["clock"], n["width"]) for n in svg.notes(root)], [(0, 120)])

    def test_a_note_never_released_is_marked_at_its_note_on_with_the_checks_message(self):
        # Only the pitch of the first note on changed: 62 hangs, 60's note off
        # finds nothing sounding.
        lines = [svg.note_on(0, 1, 62, 70), svg.note_off(240, 1, 60),
                 svg.note_on(480, 2, 67, 70), svg.note_off(720, 2, 67)]
        listing = self.write_listing("hanging.txt", lines)
        marks = dict(svg.findings(svg.parse(self.draw(listing))))
        self.assertEqual(marks[LEFT].split("\n"),
                         [listing + ":1:64: note 62 on channel 1 struck at bar 1, beat 1 is still "
                          "sounding after the last line"])
        self.assertEqual(marks[LEFT + 240 / CLOCKS_PER_PIXEL].split("\n"),
                         [listing + ":2:64: note off for note 60 on channel 1 at bar 1, beat 3: "
                          "the note is not sounding"])
        root = svg.parse(self.path("roll.svg"))
        c4 = {key: y for y, key in svg.rows(root).items()}[60] - ROW  # the top of C4's row
        hanging = [n for n in svg.notes(root) if n["channel"] == 1]
        self.assertEqual([(n["clock"], n["y"]) for n in hanging], [(0, c4 - 2 * ROW)])

    def test_stray_bytes_in_a_listing_keep_the_picture_well_formed(self):
        line = svg.event_line(0, 1, "note on   60    v\x01&<\xff\"")
        listing = self.path("bytes.txt")
        with open(listing, "wb") as f:
            f.write(line.encode("latin-1") + b"\r\n" + svg.note_off(10, 1, 60).encode() + b"\r\n")
        marks = svg.findings(svg.parse(self.draw(listing)))
        # Line 1's velocity and its note heard as a note off, at clock 0; the
        # note off of line 2 finds nothing sounding either.
        self.assertEqual(len(marks), 2)
        self.assertIn("velocity", marks[0][1])

    def test_notes_that_a_full_store_drops_are_drawn_as_dropped(self):
        lines = []
        for i in range(4200):  # 8400 records on channel 5: the oldest 209 dropped
            lines += [svg.note_on(i * 2, 5, 40 + i % 40, 80), svg.note_off(i * 2 + 1, 5, 40 + i % 40)]
        root = svg.parse(self.draw(self.write_listing("full.txt", lines)))
        drawn = sorted(svg.notes(root), key=lambda n: n["clock"])
        self.assertEqual([n["shade"] == "d" for n in drawn], [i < 105 for i in range(4200)])
        texts = [t for _, t in svg.findings(root)]
        self.assertEqual(texts, [])
        # The report names no time: it stands in the box beside the legend,
        # above the roll.
        report = self.path("full.txt") + ": Channel 5: oldest 209 of 8400 events dropped"
        x, y, shown = svg.texts(root, "ft")[0]
        self.assertEqual((shown, len(svg.texts(root, "ft"))), (report, 1))
        box = next(r for r in root.iter(svg.SVG + "rect") if r.get("class") == "box")
        left, top = float(box.get("x")), float(box.get("y"))
        self.assertTrue(left < x and top < y < top + float(box.get("height")), (x, y))
        legend = [t for t in root.iter(svg.SVG + "text") if (t.text or "").startswith("Channel ")]
        self.assertEqual([t.text for t in legend], ["Channel 5"])
        self.assertEqual(top, float(legend[0].get("y")) - 12)
        self.assertGreater(left, float(legend[0].get("x")) + len("Channel 5") * 7)
        self.assertLess(top + float(box.get("height")), svg.transform(svg.notes_group(root))[1])

    def test_a_pedal_is_down_from_its_first_down_to_the_next_up(self):
        lines = [svg.note_on(0, 1, 60, 70), svg.pedal(0, 1, True), svg.pedal(240, 1, True),
                 svg.pedal(480, 1, False), svg.pedal(600, 1, False), svg.pedal(720, 1, True),
                 svg.note_off(900, 1, 60)]
        root = svg.parse(self.draw(self.write_listing("pedal.txt", lines)))
        self.assertEqual(svg.pedals(root), [(1, 0, 480), (1, 720, 960)])

    def test_a_midi_files_sustain_from_64_up_is_down(self):
        # Division 120 at tempo 120: a tick is a listing clock.
        def delta(ticks):
            return bytes([0x80 | ticks >> 7, ticks & 0x7F]) if ticks > 127 else bytes([ticks])
        events = [(0, b"\xff\x51\x03\x07\xa1\x20"), (0, b"\x90\x3c\x50"),
                  (0, b"\xb0\x40\x40"), (240, b"\xb0\x40\x3f"),  # 64 down, 63 up
                  (240, b"\xb0\x40\x7f"), (120, b"\xb0\x40\x40"),  # down, down again
                  (120, b"\xb0\x40\x00"), (240, b"\x80\x3c\x40"), (0, b"\xff\x2f\x00")]
        body = b"".join(delta(t) + e for t, e in events)
        song = self.path("pedal.mid")
        with open(song, "wb") as f:
            f.write(b"MThd\0\0\0\6\0\0\0\1\0\x78MTrk" + len(body).to_bytes(4, "big") + body)
        picture = self.path("pedal.svg")
        result = run(MKLIST, "--roll", song, picture)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(svg.pedals(svg.parse(picture)), [(1, 0, 240), (1, 480, 720)])

    def test_a_full_listings_controllers_and_bends_are_step_curves_in_named_lanes(self):
        lines = [svg.note_on(0, 1, 60, 90),
                 svg.control(0, 1, 7, 127), svg.control(100, 1, 7, 127), svg.control(240, 1, 7, 0),
                 svg.control(0, 1, 74, 20),  # no curve for a controller the picture does not draw
                 svg.control(240, 1, 11, 64), svg.control(240, 1, 11, 90),  # the last of a clock
                 svg.control(300, 2, 10, 0), svg.control(420, 2, 1, 127),
                 svg.bend(480, 2, -8192), svg.bend(600, 2, 0), svg.bend(700, 2, 8191),
                 svg.note_off(900, 1, 60)]
        root = svg.parse(self.draw(self.write_listing("curves.txt", lines), "--full"))
        # (clock, value) where each value starts; every curve runs to the end of bar 2.
        expected = {(1, "volume"): [(0, 127), (240, 0)], (1, "expression"): [(240, 90)],
                    (2, "pan"): [(300, 0)], (2, "modulation"): [(420, 127)],
                    (2, "pitch bend"): [(480, -8192), (600, 0), (700, 8191)]}
        self.assertCurves(svg.curves(root), expected, end=960)

    def test_a_midi_files_controllers_and_bends_are_step_curves_in_named_lanes(self):
        if mido is None:
            self.skipTest("needs python3-mido")
        song = mido.MidiFile(ticks_per_beat=120)  # at tempo 120 a tick is a listing clock
        track = mido.MidiTrack()
        song.tracks.append(track)
        messages = [mido.Message("note_on", channel=2, note=64, velocity=80, time=0),
                    mido.Message("control_change", channel=2, control=7, value=100, time=0),
                    mido.Message("control_change", channel=2, control=11, value=30, time=60),
                    mido.Message("control_change", channel=2, control=10, value=127, time=60),
                    mido.Message("control_change", channel=2, control=1, value=64, time=120),
                    mido.Message("control_change", channel=2, control=7, value=100, time=0),
                    mido.Message("pitchwheel", channel=2, pitch=-4096, time=120),
                    mido.Message("control_change", channel=2, control=7, value=40, time=120),
                    mido.Message("pitchwheel", channel=2, pitch=8191, time=0),
                    mido.Message("note_off", channel=2, note=64, velocity=0, time=240)]
        track.extend(messages)
        song.save(self.path("curves.mid"))
        picture = self.path("curves.svg")
        result = run(MKLIST, "--roll", self.path("curves.mid"), picture)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = {(3, "volume"): [(0, 100), (480, 40)], (3, "expression"): [(60, 30)],
                    (3, "pan"): [(120, 127)], (3, "modulation"): [(240, 64)],
                    (3, "pitch bend"): [(360, -4096), (480, 8191)]}
        self.assertCurves(svg.curves(svg.parse(picture)), expected, end=960)

    def assertCurves(self, drawn, expected, end):
        """Each curve's points at x = 120 + clock / 5 and y = its lane's foot
        less 20 pixels for its whole range, in the lane of its name."""
        self.assertEqual(sorted(drawn), sorted(expected))
        for lane, points in expected.items():
            foot = drawn[lane]["foot"]
            bend = lane[1] == "pitch bend"
            want = [(120 + clock / 5, foot - ((v + 8192) * 20 // 16383 if bend else v * 20 // 127))
                    for clock, v in points]
            self.assertEqual(drawn[lane]["points"], want, lane)
            self.assertEqual(drawn[lane]["end"], 120 + end / 5, lane)

    def test_the_same_listing_gives_the_same_bytes(self):
        example = os.path.join(SOURCE, "examples", "prelude.txt")
        with open(self.draw(example), "rb") as f:
            first = f.read()
        with open(self.draw(example), "rb") as f:
            second = f.read()
        self.assertEqual(first, second)
        self.assertGreater(len(svg.notes(svg.parse(self.path("roll.svg")))), 200)

    def test_exit_statuses_and_nothing_written_on_failure(self):
        listing = self.write_listing("song.txt", [svg.note_on(0, 1, 60, 70)])
        cases = [
            (["--roll"], 2), (["--roll", listing], 2), (["--roll", listing, "a.svg", "extra"], 2),
            (["--roll", listing, "a.svg", "-t5"], 2), (["--roll", listing, "a.svg", "-f2"], 2),
            (["--roll", self.path("missing.txt"), "a.svg"], 1),
            (["--roll", listing, listing], 1),
            (["--roll", listing, self.path("no/such/folder.svg")], 1),
            (["--roll", listing, "/dev/full"], 1),
        ]
        for arguments, status in cases:
            result = run(MKMID, *arguments, cwd=self.dir)
            self.assertEqual(result.returncode, status, (arguments, result.stdout))
        self.assertEqual(sorted(os.listdir(self.dir)), ["song.txt"])
        self.assertIn(b"missing.txt: cannot open: No such file or directory",
                      run(MKMID, "--roll", self.path("missing.txt"), "a.svg", cwd=self.dir).stdout)
        full = run(MKMID, "--roll", listing, "/dev/full").stdout
        self.assertIn(b"/dev/full: cannot write: No space left on device", full)
        song = self.path("song.mid")
        self.assertEqual(run(MKMID, "--no-probe", listing, song).returncode, 0)
        full = run(MKLIST, "--roll", song, "/dev/full")
        self.assertEqual(full.returncode, 1)
        self.assertIn(b"/dev/full: cannot write: No space left on device", full.stderr)
        os.remove(song)
        for arguments, status in [(["--roll"], 2), (["--roll", "a.mid"], 2),
                                  (["--roll", "a.mid", "b.svg", "c"], 2),
                                  (["--roll", self.path("missing.mid"), "b.svg"], 1),
                                  (["--roll", listing, "b.svg"], 1)]:
            result = run(MKLIST, *arguments, cwd=self.dir)
            self.assertEqual(result.returncode, status, (arguments, result.stderr))
        self.assertEqual(sorted(os.listdir(self.dir)), ["song.txt"])


def have(*tools):
    return all(shutil.which(tool) for tool in tools)


try:
    import mido
except ImportError:
    mido = None

TUNE = """X:1
T:Roll
M:4/4
L:1/8
Q:1/4=100
K:G
%%MIDI program 1 40
V:1
%%MIDI channel 1
"^mf" G2 AB c3/2d/ e2 | [GB]4 z2 d>c | B8 |
V:2
%%MIDI channel 3
G,4 D,4 | E,2 C,2 D,4 | G,,8 |
"""


@unittest.skipUnless(mido is not None and have("abc2midi"), "needs python3-mido and abc2midi")
class FromMidiFile(unittest.TestCase):
    def test_notes_stand_where_mido_places_them_within_a_pixel(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "tune.abc"), "w") as f:
                f.write(TUNE)
            self.assertEqual(run("abc2midi", "tune.abc", "-o", "tune.mid", cwd=d).returncode, 0)
            result = run(MKLIST, "--roll", "tune.mid", "tune.svg", cwd=d)
            self.assertEqual(result.returncode, 0, result.stderr)
            root = svg.parse(os.path.join(d, "tune.svg"))
            tempo = int(root.find(svg.SVG + "desc").text.split(" at tempo ")[1].split(",")[0])
            expected = self.mido_notes(os.path.join(d, "tune.mid"), tempo)
            # The reports of the plain listing, whose places the picture
            # shows, stand under the legend.
            reports = run(MKLIST, "--plain", "tune.mid", cwd=d).stderr.decode().splitlines()
            shown = [t.find(svg.SVG + "title").text for t in root.iter(svg.SVG + "text")
                     if t.get("class") == "ft"]
            self.assertEqual(shown, reports)
            self.assertGreater(len(reports), 0)
            drawn = sorted(svg.notes(root), key=lambda n: (n["clock"], n["channel"], -n["y"]))
            self.assertEqual(len(drawn), len(expected))
            for note, (channel, start, end) in zip(drawn, expected):
                self.assertEqual(note["channel"], channel)
                self.assertLessEqual(abs(note["clock"] - start), CLOCKS_PER_PIXEL, (note, start))
                self.assertLessEqual(abs(note["clock"] + note["width"] - end), CLOCKS_PER_PIXEL)

    def test_note_names_are_spelled_for_the_key_from_the_file_and_its_full_listing(self):
        # F major, then D major from the second bar; a foreign note in each.
        tune = "X:1\nT:Keys\nM:4/4\nL:1/4\nK:F\nB ^c d2 | [K:D] F ^A c2 |]\n"
        spelled = ["Bb4", "Db5", "D5", "F#4", "A#4", "C#5"]
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "keys.abc"), "w") as f:
                f.write(tune)
            self.assertEqual(run("abc2midi", "keys.abc", "-o", "keys.mid", cwd=d).returncode, 0)
            self.assertEqual(run(MKLIST, "--roll", "keys.mid", "file.svg", cwd=d).returncode, 0)
            self.assertEqual(run(MKLIST, "keys.mid", "keys.txt", cwd=d).returncode, 0)
            with open(os.path.join(d, "keys.txt"), "rb") as f:
                self.assertIn(b":ksig  -1 major", f.read())
            result = run(MKMID, "--roll", "keys.txt", "listing.svg", "--full", cwd=d)
            self.assertEqual(result.returncode, 0, result.stdout)
            for picture in ("file.svg", "listing.svg"):
                drawn = sorted(svg.notes(svg.parse(os.path.join(d, picture))),
                               key=lambda n: n["clock"])
                self.assertEqual([n["title"].split(" on channel ")[0] for n in drawn], spelled,
                                 picture)

    @staticmethod
    def mido_notes(path, tempo):
        """(channel, start, end) in listing clocks at the listing's tempo."""
        clocks = tempo / 60 * 120
        now, sounding, found = 0.0, {}, []
        for message in mido.MidiFile(path):
            now += message.time
            if message.type not in ("note_on", "note_off"):
                continue
            key = (message.channel, message.note)
            if message.type == "note_on" and message.velocity > 0:
                sounding.setdefault(key, []).append((now, len(found)))
                found.append(None)
            elif sounding.get(key):
                start, index = sounding[key].pop(0)
                found[index] = (message.channel + 1, start * clocks, now * clocks, message.note)
        found.sort(key=lambda n: (round(n[1]), n[0], n[3]))
        return [(c, s, e) for c, s, e, _ in found]


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
