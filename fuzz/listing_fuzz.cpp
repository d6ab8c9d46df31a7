// A listing, the converter's settings and the answers at the console go
// through the real text-file reader, the line decoder, the event store, the
// prompts and the writer; the file that comes out must be well formed, hold
// every stored event, and nothing may end the process. Without velocity
// jitter, mklist lists the file and the conversion of that listing gives the
// same bytes back (round_trip.h). The listing check then reads the same
// listing (at most three repeats of it) beside a conversion and must agree
// with it (check_agreement.h), and --fix's mends of it hold to their rules.
//
// Input: four bytes of settings, then the answers, then the listing.
//   byte 0: bit 0 format, bits 1-3 tempo, bits 4-6 read size, bit 7 answers
//           typed at a terminal (else piped)
//   byte 1: bits 0-2 velocity jitter, bits 3-5 time jitter
//   byte 2: FF repeats the listing until a store's ring would wrap, FE
//           repeats it three times; any other value reads it once
//   byte 3: the length of the answers

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "check_agreement.h"
#include "converter/conversion.h"
#include "converter/decoder.h"
#include "converter/listing_fix.h"
#include "converter/prompts.h"
#include "converter/settings.h"
#include "fuzz_support.h"
#include "platform/sim/virtual_clock.h"
#include "round_trip.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "smf/event_store.h"
#include "smf/midi_file.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid::fuzz {
namespace {

constexpr std::int16_t kTempos[8] = {120, 10, 1000, 100, 90, 11, 999, 37};
constexpr std::size_t kReadSizes[8] = {0, 1, 2, 3, 7, 80, 81, 128};
constexpr std::int16_t kVelocityJitters[8] = {0, 1, 5, 64, 127, -5, 32767, -32768};
constexpr std::int16_t kTimeJitters[8] = {0, 1, 5, 120, 1000, -7, 32767, -32768};
// Enough lines for a store's ring (8191 records) to wrap when they are all
// events of one store. No repeated listing grows beyond kMaxListingBytes.
constexpr std::size_t kRingLines = 8300;
constexpr std::size_t kMaxListingBytes = 640 * 1024;
constexpr std::size_t kCheckedRepeats = 3;

struct Input {
    converter::Converter converter;  // its settings as the input gives them
    std::size_t readSize = 0;
    bool terminal = false;
    std::string answers;
    std::string listing;
    std::string checked;  // the listing the check's agreement reads
};

// How often `c` stands in the text: a search from one to the next, as the
// line ends counted here stand a line apart.
std::size_t occurrences(std::string_view text, char c) {
    std::size_t n = 0;
    for (std::size_t at = text.find(c); at != std::string_view::npos; at = text.find(c, at + 1)) {
        ++n;
    }
    return n;
}

std::size_t repeatsFor(std::uint8_t choice, std::string_view body) {
    if (choice == 0xFE) {
        return 3;
    }
    if (choice != 0xFF) {
        return 1;
    }
    std::size_t lines = occurrences(body, '\n');
    return kRingLines / std::max<std::size_t>(lines, 1) + 1;
}

// The body `times` over into `text`, whose buffer is kept.
void repeatInto(std::string& text, std::string_view body, std::size_t times) {
    text.assign(body);
    for (std::size_t i = 1; i < times && text.size() + body.size() <= kMaxListingBytes; ++i) {
        text.append(body);
    }
}

// A typed Ctrl-C ends the program as a Ctrl-Break would; that end is tested
// elsewhere, so terminal answers go without it.
std::string typedAnswers(std::string_view keys, bool terminal) {
    std::string answers;
    for (char c : keys) {
        if (!terminal || c != 3) {
            answers.push_back(c);
        }
    }
    return answers;
}

// Fills the input in place: its listing file keeps its buffer from run to
// run.
void takeInput(const std::uint8_t* data, std::size_t size, Input& in) {
    converter::ConverterSettings& s = in.converter.settings;
    s.format = data[0] & 1;
    s.tempo = kTempos[(data[0] >> 1) & 7];
    s.clockLength = converter::clockLengthFor(s.tempo);
    in.readSize = kReadSizes[(data[0] >> 4) & 7];
    in.terminal = (data[0] & 0x80) != 0;
    s.velocityJitter = kVelocityJitters[data[1] & 7];
    s.timeJitter = kTimeJitters[(data[1] >> 3) & 7];
    std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::size_t answerLength = std::min<std::size_t>(data[3], rest.size());
    in.answers = typedAnswers(rest.substr(0, answerLength), in.terminal);
    std::string_view body = rest.substr(answerLength);
    std::size_t repeats = repeatsFor(data[2], body);
    repeatInto(in.listing, body, repeats);
    // From its second repeat on, a listing's lines all go the same way
    // (their times run back to the end of the repeat before), so three
    // repeats show the check everything a ring's worth would.
    repeatInto(in.checked, body, std::min(repeats, kCheckedRepeats));
}

// The conversion's reading: every line, at most 80 characters of it, goes
// to the decoder.
void readWholeListing(runtime::Runtime& rt, smf::EventStore& store,
                      converter::Converter& converter) {
    require(converter::openListing(rt, converter.settings.listing, "listing.txt").opened,
            "the listing did not open");
    converter::readListing(rt, store, converter);
    require(rt.ioError == 0, "reading the listing left an I/O error");
}

void checkAnswer(const std::string& answer) {
    require(answer.size() <= runtime::kConsoleLineMax, "an answer above 126 characters");
    require(!hasControlCharacter(answer), "an answer holds a control character");
}

void checkAnswers(const smf::EventStore& store) {
    for (const std::string& title : store.titleLines) {
        checkAnswer(title);
    }
    for (const std::string& name : store.trackNames) {
        checkAnswer(name);
    }
}

int storedRecords(const smf::EventStore& store, int n) {
    const smf::ChannelStore& channel = store.stores[static_cast<std::size_t>(n)];
    return smf::wrapIndex(channel.writePos - channel.oldestPos);
}

// Every stored record is in its store's track, next to the track's meta
// events; the records are few enough here that no track reaches its cap.
void checkTracks(const test::SmfCheck& file, const smf::EventStore& store, int format) {
    std::size_t track = 0;
    if (format == 1) {
        int texts = 0;
        for (const std::string& title : store.titleLines) {
            texts += title.empty() ? 0 : 1;
        }
        require(file.eventsPerTrack[track++] == texts + 2, "the first track's meta events");
    }
    for (int n = 1; n <= smf::kChannelStores; ++n) {
        if (!store.channelsInUse.test(static_cast<std::size_t>(n))) {
            continue;
        }
        int meta = format == 1 ? (store.trackNames[static_cast<std::size_t>(n)].empty() ? 1 : 2)
                               : (store.titleLines[1].empty() ? 2 : 3);
        require(track < file.eventsPerTrack.size(), "a store without its track");
        if (file.eventsPerTrack[track++] != storedRecords(store, n) + meta) {
            fail("store " + std::to_string(n) + ": events lost or added");
        }
    }
}

void checkFile(const MemoryOs& os, const smf::EventStore& store, int format) {
    require(os.outputCreates == 1 && !os.outputOpen, "the output file was not created and closed");
    test::SmfCheck file = test::checkSmf(os.output);
    if (!file.error.empty()) {
        fail("malformed file: " + file.error);
    }
    require(file.format == format && file.division == smf::kDivision, "header");
    int tracks = format == 1 ? static_cast<int>(store.channelsInUse.count()) + 1 : 1;
    require(file.trackCount == tracks, "track count");
    checkTracks(file, store, format);
}

// The file the conversion writes.
std::vector<std::uint8_t> convert(Input& in) {
    MemoryOs os;
    std::swap(os.listing, in.listing);  // lent for the run, without a copy
    os.readChunk = in.readSize;
    test::ScriptedConsole console(in.answers, in.terminal);
    platform::VirtualClock clock;
    runtime::Runtime rt;
    startRuntimeKeepingSignals(rt, os, console, clock);
    // The store keeps its rings from input to input, as the files keep
    // their buffers.
    static smf::EventStore store;
    smf::restartEventStore(store);
    converter::ConverterSettings& s = in.converter.settings;
    readWholeListing(rt, store, in.converter);
    converter::askTitlesAndTrackNames(rt, store, s.format);
    checkAnswers(store);
    smf::WriteResult result = smf::writeMidiFile(rt, store, os.outputPath, s.format, s.tempo);
    if (result != smf::WriteResult::written) {
        fail("writeMidiFile gave " + std::to_string(static_cast<int>(result)));
    }
    checkFile(os, store, s.format);
    std::swap(os.listing, in.listing);
    return os.output;
}

// --fix on the listing: every line end and the tail behind a Ctrl-Z stay,
// no mended line is mended again, and a line changes only with a mend.
void checkMends(std::string_view listing) {
    converter::MendedListing once = converter::mendListing(listing);
    converter::MendedListing twice = converter::mendListing(once.bytes);
    require(twice.mends.empty() && twice.bytes == once.bytes, "a mended listing mended again");
    auto ends = [](std::string_view text) {
        text = text.substr(0, std::min(text.find(runtime::kEndMark), text.size()));
        return occurrences(text, '\n') + occurrences(text, '\r');
    };
    require(ends(once.bytes) == ends(listing), "a line end added or lost");
    std::size_t mark = listing.find(runtime::kEndMark);
    if (mark != std::string_view::npos) {
        require(once.bytes.ends_with(listing.substr(mark)), "the tail behind a Ctrl-Z changed");
    }
    require(once.mends.empty() == (once.bytes == listing),
            "a mend without a change, or a change without one");
}

}  // namespace
}  // namespace mkmid::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    // The files' buffers are reused from input to input, as a program reuses
    // them from open to open.
    static mkmid::fuzz::Input in;
    static mkmid::fuzz::CheckFiles files;
    mkmid::fuzz::takeInput(data, size, in);
    std::vector<std::uint8_t> file = mkmid::fuzz::convert(in);
    if (in.converter.settings.velocityJitter == 0) {
        mkmid::fuzz::checkRoundTrip(file);  // mklist gives the same file back
    }
    mkmid::fuzz::checkAgreement(in.checked, in.converter.settings.format,
                                in.converter.settings.tempo, files);
    mkmid::fuzz::checkMends(in.checked);
    return 0;
}
