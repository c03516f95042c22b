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
#else
#define PALVERO_POISON(address, size) ((void)(address), (void)(size))
#define PALVERO_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace palvero {
namespace {

// A handle is a slab's number (high 18 bits) and the name's offset in it
// (low 14 bits): 262 143 slabs of 16 KiB, 4 GiB of names. Slab 0 does not
// exist, so no name's handle is 0. Slabs are small because a slab lives as
// long as any of its names: a walk that frees each folder's names as it
// leaves the folder keeps, for every folder still open above it, the slab
// its names went to, and no more.
constexpr unsigned kOffsetBits = 14;
constexpr size_t kSlabSize = size_t{1} << kOffsetBits;
constexpr size_t kSlabCount = size_t{1} << (32 - kOffsetBits);

// At the start of every slab.
struct TSlabHeader {
  uint32_t Live;  // names in the slab
  uint32_t Used;  // bytes handed out, the header included
};
constexpr size_t kHeader = sizeof(TSlabHeader);

// Names are made and dropped on the run's thread and on the listing
// helper, so changes are locked. Reading a name is not: its slab stays
// where it is while the name exists, and whoever holds the name got it
// through the thread that made it.
class TNameStore {
 public:
  uint32_t Put(std::string_view text) {
    const size_t need = text.size() + 1;
    std::lock_guard lock(lock_);
    uint32_t slab;
    if (need > kSlabSize - kHeader) {
      // Longer than any file name; a slab of its own, freed with it.
      slab = OpenSlab(kHeader + need);
    } else {
      if (current_ == 0 || Header(current_).Used + need > kSlabSize) current_ = OpenSlab(kSlabSize);
      slab = current_;
    }
    TSlabHeader& header = Header(slab);
    char* bytes = Bytes(slab) + header.Used;
    PALVERO_UNPOISON(bytes, need);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    const uint32_t handle = slab << kOffsetBits | header.Used;
    header.Used += static_cast<uint32_t>(need);
    ++header.Live;
    return handle;
  }

  void Drop(uint32_t handle) noexcept {
    const uint32_t slab = handle >> kOffsetBits;
    std::lock_guard lock(lock_);
    char* bytes = Bytes(slab);
    PALVERO_POISON(bytes + (handle & (kSlabSize - 1)), std::strlen(bytes + (handle & (kSlabSize - 1))) + 1);
    TSlabHeader& header = Header(slab);
    if (--header.Live > 0) return;
    if (slab == current_) {
      header.Used = kHeader;  // empty: filled again from the start
      return;
    }
    slabs_[slab].store(nullptr, std::memory_order_relaxed);
    ::operator delete(bytes);
    firstFree_ = std::min(firstFree_, slab);
  }

  const char* At(uint32_t handle) const {
    return slabs_[handle >> kOffsetBits].load(std::memory_order_acquire) + (handle & (kSlabSize - 1));
  }

 private:
  uint32_t OpenSlab(size_t size) {
    uint32_t slab = firstFree_;
    while (slab < kSlabCount && slabs_[slab].load(std::memory_order_relaxed) != nullptr) ++slab;
    if (slab == kSlabCount) throw std::bad_alloc();
    auto* bytes = static_cast<char*>(::operator new(size));
    new (bytes) TSlabHeader{0, kHeader};
    PALVERO_POISON(bytes + kHeader, size - kHeader);
    slabs_[slab].store(bytes, std::memory_order_release);
    firstFree_ = slab + 1;
    return slab;
  }

  char* Bytes(uint32_t slab) const { return slabs_[slab].load(std::memory_order_relaxed); }
  TSlabHeader& Header(uint32_t slab) const { return *reinterpret_cast<TSlabHeader*>(Bytes(slab)); }

  std::mutex lock_;
  uint32_t current_ = 0;    // the slab new names go to; 0: none yet
  uint32_t firstFree_ = 1;  // no free slot below it
  std::atomic<char*> slabs_[kSlabCount]{};
};

// Static and constant-initialized: it needs no construction before the
// first name, and as it has nothing to destroy, names held by other static
// objects may still be dropped at exit. The table's pages are touched only
// as slabs are opened.
constinit TNameStore g_store;
TNameStore& Store() {
  return g_store;
}

}  // namespace

TEntryName::TEntryName(std::string_view text) {
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  if (!text.empty()) handle_ = Store().Put(text);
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
