#include "converter/conversion.h"

#include "converter/prompts.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "smf/midi_file.h"
#include "smf/output_file.h"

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

// One line for each store that received more records than it holds.
void reportDroppedEvents(runtime::Runtime& rt, const smf::EventStore& store, std::int16_t format) {
    for (int n = 1; n <= smf::kChannelStores; ++n) {
        std::string line = droppedEventsLine(store, format, n);
        if (!line.empty()) {
            runtime::writeConsoleLine(rt, line);
        }
    }
}

}  // namespace

Outcome convertListing(runtime::Runtime& rt, smf::EventStore& store, Converter& converter,
                       const std::string& listingPath, Prompts prompts) {
    ConverterSettings& settings = converter.settings;
    if (!openListing(rt, settings.listing, listingPath)) {
        return Outcome::listingNotOpened;
    }
    if (namesTheListing(rt, settings.listing, settings.outputName)) {
        return Outcome::outputIsInput;
    }
    converter.decoder = DecoderState{};
    readListing(rt, store, converter);
    // A listing whose reading failed is not converted: a file holding only
    // the events before the failure would pass for the whole piece.
    if (rt.ioError != 0) {
        return Outcome::listingNotRead;
    }
    if (converter.decoder.eventLineCount == 0) {
        return Outcome::noEvents;
    }
    reportDroppedEvents(rt, store, settings.format);
    // An output that cannot be written is refused before the prompts, so
    // that no answer is typed in vain.
    if (!smf::outputWritable(rt, settings.outputName)) {
        return Outcome::notWritten;
    }
    if (prompts == Prompts::ask) {
        askTitlesAndTrackNames(rt, store, settings.format);
    }
    // The tempo handed to the writer is the one in force after the whole
    // listing.
    smf::WriteResult result =
        smf::writeMidiFile(rt, store, settings.outputName, settings.format, settings.tempo);
    return result == smf::WriteResult::written ? Outcome::written : Outcome::notWritten;
}

bool openListing(runtime::Runtime& rt, runtime::TextFile& listing, const std::string& path) {
    if (path.empty()) {
        return false;
    }
    runtime::assignFile(listing, path);
    runtime::openForReading(rt, listing);
    return runtime::takeIoError(rt) == 0;
}

std::string droppedEventsLine(const smf::EventStore& store, std::int16_t format, int storeNumber) {
    std::int64_t received = store.stores[static_cast<std::size_t>(storeNumber)].received;
    return droppedEventsLine(received, format, storeNumber);
}

std::string droppedEventsLine(std::int64_t received, std::int16_t format, int storeNumber) {
    std::int64_t dropped = received - (smf::kRingSlots - 1);
    if (dropped <= 0) {
        return {};
    }
    std::string counts =
        std::to_string(dropped) + " of " + std::to_string(received) + " events dropped";
    if (format == 0) {
        return "Oldest " + counts;
    }
    return "Channel " + std::to_string(storeNumber) + ": oldest " + counts;
}

void readListing(runtime::Runtime& rt, smf::EventStore& store, Converter& converter) {
    ConverterSettings& settings = converter.settings;
    if (settings.format == 0) {
        smf::selectChannel(rt, store, 1);  // every event goes to store 1
    }
    Decoder decoder{rt, store, settings, converter.decoder};
    while (!runtime::atEnd(rt, settings.listing)) {
        std::string_view line =
            runtime::readLineView(rt, settings.listing, runtime::kListingLineCapacity);
        takeLine(decoder, line);
    }
}

}  // namespace mkmid::converter
