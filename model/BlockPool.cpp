#include "model/BlockPool.h"

#include <algorithm>
#include <new>

namespace palvero {
namespace {
constexpr size_t kSlabSize = 64 * 1024;
}  // namespace

TBlockPool::TBlockPool(size_t blockSize)
    : blockSize_((std::max(blockSize, sizeof(TFree)) + kAlignment - 1) / kAlignment * kAlignment) {}

TBlockPool::~TBlockPool() {
  ReleaseSlabs();
}

void* TBlockPool::Take() {
  std::lock_guard lock(lock_);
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
}

void TBlockPool::Give(void* block) noexcept {
  if (block == nullptr) return;
  std::lock_guard lock(lock_);
  auto* freed = static_cast<TFree*>(block);
  freed->Next = free_;
  free_ = freed;
  if (--live_ == 0) ReleaseSlabs();
}

void TBlockPool::ReleaseSlabs() {
  for (void* slab : slabs_) ::operator delete(slab);
  slabs_.clear();
  slabs_.shrink_to_fit();
  free_ = nullptr;
  unused_ = end_ = nullptr;
}

}  // namespace palvero
