/*
 * Batches flushes of the file systems a run writes so that most of them happen on a helper thread
 * while copying goes on. Written records each new device once, with its folder opened as a
 * directory, and adds to the unflushed byte count; when that count reaches the threshold it hands
 * a flush to the helper, starting the thread on first need. Loop flushes via FlushAll, which gives
 * up the mutex during the syncfs calls, then either runs again or signals idle. Flush waits for
 * idle, flushes once more, gathers each file system's first error and forgets them all; the
 * destructor sets quit_ and joins the helper.
 */
#include "platform/WriteBack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace palvero {
namespace {

// A snapshot taken under the mutex: the descriptor to flush and its file system's position in
// fileSystems_, where a failure is written back.
struct TOpenFileSystem {
  size_t Index;
  int Fd;
};

// Flushes each file system through its descriptor; the errno of every
// failure, by index.
std::vector<std::pair<size_t, int>> SyncEach(const std::vector<TOpenFileSystem>& open) {
  std::vector<std::pair<size_t, int>> failed;
  for (const TOpenFileSystem& fileSystem : open)
    if (::syncfs(fileSystem.Fd) != 0) failed.emplace_back(fileSystem.Index, errno);
  return failed;
}

}  // namespace

TWriteBack::TWriteBack(uint64_t background) : background_(background) {}

TWriteBack::~TWriteBack() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  if (helper_.joinable()) helper_.join();
}

// The device is matched against every known entry; a folder that cannot be opened is still
// recorded, with its open error kept in Error and an invalid handle that no flush will use.
void TWriteBack::Written(dev_t device, const std::string& folder, uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool known = false;
  for (const TFileSystem& fileSystem : fileSystems_) known = known || fileSystem.Device == device;
  if (!known) {
    TFileSystem added;
    added.Device = device;
    added.Folder = folder;
    added.Error = OpenFile(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK, added.Handle);
    fileSystems_.push_back(std::move(added));
  }
  unflushed_ += bytes;
  // Example with the default 32 MiB: writes of 10, 10, 10 and 10 MiB leave 30 MiB pending, then 40
  // MiB triggers a flush and the count restarts at 0. While busy_ is set the count keeps growing
  // for Loop to check afterwards.
  if (background_ == 0 || busy_ || unflushed_ < background_) return;
  unflushed_ = 0;
  busy_ = true;
  // The thread exists only once a threshold is first reached; runs writing less never start it.
  if (!helper_.joinable()) helper_ = std::thread([this] { Loop(); });
  lock.unlock();
  wake_.notify_one();
}

void TWriteBack::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Woken by Written (busy_) or the destructor (quit_); quit_ wins even over a pending flush.
    wake_.wait(lock, [this] { return busy_ || quit_; });
    if (quit_) return;
    FlushAll(lock);
    ++backgroundFlushes_;
    // What was written meanwhile may be worth the next flush at once.
    if (unflushed_ >= background_) {
      unflushed_ = 0;
      continue;
    }
    busy_ = false;
    idle_.notify_all();
  }
}

// Only valid handles are copied, so file systems whose folder failed to open are skipped here and
// report their open error from Flush instead.
void TWriteBack::FlushAll(std::unique_lock<std::mutex>& lock) {
  std::vector<TOpenFileSystem> open;
  for (size_t i = 0; i < fileSystems_.size(); ++i)
    if (fileSystems_[i].Handle.Valid()) open.push_back({i, fileSystems_[i].Handle.Get()});
  // The run goes on noting writes while the disk works.
  lock.unlock();
  const std::vector<std::pair<size_t, int>> failed = SyncEach(open);
  lock.lock();
  // Only the first failure per file system is kept; later syncfs errors do not overwrite it.
  for (const auto& [index, code] : failed)
    if (fileSystems_[index].Error.Ok()) fileSystems_[index].Error = FsResult::FromCode(code);
}

std::vector<TWriteBack::TFailure> TWriteBack::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting for !busy_ lets a running background flush finish and its errors settle before the
  // final one.
  idle_.wait(lock, [this] { return !busy_; });
  FlushAll(lock);
  std::vector<TFailure> failures;
  for (const TFileSystem& fileSystem : fileSystems_)
    if (!fileSystem.Error.Ok()) failures.push_back({fileSystem.Folder, fileSystem.Error});
  fileSystems_.clear();
  unflushed_ = 0;
  return failures;
}

int TWriteBack::BackgroundFlushes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return backgroundFlushes_;
}

}  // namespace palvero
