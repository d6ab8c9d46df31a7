// Micro and whole-path benchmarks of the conversion: the integer parser, the
// decoder per listing line, the writer, and listing file to MIDI bytes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "conversion.h"
#include "converter/decoder.h"
#include "converter/main_sequence.h"
#include "listing_gen.h"
#include "platform/clock.h"
#include "platform/console_device.h"
#include "platform/os_calls.h"
#include "runtime/number.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"
#include "smf/event_store.h"
#include "smf/midi_file.h"

namespace {

using mkmid::runtime::Runtime;
namespace bench = mkmid::bench;
namespace converter = mkmid::converter;
namespace smf = mkmid::smf;

// One run-time for all benchmarks; the progress lines go to /dev/null, as
// they cost a write per 512 lines, just as on the console.
Runtime& benchRuntime() {
    static Runtime rt;
    static bool started = false;
    if (!started) {
        mkmid::runtime::startRuntime(rt, mkmid::platform::hostOsCalls(),
                                     mkmid::platform::hostConsole(), mkmid::platform::hostClock());
        mkmid::runtime::assignFile(rt.output, "/dev/null");
        mkmid::runtime::openForWriting(rt, rt.output);
        started = true;
    }
    return rt;
}

std::string tempPath(const char* suffix) {
    return "/tmp/mkmid_bench_" + std::to_string(getpid()) + suffix;
}

// A converter with the defaults of mkmid: format 1, tempo 120.
converter::Converter defaultConverter() {
    converter::Converter c;
    c.settings.clockLength = converter::clockLengthFor(c.settings.tempo);
    return c;
}

void BM_ParseInteger(benchmark::State& state, const char* text) {
    std::string_view field(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(field);
        mkmid::runtime::ParseResult r = mkmid::runtime::parseInteger(field);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ParseInteger, time_field, "  480");
BENCHMARK_CAPTURE(BM_ParseInteger, channel_field, " 12");
BENCHMARK_CAPTURE(BM_ParseInteger, hex_option, "$7f");
BENCHMARK_CAPTURE(BM_ParseInteger, bad_text, "12x4");
BENCHMARK_CAPTURE(BM_ParseInteger, left_aligned_time, "480  ");

// Feeds the lines to takeLine over and over; every line goes through the
// decoder into the event store (whose rings keep the newest 8191 records).
void runTakeLine(benchmark::State& state, const std::vector<std::string>& lines) {
    Runtime& rt = benchRuntime();
    smf::EventStore store;
    smf::initEventStore(store);
    converter::Converter c = defaultConverter();
    converter::Decoder decoder{rt, store, c.settings, c.decoder};
    std::size_t next = 0;
    for (auto _ : state) {
        converter::takeLine(decoder, lines[next]);
        next = next + 1 == lines.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
    smf::releaseEventStore(rt, store);
}

// A note on of one channel: the store is selected once.
void BM_TakeLine_NoteLine(benchmark::State& state) {
    runTakeLine(state, {bench::eventLine(1, 2, 480)});
}
BENCHMARK(BM_TakeLine_NoteLine);

// The lines of a listing: all kinds, 16 channels taking turns, so the store
// is selected at every line.
void BM_TakeLine_Listing(benchmark::State& state) {
    std::vector<std::string> lines = bench::listingLines(1024, 10);
    runTakeLine(state, lines);
}
BENCHMARK(BM_TakeLine_Listing);

// Decodes a listing of 16 x steps event lines into the store.
void fillStore(Runtime& rt, smf::EventStore& store, converter::Converter& c, int steps) {
    converter::Decoder decoder{rt, store, c.settings, c.decoder};
    for (const std::string& line : bench::listingLines(steps, 10)) {
        converter::takeLine(decoder, line);
    }
}

std::uintmax_t fileSize(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::file_size(path, ignored);
}

// The writer alone, on the stores of a listing of 16 x steps event lines.
// Every write must give a file of the same size as the first one, or the
// measurement is of a store that did not stay intact.
void BM_WriteMidiFile(benchmark::State& state) {
    Runtime& rt = benchRuntime();
    smf::EventStore store;
    smf::initEventStore(store);
    converter::Converter c = defaultConverter();
    fillStore(rt, store, c, static_cast<int>(state.range(0)));
    std::string output = tempPath(".mid");
    bool written = smf::writeMidiFile(rt, store, output, c.settings.format, c.settings.tempo) ==
                   smf::WriteResult::written;
    std::uintmax_t firstSize = fileSize(output);
    for (auto _ : state) {
        written = written && smf::writeMidiFile(rt, store, output, c.settings.format,
                                                c.settings.tempo) == smf::WriteResult::written;
    }
    if (!written || fileSize(output) != firstSize) {
        state.SkipWithError("writeMidiFile failed or wrote another file");
    }
    state.SetItemsProcessed(state.iterations() * bench::kListingChannels * state.range(0));
    smf::releaseEventStore(rt, store);
    unlink(output.c_str());
}

BENCHMARK(BM_WriteMidiFile)->Arg(8191)->Unit(benchmark::kMillisecond);

// Listing file to MIDI file: reader, decoder, event store and writer, as
// mkmid runs them, on a listing of 16 x steps event lines written to /tmp
// (steps 8191 is workload W1: every event reaches the file). The second
// argument is the format.
void BM_ListingToBytes(benchmark::State& state) {
    Runtime& rt = benchRuntime();
    int steps = static_cast<int>(state.range(0));
    std::string text = bench::joinLines(bench::listingLines(steps, 10));
    std::string listing = tempPath(".txt");
    std::string output = tempPath(".mid");
    if (!bench::writeTextFile(listing, text)) {
        state.SkipWithError("cannot write the listing to /tmp");
        return;
    }
    for (auto _ : state) {
        smf::EventStore store;
        smf::initEventStore(store);
        converter::Converter c = defaultConverter();
        c.settings.format = static_cast<std::int16_t>(state.range(1));
        converter::Outcome outcome = bench::convertListing(rt, store, c, listing, output);
        state.PauseTiming();
        smf::releaseEventStore(rt, store);
        state.ResumeTiming();
        if (outcome != converter::Outcome::written) {
            state.SkipWithError("the conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * bench::kListingChannels * steps);
    unlink(listing.c_str());
    unlink(output.c_str());
}
BENCHMARK(BM_ListingToBytes)
    ->Args({512, 1})
    ->Args({8191, 1})
    ->Args({8191, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
