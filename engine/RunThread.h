// TRunThread: the run thread behind TSyncThread. It works on a private copy
// of the job (parented to a private copy of its location, so nothing of the
// server's tree is touched while it runs) and drives one run from the log's
// first banner to the final report: the pre-sync process, every valid folder
// pair, the deletion-folder purge, the post-sync process, the summary and
// the mail report.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/SyncThread.h"

namespace palvero {

class TJobLocation;
class TLogWriter;
class TPairRunner;
class TRootFolderItem;
class TRunClock;
class TRunContext;

class TRunThread final : public TSyncThread {
 public:
  TRunThread(TJob& job, TSyncThreadSettings settings, Callback onProgress, Callback onFinished);
  ~TRunThread() override;

  void Start() override;
  void Hold() override;
  void Resume() override;
  bool Held() const override;
  void RequestStop() override;
  bool StopRequested() const override;
  void Wait() override;

  TJob& Job() const override { return job_; }
  const TExecStat& Statistics() const override;

 private:
  void Execute();
  void Prepare();
  void OpenLog();
  void SynchronizePairs();
  void Purge();
  void RunProcess(int kind);
  void Finish();
  void CloseLog();
  void MailReport();
  void Recover(const std::string& what);
  void Report();
  void Cleanup();
  void AddMessage(int kind, const std::string& text);
  TExecStat& Stat() const;

  TJob& job_;
  TSyncThreadSettings settings_;
  Callback onProgress_;
  Callback onFinished_;
  TRunClock& clock_;

  // The private copy of the job lives in a private copy of its location.
  std::unique_ptr<TJobLocation> home_;
  TJob* runJob_ = nullptr;
  std::unique_ptr<TLogWriter> log_;
  std::unique_ptr<TRunContext> run_;
  std::unique_ptr<TPairRunner> pairs_;
  std::vector<std::unique_ptr<TRootFolderItem>> roots_;
  bool logClosed_ = false;
  bool ended_ = false;

  std::mutex threadMutex_;
  std::thread thread_;
  bool started_ = false;  // under threadMutex_
  std::atomic<std::thread::id> runThreadId_{};
};

}  // namespace palvero
