#include "conversion.h"

#include "runtime/runtime.h"
#include "runtime/text_file.h"
#include "smf/midi_file.h"

namespace mkmid::bench {
namespace {

bool openListing(runtime::Runtime& rt, runtime::TextFile& listing, const std::string& path) {
    if (path.empty()) {
        return false;  // an empty name would be the standard input
    }
    runtime::assignFile(listing, path);
    runtime::openForReading(rt, listing);
    return runtime::takeIoError(rt) == 0;
}

}  // namespace

std::int16_t convertListing(runtime::Runtime& rt, smf::EventStore& store,
                            converter::Converter& converter, const std::string& listingPath,
                            const std::string& outputName) {
    converter::ConverterSettings& settings = converter.settings;
    converter.decoder = converter::DecoderState{};
    settings.outputName = outputName;
    if (!openListing(rt, settings.listing, listingPath)) {
        return kListingNotOpened;
    }
    converter::readListing(rt, store, converter);
    // As in mkmid, a listing whose reading failed is not converted.
    bool readFailed = runtime::takeIoError(rt) != 0;
    runtime::closeFile(rt, settings.listing);
    runtime::takeIoError(rt);
    if (readFailed) {
        return kListingNotRead;
    }
    if (converter.decoder.eventLineCount == 0) {
        return kNoEvents;
    }
    return smf::writeMidiFile(rt, store, outputName, settings.format, settings.tempo);
}

}  // namespace mkmid::bench
