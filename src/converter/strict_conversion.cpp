#include "converter/strict_conversion.h"

#include <string_view>
#include <vector>

#include "converter/decoder.h"
#include "converter/full_decoder.h"
#include "converter/listing_check.h"
#include "converter/listing_format.h"
#include "runtime/runtime.h"
#include "runtime/text_file.h"

namespace mkmid::converter {
namespace {

// Writes the reports collected so far on the standard error, each ending
// in LF as the check's own lines do, and forgets them. A standard error
// that takes nothing loses them; the exit status still tells. (A closed
// pipe ends the run quietly, and a Ctrl-C that stops the write ends it.)
void writeReports(runtime::Runtime& rt, const ListingCheck& check,
                  std::vector<CheckFinding>& findings) {
    if (findings.empty()) {
        return;
    }
    std::string text;
    for (const CheckFinding& finding : findings) {
        text += findingText(check.name, finding);
        text += '\n';
    }
    findings.clear();
    runtime::writeErrorLine(rt, text);
}

// The check reads with the conversion's tempo, format and grid, and draws
// no jitter, as `mkmid --check` with the same options does.
void takeReadingSettings(ConverterSettings& reading, const ConverterSettings& conversion) {
    reading.format = conversion.format;
    reading.tempo = conversion.tempo;
    reading.clockLength = conversion.clockLength;
    reading.grid = conversion.grid;
    reading.full = conversion.full;
}

// Reads the open listing into both stores, line by line, with the
// conversion's progress line; the check's reports go out after each line.
void readBoth(runtime::Runtime& rt, smf::EventStore& store, smf::EventStore& checkStore,
              Converter& converter, ListingCheck& check, std::vector<CheckFinding>& findings) {
    runtime::TextFile& listing = converter.settings.listing;
    Decoder conversion{rt, store, converter.settings, converter.decoder};
    Decoder checking{rt, checkStore, check.converter.settings, check.converter.decoder};
    startListing(conversion);
    startListing(checking);
    LineNotes notes;
    while (!runtime::atEnd(rt, listing)) {
        std::string_view line = runtime::readLineView(rt, listing, runtime::kListingLineCapacity);
        takeLine(conversion, line);
        showProgress(rt, converter.decoder);
        if (rt.ioError != 0) {
            return;  // a read failed: the conversion says so
        }
        takeLineNoting(checking, line, notes);
        checkLine(rt, check, notes);
        writeReports(rt, check, findings);
    }
}

// readBoth for the full form: the full decoder takes each line first in
// both readings, the plain one the lines it does not take.
void readBothFull(runtime::Runtime& rt, smf::EventStore& store, smf::EventStore& checkStore,
                  Converter& converter, ListingCheck& check, std::vector<CheckFinding>& findings) {
    runtime::TextFile& listing = converter.settings.listing;
    Converter& reading = check.converter;
    Decoder conversion{rt, store, converter.settings, converter.decoder};
    Decoder checking{rt, checkStore, reading.settings, reading.decoder};
    FullDecoder fullConversion{rt, converter.fullStore, converter.settings, converter.decoder,
                               converter.fullDecoder};
    FullDecoder fullChecking{rt, reading.fullStore, reading.settings, reading.decoder,
                             reading.fullDecoder};
    startFullListing(fullConversion);
    startFullListing(fullChecking);
    LineNotes notes;
    FullLineNotes fullNotes;
    while (!runtime::atEnd(rt, listing)) {
        std::string_view line = runtime::readLineView(rt, listing, full::kLineCapacity);
        if (!takeFullLine(fullConversion, line, nullptr)) {
            takeLine(conversion, line);
        }
        showProgress(rt, converter.decoder);
        if (rt.ioError != 0) {
            return;  // a read failed: the conversion says so
        }
        if (takeFullLine(fullChecking, line, &fullNotes)) {
            checkFullLine(rt, check, fullNotes);
        } else {
            takeLineNoting(checking, line, notes);
            checkUntrackedLine(rt, check, notes);
        }
        writeReports(rt, check, findings);
    }
    markFullChannels(store, converter.fullStore);
}

}  // namespace

StrictResult convertStrictly(runtime::Runtime& rt, smf::EventStore& store,
                             smf::EventStore& checkStore, Converter& converter,
                             const std::string& listingPath) {
    StrictResult result;
    if (std::optional<Outcome> stop = openForConversion(rt, converter, listingPath)) {
        result.outcome = *stop;
        return result;
    }
    ListingCheck check;
    check.name = listingPath;
    takeReadingSettings(check.converter.settings, converter.settings);
    std::vector<CheckFinding> findings;
    check.collected = &findings;
    check.collectOnly = true;
    if (converter.settings.full) {
        readBothFull(rt, store, checkStore, converter, check, findings);
    } else {
        readBoth(rt, store, checkStore, converter, check, findings);
    }
    if (rt.ioError == 0) {
        static_cast<void>(finishChecked(rt, checkStore, check));
        writeReports(rt, check, findings);
    }
    smf::releaseEventStore(rt, checkStore);
    result.reports = check.reportCount;
    // A listing without event lines ends as it always does, with the
    // conversion's message; its reports say why it has none.
    result.refused = result.reports > 0 && converter.decoder.eventLineCount > 0;
    if (!result.refused) {
        result.outcome = finishConversion(rt, store, converter, Prompts::ask);
    }
    return result;
}

}  // namespace mkmid::converter
