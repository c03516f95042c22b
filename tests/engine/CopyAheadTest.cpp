// Added files are copied ahead of the run thread into intermediate files on
// a helper. The helper copies in the order asked and hands over whole
// copies only; a file it has not begun goes back to the run thread, one it
// failed is not handed over, and whatever is dropped leaves no intermediate
// file behind. A run that copies ahead must be the same as one that does
// not: the same log lines in the same order, the same counts and trees, and
// a stop in the middle leaves only complete files that the log names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SyncHarness.h"
#include "engine/CopyAhead.h"
#include "model/JobOption.h"
#include "model/SyncMode.h"
#include "platform/FileCopy.h"
#include "support/Sandbox.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::MakeFile;
using test::Snapshot;
using test::TSyncHarness;

constexpr int64_t T0 = 1600000000;
constexpr int64_t T1 = 1700000000;

std::vector<std::string> IntermediateFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (IsIntermediateFileName(entry.path().filename().string())) names.push_back(entry.path());
  return names;
}

// Copies for real, recording which file was copied on which thread. A file
// named "slow" is begun, then held until it is released or given up; when
// `finishDropped` it is copied whole even after it was given up, as a copy
// that ends just when it is dropped. Copying a file named "release"
// releases "slow".
class TRecordingCopier {
 public:
  explicit TRecordingCopier(bool finishDropped = false) : finishDropped_(finishDropped) {}

  TCopyAhead::TCopier Copier() {
    return [this](const TCopyJob& job, const std::function<bool()>& cancelled) {
      const std::string name = fs::path(job.From).filename();
      {
        std::lock_guard lock(mutex_);
        copied_.push_back(name);
        threads_.push_back(std::this_thread::get_id());
      }
      if (name == "release") released_ = true;
      if (name == "slow") {
        started_ = true;
        started_.notify_all();
        while (!released_.load() && !cancelled()) std::this_thread::yield();
        gaveUp_ = cancelled();
      }
      CopyOptions options;
      options.KeepIntermediate = true;
      if (!finishDropped_)
        options.Progress = [&cancelled](uint64_t, uint64_t) {
          return cancelled() ? CopyStep::Cancel : CopyStep::Continue;
        };
      CopyResult result = CopyFile(job.From, job.To, options);
      count_.fetch_add(1);
      count_.notify_all();
      return result;
    };
  }
  void WaitForCopies(int n) {
    for (int seen = count_.load(); seen < n; seen = count_.load()) count_.wait(seen);
  }
  void WaitForSlowStart() { started_.wait(false); }
  void Release() { released_ = true; }
  bool GaveUp() const { return gaveUp_.load(); }
  std::vector<std::string> Copied() {
    std::lock_guard lock(mutex_);
    return copied_;
  }
  std::thread::id ThreadOf(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < copied_.size(); ++i)
      if (copied_[i] == name) return threads_[i];
    return {};
  }

 private:
  const bool finishDropped_;
  std::mutex mutex_;
  std::vector<std::string> copied_;
  std::vector<std::thread::id> threads_;
  std::atomic<int> count_{0};
  std::atomic<bool> started_{false}, released_{false}, gaveUp_{false};
};

class CopyAhead : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    for (const char* name : {"a", "b", "c", "slow", "release"}) WriteFile(std::string("src/") + name, name);
    fs::create_directories(Path("dst"));
  }
  TCopyJob Job(const std::string& name, uint64_t size = 1) const {
    return {Path("src/" + name), Path("dst/" + name), size, -1, -1};
  }
  std::optional<TCopiedAhead> Take(TCopyAhead& ahead, const std::string& name) const {
    return ahead.Take(Path("src/" + name), Path("dst/" + name));
  }
};

TEST_F(CopyAhead, CopiesInTheAskedOrderAndHandsOverWholeCopies) {
  TRecordingCopier recorder;
  TCopyAhead ahead(recorder.Copier(), 1, 1 << 20);
  for (const char* name : {"a", "b", "c"}) ahead.Ask(Job(name, 7));
  recorder.WaitForCopies(3);
  EXPECT_EQ(recorder.Copied(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(IntermediateFiles(Path("dst")).size(), 3u);

  // Taking b passes over a, whose copy goes.
  const std::optional<TCopiedAhead> b = Take(ahead, "b");
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(b->Result.Ok());
  EXPECT_EQ(b->Size, 7u);
  EXPECT_EQ(ReadFile(b->Result.Intermediate), "b");
  EXPECT_FALSE(Take(ahead, "a").has_value());
  // Neither a file never asked for nor one taken already is handed out.
  EXPECT_FALSE(Take(ahead, "slow").has_value());
  EXPECT_FALSE(Take(ahead, "b").has_value());
  // The same file copied the other way is another file.
  EXPECT_FALSE(ahead.Take(Path("dst/c"), Path("src/c")).has_value());
  const std::optional<TCopiedAhead> c = Take(ahead, "c");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(ReadFile(c->Result.Intermediate), "c");
  // What was handed over is the caller's; nothing else is left.
  std::vector<std::string> left = IntermediateFiles(Path("dst"));
  std::sort(left.begin(), left.end());
  std::vector<std::string> handed{b->Result.Intermediate, c->Result.Intermediate};
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(left, handed);
}

TEST_F(CopyAhead, AFileNotBegunGoesBackAndAFailedCopyIsNotHandedOver) {
  TRecordingCopier recorder;
  {
    // No helper: nothing is begun, so the run thread gets the file back.
    TCopyAhead ahead(recorder.Copier(), 0, 1 << 20);
    ahead.Ask(Job("a"));
    EXPECT_FALSE(Take(ahead, "a").has_value());
    EXPECT_TRUE(recorder.Copied().empty());
  }
  TCopyAhead ahead(recorder.Copier(), 1, 1 << 20);
  ahead.Ask(Job("missing"));
  ahead.Ask(Job("a"));
  recorder.WaitForCopies(2);
  EXPECT_FALSE(Take(ahead, "missing").has_value());
  EXPECT_TRUE(Take(ahead, "a").has_value());
  EXPECT_EQ(recorder.Copied(), (std::vector<std::string>{"missing", "a"}));
}

// Clear returns only once the copy a helper is making has ended, and the
// copies made and not taken are gone, including one that was completed
// just as it was dropped.
TEST_F(CopyAhead, ClearLeavesNoIntermediateFile) {
  TRecordingCopier recorder(true);
  TCopyAhead ahead(recorder.Copier(), 1, 1 << 20);
  for (const char* name : {"a", "b", "slow", "c"}) ahead.Ask(Job(name));
  recorder.WaitForSlowStart();
  EXPECT_EQ(IntermediateFiles(Path("dst")).size(), 2u);
  ahead.Clear();
  EXPECT_TRUE(recorder.GaveUp());
  EXPECT_EQ(recorder.Copied(), (std::vector<std::string>{"a", "b", "slow"}));
  EXPECT_EQ(IntermediateFiles(Path("dst")), std::vector<std::string>{});
  EXPECT_FALSE(Take(ahead, "c").has_value());
}

// While the helper copies the file the run thread needs, the run thread
// copies the next one no helper has begun rather than sleep: here that
// copy is what lets the helper finish. Should the run thread sleep
// instead, a bounded watchdog releases the helper and the checks fail.
TEST_F(CopyAhead, TheRunThreadCopiesTheNextFileWhileItWaits) {
  TRecordingCopier recorder;
  TCopyAhead ahead(recorder.Copier(), 1, 1 << 20);
  ahead.Ask(Job("slow"));
  ahead.Ask(Job("release"));
  recorder.WaitForSlowStart();
  std::promise<void> taken;
  std::thread watchdog([&recorder, done = taken.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) recorder.Release();
  });
  const std::optional<TCopiedAhead> slow = Take(ahead, "slow");
  taken.set_value();
  watchdog.join();
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ(ReadFile(slow->Result.Intermediate), "slow");
  EXPECT_EQ(recorder.ThreadOf("release"), std::this_thread::get_id());
  const std::optional<TCopiedAhead> release = Take(ahead, "release");
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(ReadFile(release->Result.Intermediate), "release");
}

// Copies made and not taken stop new ones once they hold the limit: with
// files of 6 bytes and room for 10, the helper makes two and leaves the
// third to the run thread.
TEST_F(CopyAhead, CopiesHeldStopNewOnesAtTheByteLimit) {
  TRecordingCopier recorder;
  TCopyAhead ahead(recorder.Copier(), 1, 10);
  for (const char* name : {"a", "b", "c"}) ahead.Ask(Job(name, 6));
  recorder.WaitForCopies(2);
  EXPECT_FALSE(Take(ahead, "c").has_value());
  EXPECT_EQ(recorder.Copied(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(IntermediateFiles(Path("dst")), std::vector<std::string>{});
}

// Copying ahead goes on while the run thread and the helper hardly wait for
// a core. Once they wait a quarter of their running time it pauses: four
// windows at first, twice as long after each window that shows the same,
// and four again after one that does not.
TEST(CopyAheadGauge, PausesWhileTheThreadsWaitForACoreAndTriesAgainLater) {
  int64_t now = 0;
  TCopyAheadGauge::TThreadTimes times;
  int64_t waitPerFile = 0;
  TCopyAheadGauge gauge([&now] { return now; }, [&times] { return times; });
  // Its judgements go to no one: a run's output is its own.
  testing::internal::CaptureStderr();
  // 256 files asked, 10 µs of wall time and 20 µs of running after each:
  // the window's measure spans 255 of them.
  constexpr int64_t kWindowWall = 255 * 10000;
  const auto window = [&] {
    bool asking = true;
    for (int i = 0; i < 256 && asking; ++i) {
      asking = gauge.Asked();
      now += 10000;
      times.RunNs += 20000;
      times.WaitNs += waitPerFile;
    }
    return asking;
  };
  // Paused now; Begin answers true again exactly `windows` windows after
  // the measure that paused it (taken 10 µs ago).
  const auto pausedFor = [&](int64_t windows) {
    EXPECT_FALSE(gauge.Asked());
    EXPECT_FALSE(gauge.Begin());
    now += windows * kWindowWall - 10000 - 1;
    EXPECT_FALSE(gauge.Begin());
    now += 1;
    EXPECT_TRUE(gauge.Begin());
  };
  EXPECT_TRUE(gauge.Begin());
  waitPerFile = 4000;  // a fifth of the running time
  EXPECT_TRUE(window());
  EXPECT_TRUE(window());
  waitPerFile = 6000;  // over a quarter
  EXPECT_FALSE(window());
  pausedFor(4);
  EXPECT_FALSE(window());
  pausedFor(8);
  EXPECT_FALSE(window());
  pausedFor(16);
  waitPerFile = 0;
  EXPECT_TRUE(window());
  waitPerFile = 6000;
  EXPECT_FALSE(window());
  pausedFor(4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The kernel's figures for this thread and for a helper thread, each of
// which has run a while.
TEST(CopyAheadGauge, ReadsTheThreadsSchedulingTimes) {
  if (!fs::exists("/proc/thread-self/schedstat"))
    GTEST_SKIP() << "this kernel keeps no scheduling statistics";
  const auto run = [] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < until) {
    }
  };
  const TCopyAheadGauge::TThreadTimes before = TCopyAheadGauge::ThreadTimes({});
  std::promise<int> tid;
  std::promise<void> done;
  std::thread helper([&] {
    run();
    tid.set_value(static_cast<int>(::gettid()));
    done.get_future().wait();
  });
  const int helperTid = tid.get_future().get();
  run();
  const TCopyAheadGauge::TThreadTimes mine = TCopyAheadGauge::ThreadTimes({});
  const TCopyAheadGauge::TThreadTimes both = TCopyAheadGauge::ThreadTimes({helperTid});
  done.set_value();
  helper.join();
  // Each ran 30 ms of its own (less whatever a busy machine took from it,
  // hence only 10 ms asked for).
  EXPECT_GE(mine.RunNs, before.RunNs + 10000000);
  EXPECT_GE(mine.WaitNs, before.WaitNs);
  EXPECT_GE(both.RunNs, mine.RunNs + 10000000);
}

// ---- Whole runs -------------------------------------------------------------------------------

// Folders of many small files on both sides, with files too large to be
// copied ahead, links, empty files and updates among them.
void BuildTree(const fs::path& base) {
  const fs::path src = base / "src", tgt = base / "tgt";
  for (const char* folder : {"", "a", "a/b", "c"}) {
    for (int i = 0; i < 30; ++i) {
      const fs::path name = fs::path(folder) / ("f" + std::to_string(i) + ".txt");
      MakeFile(src / name, std::string(static_cast<size_t>(i) * 100, 'x') + name.string(), T1);
    }
    MakeFile(src / folder / "empty", "", T1);
    MakeFile(src / folder / "big.bin", std::string((1 << 20) + 3, 'b'), T1);
    fs::create_symlink("f1.txt", src / folder / "link");
    test::SetMtime(src / folder / "link", T1);
    MakeFile(tgt / folder / "f2.txt", "old", T0);
  }
  // Added the other way in a two-way job.
  for (int i = 0; i < 12; ++i) MakeFile(tgt / "c" / ("t" + std::to_string(i)), "t" + std::to_string(i), T1);
}

class CopyAheadRun : public test::Sandbox {};

TEST_F(CopyAheadRun, RunsEqualThoseThatCopyOnTheRunThread) {
  struct Case {
    const char* Name;
    TPerformSyncAction Walk;
    int Mode;
  };
  const Case cases[] = {
      {"full scan, one-way", psAfterFullScan, smOneway},
      {"each scan, one-way", psAfterEachScan, smOneway},
      {"bidirectional", psAfterFullScan, smBidirectional},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* old : {"on", "off", "on.log", "off.log"}) fs::remove_all(Path(old));
    BuildTree(Path("on"));
    BuildTree(Path("off"));
    TSyncHarness on(Path("on.log")), off(Path("off.log"));
    off.CopiesAhead = false;
    for (TSyncHarness* h : {&on, &off}) {
      h->SetMode(c.Mode, kAllSyncDetails);
      h->Group<TOperationOption>().PerformSyncAction = c.Walk;
    }
    on.Run(Path("on/src"), Path("on/tgt"));
    off.Run(Path("off/src"), Path("off/tgt"));

    EXPECT_EQ(on.LogLinesWith(Path("on").string(), "<base>"),
              off.LogLinesWith(Path("off").string(), "<base>"));
    EXPECT_EQ(on.Stat.Files, off.Stat.Files);
    EXPECT_EQ(on.Stat.Bytes, off.Stat.Bytes);
    EXPECT_EQ(on.Stat.Errors, 0);
    EXPECT_GE(on.Stat.Files[skAdded], 4 * 32);
    EXPECT_EQ(Snapshot(Path("on/src")), Snapshot(Path("off/src")));
    EXPECT_EQ(Snapshot(Path("on/tgt")), Snapshot(Path("off/tgt")));
    if (c.Mode == smOneway) {
      EXPECT_EQ(Snapshot(Path("on/tgt")), Snapshot(Path("on/src")));
    }
    EXPECT_EQ(IntermediateFiles(Path("on")), std::vector<std::string>{});
  }
}

// Stopped at the tenth file it adds, with copies of the files after it made
// ahead: those go, and what the target holds is exactly what the log and
// the counts say was added, each file whole.
TEST_F(CopyAheadRun, AStopLeavesOnlyTheFilesAddedWhole) {
  for (int i = 0; i < 40; ++i)
    MakeFile(Path("src/f" + std::to_string(i)), std::string(1000 + static_cast<size_t>(i), 'a' + i % 26), T1);
  TSyncHarness harness(Path("run.log"));
  harness.SetMode(smOneway, kAllSyncDetails);
  int adds = 0;
  harness.OnProgress = [&adds](TRunContext& run) {
    if (run.Stat.Action.rfind("Add file", 0) == 0 && ++adds == 10) run.RequestStop();
  };
  harness.Run(Path("src"), Path("tgt"));

  EXPECT_EQ(harness.Stat.StopReason, srCanceled);
  EXPECT_EQ(IntermediateFiles(Path("tgt")), std::vector<std::string>{});
  int logged = 0;
  for (const std::string& line : harness.LogLines()) logged += line.rfind("Add file to target: ", 0) == 0;
  int found = 0;
  for (const auto& entry : fs::directory_iterator(Path("tgt"))) {
    ++found;
    EXPECT_EQ(ReadFile(entry.path()), ReadFile(Path("src") / entry.path().filename())) << entry.path();
  }
  EXPECT_EQ(found, harness.Stat.Files[skAdded]);
  EXPECT_EQ(found, logged);
  EXPECT_GE(found, 9);
  EXPECT_LT(found, 40);
}

}  // namespace
}  // namespace palvero
