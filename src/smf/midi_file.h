#pragma once
// Writing the Standard MIDI File: the output buffer and timing constants are
// prepared, the encoder builds the header and each track in the buffer, and
// each track goes to the file in one block. The file is created at the first
// block and closed at the end.

#include <cstdint>
#include <string_view>

#include "smf/event_store.h"
#include "smf/smf_writer.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::smf {

/// Writes the file of the stored events: 0 written, 1 the file was not
/// created or a block write failed, 2 a track overflowed the output buffer.
/// A failing close is a fatal I/O error; no memory for the buffer is error 203.
[[nodiscard]] std::int16_t writeMidiFile(runtime::Runtime& rt, EventStore& store,
                                         std::string_view fileName, std::int16_t format,
                                         std::int16_t tempo);

/// Takes the output buffer, sets the timing constants and the latest event
/// time, and saves the current store's indices.
void prepareWrite(runtime::Runtime& rt, SmfWriter& w, EventStore& store);

/// Writes the buffered bytes to the file in one block, creating the file
/// first if it does not exist yet, and empties the buffer.
void flushBuffer(runtime::Runtime& rt, SmfWriter& w);

}  // namespace mkmid::smf
