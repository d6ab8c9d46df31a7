// Files written by the writer, read back by independent readers: Python's
// mido (every event compared with what was stored) and the WildMIDI player
// (which must parse the file without an error). Each reader runs under a
// time limit. A missing reader fails the test when CI is set, else skips it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "smf/midi_file.h"
#include "smf/smf_writer.h"
#include "smf_support.h"

namespace mkmid::smf {
namespace {

using testing::Bytes;
using testing::StoreFixture;

// --- running the readers ---

using ToolRun = test::CommandResult;

// Standard error is merged into the output, so a reader's complaints can be searched for in the
// same text as its report. Input comes from /dev/null, so a reader that asks for input gets end of
// file instead of waiting.
ToolRun runTool(const std::string& command) {
    return test::runCommand("timeout 20 " + command + " </dev/null 2>&1");
}

const char* const kPython = "/usr/bin/python3";
const std::string kReader = std::string(MKMID_SOURCE_DIR) + "/tests/smf/read_midi.py";

bool haveWildMidi() {
    return test::haveCommand("wildmidi");
}

// A newline at the end of the text gives no empty last element, so back() is the last line the
// reader printed. Empty text gives an empty vector, which the tests rule out before they use
// front() or back().
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// The exit code is dropped; a reader that fails shows it by lines that differ from the expected
// ones.
std::vector<std::string> readWithMido(const std::string& path) {
    return lines(runTool(std::string(kPython) + " " + kReader + " " + path).out);
}

// WildMIDI with a configuration of no patches: it parses and plays the
// file (silently) and reports what it cannot parse with "Error".
ToolRun playWithWildMidi(const test::TempDir& dir, const std::string& path) {
    std::string config = dir.file("wildmidi.cfg");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the player opens it.
    std::ofstream(config) << "dir " << dir.path.string() << "\n";
    // With -o the player writes a WAV file into the test's directory, so no sound device is
    // needed.
    return runTool("wildmidi -c " + config + " -o " + dir.file("out.wav") + " " + path);
}

// The exit code is not taken as enough: the output must also show that playing began and hold no
// "Error", the word that ReportsABrokenFile proves the player prints.
void expectWildMidiAccepts(const test::TempDir& dir, const std::string& path) {
    ToolRun run = playWithWildMidi(dir, path);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Playing"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
}

// --- the song and what a reader must see in it ---

struct Event {
    std::uint8_t kind, channel, data1, data2;
    // Microseconds from the start of the song, not a delta; Expectation turns it into ticks.
    std::int32_t time;
    // Holds neither the manufacturer id, which is in data1 and data2, nor the closing F7, which
    // addSysex appends.
    Bytes sysex;  // the data of a system-exclusive message
};

struct Song {
    std::int16_t format = 1;
    std::int16_t tempo = 120;
    // Titles, names and stores count from 1 as in the event store, so slot 0 stays unused.
    std::string titles[kTitleLines + 1];
    std::string names[kChannelStores + 1];
    std::vector<Event> stores[kChannelStores + 1];
    // Kept apart from the events, because a store that is selected but empty still gives a track.
    std::vector<bool> open = std::vector<bool>(kChannelStores + 1, false);
};

// Titles and names are copied for closed stores too, while events go only into open ones.
void fillStore(StoreFixture& f, const Song& song) {
    for (int i = 1; i <= kTitleLines; ++i) {
        f.store.titleLines[static_cast<std::size_t>(i)] = song.titles[i];
    }
    for (int n = 1; n <= kChannelStores; ++n) {
        f.store.trackNames[static_cast<std::size_t>(n)] = song.names[n];
        if (!song.open[static_cast<std::size_t>(n)]) {
            continue;
        }
        // Selecting has to come before adding, since events go to the selected store. It is also
        // all that is done for an open store without events.
        f.select(n);
        for (const Event& e : song.stores[n]) {
            if (e.kind == kind::kSysex) {
                f.addSysex(e.time, e.data1, e.data2, e.sysex);
            } else {
                f.add(e.kind, e.channel, e.data1, e.data2, e.time);
            }
        }
    }
}

std::string hexList(const Bytes& bytes) {
    return testing::toHex(bytes);
}

// What read_midi.py prints for one stored event, without track and delta.
std::string described(const Event& e) {
    // Channels beyond 15 are expected on channel 0, so 20 and 255 in format0Song both read back as
    // ch=0.
    int ch = e.channel > 15 ? 0 : e.channel;
    std::string c = "ch=" + std::to_string(ch);
    auto d = [](int v) { return std::to_string(v); };
    switch (e.kind) {
        case kind::kNoteOff:
            return "note_off " + c + " note=" + d(e.data1) + " v=" + d(e.data2);
        case kind::kNoteOn:
            return "note_on " + c + " note=" + d(e.data1) + " v=" + d(e.data2);
        case kind::kPolyPressure:
            return "polytouch " + c + " note=" + d(e.data1) + " v=" + d(e.data2);
        case kind::kControlChange:
            return "control_change " + c + " control=" + d(e.data1) + " value=" + d(e.data2);
        case kind::kProgramChange:
            return "program_change " + c + " program=" + d(e.data1);
        case kind::kChannelPressure:
            return "aftertouch " + c + " value=" + d(e.data1);
        case kind::kPitchBend:
            // data1 holds the low seven bits and data2 the high seven, and mido counts from the
            // centre: 00 40 gives 8192 - 8192 = 0, and 7F 7F gives 16383 - 8192 = 8191.
            return "pitchwheel " + c + " pitch=" + d((e.data1 | e.data2 << 7) - 8192);
        default: {
            // A second id byte other than 0 means a three-byte id that starts with 00: 20 and 33
            // read as 00 20 33, while 41 with 0 stays the single byte 41.
            Bytes data = e.data2 != 0 ? Bytes{0, e.data1, e.data2} : Bytes{e.data1};
            data.insert(data.end(), e.sysex.begin(), e.sysex.end());
            return "sysex " + hexList(data);
        }
    }
}

// Collects the lines the reader should print. The order of the add calls is the order in the file,
// because each line states its distance from the one before.
struct Expectation {
    std::vector<std::string> lines;
    std::int32_t microsPerTick;
    std::int32_t currentTime = 0;  // carries over from track to track
    std::int64_t lastTick = 0;
    int track = 0;

    void add(std::int32_t time, const std::string& what) {
        // The delta is the difference of two absolute ticks, so the rounding of one event does not
        // build up over the track.
        std::int64_t tick = smf::tickOf(time, microsPerTick);
        lines.push_back(std::to_string(track) + " " + std::to_string(tick - lastTick) + " " + what);
        lastTick = tick;
    }
};

// Ticks start again at 0 in each track, but currentTime is deliberately not reset. In
// richFormat1Song store 10 is open without events, so its End of Track takes the time store 3
// ended at, 200000, which is tick 32 at 6250 microseconds a tick.
void expectChannelTrack(Expectation& x, const Song& song, int n) {
    ++x.track;
    x.lastTick = 0;
    if (song.format == 0 && !song.titles[1].empty()) {
        x.add(0, "track_name '" + song.titles[1] + "'");
    }
    if (song.format == 0) {
        // The tempo is stated as whole microseconds per tick times 96, not as the exact quarter:
        // tempo 60 gives 10416 * 96 = 999936 and not 1000000.
        x.add(0, "set_tempo tempo=" + std::to_string(x.microsPerTick * 96));
    }
    if (song.format == 1 && !song.names[n].empty()) {
        x.add(0, "instrument_name '" + song.names[n] + "'");
    }
    for (const Event& e : song.stores[n]) {
        // Set before the kind is tested, so that a skipped event still moves the time of End of
        // Track.
        x.currentTime = e.time;
        if (e.kind <= kind::kSysex) {
            x.add(e.time, described(e));
        }
    }
    x.add(x.currentTime, "end_of_track");
}

std::vector<std::string> expectedReading(const Song& song) {
    Expectation x;
    // Both divisions drop their remainder, and the result is used for every tick: tempo 100 gives
    // 600000 / 96 = 6250.
    x.microsPerTick = 60000000 / song.tempo / 96;
    int tracks = 0;
    std::int32_t latest = 0;
    for (int n = 1; n <= kChannelStores; ++n) {
        if (song.open[static_cast<std::size_t>(n)]) {
            ++tracks;
            // Looks only at the last event of each store, so the events of a song have to be
            // listed in time order.
            if (!song.stores[n].empty() && song.stores[n].back().time > latest) {
                latest = song.stores[n].back().time;
            }
        }
    }
    // Format 1 puts a track with titles and tempo before the channel tracks: four open stores make
    // five tracks.
    int fileTracks = song.format == 1 ? tracks + 1 : tracks;
    x.lines.push_back("format=" + std::to_string(song.format) +
                      " tracks=" + std::to_string(fileTracks) + " division=96");
    if (song.format == 1) {
        // Set by hand for the leading track; expectChannelTrack then counts up before it adds, so
        // the first open store is track 2.
        x.track = 1;
        for (int i = 1; i <= kTitleLines; ++i) {
            if (!song.titles[i].empty()) {
                x.add(0, "text '" + song.titles[i] + "'");
            }
        }
        x.add(0, "set_tempo tempo=" + std::to_string(x.microsPerTick * 96));
        // The leading track lasts as long as the latest event of any open store, 250001
        // microseconds in richFormat1Song.
        x.add(latest, "end_of_track");
    }
    for (int n = 1; n <= kChannelStores; ++n) {
        if (song.open[static_cast<std::size_t>(n)]) {
            expectChannelTrack(x, song, n);
        }
    }
    return x.lines;
}

Song richFormat1Song() {
    using namespace kind;
    Song s;
    s.tempo = 100;
    s.titles[1] = "Oracle song";
    s.titles[3] = "third line, second empty";
    s.names[1] = "Piano";
    s.names[3] = std::string(200, 'B');  // a two-byte length
    // Store 10 gets neither a name nor events, to show what an open, empty store gives.
    s.open[1] = s.open[3] = s.open[10] = s.open[16] = true;
    // The Note On with velocity 0 at 70000 must come back as note_on and not as note_off. The
    // system-exclusive message has a one-byte id here and a three-byte one in store 3.
    s.stores[1] = {
        {kProgramChange, 0, 5, 0, 0, {}},
        {kControlChange, 0, 64, 127, 0, {}},
        {kNoteOn, 0, 60, 100, 1000, {}},
        {kNoteOn, 0, 64, 90, 1000, {}},
        {kNoteOff, 0, 60, 64, 60000, {}},
        {kNoteOn, 0, 64, 0, 70000, {}},
        {kSysex, 0, 0x41, 0, 80000, {0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}},
        {kNoteOn, 0, 67, 80, 80000, {}},
        {14, 0, 0, 0, 90000, {}},  // Timing Clock: skipped
        {kNoteOff, 0, 67, 0, 120000, {}},
        {kPitchBend, 0, 0x00, 0x40, 130000, {}},
        {kPitchBend, 0, 0x7F, 0x7F, 131000, {}},
        {17, 0, 0, 0, 150000, {}},  // Stop: skipped, but End of Track takes its time
    };
    s.stores[3] = {
        {kPolyPressure, 2, 36, 50, 0, {}},
        {kChannelPressure, 2, 70, 0, 20000, {}},
        {kSysex, 0, 0x20, 0x33, 30000, testing::sysexData(25)},
        {kNoteOn, 2, 36, 127, 30000, {}},
        {kNoteOff, 2, 36, 0, 200000, {}},
    };
    s.stores[16] = {
        {kNoteOn, 15, 72, 1, 5000, {}},
        {kNoteOn, 15, 76, 2, 5000, {}},
        {kNoteOff, 15, 72, 3, 250000, {}},
        {kNoteOff, 15, 76, 4, 250001, {}},
    };
    return s;
}

// Several channels share the one store, and their events must keep the stored order. The second
// title and the track name have no place in the expected reading.
Song format0Song() {
    using namespace kind;
    Song s;
    s.format = 0;
    s.tempo = 60;
    s.titles[1] = "Format zero";
    s.titles[2] = "left out";
    s.names[1] = "left out too";
    s.open[1] = true;
    s.stores[1] = {
        {kProgramChange, 3, 40, 0, 0, {}},  {kNoteOn, 0, 60, 100, 0, {}},
        {kNoteOn, 3, 48, 100, 0, {}},       {kNoteOn, 9, 38, 127, 10000, {}},
        {kNoteOn, 20, 62, 100, 20000, {}},  {kNoteOn, 255, 64, 100, 20000, {}},
        {kNoteOff, 9, 38, 0, 30000, {}},    {kControlChange, 3, 7, 90, 40000, {}},
        {kNoteOff, 0, 60, 0, 100000, {}},   {kNoteOff, 20, 62, 0, 100000, {}},
        {kNoteOff, 255, 64, 0, 100000, {}}, {kNoteOff, 3, 48, 0, 100000, {}},
    };
    return s;
}

std::string writeSong(StoreFixture& f, const test::TempDir& dir, const Song& song) {
    fillStore(f, song);
    std::string path = dir.file("song.mid");
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(writeMidiFile(f.t.rt, f.store, path, song.format, song.tempo), WriteResult::written);
    return path;
}

// Every kind of event in format 1 (titles, names, tracks of several
// channels) and in format 0 (one track, the title as its name, channels
// beyond the range held), each read back event by event.
TEST(MidoReadsBack, EitherFormatEventByEvent) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    for (const Song& song : {richFormat1Song(), format0Song()}) {
        SCOPED_TRACE(song.format);
        // A new store for each song, so that nothing of the first song is left when the second is
        // written.
        StoreFixture f;
        test::TempDir dir;
        std::string path = writeSong(f, dir, song);
        EXPECT_EQ(readWithMido(path), expectedReading(song));
    }
}

TEST(MidoReadsBack, TimesBeyond35MinutesAtTempo10) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    Song song;
    song.format = 0;
    song.tempo = 10;
    song.open[1] = true;
    // Tempo 10 makes a tick 62500 microseconds. Ten times 214748364 still fits a signed 32-bit
    // number and ten times 214748365 does not; the last time is the largest such number itself.
    for (std::int32_t t : {0, 100000000, 214748364, 214748365, 300000000, 2147483647}) {
        song.stores[1].push_back({kind::kNoteOn, 1, 60, 100, t, {}});
    }
    StoreFixture f;
    test::TempDir dir;
    std::string path = writeSong(f, dir, song);
    EXPECT_EQ(readWithMido(path), expectedReading(song));
}

TEST(MidoReadsBack, TrackCutAtTheCapStaysReadable) {
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    StoreFixture f;
    f.select(1);
    // Each message takes 97 bytes in the file: delta, F0, length and id of one byte each, 92 data
    // bytes and F7. All 700 would need 67900 bytes, more than the track may hold.
    for (int m = 0; m < 700; ++m) {
        f.addSysex(1000 * m, 0x41, 0, testing::sysexData(92));
    }
    test::TempDir dir;
    std::string path = dir.file("cap.mid");
    ASSERT_EQ(writeMidiFile(f.t.rt, f.store, path, 1, 120), WriteResult::written);
    std::vector<std::string> seen = readWithMido(path);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "format=1 tracks=2 division=96");
    int sysex = 0;
    for (const std::string& line : seen) {
        // Track 1 holds the tempo, so store 1 is read as track 2; only lines that start with its
        // number count.
        sysex += line.rfind("2 ", 0) == 0 && line.find(" sysex ") != std::string::npos ? 1 : 0;
    }
    // The 654 messages kept take 63438 bytes. A message is kept or dropped whole, or the reader
    // would stumble over the rest of it.
    EXPECT_EQ(sysex, 654);
    // The track must still be closed properly after the cut, at the tick of the last message kept.
    EXPECT_EQ(seen.back(), "2 0 end_of_track");
    expectWildMidiAccepts(dir, path);
}

// Cuts the last `count` bytes off a written file, so that it is broken.
void dropLastBytes(const std::string& path, std::size_t count) {
    Bytes bytes = testing::readFileBytes(path);
    // The count must not exceed the size of the file, since the subtraction is unsigned.
    bytes.resize(bytes.size() - count);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST(MidoReadsBack, RejectsABrokenFile) {
    // The reader must be able to fail, or its agreement proves nothing.
    REQUIRE_TOOL(test::haveMido(), "python3-mido");
    StoreFixture f;
    test::TempDir dir;
    std::string path = writeSong(f, dir, richFormat1Song());
    // The header at the front is untouched and still promises five tracks, which the shortened
    // file can no longer supply.
    dropLastBytes(path, 30);
    std::vector<std::string> seen = readWithMido(path);
    ASSERT_FALSE(seen.empty());
    // Only the last line has to be the error, because the reader may print the events it could
    // read first.
    EXPECT_EQ(seen.back().rfind("ERROR", 0), 0u) << seen.back();
}

TEST(WildMidiPlays, WrittenSongsWithoutError) {
    REQUIRE_TOOL(haveWildMidi(), "wildmidi");
    for (const Song& song : {richFormat1Song(), format0Song()}) {
        StoreFixture f;
        test::TempDir dir;
        std::string path = writeSong(f, dir, song);
        expectWildMidiAccepts(dir, path);
    }
}

TEST(WildMidiPlays, ReportsABrokenFile) {
    REQUIRE_TOOL(haveWildMidi(), "wildmidi");
    StoreFixture f;
    test::TempDir dir;
    std::string path = writeSong(f, dir, format0Song());
    // Takes away the four bytes of End of Track and the end of the events before it.
    dropLastBytes(path, 10);
    ToolRun run = playWithWildMidi(dir, path);
    // Looks at the text alone, so the test does not depend on the exit code the player gives for a
    // broken file.
    EXPECT_NE(run.out.find("Error"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace mkmid::smf
