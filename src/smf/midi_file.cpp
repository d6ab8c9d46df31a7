#include "smf/midi_file.h"

#include <algorithm>
#include <string>

#include "runtime/runtime.h"
#include "runtime/text_file.h"

namespace mkmid::smf {
namespace {

constexpr runtime::ErrorSite kOutBufferSite = 0x0002'0003;
constexpr runtime::ErrorSite kCloseSite = 0x0002'0004;

// The largest time among the newest records of the stores in use.
std::int32_t findLatestTime(const EventStore& store) {
    std::int32_t latest = 0;
    for (int n = 1; n <= kChannelStores; ++n) {
        if (store.channelsInUse.test(static_cast<std::size_t>(n)) && storedCount(store, n) > 0) {
            std::int32_t newest = newestEvent(store, n).time;  // a copy: the record is packed
            latest = std::max(latest, newest);
        }
    }
    return latest;
}

// Closes the file; only a whole file takes the output's name, and a failed
// close is reported once the new file has been removed.
void closeOutput(runtime::Runtime& rt, SmfWriter& w, files::OutputFile& file) {
    if (!file.fileOpen) {
        return;
    }
    int closed = files::closeOutputFile(rt, file);
    bool whole = closed == 0 && w.resultCode == WriteResult::written;
    if (!files::commitOutput(rt, file, whole) && whole) {
        w.resultCode = WriteResult::fileNotWritten;
    }
    if (closed < 0) {
        runtime::runError(rt, runtime::dosErrorCode(-closed), kCloseSite);
    }
}

}  // namespace

WriteResult writeMidiFile(runtime::Runtime& rt, EventStore& store, std::string_view fileName,
                          std::int16_t format, std::int16_t tempo, TimeUnit unit) {
    SmfWriter w;
    w.timeUnit = unit;
    files::OutputFile file;
    file.fileName = std::string(fileName);
    w.format = format;
    w.tempo = tempo;
    prepareWrite(rt, w, store);
    writeHeaderChunk(w, store);
    writeTracks(rt, w, file, store);
    closeOutput(rt, w, file);
    runtime::release(rt, w.outBuffer);
    w.outBuffer = nullptr;
    return w.resultCode;
}

void prepareWrite(runtime::Runtime& rt, SmfWriter& w, EventStore& store) {
    w.resultCode = WriteResult::written;
    w.bufferPos = 0;
    w.outBuffer = static_cast<std::uint8_t*>(runtime::allocate(rt, kOutBufferSize, kOutBufferSite));
    w.trackCount = 1;
    w.division = kDivision;
    // The tempo is at least 1 by contract; a smaller one would divide by zero.
    std::int32_t tempo = w.tempo < 1 ? 1 : w.tempo;
    w.microsPerTick = microsPerTickFor(tempo);
    w.microsPerQuarter = microsPerQuarterFor(tempo, w.timeUnit);
    // A file always has a channel track: when no store was ever selected,
    // store 1 is opened and written as an empty track.
    if (store.channelCount == 0) {
        selectChannel(rt, store, 1);
    }
    w.latestTime = findLatestTime(store);
}

void writeTracks(runtime::Runtime& rt, SmfWriter& w, files::OutputFile& file,
                 const EventStore& store) {
    w.lastTick = 0;
    if (w.format == 1) {
        writeConductorTrack(w, store);
        flushBuffer(rt, w, file);
    }
    for (int n = 1; n <= kChannelStores; ++n) {
        if (isOpen(store, n)) {
            writeChannelTrack(w, store, n);
            flushBuffer(rt, w, file);
        }
    }
}

void flushBuffer(runtime::Runtime& rt, SmfWriter& w, files::OutputFile& file) {
    if (!file.fileOpen && !files::openOutput(rt, file)) {
        w.resultCode = WriteResult::fileNotWritten;
    }
    auto count = static_cast<std::size_t>(w.bufferPos);
    if (w.resultCode == WriteResult::written &&
        files::writeOutput(rt, file, w.outBuffer, count) != static_cast<long>(count)) {
        w.resultCode = WriteResult::fileNotWritten;
    }
    w.bufferPos = 0;
}

}  // namespace mkmid::smf
