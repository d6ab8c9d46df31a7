#pragma once
// Writing the Standard MIDI File: the output buffer and timing constants are
// prepared, the encoder builds the header and each track in the buffer, and
// each track goes to the file in one block. The file is created at the first
// block and closed at the end; only a whole file takes the output's name
// (see output_file.h).

#include <string>
#include <string_view>

#include "files/output_file.h"
#include "smf/event_store.h"
#include "smf/smf_writer.h"

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::smf {

/// Writes the file of the stored events. When it fails, the output's name
/// is left as it was. A failing close is a fatal I/O error; no memory for
/// the buffer is error 203. `unit` tells what the stored times count.
[[nodiscard]] WriteResult writeMidiFile(runtime::Runtime& rt, EventStore& store,
                                        std::string_view fileName, std::int16_t format,
                                        std::int16_t tempo,
                                        TimeUnit unit = TimeUnit::tenMicroseconds);

/// Takes the output buffer, sets the timing constants and the latest event
/// time, and opens store 1 when no store was ever selected.
void prepareWrite(runtime::Runtime& rt, SmfWriter& w, EventStore& store);

/// Every track, each passed on to the file when done: the header goes out
/// together with the first track.
void writeTracks(runtime::Runtime& rt, SmfWriter& w, files::OutputFile& file,
                 const EventStore& store);

/// Writes the buffered bytes to the file in one block, creating the file
/// first if it does not exist yet, and empties the buffer.
void flushBuffer(runtime::Runtime& rt, SmfWriter& w, files::OutputFile& file);

}  // namespace mkmid::smf
