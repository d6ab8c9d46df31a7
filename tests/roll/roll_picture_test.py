"""mkmid --roll and mklist --roll run as the shipped binaries: the picture
read back with Python's XML parser, each note where and in the colour its
line puts it, the check's reports as marks with their tooltips, the exit
statuses, and a MIDI file of abc2midi drawn where mido places its notes.

Usage: roll_picture_test.py MKMID MKLIST SOURCE_DIR"""

import os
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
LEFT = 48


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
            self.assertEqual(titles[(1, 0)], "C4, channel 1, clocks 0 to 120, velocity 99, line 3")
            self.assertEqual(titles[(3, 240)],
                             "C5, channel 3, clocks 240 to 600, velocity 64, line 6")
            colours = svg.colours(root)
            self.assertEqual(len(set(colours[c] for c in range(1, 17))), 16)
            self.assertIn("tempo 90", root.find(svg.SVG + "desc").text)
            self.assertEqual(root.find(svg.SVG + "title").text, "Piano roll of " + self.path("song.txt"))
            # Each octave's C is labelled on the bottom line of its row.
            labels = svg.rows(root)
            self.assertEqual(sorted(labels.values()), [48, 60, 72])
            for y, key in labels.items():
                self.assertEqual(y, (83 - key) * ROW + ROW)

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
        self.assertIn(self.path("full.txt") + ": Channel 5: oldest 209 of 8400 events dropped",
                      "".join(root.itertext()))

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
