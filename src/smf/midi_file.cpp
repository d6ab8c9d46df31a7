#include "smf/midi_file.h"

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
        const ChannelStore& channel = store.stores[static_cast<std::size_t>(n)];
        if (!store.channelsInUse.test(static_cast<std::size_t>(n)) ||
            channel.writePos == channel.oldestPos) {
            continue;
        }
        const ChannelEvent& newest = *channel.slots[wrapIndex(channel.writePos - 1)];
        if (newest.time > latest) {
            latest = newest.time;
        }
    }
    return latest;
}

void closeOutput(runtime::Runtime& rt, SmfWriter& w) {
    if (!w.fileOpen) {
        return;
    }
    int closed = rt.os->close(w.fileHandle);
    w.fileOpen = false;
    w.fileHandle = -1;
    if (closed < 0) {
        runtime::runError(rt, runtime::dosErrorCode(-closed), kCloseSite);
    }
}

}  // namespace

std::int16_t writeMidiFile(runtime::Runtime& rt, EventStore& store, std::string_view fileName,
                           std::int16_t format, std::int16_t tempo) {
    SmfWriter w;
    w.fileName = std::string(fileName);
    w.format = format;
    w.tempo = tempo;
    prepareWrite(rt, w, store);
    writeHeaderChunk(w, store);
    writeTracks(rt, w, store);
    closeOutput(rt, w);
    runtime::release(rt, w.outBuffer);
    w.outBuffer = nullptr;
    return w.resultCode;
}

void prepareWrite(runtime::Runtime& rt, SmfWriter& w, EventStore& store) {
    w.resultCode = result::kWritten;
    w.fileOpen = false;
    w.bufferPos = 0;
    w.outBuffer = static_cast<std::uint8_t*>(runtime::allocate(rt, kOutBufferSize, kOutBufferSite));
    w.trackCount = 1;
    w.division = kDivision;
    // The tempo is at least 1 by contract; a smaller one would divide by zero.
    std::int32_t tempo = w.tempo < 1 ? 1 : w.tempo;
    w.microsPerTick = 60000000 / tempo / w.division;
    w.microsPerQuarter = w.division * w.microsPerTick;
    w.latestTime = 0;
    selectChannel(rt, store, store.current);
    w.latestTime = findLatestTime(store);
}

void flushBuffer(runtime::Runtime& rt, SmfWriter& w) {
    if (!w.fileOpen) {
        int handle = rt.os->create(w.fileName);
        if (handle < 0) {
            w.resultCode = result::kFileError;
        } else {
            w.fileOpen = true;
            w.fileHandle = handle;
        }
    }
    if (w.resultCode == result::kWritten) {
        long written =
            rt.os->write(w.fileHandle, w.outBuffer, static_cast<std::size_t>(w.bufferPos));
        if (written != w.bufferPos) {
            w.resultCode = result::kFileError;
        }
    }
    w.bufferPos = 0;
}

}  // namespace mkmid::smf
