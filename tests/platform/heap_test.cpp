// The region heap: blocks carved from one region, the rest from malloc, and
// the region's space reused once all its blocks are back.

#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace mkmid::platform {
namespace {

// The destructor's body runs before the members are destroyed, so the blocks go back while the
// heap still exists, even when a failed ASSERT leaves the test early.
struct Heap {
    RegionHeap heap;
    std::vector<void*> blocks;
    ~Heap() {
        for (void* block : blocks) {
            heapRelease(heap, block);
        }
    }
    char* take(std::size_t size) {
        void* block = heapAllocate(heap, size);
        // A null result is handed to the caller but not recorded, so the destructor releases only
        // real blocks.
        if (block != nullptr) {
            blocks.push_back(block);
        }
        return static_cast<char*>(block);
    }
};

// The addresses are compared as integers because the order of pointers into unrelated objects is
// unspecified in C++. The end is exclusive.
bool inRegion(const RegionHeap& heap, const void* block) {
    auto at = reinterpret_cast<std::uintptr_t>(block);
    auto start = reinterpret_cast<std::uintptr_t>(heap.region);
    return at >= start && at < start + kRegionSize;
}

// The event store's blocks: each aligned, each its own, all in the region.
TEST(RegionHeap, BlocksAreAlignedAndApart) {
    Heap h;
    // The sizes 1 and 13 would leave the next block misaligned if they were not rounded up, and a
    // request for 0 bytes must still give a block.
    std::vector<std::size_t> sizes = {65536, 6656, 1, 0, 13, 6656, 65521};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        char* block = h.take(sizes[i]);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        if (h.heap.region != nullptr) {
            EXPECT_TRUE(inRegion(h.heap, block)) << "block " << i;
        }
        std::memset(block, static_cast<int>(i + 1), sizes[i]);
    }
    // The bytes are checked only after every block is filled, so a later block that runs into an
    // earlier one shows. Block i holds i + 1 throughout.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        for (std::size_t k = 0; k < sizes[i]; ++k) {
            ASSERT_EQ(static_cast<char*>(h.blocks[i])[k], static_cast<char>(i + 1))
                << "block " << i << " overwritten";
        }
    }
    // The block of size 0 holds no byte to compare, so only this check notices it sharing an
    // address.
    std::set<void*> addresses(h.blocks.begin(), h.blocks.end());
    EXPECT_EQ(addresses.size(), h.blocks.size()) << "two blocks share an address";
}

TEST(RegionHeap, WhatDoesNotFitComesFromMalloc) {
    Heap h;
    // At most 64 bytes of the region remain after this block, too few for the 128 asked for next.
    char* first = h.take(kRegionSize - 64);
    ASSERT_NE(first, nullptr);
    char* spill = h.take(128);
    ASSERT_NE(spill, nullptr);
    std::memset(spill, 7, 128);
    if (h.heap.region != nullptr) {
        EXPECT_TRUE(inRegion(h.heap, first));
        EXPECT_FALSE(inRegion(h.heap, spill));
    }
    char* huge = h.take(kRegionSize + 1);
    ASSERT_NE(huge, nullptr);
    huge[kRegionSize] = 1;
}

TEST(RegionHeap, SpaceReturnsOnceEveryBlockIsBack) {
    RegionHeap heap;
    void* a = heapAllocate(heap, 100);
    void* b = heapAllocate(heap, 100);
    if (heap.region == nullptr) {
        GTEST_SKIP() << "no region on this machine";
    }
    heapRelease(heap, a);
    void* c = heapAllocate(heap, 100);
    EXPECT_NE(c, a) << "a's space is taken again while b still lives behind it";
    heapRelease(heap, b);
    heapRelease(heap, c);
    void* d = heapAllocate(heap, 100);
    // With a, b and c all back, the next block starts at the region's first byte again.
    EXPECT_EQ(d, heap.region);
    heapRelease(heap, d);
}

}  // namespace
}  // namespace mkmid::platform
