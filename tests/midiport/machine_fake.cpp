/*
 * Wires the simulated PC together and offers shortcuts for setting it up and reading its bus log.
 * The constructor joins the bus, the 8259, the vector table, the queue and the driver's port
 * record; devices are added afterwards, and start then runs the driver on them. The port record
 * points at sibling members, so a Machine must stay where it was built.
 */
#include "midiport/machine_fake.h"

namespace mkmid::test {

Machine::Machine() {
    bus.logAccesses = true;
    platform::attachPic8259(bus, pic, vectors);
    cards[0].base = platform::kCardUnit0Base;
    cards[1].base = platform::kCardUnit1Base;
    for (platform::SimMusicCard& card : cards) {
        // Both units share the run-time's virtual clock, so card timing and driver waits advance
        // together.
        card.clock = &env.clock;
    }
    midiport::qreset(queue);
    port.bus = &bus;
    port.vectors = &vectors;
    port.queue = &queue;
}

void Machine::addMpu(int line) {
    platform::attachMpu401(bus, mpu);
    platform::connectLine(pic, line, platform::irqSource(mpu));
}

void Machine::addCard(int unit, int line) {
    platform::attachMusicCard(bus, cards[unit]);
    platform::connectLine(pic, line, platform::irqSource(cards[unit]));
}

void Machine::start(const std::vector<std::string>& parameters) {
    midiport::startmfc(env.rt, port, parameters);
}

void Machine::useCard(int unit) {
    port.unitok[unit] = true;
    port.mfcactive = true;
    port.cardtimer = true;
    port.curunit = static_cast<std::int16_t>(unit);
    port.mfcport = unit == 0 ? platform::kCardUnit0Base : platform::kCardUnit1Base;
    // This write goes through the bus and is logged, so tests wanting only later traffic must
    // clear the log.
    platform::out(bus, static_cast<platform::Port>(port.mfcport + 3), 0xBC);
}

void Machine::useMpu() {
    port.mpuactive = true;
}

std::vector<platform::PortAccess> Machine::accesses(platform::Port first,
                                                    platform::Port last) const {
    std::vector<platform::PortAccess> result;
    for (const platform::PortAccess& access : bus.log) {
        // Both ends count, and reads are kept along with writes.
        if (access.port >= first && access.port <= last) {
            result.push_back(access);
        }
    }
    return result;
}

std::vector<std::uint8_t> Machine::writesTo(platform::Port port) const {
    std::vector<std::uint8_t> result;
    for (const platform::PortAccess& access : bus.log) {
        if (access.write && access.port == port) {
            result.push_back(access.value);
        }
    }
    return result;
}

platform::InterruptHandler OldHandler::handler() {
    // The context is this object's address, so it must outlive its place in the vector table.
    return {[](void* context) { ++static_cast<OldHandler*>(context)->calls; }, this};
}

}  // namespace mkmid::test
