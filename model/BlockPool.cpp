#include "model/BlockPool.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace palvero {
namespace {

// A walk that lists one folder at a time holds a few hundred blocks of a
// size at once: a larger slab would be mostly memory kept for nothing.
constexpr size_t kSlabSize = 16 * 1024;
// Blocks move between a thread and the pool this many at a time, so that
// taking and giving blocks one by one takes the pool's lock about once per
// batch rather than once per block.
constexpr uint32_t kBatch = 32;

struct TCached {
  TCached* Next;
};

// The blocks a thread has taken from the pools it uses and not handed out
// (or been given back and not returned yet). A scan makes and frees its
// entries and nodes on the run's thread, several runs at once on a server.
struct TThreadBlocks {
  struct TSlot {
    TBlockPool* Pool = nullptr;
    TCached* Head = nullptr;
    uint32_t Count = 0;
    // Blocks this thread handed out minus those it was given back: at zero
    // the thread uses none, and what it keeps goes back to the pool, which
    // may then release its slabs.
    int64_t Outstanding = 0;
  };

  TSlot Slots[4];
  bool Ending = false;

  // The slot of `pool`; null when every slot serves another pool in use.
  TSlot* Find(TBlockPool* pool) {
    TSlot* unused = nullptr;
    for (TSlot& slot : Slots) {
      if (slot.Pool == pool) return &slot;
      if (unused == nullptr && slot.Head == nullptr && slot.Outstanding == 0) unused = &slot;
    }
    if (unused != nullptr) unused->Pool = pool;
    return unused;
  }

  ~TThreadBlocks() {
    // Given back one by one, past the slots (the pools outlive the threads
    // that use them).
    Ending = true;
    for (TSlot& slot : Slots) {
      while (slot.Head != nullptr) {
        TCached* block = slot.Head;
        slot.Head = block->Next;
        slot.Pool->Give(block);
      }
      slot = TSlot();
    }
  }
};

thread_local TThreadBlocks t_blocks;

TThreadBlocks::TSlot* SlotOf(TBlockPool* pool) {
  return t_blocks.Ending ? nullptr : t_blocks.Find(pool);
}

}  // namespace

TBlockPool::TBlockPool(size_t blockSize)
    : blockSize_((std::max(blockSize, sizeof(TFree)) + kAlignment - 1) / kAlignment * kAlignment) {}

TBlockPool::~TBlockPool() {
  // Whatever this thread keeps of the pool goes with its slabs.
  if (!t_blocks.Ending)
    for (TThreadBlocks::TSlot& slot : t_blocks.Slots)
      if (slot.Pool == this) slot = TThreadBlocks::TSlot();
  ReleaseSlabs();
}

void* TBlockPool::Take() {
  // One block, the lock held: from those freed first, else a new one.
  auto takeLocked = [this]() -> void* {
    ++live_;
    if (free_ != nullptr) {
      TFree* block = free_;
      free_ = block->Next;
      return block;
    }
    if (unused_ == end_) {
      slabs_.push_back(::operator new(kSlabSize));
      unused_ = static_cast<char*>(slabs_.back());
      end_ = unused_ + kSlabSize / blockSize_ * blockSize_;
    }
    void* block = unused_;
    unused_ += blockSize_;
    return block;
  };
  TThreadBlocks::TSlot* slot = SlotOf(this);
  if (slot == nullptr) {
    std::lock_guard lock(lock_);
    return takeLocked();
  }
  if (slot->Head == nullptr) {
    // A batch of freed blocks, or of new ones when none is free: freed
    // blocks are always used before the slabs grow.
    std::lock_guard lock(lock_);
    const bool fresh = free_ == nullptr;
    for (uint32_t i = 0; i < kBatch && (fresh || free_ != nullptr); ++i) {
      auto* block = static_cast<TCached*>(takeLocked());
      block->Next = slot->Head;
      slot->Head = block;
      ++slot->Count;
    }
  }
  TCached* block = slot->Head;
  slot->Head = block->Next;
  --slot->Count;
  ++slot->Outstanding;
  return block;
}

void TBlockPool::Give(void* block) noexcept {
  if (block == nullptr) return;
  auto giveLocked = [this](void* given) {
    auto* freed = static_cast<TFree*>(given);
    freed->Next = free_;
    free_ = freed;
    if (--live_ == 0) ReleaseSlabs();
  };
  TThreadBlocks::TSlot* slot = SlotOf(this);
  if (slot == nullptr) {
    std::lock_guard lock(lock_);
    giveLocked(block);
    return;
  }
  auto* cached = static_cast<TCached*>(block);
  cached->Next = slot->Head;
  slot->Head = cached;
  ++slot->Count;
  --slot->Outstanding;
  // All of them once the thread uses none of the pool's blocks (the slabs
  // may go), else a batch when it keeps more than two.
  const uint32_t back = slot->Outstanding <= 0 ? slot->Count : slot->Count > 2 * kBatch ? kBatch : 0;
  if (back == 0) return;
  std::lock_guard lock(lock_);
  for (uint32_t i = 0; i < back; ++i) {
    TCached* returned = slot->Head;
    slot->Head = returned->Next;
    --slot->Count;
    giveLocked(returned);
  }
}

void TBlockPool::ReleaseSlabs() {
  for (void* slab : slabs_) ::operator delete(slab);
  slabs_.clear();
  slabs_.shrink_to_fit();
  free_ = nullptr;
  unused_ = end_ = nullptr;
}

}  // namespace palvero
