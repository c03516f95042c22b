// Blocks of one size for the objects a scan makes by the hundred thousand
// (the entries and nodes of a folder pair's tree). The general heap adds a
// header and rounds every block up to the next 16 bytes, which on objects
// of 40 to 60 bytes is a fifth of the tree's memory; here each block costs
// its own size. Blocks are carved from 16 KiB slabs and reused once freed;
// the slabs go back to the heap when no block is in use any more, which is
// the case between runs.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace palvero {

class TBlockPool {
 public:
  // Every block starts at a multiple of it.
  static constexpr size_t kAlignment = alignof(void*);

  explicit TBlockPool(size_t blockSize);
  ~TBlockPool();
  TBlockPool(const TBlockPool&) = delete;
  TBlockPool& operator=(const TBlockPool&) = delete;

  // Thread-safe: entries are listed on a helper thread and freed on the
  // run's thread.
  void* Take();
  void Give(void* block) noexcept;

 private:
  struct TFree {
    TFree* Next;
  };
  void ReleaseSlabs();

  std::mutex lock_;
  const size_t blockSize_;
  std::vector<void*> slabs_;
  TFree* free_ = nullptr;
  char* unused_ = nullptr;  // the newest slab's part not handed out yet
  char* end_ = nullptr;
  size_t live_ = 0;
};

// The pool for objects of class T, alive until the process ends (blocks
// may be freed by the destructors of other static objects). Builds with a
// sanitizer use the ordinary heap instead, so that a block used after it
// was freed is still caught.
template <class T>
struct TPooled {
  static void* operator new(size_t size) {
    static_assert(alignof(T) <= TBlockPool::kAlignment);
    if (!kPooled || size != sizeof(T)) return ::operator new(size);
    return Pool().Take();
  }
  static void operator delete(void* block, size_t size) noexcept {
    if (!kPooled || size != sizeof(T))
      ::operator delete(block);
    else
      Pool().Give(block);
  }

 private:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr bool kPooled = false;
#else
  static constexpr bool kPooled = true;
#endif
  static TBlockPool& Pool() {
    static TBlockPool* pool = new TBlockPool(sizeof(T));
    return *pool;
  }
};

}  // namespace palvero
