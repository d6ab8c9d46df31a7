#include "converter/conversion.h"

#include <cerrno>

#include "converter/prompts.h"
#include "files/output_file.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "smf/full_writer.h"
#include "smf/midi_file.h"
#include "smf/musical_time.h"

namespace mkmid::converter {
namespace {

// True when the output's name reaches the open listing, through links or
// another name of the same file: writing it would destroy the listing.
bool namesTheListing(runtime::Runtime& rt, const runtime::TextFile& listing,
                     const std::string& outputName) {
    platform::FileInfo input = rt.os->statHandle(listing.handle);
    platform::FileInfo output = rt.os->statPath(outputName);
    return input.exists && output.exists && input.device == output.device &&
           input.inode == output.inode;
}

// The file of a listing read in the full form. Out of line, so that the
// plain form's write is compiled as it would be without it.
[[gnu::noinline]] Outcome writeFullForm(runtime::Runtime& rt, const smf::EventStore& store,
                                        const Converter& converter) {
    const ConverterSettings& settings = converter.settings;
    smf::FullHeads heads{&store, smf::microsPerQuarterOf(settings.tempo)};
    smf::WriteResult result = smf::writeFullMidiFile(rt, converter.fullStore, settings.outputName,
                                                     settings.format, heads);
    return result == smf::WriteResult::written ? Outcome::written : Outcome::notWritten;
}

}  // namespace

Outcome convertListing(runtime::Runtime& rt, smf::EventStore& store, Converter& converter,
                       const std::string& listingPath, Prompts prompts) {
    if (std::optional<Outcome> stop = openForConversion(rt, converter, listingPath)) {
        return *stop;
    }
    if (converter.settings.full) {
        readFullListing(rt, store, converter);
    } else {
        readListing(rt, store, converter);
    }
    return finishConversion(rt, store, converter, prompts);
}

std::optional<Outcome> openForConversion(runtime::Runtime& rt, Converter& converter,
                                         const std::string& listingPath) {
    ConverterSettings& settings = converter.settings;
    if (!openListing(rt, settings.listing, listingPath).opened) {
        return Outcome::listingNotOpened;
    }
    if (namesTheListing(rt, settings.listing, settings.outputName)) {
        return Outcome::outputIsInput;
    }
    return std::nullopt;
}

Outcome finishConversion(runtime::Runtime& rt, smf::EventStore& store, Converter& converter,
                         Prompts prompts) {
    ConverterSettings& settings = converter.settings;
    // A listing whose reading failed is not converted: a file holding only
    // the events before the failure would pass for the whole piece.
    if (rt.ioError != 0) {
        return Outcome::listingNotRead;
    }
    if (converter.decoder.eventLineCount == 0) {
        return Outcome::noEvents;
    }
    for (const std::string& line : droppedEventsLines(store, settings.format)) {
        runtime::writeConsoleLine(rt, line);
    }
    // An output that cannot be written is refused before the prompts, so
    // that no answer is typed in vain.
    if (!files::outputWritable(rt, settings.outputName)) {
        return Outcome::notWritten;
    }
    if (prompts == Prompts::ask) {
        askTitlesAndTrackNames(rt, store, settings.format);
    }
    if (settings.full) {
        return writeFullForm(rt, store, converter);
    }
    // The tempo handed to the writer is the one in force after the whole
    // listing.
    smf::WriteResult result = smf::writeMidiFile(rt, store, settings.outputName, settings.format,
                                                 settings.tempo, timeUnitOf(settings));
    return result == smf::WriteResult::written ? Outcome::written : Outcome::notWritten;
}

ListingOpen openListing(runtime::Runtime& rt, runtime::TextFile& listing, const std::string& path) {
    if (path.empty()) {
        return {false, ENOENT};
    }
    runtime::assignFile(listing, path);
    runtime::openForReading(rt, listing);
    if (runtime::takeIoError(rt) != 0) {
        return {false, listing.systemError};
    }
    return {true, 0};
}

std::vector<std::string> droppedEventsLines(const smf::EventStore& store, std::int16_t format) {
    std::vector<std::string> lines;
    for (int n = 1; n <= smf::kChannelStores; ++n) {
        std::string line =
            droppedEventsLine(store.stores[static_cast<std::size_t>(n)].received, format, n);
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string droppedEventsLine(std::int64_t received, std::int16_t format, int storeNumber) {
    std::int64_t dropped = smf::droppedOf(received);
    if (dropped == 0) {
        return {};
    }
    std::string counts =
        std::to_string(dropped) + " of " + std::to_string(received) + " events dropped";
    if (format == 0) {
        return "Oldest " + counts;
    }
    return "Channel " + std::to_string(storeNumber) + ": oldest " + counts;
}

void showProgress(runtime::Runtime& rt, const DecoderState& state) {
    if (state.lineCount % kProgressInterval != 0) {
        return;
    }
    runtime::writeText(rt, rt.output, "Lines: ");
    runtime::writeInteger(rt, rt.output, state.lineCount, 7);
    runtime::writeChar(rt, rt.output, '\r');
    runtime::endWrite(rt, rt.output);
}

// The conversion's read loop. Every call in it, the reading of a line and
// the decoder's steps, is inlined into the loop, which spares each line the
// calls' register saving (bench/README.md gives the figures).
[[gnu::flatten]] void readListing(runtime::Runtime& rt, smf::EventStore& store,
                                  Converter& converter) {
    runtime::TextFile& listing = converter.settings.listing;
    Decoder decoder{rt, store, converter.settings, converter.decoder};
    startListing(decoder);
    while (!runtime::atEnd(rt, listing)) {
        std::string_view line = runtime::readLineView(rt, listing, runtime::kListingLineCapacity);
        takeLine(decoder, line);
        showProgress(rt, converter.decoder);
    }
}

// As readListing, every step inlined.
[[gnu::flatten]] void readFullListing(runtime::Runtime& rt, smf::EventStore& store,
                                      Converter& converter) {
    runtime::TextFile& listing = converter.settings.listing;
    Decoder plain{rt, store, converter.settings, converter.decoder};
    FullDecoder full{rt, converter.fullStore, converter.settings, converter.decoder,
                     converter.fullDecoder};
    startFullListing(full);
    while (!runtime::atEnd(rt, listing)) {
        std::string_view line = runtime::readLineView(rt, listing, full::kLineCapacity);
        if (!takeFullLine(full, line, nullptr)) {
            takeLine(plain, line);
        }
        showProgress(rt, converter.decoder);
    }
    markFullChannels(store, converter.fullStore);
}

void markFullChannels(smf::EventStore& store, const smf::FullStore& full) {
    for (int n = 1; n <= smf::kChannelStores; ++n) {
        if (full.tracks[static_cast<std::size_t>(n)].used) {
            store.channelsInUse.set(static_cast<std::size_t>(n));
        }
    }
}

}  // namespace mkmid::converter
