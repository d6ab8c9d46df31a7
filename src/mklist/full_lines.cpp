#include "mklist/full_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "converter/listing_format.h"
#include "mklist/listing_line.h"
#include "smf/musical_time.h"
#include "smf/smf_format.h"

namespace mkmid::mklist {
namespace {

namespace col = converter::columns;
namespace mk = converter::markers;
namespace fcol = converter::full::columns;
namespace fk = converter::full::markers;
namespace fr = converter::full::ranges;
namespace meta = smf::meta;
namespace status = smf::status;

// The event's first bytes stand in columns 11 to 34, as on plain lines; they
// are never read.
constexpr std::size_t kHexColumn = 11;
constexpr std::size_t kShownBytes = 8;

constexpr std::int64_t kMicrosPerMinute = 60000000;
constexpr int kBendCentre = 8192;
// The columns a line of fixed fields takes at most, its comment included.
constexpr std::size_t kFixedRoom = 100;
// The most a line holds: 16 bytes or a piece of text.
constexpr std::size_t kLineCapacity = converter::full::kLineCapacity;
// A Set Tempo of 0 microseconds, which a tempo line cannot hold.
constexpr std::string_view kZeroTempo("\0\0\0", 3);
constexpr std::uint8_t kLastMetaType = 0x7F;  // a meta event's type has seven bits

// The channel whose track gets a meta or system-exclusive event of a track:
// none for the first track.
int homeOf(const FullLines& w, std::size_t track, bool conductor) {
    if (w.format == 0 || conductor) {
        return -1;
    }
    return w.summary.shapes[track].homeChannel;
}

// The columns every event line shares: offset, bytes, time, channel and
// kind. `channel` is 0..15, or -1 for none; `time` below 0 for none.
void begin(FullLines& w, Line& line, std::int64_t time, int channel, std::string_view kind,
           std::string_view bytes) {
    line.offset(w.offset);
    std::size_t shown = std::min<std::size_t>(bytes.size(), kShownBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        line.hexByte(kHexColumn + 3 * i, static_cast<std::uint8_t>(bytes[i]));
    }
    w.offset += static_cast<std::uint32_t>(bytes.size()) + 1;
    constexpr std::size_t kTimeEnd = fcol::kTime + fcol::kTimeWidth - 1;
    if (time > std::numeric_limits<std::uint32_t>::max()) {
        line.number64(kTimeEnd, static_cast<std::uint64_t>(time));
    } else if (time >= 0) {
        line.number(kTimeEnd, static_cast<std::uint32_t>(time));  // the common case, quicker
    }
    if (channel >= 0) {
        line.number(col::kChannel + col::kChannelWidth - 1,
                    static_cast<std::uint32_t>(channel) + 1);
    }
    line.atChar(col::kEventMarker, mk::kEvent);
    std::memcpy(line.text + col::kKind - 1, kind.data(), col::kKindWidth);  // every kind word
}

// A `v` and a value of up to three digits behind it; the line ends there.
void valueField(Line& line, std::uint8_t value) {
    line.atChar(fcol::kValueMarker, mk::kVelocity);
    line.length = line.numberFrom(fcol::kValueMarker + 1, value) - 1;
}

void comment(Line& line, std::string_view text) {
    if (!text.empty()) {
        line.at(fcol::kComment, text);
        line.length = fcol::kComment + text.size() - 1;
    }
}

// A channel message's bytes: its status and one or two data bytes.
struct ChannelBytes {
    char bytes[3];
    std::size_t size;
    std::string_view view() const { return {bytes, size}; }
};

ChannelBytes channelBytes(const MidiEvent& e) {
    return {{static_cast<char>(e.status), static_cast<char>(e.data1), static_cast<char>(e.data2)},
            smf::channelDataBytes(e.status) == 2 ? std::size_t{3} : std::size_t{2}};
}

void noteLine(Line& line, const MidiEvent& e, const FullLines& w, std::int64_t time) {
    bool on = smf::kindOf(e.status) == status::kNoteOn;
    line.at(fcol::kOnOff, on ? mk::kOn : mk::kOff);
    line.number(fcol::kNumber + fcol::kNumberWidth - 1, e.data1);
    valueField(line, e.data2);
    NoteName name = noteName(e.data1, spellingFor(smf::sharpsAt(w.keys, time)));
    std::memcpy(line.text + fcol::kComment - 1, name.text, 4);  // padded to four
    line.length = fcol::kComment - 1 + name.length;
}

void controlLine(Line& line, const MidiEvent& e) {
    line.number(fcol::kNumber + fcol::kNumberWidth - 1, e.data1);
    valueField(line, e.data2);
    comment(line, controllerName(e.data1));
}

void sustainLine(Line& line, const MidiEvent& e) {
    line.at(col::kOn, "ped");
    bool down = e.data2 == converter::kPedalDownValue;
    line.at(col::kSustain, down ? "p  down" : "-  up");
    line.length = col::kSustain + (down ? 6 : 4);
}

void bendLine(Line& line, const MidiEvent& e) {
    int value = (e.data2 << 7 | e.data1) - kBendCentre;
    std::size_t last = fcol::kBend + fcol::kBendWidth - 1;
    std::size_t first = line.number(last, static_cast<std::uint32_t>(value < 0 ? -value : value));
    if (value != 0) {
        line.atChar(first - 1, value < 0 ? '-' : '+');
    }
    line.length = last;
}

// Whether a control change stands on a sustain line: the pedal's
// controller at one of the two values a sustain line gives it.
bool pedalLine(const MidiEvent& e) {
    return e.data1 == smf::controller::kSustainPedal &&
           (e.data2 == 0 || e.data2 == converter::kPedalDownValue);
}

std::string_view channelKind(const MidiEvent& e) {
    switch (smf::kindOf(e.status)) {
        case status::kNoteOff:
        case status::kNoteOn:
            return mk::kNote;
        case status::kKeyPressure:
            return fk::kKeyPressure;
        case status::kControlChange:
            return pedalLine(e) ? mk::kSustain : fk::kControl;
        case status::kProgramChange:
            return mk::kProgram;
        case status::kChannelPressure:
            return fk::kChannelPressure;
        default:
            return fk::kBend;
    }
}

// A line of any length: its columns up to the fields as every line has
// them, the rest appended.
struct LongLine {
    std::string text;
};

LongLine startLong(FullLines& w, std::int64_t time, int channel, std::string_view kind,
                   std::string_view bytes) {
    std::array<char, fcol::kFields - 1> columns;
    Line line(columns.data(), columns.size());
    begin(w, line, time, channel, kind, bytes);
    return {std::string(line.text, fcol::kFields - 1)};
}

void endLong(FullLines& w, LongLine& line) {
    while (!line.text.empty() && line.text.back() == ' ') {
        line.text.pop_back();
    }
    line.text += kLineEnd;
    putText(w.sink, line.text);
}

// Hex bytes from where the line stands, 16 to a line, the rest on
// continuation lines from the fields' column.
void hexLines(FullLines& w, LongLine& line, std::string_view bytes) {
    for (;;) {
        std::size_t n = std::min(fcol::kBytesPerLine, bytes.size());
        for (std::size_t i = 0; i < n; ++i) {
            auto b = static_cast<std::uint8_t>(bytes[i]);
            line.text.append(kDigits.hex[b], 2);
            line.text += ' ';
        }
        bytes.remove_prefix(n);
        endLong(w, line);
        if (bytes.empty()) {
            return;
        }
        line = startLong(w, -1, -1, fk::kMore, {});
    }
}

// Whether a system-exclusive event's bytes are data bytes (below 80), but
// for a closing F7: a rebuild of any other would be a malformed file.
bool wellFormedSysex(std::string_view data) {
    auto isData = [](char b) { return (static_cast<std::uint8_t>(b) & 0x80) == 0; };
    if (data.empty()) {
        return true;
    }
    bool closed = static_cast<std::uint8_t>(data.back()) == smf::status::kSysexEnd;
    return std::all_of(data.begin(), data.end() - 1, isData) && (closed || isData(data.back()));
}

// A byte of a text as a line carries it: a quote and a backslash escaped,
// every byte outside printable ASCII as \xNN, so that every byte comes back
// (blanks at either end too, inside the quotes).
std::string escaped(char c) {
    auto u = static_cast<unsigned char>(c);
    if (c == fk::kQuote || c == fk::kEscape) {
        return {fk::kEscape, c};
    }
    if (u < 0x20 || u > 0x7E) {
        return {fk::kEscape, 'x', kDigits.hex[u][0], kDigits.hex[u][1]};
    }
    return std::string(1, c);
}

std::string_view textKind(std::uint8_t type) {
    switch (type) {
        case meta::kText:
            return fk::kText;
        case meta::kCopyright:
            return fk::kCopyright;
        case meta::kTrackName:
            return fk::kTrackName;
        case meta::kInstrumentName:
            return fk::kInstrument;
        case meta::kLyric:
            return fk::kLyric;
        case meta::kMarker:
            return fk::kMarker;
        case meta::kCuePoint:
            return fk::kCue;
        default:
            return {};
    }
}

std::string metaBytes(const MidiEvent& e) {
    return std::string{static_cast<char>(status::kMeta), static_cast<char>(e.data1)} +
           std::string(e.data);
}

std::uint8_t dataByte(const MidiEvent& e, std::size_t i) {
    return static_cast<std::uint8_t>(e.data[i]);
}

// "120 bpm", "93.75 bpm": two decimals where the tempo is not whole.
std::string bpmText(std::uint32_t micros) {
    std::int64_t hundredths = (100 * kMicrosPerMinute + micros / 2) / micros;
    std::string text = std::to_string(hundredths / 100);
    if (hundredths % 100 != 0) {
        text += "." + std::to_string(100 + hundredths % 100).substr(1);
    }
    return text + " bpm";
}

// A time signature whose denominator the line can hold.
bool meterFits(const MidiEvent& e) {
    return e.data.size() == 4 && fr::kNumerator.holds(dataByte(e, 0)) && dataByte(e, 1) < 31 &&
           fr::kDenominator.holds(std::int64_t{1} << dataByte(e, 1));
}

void meterLine(FullLines& w, const MidiEvent& e, std::int64_t time) {
    Line line(w.sink, kFixedRoom);
    begin(w, line, time, -1, fk::kMeter, metaBytes(e));
    line.number(fcol::kNumerator + fcol::kNumeratorWidth - 1, dataByte(e, 0));
    line.atChar(fcol::kSlash, fk::kSlash);
    line.numberFrom(fcol::kDenominator, 1u << dataByte(e, 1));
    line.number(fcol::kClick + fcol::kClickWidth - 1, dataByte(e, 2));
    line.number(fcol::kThirtySeconds + fcol::kThirtySecondsWidth - 1, dataByte(e, 3));
    line.length = fcol::kThirtySeconds + fcol::kThirtySecondsWidth - 1;
    putLine(w.sink, line);
}

// A key signature of -7..+7 sharps, major or minor.
bool keyFits(const MidiEvent& e) {
    std::int32_t sharps = 0;
    return smf::keySignatureSharps(e.data, sharps);
}

std::string keyName(int sharps, bool minor) {
    constexpr const char* kMajor[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                      "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
    constexpr const char* kMinor[] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                      "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
    auto i = static_cast<std::size_t>(sharps + 7);
    return std::string(minor ? kMinor[i] : kMajor[i]) + (minor ? " minor" : " major");
}

void keyLine(FullLines& w, const MidiEvent& e, std::int64_t time) {
    Line line(w.sink, kFixedRoom);
    begin(w, line, time, -1, fk::kKey, metaBytes(e));
    int sharps = static_cast<std::int8_t>(dataByte(e, 0));
    bool minor = dataByte(e, 1) == 1;
    std::size_t first = line.number(fcol::kSharps + fcol::kSharpsWidth - 1,
                                    static_cast<std::uint32_t>(sharps < 0 ? -sharps : sharps));
    if (sharps != 0) {
        line.atChar(first - 1, sharps < 0 ? '-' : '+');
    }
    line.at(fcol::kMode, minor ? fk::kMinor : fk::kMajor);
    comment(line, keyName(sharps, minor));
    putLine(w.sink, line);
}

// The escaped bytes of a text, cut into pieces that fit a line each in
// double quotes; an escape is never cut.
std::vector<std::string> textPieces(std::string_view text) {
    constexpr std::size_t kRoom = kLineCapacity - (fcol::kText - 1) - 2;
    std::vector<std::string> pieces(1);
    for (char c : text) {
        std::string one = escaped(c);
        if (pieces.back().size() + one.size() > kRoom) {
            pieces.emplace_back();
        }
        pieces.back() += one;
    }
    return pieces;
}

void textLines(FullLines& w, const MidiEvent& e, std::int64_t time, int channel) {
    std::vector<std::string> pieces = textPieces(e.data);
    LongLine line = startLong(w, time, channel, textKind(e.data1), metaBytes(e));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            line = startLong(w, -1, -1, fk::kMore, {});
        }
        line.text += fk::kQuote + pieces[i] + fk::kQuote;
        putText(w.sink, line.text + std::string(kLineEnd));
    }
}

void otherMetaLines(FullLines& w, const MidiEvent& e, std::int64_t time, int channel) {
    LongLine line = startLong(w, time, channel, fk::kMeta, metaBytes(e));
    line.text.append(kDigits.hex[e.data1], 2);
    line.text.resize(fcol::kMetaData - 1, ' ');
    hexLines(w, line, e.data);
}

// A Set Tempo on a tempo line, or on a meta line for 0, which a tempo line
// cannot hold. Players read the first three bytes of a longer one, as the
// plain form does; a shorter one sets no tempo. A rebuild of either as it
// stands would be malformed. In a file timed in frames a tempo does not
// count, and would change the time in the rebuild.
void tempoEvent(FullLines& w, MidiEvent e, std::int64_t time) {
    if (w.smpteTempo != 0) {
        ++w.smpteTempos;
        return;
    }
    if (e.data.size() != meta::kTempoBytes) {
        ++(e.data.size() > meta::kTempoBytes ? w.longTempos : w.shortTempos);
        if (e.data.size() < meta::kTempoBytes) {
            return;
        }
        e.data = e.data.substr(0, meta::kTempoBytes);
    }
    if (e.data == kZeroTempo) {
        otherMetaLines(w, e, time, -1);
        return;
    }
    std::uint32_t micros = dataByte(e, 0) << 16 | dataByte(e, 1) << 8 | dataByte(e, 2);
    tempoLine(w, micros, metaBytes(e), time);
}

}  // namespace

void tempoLine(FullLines& w, std::uint32_t micros, std::string_view bytes, std::int64_t time) {
    Line line(w.sink, kFixedRoom);
    begin(w, line, time, -1, fk::kTempo, bytes);
    line.number(fcol::kTempo + fcol::kTempoWidth - 1, micros);
    line.length = fcol::kTempo + fcol::kTempoWidth - 1;
    comment(line, bpmText(std::max<std::uint32_t>(micros, 1)));
    putLine(w.sink, line);
}

// Flattened: the line builder's steps inlined, as this runs for most lines.
[[gnu::flatten]] void channelLine(FullLines& w, const MidiEvent& e, std::int64_t time) {
    std::uint8_t kind = smf::kindOf(e.status);
    Line line(w.sink, kFixedRoom);
    begin(w, line, time, e.status & 0x0F, channelKind(e), channelBytes(e).view());
    switch (kind) {
        case status::kNoteOff:
        case status::kNoteOn:
            noteLine(line, e, w, time);
            break;
        case status::kKeyPressure:
            line.number(fcol::kNumber + fcol::kNumberWidth - 1, e.data1);
            valueField(line, e.data2);
            break;
        case status::kControlChange:
            pedalLine(e) ? sustainLine(line, e) : controlLine(line, e);
            break;
        case status::kProgramChange:
            line.number(col::kProgram + col::kProgramWidth - 1, e.data1 + 1u);
            line.length = col::kProgram + col::kProgramWidth - 1;
            break;
        case status::kChannelPressure:
            valueField(line, e.data1);
            break;
        default:
            bendLine(line, e);
            break;
    }
    putLine(w.sink, line);
}

void sysexLines(FullLines& w, const MidiEvent& e, std::int64_t time, std::size_t track) {
    int channel = homeOf(w, track, false);
    if (!wellFormedSysex(e.data)) {
        ++w.badSysex;
        return;
    }
    std::string bytes = std::string(1, static_cast<char>(e.status)) + std::string(e.data);
    LongLine line = startLong(w, time, channel, fk::kSysex, bytes);
    hexLines(w, line, bytes);
}

void metaLine(FullLines& w, const MidiEvent& e, std::int64_t time, std::size_t track) {
    int channel = homeOf(w, track, conductorMeta(e.data1));
    if (e.data1 > kLastMetaType) {
        ++w.highMetas;
        return;
    }
    if (e.data1 == meta::kSetTempo) {
        tempoEvent(w, e, time);
    } else if (e.data1 == meta::kTimeSignature && meterFits(e)) {
        meterLine(w, e, time);
    } else if (e.data1 == meta::kKeySignature && keyFits(e)) {
        keyLine(w, e, time);
    } else if (!textKind(e.data1).empty()) {
        textLines(w, e, time, channel);
    } else {
        otherMetaLines(w, e, time, channel);
    }
}

void headLine(FullLines& w) {
    Line line(w.sink, kFixedRoom);
    begin(w, line, -1, -1, fk::kHead, {});
    line.at(fcol::kHeadWord, fk::kDivision);
    line.length = fcol::kDivision + fcol::kDivisionWidth - 1;
    line.number(line.length, static_cast<std::uint32_t>(w.division));
    putLine(w.sink, line);
}

void endLine(FullLines& w, std::int64_t time, int channel) {
    Line line(w.sink, kFixedRoom);
    std::string bytes{static_cast<char>(status::kMeta), static_cast<char>(meta::kEndOfTrack), 0};
    begin(w, line, time, channel, fk::kEnd, bytes);
    line.length = col::kKind + converter::markerText(fk::kEnd).size() - 1;
    putLine(w.sink, line);
}

void reportUnwritten(const FullLines& w, Reports& reports) {
    if (w.shortTempos > 0) {
        report(reports,
               "Set Tempo shorter than 3 bytes: " + std::to_string(w.shortTempos) + " left out");
    }
    if (w.longTempos > 0) {
        report(reports, "Set Tempo longer than 3 bytes: " + std::to_string(w.longTempos) +
                            " written with its first 3");
    }
    if (w.badSysex > 0) {
        report(reports, "system exclusive with a byte above 7f inside: " +
                            std::to_string(w.badSysex) + " left out");
    }
    if (w.highMetas > 0) {
        report(reports,
               "meta event of a type above 7f: " + std::to_string(w.highMetas) + " left out");
    }
    if (w.smpteTempos > 0) {
        report(reports, "tempo change in a file timed in SMPTE frames: " +
                            std::to_string(w.smpteTempos) + " left out (the frames set the time)");
    }
}

}  // namespace mkmid::mklist
