#include "model/EntryName.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PALVERO_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define PALVERO_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
// Names are poisoned and unpoisoned by different threads without a lock, so
// no two may share one of the sanitizer's 8-byte granules.
constexpr size_t kNameAlignment = 8;
#else
#define PALVERO_POISON(address, size) ((void)(address), (void)(size))
#define PALVERO_UNPOISON(address, size) ((void)(address), (void)(size))
constexpr size_t kNameAlignment = 1;
#endif

namespace palvero {
namespace {

// A handle is a slab's number (high 20 bits) and the name's offset in it
// (low 12 bits): 1 048 575 slabs of 4 KiB, 4 GiB of names. Slab 0 does not
// exist, so no name's handle is 0. Slabs are small because a slab lives as
// long as any of its names: a walk that frees each folder's names as it
// leaves the folder keeps, for every folder still open above it, the slab
// its names went to, and no more. With 16 KiB slabs those kept slabs were a
// third of a one-folder-at-a-time walk's peak; 4 KiB still holds the names
// of a folder of a hundred entries.
constexpr unsigned kOffsetBits = 12;
constexpr size_t kSlabSize = size_t{1} << kOffsetBits;
constexpr size_t kSlabCount = size_t{1} << (32 - kOffsetBits);

// At the start of every slab. Live counts the names dropped as negative
// numbers until the thread filling the slab moves on to another and adds
// the number it put in; whoever brings it to zero then frees the slab. So
// filling a slab needs no lock and no shared write per name, and the slab
// cannot be freed while its thread may still put names in it.
struct TSlabHeader {
  std::atomic<int32_t> Live;
  uint32_t Used;  // bytes handed out, the header included; the filling thread's alone
};
constexpr size_t kHeader = (sizeof(TSlabHeader) + 7) / 8 * 8;

// Each thread that makes names fills a slab of its own, without a lock:
// names are made by the run's thread and, on a server, by several runs at
// once. Dropping a name is one atomic count; only opening and freeing a
// slab lock the table. Reading a name is not locked: its slab stays where
// it is while the name exists, and whoever holds the name got it through
// the thread that made it.
class TNameStore {
 public:
  // The slab a thread fills and how many names it put there.
  struct TFilling {
    uint32_t Slab = 0;
    int32_t Put = 0;
  };

  uint32_t Put(TFilling& filling, std::string_view text) {
    const size_t need = (text.size() + kNameAlignment) / kNameAlignment * kNameAlignment;
    uint32_t slab;
    if (need > kSlabSize - kHeader) {
      // Longer than any file name; a slab of its own, freed with it.
      slab = OpenSlab(kHeader + need, 1);
    } else {
      if (filling.Slab == 0 || Header(filling.Slab).Used + need > kSlabSize) {
        Abandon(filling);
        filling.Slab = OpenSlab(kSlabSize, 0);
      }
      slab = filling.Slab;
      ++filling.Put;
    }
    TSlabHeader& header = Header(slab);
    char* bytes = Bytes(slab) + header.Used;
    PALVERO_UNPOISON(bytes, text.size() + 1);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    const uint32_t handle = slab << kOffsetBits | header.Used;
    header.Used += static_cast<uint32_t>(need);
    return handle;
  }

  void Drop(uint32_t handle) noexcept {
    const uint32_t slab = handle >> kOffsetBits;
    char* bytes = Bytes(slab);
    PALVERO_POISON(bytes + (handle & (kSlabSize - 1)), std::strlen(bytes + (handle & (kSlabSize - 1))) + 1);
    if (Header(slab).Live.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeSlab(slab);
  }

  // The thread is done with the slab it fills (it opens another, or ends).
  void Abandon(TFilling& filling) noexcept {
    if (filling.Slab == 0) return;
    const int32_t put = std::exchange(filling.Put, 0);
    const uint32_t slab = std::exchange(filling.Slab, 0);
    if (Header(slab).Live.fetch_add(put, std::memory_order_acq_rel) + put == 0) FreeSlab(slab);
  }

  const char* At(uint32_t handle) const {
    return Slot(handle >> kOffsetBits).load(std::memory_order_acquire) + (handle & (kSlabSize - 1));
  }

 private:
  uint32_t OpenSlab(size_t size, int32_t live) {
    auto* bytes = static_cast<char*>(::operator new(size));
    new (bytes) TSlabHeader{live, kHeader};
    PALVERO_POISON(bytes + kHeader, size - kHeader);
    std::lock_guard lock(lock_);
    uint32_t slab = std::max(firstFree_, uint32_t{1});
    while (slab < kSlabCount && Slot(slab).load(std::memory_order_relaxed) != nullptr) ++slab;
    if (slab == kSlabCount) {
      ::operator delete(bytes);
      throw std::bad_alloc();
    }
    Slot(slab).store(bytes, std::memory_order_release);
    firstFree_ = slab + 1;
    return slab;
  }

  void FreeSlab(uint32_t slab) noexcept {
    char* bytes = Bytes(slab);
    {
      std::lock_guard lock(lock_);
      Slot(slab).store(nullptr, std::memory_order_relaxed);
      firstFree_ = std::min(firstFree_, slab);
    }
    Header(bytes).~TSlabHeader();
    ::operator delete(bytes);
  }

  char* Bytes(uint32_t slab) const { return Slot(slab).load(std::memory_order_relaxed); }
  // The table is plain pointers used atomically, not an array of atomics:
  // a million atomics cannot be constant-initialized by every compiler, and
  // the store must be ready before any other static object makes a name.
  std::atomic_ref<char*> Slot(uint32_t slab) const { return std::atomic_ref<char*>(slabs_[slab]); }
  static TSlabHeader& Header(char* bytes) { return *reinterpret_cast<TSlabHeader*>(bytes); }
  TSlabHeader& Header(uint32_t slab) const { return Header(Bytes(slab)); }

  std::mutex lock_;  // the table of slabs
  // No free slot below it (slab 0 is never used). The whole store starts
  // as zeros, so that its table takes no room in the program's file.
  uint32_t firstFree_ = 0;
  mutable char* slabs_[kSlabCount]{};
};

constinit TNameStore g_store;
TNameStore& Store() {
  return g_store;
}

// The slab this thread fills, given up when the thread ends.
struct TThreadFilling : TNameStore::TFilling {
  ~TThreadFilling() { Store().Abandon(*this); }
};
thread_local TThreadFilling t_filling;

}  // namespace

TEntryName::TEntryName(std::string_view text) {
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  if (!text.empty()) handle_ = Store().Put(t_filling, text);
}

TEntryName& TEntryName::operator=(const TEntryName& other) {
  if (this != &other) *this = TEntryName(other);
  return *this;
}

TEntryName& TEntryName::operator=(TEntryName&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

TEntryName& TEntryName::operator=(std::string_view text) {
  return *this = TEntryName(text);
}

TEntryName::~TEntryName() {
  Release();
}

const char* TEntryName::c_str() const {
  return handle_ == 0 ? "" : Store().At(handle_);
}

void TEntryName::Release() noexcept {
  if (handle_ != 0) Store().Drop(std::exchange(handle_, 0));
}

}  // namespace palvero
