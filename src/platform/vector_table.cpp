/*
 * Reads and replaces table entries by value; the eight-bit number cannot index outside the 256
 * entries.
 */
#include "platform/vector_table.h"

namespace mkmid::platform {

InterruptHandler getVector(const VectorTable& table, std::uint8_t number) {
    return table.entries[number];
}

void setVector(VectorTable& table, std::uint8_t number, InterruptHandler handler) {
    table.entries[number] = handler;
}

}  // namespace mkmid::platform
