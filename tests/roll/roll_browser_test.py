"""The example's piano roll as a person sees it: opened in headless
Chromium, its screenshot shows each note in its channel's colour where the
picture puts it, the keys' rows white and shaded and the bars' lines, each
channel's velocity lane a stem as tall as the loudest note struck at its
clock, and a listing with a fault shows the check's mark, whose tooltip the
browser's document holds.

Usage: roll_browser_test.py MKMID SOURCE_DIR
Exits with 77 (skipped) where chromium is not installed."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import roll_svg as svg  # noqa: E402

SKIPPED = 77
TOLERANCE = 8  # per colour component, out of 255
WHITE_KEY, BLACK_KEY = (255, 255, 255), (0xE4, 0xE4, 0xE4)


def chromium(*arguments):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--force-device-scale-factor=1"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    with tempfile.TemporaryDirectory() as profile:
        return subprocess.run(["chromium", *flags, "--user-data-dir=" + profile, *arguments],
                              capture_output=True, timeout=120, check=True)


def screenshot(picture, width, height):
    png = picture + ".png"
    chromium("--screenshot=" + png, "--window-size=%d,%d" % (width, height),
             "file://" + picture)
    return read_png(png)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    step = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(idat), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = previous[i], previous[i - step] if i >= step else 0
            line[i] = (line[i] + [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]) & 0xFF
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


def blend(colour, background, alpha):
    return tuple(round(c * alpha + b * (1 - alpha)) for c, b in zip(colour, background))


def close(a, b):
    return all(abs(x - y) <= TOLERANCE for x, y in zip(a, b))


def key_rows(root):
    """(y in the roll, white or black) of every key's row."""
    for g in root.iter(svg.SVG + "g"):
        rows = [(int(r.get("y")), r.get("class") == "k") for r in g.findall(svg.SVG + "rect")
                if r.get("class") in ("w", "k")]
        if rows:
            return rows
    return []


def check_frame(root, pixels, notes, failures):
    """The keys' rows, white and shaded, and a bar's line, where no note is."""
    left, top, scale = svg.transform(svg.notes_group(root))
    for x, what in ((left + 12, "key"), (left + 96, "bar")):
        for y, black in key_rows(root):
            covered = any(n["y"] == y and n["clock"] * scale + left <= x + 1 and
                          x - 1 <= (n["clock"] + n["width"]) * scale + left for n in notes)
            if covered:
                continue
            shown = pixels[int(top + y + 3)][int(x)]
            expected = (0x88,) * 3 if what == "bar" else (BLACK_KEY if black else WHITE_KEY)
            if not close(shown, expected):
                failures.append("the %s at (%d,%d) shows %s, not %s"
                                % (what, x, top + y + 3, shown, expected))


def check_notes(picture, failures):
    root = svg.parse(picture)
    width, height = int(root.get("width")), int(root.get("height"))
    _, _, pixels = screenshot(picture, width, height)
    left, top, scale = svg.transform(svg.notes_group(root))
    colours, shades = svg.colours(root), svg.opacities(root)
    notes = svg.notes(root)
    seen = 0
    for note in notes:
        # A point inside the note, away from its edges and the beat lines.
        x = int(left + (note["clock"] + note["width"] / 2) * scale)
        if (x - left) % 24 in (0, 1, 23):
            x += 3
        y = int(top + note["y"] + 2)
        covering = [n for n in notes if n["y"] == note["y"] and
                    n["clock"] * scale + left <= x < (n["clock"] + n["width"]) * scale + left]
        if len(covering) != 1:
            continue
        expected = [blend(rgb(colours[note["channel"]]), bg, shades[note["shade"]])
                    for bg in (WHITE_KEY, BLACK_KEY)]
        if not any(close(pixels[y][x], e) for e in expected):
            failures.append("note %s: pixel (%d,%d) is %s, expected one of %s"
                            % (note, x, y, pixels[y][x], expected))
        seen += 1
    check_frame(root, pixels, notes, failures)
    print("%d velocity stems looked at" % check_velocities(root, pixels, notes, failures))
    if seen < len(notes) * 9 // 10:
        failures.append("only %d of %d notes could be looked at" % (seen, len(notes)))
    return seen


VELOCITY_RANGE = 20  # pixels of the stem of velocity 127


def check_velocities(root, pixels, notes, failures):
    """Each channel's stems in the screenshot: at each clock where its notes
    start, as many pixels of its colour as the loudest one's velocity
    gives, with nothing of it above."""
    colours = svg.colours(root)
    loudest = {}
    for n in notes:
        velocity = int(re.search(r"velocity (\d+)", n["title"]).group(1))
        key = (n["channel"], n["clock"])
        loudest[key] = max(loudest.get(key, 0), velocity)
    feet = {}
    for path in root.iter(svg.SVG + "path"):
        channel, _, kind = path.get("class", "").partition(" ")
        if kind == "v":
            feet[int(channel[1:])] = svg.transform(path)
    looked = 0
    for (channel, clock), velocity in sorted(loudest.items()):
        left, foot, scale = feet[channel]
        x = int(left + clock * scale) + 1
        near = [c for (ch, c) in loudest if ch == channel and c != clock and abs(c - clock) * scale < 4]
        if near:
            continue
        colour = rgb(colours[channel])
        column = [pixels[int(foot) - k][x] for k in range(1, VELOCITY_RANGE + 4)]
        tall = next((k for k, p in enumerate(column) if not close(p, colour)), len(column))
        expected = max(1, velocity * VELOCITY_RANGE // 127)
        if abs(tall - expected) > 1:
            failures.append("channel %d at clock %d: a stem of %d pixels, not %d (velocity %d)"
                            % (channel, clock, tall, expected, velocity))
        looked += 1
    if looked < len(loudest) // 2:
        failures.append("only %d of %d velocity stems could be looked at" % (looked, len(loudest)))
    return looked


def check_finding(mkmid, folder, failures):
    listing = os.path.join(folder, "hanging.txt")
    with open(listing, "w") as f:
        f.write(svg.note_on(0, 2, 60, 90) + "\r\n" + svg.note_off(480, 2, 60) + "\r\n" +
                svg.event_line(240, 2, "note on   64") + "\r\n" +
                svg.note_on(600, 2, 67, 80) + "\r\n")  # no note off: it hangs
    picture = os.path.join(folder, "hanging.svg")
    subprocess.run([mkmid, "--roll", listing, picture], check=True, capture_output=True)
    reports = subprocess.run([mkmid, "--check", listing], capture_output=True).stdout.decode()
    dom = chromium("--dump-dom", "file://" + picture).stdout.decode()
    titles = re.findall(r"<title>(.*?)</title>", dom, re.S)
    shown = [line for title in titles for line in title.split("\n")]
    for report in reports.splitlines():
        if report not in shown:
            failures.append("the browser's document lacks the tooltip %r" % report)
    root = svg.parse(picture)
    x = svg.findings(root)[0][0]
    _, _, pixels = screenshot(picture, int(root.get("width")), int(root.get("height")))
    mark_top = int(next(g for g in root.iter(svg.SVG + "path")
                        if "h10l-5,11z" in g.get("d")).get("d").split(",")[1].split("h")[0])
    shown = pixels[mark_top + 3][int(x)]
    if not close(shown, (0xE0, 0, 0)):
        failures.append("the finding's mark at x %s shows %s, not red" % (x, shown))


def main():
    mkmid, source = (os.path.abspath(a) for a in sys.argv[1:3])
    if shutil.which("chromium") is None:
        print("chromium not installed: the browser test is skipped")
        return SKIPPED
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "prelude.svg")
        subprocess.run([mkmid, "--roll", os.path.join(source, "examples", "prelude.txt"),
                        picture], check=True, capture_output=True)
        seen = check_notes(picture, failures)
        check_finding(mkmid, folder, failures)
    print("%d notes looked at in the screenshot" % seen)
    for failure in failures[:20]:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
