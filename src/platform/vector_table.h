#pragma once
// The interrupt vector table: one handler per vector number 0..255, read and
// written the way DOS gets and sets a vector.

#include <array>
#include <cstdint>

namespace mkmid::platform {

/// An interrupt handler: entered with its context and nothing else, as the
/// hardware enters one.
struct InterruptHandler {
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
    bool empty() const { return run == nullptr; }
    bool operator==(const InterruptHandler&) const = default;
};

struct VectorTable {
    std::array<InterruptHandler, 256> entries{};
};

/// The handler on a vector (empty when none was set).
InterruptHandler getVector(const VectorTable& table, std::uint8_t number);
/// Puts a handler on a vector.
void setVector(VectorTable& table, std::uint8_t number, InterruptHandler handler);

}  // namespace mkmid::platform
