"""Reads a piano-roll picture back with Python's XML parser, and writes
listings for the picture tests: the notes as drawn (rectangles of a small
picture, the rectangles of the paths of a large one), the channels'
colours, the finding marks with their tooltips, the pedal bars."""

import re
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def parse(path):
    """The document's root; raises when the file is no well-formed XML."""
    return ET.parse(path).getroot()


def transform(g):
    """(x, y, x scale) of a group's translate() and scale()."""
    text = g.get("transform", "")
    x, y = re.search(r"translate\(([-\d.]+),([-\d.]+)\)", text).groups()
    scale = re.search(r"scale\(([-\d.]+),1\)", text)
    return float(x), float(y), float(scale.group(1)) if scale else 1.0


def colours(root):
    """Channel -> '#rrggbb' from the document's style sheet."""
    style = root.find(SVG + "style").text
    return {int(c): v for c, v in re.findall(r"\.c(\d+)\{fill:(#[0-9a-f]{6})\}", style)}


def opacities(root):
    """Shade class -> fill opacity."""
    style = root.find(SVG + "style").text
    found = {s: float(v) for s, v in re.findall(r"\.(o\d)\{fill-opacity:([\d.]+)\}", style)}
    found["d"] = float(re.search(r"\.d\{fill-opacity:([\d.]+)", style).group(1))
    return found


def notes_group(root):
    for g in root.iter(SVG + "g"):
        if "scale(" in g.get("transform", ""):
            return g
    raise AssertionError("no notes group")


def notes(root):
    """Every note as drawn: dicts with channel, shade, clock, width (in
    clocks), y (in the roll), title (None for a path's rectangle)."""
    found = []
    for element in notes_group(root):
        channel, shade = element.get("class").split()
        channel = int(channel[1:])
        if element.tag == SVG + "rect":
            title = element.find(SVG + "title")
            found.append(dict(channel=channel, shade=shade, clock=int(element.get("x")),
                              y=int(element.get("y")), width=int(element.get("width")),
                              title=title.text if title is not None else None))
        else:
            for x, y, w in re.findall(r"M(\d+),(\d+)h(\d+)v\d+h-\d+z", element.get("d")):
                found.append(dict(channel=channel, shade=shade, clock=int(x), y=int(y),
                                  width=int(w), title=None))
    return found


def findings(root):
    """(x in pixels, tooltip) of every finding mark."""
    marks = []
    for g in root.iter(SVG + "g"):
        if g.get("class") == "f":
            marks.append((transform(g)[0], g.find(SVG + "title").text))
    return marks


def pedals(root):
    """(channel, from clock, to clock) of every pedal bar, from its tooltip."""
    found = []
    for title in root.iter(SVG + "title"):
        m = re.fullmatch(r"channel (\d+): pedal down, clocks (\d+) to (\d+)", title.text or "")
        if m:
            found.append(tuple(int(v) for v in m.groups()))
    return found


CURVE_NAMES = ("volume", "expression", "pan", "modulation", "pitch bend")


def curves(root):
    """(channel, lane name) -> dict(foot=y of the lane's name, points=[(x, y)
    where each value starts], end=x where the last one ends), from each
    curve's tooltip and step path; the lane's name is the text just before
    it."""
    found, name = {}, None
    for element in root:
        if element.tag == SVG + "text" and element.text in CURVE_NAMES:
            name = (element.text, float(element.get("y")))
        title = element.find(SVG + "title") if element.tag == SVG + "g" else None
        m = re.fullmatch(r"channel (\d+): ([a-z ]+), \d+ values?", title.text if title is not None
                         else "")
        if not m:
            continue
        assert name is not None and name[0] == m.group(2), (name, m.group(2))
        d = element.find(SVG + "path").get("d")
        steps = re.fullmatch(r"M([\d.]+) ([\d.]+)((?:H[\d.]+V[\d.]+)*)H([\d.]+)", d)
        assert steps, d
        points = [(float(steps.group(1)), float(steps.group(2)))]
        points += [(float(x), float(y)) for x, y in re.findall(r"H([\d.]+)V([\d.]+)", steps.group(3))]
        found[(int(m.group(1)), m.group(2))] = dict(foot=name[1], points=points,
                                                   end=float(steps.group(4)))
    return found


def texts(root, cls):
    """(x, y, text shown) of every text element of a class, in document
    order: its tooltip's text left out."""
    return [(float(t.get("x")), float(t.get("y")),
             (t.text or "") + "".join(child.tail or "" for child in t))
            for t in root.iter(SVG + "text") if t.get("class") == cls]


def rows(root):
    """y of each key row in the roll -> its key, from the C labels."""
    labels = {}
    for text in root.iter(SVG + "text"):
        m = re.fullmatch(r"C(-?\d+)", text.text or "")
        if m:
            labels[int(text.get("y"))] = (int(m.group(1)) + 1) * 12
    return labels


def event_line(time, channel, text):
    return "%-40s%5d     %2d:%s" % ("00000000: 00", time, channel, text)


def note_on(time, channel, number, velocity):
    return event_line(time, channel, "note on  %3d    v%-2d" % (number, velocity))


def note_off(time, channel, number):
    return event_line(time, channel, "note off %3d    v64" % number)


def program(time, channel, number):
    return event_line(time, channel, "pgm    %4d" % number)


def pedal(time, channel, down):
    return event_line(time, channel, "sus  ped %s" % ("p" if down else "-"))


def control(time, channel, number, value):
    """A full-form control change: the controller in columns 63-65, "v" and
    its value from column 70."""
    return event_line(time, channel, "ctl      %3d    v%d" % (number, value))


def bend(time, channel, value):
    """A full-form pitch bend: its signed value in columns 59-65."""
    return event_line(time, channel, "bend %+7d" % value)


def tempo_line(tempo):
    return "%-35s%s" % ("00000000: fd %02x" % tempo, "tempo")
