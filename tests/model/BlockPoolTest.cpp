// The pool that holds a scan tree's entries and nodes: every block it hands
// out is its own, aligned and whole, across several slabs and after reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/BlockPool.h"

namespace palvero {
namespace {

// 3000 blocks of an odd size span several 64 KiB slabs; each is filled with
// its own byte, so a block that overlaps another or reaches past its slab
// shows as a changed byte.
void FillAndCheck(TBlockPool& pool, size_t size, std::vector<void*>& blocks) {
  for (size_t i = 0; i < 3000; ++i) {
    blocks.push_back(pool.Take());
    std::memset(blocks.back(), static_cast<int>(i % 251), size);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % TBlockPool::kAlignment, 0u) << i;
    ASSERT_TRUE(std::all_of(bytes, bytes + size, [&](unsigned char b) { return b == i % 251; })) << i;
  }
}

TEST(BlockPool, BlocksAreDistinctAlignedAndReused) {
  const size_t size = 52;  // rounded up to the alignment inside the pool
  TBlockPool pool(size);
  std::vector<void*> blocks;
  FillAndCheck(pool, size, blocks);
  // Half given back and taken again: the freed blocks serve the new ones.
  std::vector<void*> kept;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i % 2 == 0)
      pool.Give(blocks[i]);
    else
      kept.push_back(blocks[i]);
  }
  for (size_t i = 0; i < 1500; ++i) {
    void* again = pool.Take();
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end()) << "a freed block is reused";
    kept.push_back(again);
  }
  for (void* block : kept) pool.Give(block);
  // Every block back: the slabs were released, and the pool starts afresh.
  blocks.clear();
  FillAndCheck(pool, size, blocks);
  for (void* block : blocks) pool.Give(block);
}

}  // namespace
}  // namespace palvero
