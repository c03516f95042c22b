// The pool that holds a scan tree's entries and nodes: every block it hands
// out is its own, aligned and whole, across several slabs and after reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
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
  // Half given back and taken again: the freed blocks serve the new ones,
  // but for the few new ones the thread had in hand (taken from the pool a
  // batch at a time); none is handed out while in use.
  std::vector<void*> kept;
  std::set<void*> freed, inUse;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i % 2 == 0) {
      pool.Give(blocks[i]);
      freed.insert(blocks[i]);
    } else {
      kept.push_back(blocks[i]);
      inUse.insert(blocks[i]);
    }
  }
  size_t reused = 0;
  for (size_t i = 0; i < 1500; ++i) {
    void* again = pool.Take();
    EXPECT_TRUE(inUse.insert(again).second) << "a block in use is handed out again";
    reused += freed.count(again);
    kept.push_back(again);
  }
  EXPECT_GE(reused, 1500u - 64u) << "the freed blocks are reused";
  for (void* block : kept) pool.Give(block);
  // Every block back: the slabs were released, and the pool starts afresh.
  blocks.clear();
  FillAndCheck(pool, size, blocks);
  for (void* block : blocks) pool.Give(block);
}

// Threads keep a few blocks of their own between the pool and their
// objects: blocks taken on one thread and given back on another, and two
// threads taking and giving at once, never hand one block out twice (a
// block that two threads fill shows as a changed byte).
TEST(BlockPool, ThreadsNeverShareABlock) {
  const size_t size = 40;
  TBlockPool pool(size);
  std::vector<void*> handed;
  std::thread maker([&] {
    for (size_t i = 0; i < 2000; ++i) handed.push_back(pool.Take());
  });
  maker.join();
  for (void* block : handed) pool.Give(block);

  auto work = [&pool](unsigned char mark, std::vector<std::string>& failures) {
    std::vector<unsigned char*> blocks;
    for (size_t round = 0; round < 20; ++round) {
      for (size_t i = 0; i < 500; ++i) {
        blocks.push_back(static_cast<unsigned char*>(pool.Take()));
        std::memset(blocks.back(), mark, size);
      }
      // Most given back, some kept across rounds.
      while (blocks.size() > 50 * (round + 1)) {
        unsigned char* block = blocks.back();
        blocks.pop_back();
        if (!std::all_of(block, block + size, [mark](unsigned char b) { return b == mark; }))
          failures.push_back("round " + std::to_string(round));
        pool.Give(block);
      }
    }
    for (unsigned char* block : blocks) {
      if (!std::all_of(block, block + size, [mark](unsigned char b) { return b == mark; }))
        failures.push_back("kept");
      pool.Give(block);
    }
  };
  std::vector<std::string> first, second;
  std::thread other(work, 0xA5, std::ref(first));
  work(0x5A, second);
  other.join();
  EXPECT_TRUE(first.empty()) << first.front();
  EXPECT_TRUE(second.empty()) << second.front();
  // All back, the ended threads' kept blocks too: the pool starts afresh.
  std::vector<void*> blocks;
  FillAndCheck(pool, size, blocks);
  for (void* block : blocks) pool.Give(block);
}

}  // namespace
}  // namespace palvero
