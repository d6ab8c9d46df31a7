#pragma once
// One conversion of a listing into a MIDI file: the listing is opened and
// read through the decoder, a listing without event lines is refused, the
// prompts run, and the file is written. The main sequence turns the outcome
// into its message; mkmid_convert and the benchmarks run the same steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/decoder.h"
#include "converter/full_decoder.h"
#include "converter/listing_format.h"
#include "converter/settings.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "smf/event_store.h"
#include "smf/full_store.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

/// The converter's state for one run.
struct Converter {
    ConverterSettings settings;
    OptionTexts options;
    DecoderState decoder;
    // The full form's store and decoder state; unused by a plain reading.
    smf::FullStore fullStore;
    FullDecoderState fullDecoder;
};

/// How a conversion ended.
enum class Outcome {
    written,
    listingNotOpened,
    outputIsInput,   // the output's name names the listing itself
    listingNotRead,  // a read failed; its I/O error is still pending
    noEvents,        // the listing holds no event line
    notWritten,      // the output cannot be written, or the writer reported a failure
};

/// Whether the title and track-name prompts run between reading and writing.
enum class Prompts { ask, skip };

/// Converts the listing at `listingPath` into settings.outputName, with the
/// settings as they stand (format, tempo, jitters, clock length). Before the
/// prompts, each store that dropped records says so on the console, and an
/// output that plainly cannot be written ends the conversion. The store must
/// be freshly started; the listing is left open.
[[nodiscard]] Outcome convertListing(runtime::Runtime& rt, smf::EventStore& store,
                                     Converter& converter, const std::string& listingPath,
                                     Prompts prompts);

/// The first steps of convertListing: opens the listing at `listingPath`
/// and makes sure that the output does not name it. The outcome that ends
/// the conversion there, or nothing when it goes on to read the listing.
[[nodiscard]] std::optional<Outcome> openForConversion(runtime::Runtime& rt, Converter& converter,
                                                       const std::string& listingPath);

/// The steps of convertListing once the listing has been read into the
/// store: a failed read or a listing without event lines ends it, the drop
/// lines, the output's test, the prompts and the file.
[[nodiscard]] Outcome finishConversion(runtime::Runtime& rt, smf::EventStore& store,
                                       Converter& converter, Prompts prompts);

/// Whether the listing opened, and the system's reason when it did not.
struct ListingOpen {
    bool opened = false;
    int reason = 0;  // the errno value of a failed open
};

/// Opens the listing for reading. An empty path names no file (ENOENT), so
/// it never opens the standard input.
[[nodiscard]] ListingOpen openListing(runtime::Runtime& rt, runtime::TextFile& listing,
                                      const std::string& path);

/// The lines that report the records full stores dropped, one per store
/// that dropped any, in store order: "Channel N: oldest D of T events
/// dropped" in format 1, "Oldest D of T events dropped" in format 0.
std::vector<std::string> droppedEventsLines(const smf::EventStore& store, std::int16_t format);

/// The line for a store that received `received` records; empty when the
/// store holds them all.
std::string droppedEventsLine(std::int64_t received, std::int16_t format, int storeNumber);

/// A progress line is shown after every this many lines.
inline constexpr std::int32_t kProgressInterval = 512;

/// The progress line "Lines: n" (n in 7 columns, then a bare CR) when the
/// decoder's count of lines is a multiple of 512; nothing else.
void showProgress(runtime::Runtime& rt, const DecoderState& state);

/// Hands every line of the open listing (converter.settings.listing), at
/// most 80 characters of each, to the decoder (takeLine), from its start
/// values on (startListing), and shows the progress line. A read that fails
/// ends the listing and leaves its code pending.
void readListing(runtime::Runtime& rt, smf::EventStore& store, Converter& converter);

/// readListing for the full form: every line goes to the full decoder
/// first (takeFullLine), and the lines it does not take to the plain one;
/// lines are read up to 255 characters. The events go to the converter's
/// full store; `store` takes only the channels in use, for the prompts.
void readFullListing(runtime::Runtime& rt, smf::EventStore& store, Converter& converter);

/// Marks in `store` the channels whose tracks the full store uses, so that
/// the prompts ask for their names.
void markFullChannels(smf::EventStore& store, const smf::FullStore& full);

/// The same, with the decoder noting what it did with each line
/// (takeLineNoting), which `heard(line, notes)` hears after the line. It
/// shows no progress line, which would break into a report on the listing.
/// The reading of the lines and `heard` are inlined into the loop; the
/// decoder's noting steps stay one call (takeLineNoting), whose inlining
/// here would cost more in register moves than the call.
template <typename Heard>
[[gnu::flatten]] void readListingNoting(runtime::Runtime& rt, smf::EventStore& store,
                                        Converter& converter, Heard&& heard) {
    runtime::TextFile& listing = converter.settings.listing;
    Decoder decoder{rt, store, converter.settings, converter.decoder};
    startListing(decoder);
    LineNotes notes;
    while (!runtime::atEnd(rt, listing)) {
        std::string_view line = runtime::readLineView(rt, listing, runtime::kListingLineCapacity);
        takeLineNoting(decoder, line, notes);
        heard(line, static_cast<const LineNotes&>(notes));
    }
}

/// readListingNoting for the full form: `heard(line, notes, full)` hears
/// every line, `full` the full decoder's notes on a line it took (else
/// null, and `notes` the plain decoder's).
template <typename Heard>
void readFullListingNoting(runtime::Runtime& rt, smf::EventStore& store, Converter& converter,
                           Heard&& heard) {
    runtime::TextFile& listing = converter.settings.listing;
    Decoder plain{rt, store, converter.settings, converter.decoder};
    FullDecoder full{rt, converter.fullStore, converter.settings, converter.decoder,
                     converter.fullDecoder};
    startFullListing(full);
    LineNotes notes;
    FullLineNotes fullNotes;
    while (!runtime::atEnd(rt, listing)) {
        std::string_view line = runtime::readLineView(rt, listing, full::kLineCapacity);
        if (takeFullLine(full, line, &fullNotes)) {
            heard(line, static_cast<const LineNotes&>(fullNotes.plain),
                  static_cast<const FullLineNotes*>(&fullNotes));
        } else {
            takeLineNoting(plain, line, notes);
            heard(line, static_cast<const LineNotes&>(notes),
                  static_cast<const FullLineNotes*>(nullptr));
        }
    }
}

}  // namespace mkmid::converter
