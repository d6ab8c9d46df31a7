/*
 * Moves received bytes into the receive queue at interrupt time and gives the vector back at exit.
 * irqon installs the handler on its first call in interrupt mode; the hardware then enters through
 * a small adapter that turns its context back into the driver. The handlers mask the line while
 * they read. irqoff and irqon share irqenabled, so the driver masks only a line it has unmasked
 * itself.
 */
#include "midiport/interrupts.h"

#include "midiport/transfer.h"

namespace mkmid::midiport {
namespace {

// The hardware enters a handler with nothing but its context; the context
// is the driver, which knows the run-time it runs on.
void enterMfcisr(void* context) {
    MidiPort& port = *static_cast<MidiPort*>(context);
    mfcisr(*port.isrRuntime, port);
}

void enterMpuisr(void* context) {
    MidiPort& port = *static_cast<MidiPort*>(context);
    mpuisr(*port.isrRuntime, port);
}

void installHandler(runtime::Runtime& rt, MidiPort& port) {
    // Set before the vector, because the entry functions dereference it as soon as an interrupt
    // arrives.
    port.isrRuntime = &rt;
    port.oldvector = platform::getVector(*port.vectors, port.irqvector);
    if (port.mpuactive) {
        platform::setVector(*port.vectors, port.irqvector, {enterMpuisr, &port});
    } else {
        platform::setVector(*port.vectors, port.irqvector, {enterMfcisr, &port});
        port.ctlbyte = kInterruptCtlByte;
        platform::out(*port.bus, cardPort(port, kCardPortControl), kPortMode);
        platform::out(*port.bus, cardPort(port, kCardControl), port.ctlbyte);
        platform::out(*port.bus, cardPort(port, kCardPortControl), kInputInterruptOn);
    }
    port.vectorset = true;
}

// A receive that found nothing after all (-1) puts nothing into the queue.
void putReceived(MidiPort& port, std::int16_t value) {
    if (value >= 0) {
        qput(*port.queue, value);
    }
}

void endOfInterrupt(MidiPort& port) {
    platform::out(*port.bus, kPicCommand, kEndOfInterrupt);
}

}  // namespace

void irqoff(MidiPort& port) {
    if (!port.irqenabled) {
        return;
    }
    std::uint8_t mask = platform::in(*port.bus, kPicMask);
    platform::out(*port.bus, kPicMask, mask | port.irqmask);
    port.irqenabled = false;
}

void irqon(runtime::Runtime& rt, MidiPort& port) {
    if (!port.irqmode) {
        return;
    }
    // A second installation would save the driver's own handler as oldvector and lose the one to
    // put back at exit.
    if (!port.vectorset) {
        installHandler(rt, port);
    }
    std::uint8_t mask = platform::in(*port.bus, kPicMask);
    platform::out(*port.bus, kPicMask, mask & static_cast<std::uint8_t>(~port.irqmask));
    port.irqenabled = true;
}

void mfcisr(runtime::Runtime& rt, MidiPort& port) {
    irqoff(port);
    while (mfcavail(port)) {
        putReceived(port, mfcrecv(rt, port));
    }
    endOfInterrupt(port);
    irqon(rt, port);
}

void mpuisr(runtime::Runtime& rt, MidiPort& port) {
    irqoff(port);
    if (mpuavail(port)) {
        putReceived(port, mpurecv(rt, port));
    }
    irqon(rt, port);
    endOfInterrupt(port);
}

void exitmfc(runtime::Runtime& rt, MidiPort& port) {
    runtime::restoreExitHook(rt, port.savedHook);
    if (port.vectorset) {
        irqoff(port);
        // The line is masked first, so that it raises no interrupt while the vector changes hands.
        platform::setVector(*port.vectors, port.irqvector, port.oldvector);
    }
    if (port.mpuactive && port.exitreset) {
        cmdmode(port);
        sendbyte(rt, port, kMpuReset);
    }
}

}  // namespace mkmid::midiport
