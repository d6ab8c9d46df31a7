#pragma once
// The heap of the blocks the runtime takes (the event store's slot tables
// and record blocks, the writer's buffer). Blocks are carved in order from
// one region that the kernel may back with 2 MiB pages: the event store's
// 2.7 MiB then costs a few page faults instead of about 700, and on a virtual
// machine a 4 KiB fault was measured at about 4 microseconds. A block that
// does not fit, or any block when the region cannot be had, comes from
// malloc. Not for use from more than one thread.

#include <cstddef>

namespace mkmid::platform {

struct RegionHeap {
    char* region = nullptr;  // kRegionSize bytes, once reserved
    std::size_t used = 0;    // bytes carved so far
    std::size_t live = 0;    // blocks carved and not yet given back
    bool regionRefused = false;
};

/// The event store's largest use (2.7 MiB) and the writer's buffer fit.
inline constexpr std::size_t kRegionSize = std::size_t{4} << 20;

/// A block of at least `size` bytes, aligned as malloc aligns, or nullptr
/// when no memory is left.
void* heapAllocate(RegionHeap& heap, std::size_t size);
/// Gives a block back. The region's space is reused once every block carved
/// from it has been given back.
void heapRelease(RegionHeap& heap, void* block);

}  // namespace mkmid::platform
