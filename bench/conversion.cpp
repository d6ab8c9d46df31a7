/*
 * Runs one conversion with the prompts skipped, then closes the listing and clears the I/O error
 * state, so runs can be repeated on one runtime.
 */
#include "conversion.h"

#include "runtime/runtime.h"
#include "runtime/text_file.h"

namespace mkmid::bench {

converter::Outcome convertListing(runtime::Runtime& rt, smf::EventStore& store,
                                  converter::Converter& converter, const std::string& listingPath,
                                  const std::string& outputName) {
    converter.settings.outputName = outputName;
    converter::Outcome outcome =
        converter::convertListing(rt, store, converter, listingPath, converter::Prompts::skip);
    if (outcome != converter::Outcome::listingNotOpened) {
        // Closing can raise an error of its own, hence the second take.
        runtime::takeIoError(rt);
        runtime::closeFile(rt, converter.settings.listing);
        runtime::takeIoError(rt);
    }
    return outcome;
}

}  // namespace mkmid::bench
