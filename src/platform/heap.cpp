#include "platform/heap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace mkmid::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kAlignment = alignof(std::max_align_t);

// Reserves the region on a 2 MiB boundary, so that the kernel can back it
// with whole huge pages, and asks for them. Only the pages touched take
// memory. Where the kernel has no huge pages the advice changes nothing.
char* reserveRegion() {
    std::size_t span = kRegionSize + kHugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    std::size_t head = aligned - start;
    if (head != 0) {
        munmap(mapped, head);
    }
    munmap(reinterpret_cast<char*>(aligned) + kRegionSize, span - head - kRegionSize);
    auto* region = reinterpret_cast<char*>(aligned);
    madvise(region, kRegionSize, MADV_HUGEPAGE);
    return region;
}

bool inRegion(const RegionHeap& heap, const void* block) {
    auto at = reinterpret_cast<std::uintptr_t>(block);
    auto start = reinterpret_cast<std::uintptr_t>(heap.region);
    return heap.region != nullptr && at >= start && at < start + kRegionSize;
}

}  // namespace

void* heapAllocate(RegionHeap& heap, std::size_t size) {
    if (heap.region == nullptr && !heap.regionRefused) {
        heap.region = reserveRegion();
        heap.regionRefused = heap.region == nullptr;
    }
    // Every block takes room, so no two share an address.
    std::size_t rounded = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
    if (heap.region != nullptr && rounded >= size && rounded <= kRegionSize - heap.used) {
        void* block = heap.region + heap.used;
        heap.used += rounded;
        ++heap.live;
        return block;
    }
    return std::malloc(size);
}

void heapRelease(RegionHeap& heap, void* block) {
    if (!inRegion(heap, block)) {
        std::free(block);
        return;
    }
    if (--heap.live == 0) {
        heap.used = 0;
    }
}

}  // namespace mkmid::platform
