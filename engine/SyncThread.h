// One run of one job in a thread of its own. The thread works on a private
// copy of the job: it writes the run log, runs the pre-sync process, every
// valid folder pair, the deletion-folder purge and the post-sync process,
// writes the summary and mails the report. It starts held; the server
// admits it (Resume), pauses it (Hold) and stops it (RequestStop).
//
// Lifetime: the server keeps a shared_ptr while the job has a run; the
// running thread keeps one of its own, so the object is freed when both the
// server has dropped it (usually in OnFinished) and the thread has ended.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/ExecStat.h"
#include "model/Option.h"

namespace palvero {

class TJob;
class TRunClock;

struct TSyncThreadSettings {
  // The program's own name in the run log: "Palvero Server" or
  // "Palvero Service".
  std::string ProgramName = "Palvero Server";
  // The server's mail settings, copied when the run is created.
  TMailReportingOption Mail;
  // The clock the run reads and sleeps by; null is the real clock. Tests
  // pass a fake one so that time limits and waits need no real waiting.
  TRunClock* Clock = nullptr;
  // Where the two-way kind keeps the records of its runs, one database per
  // job; empty: "state" in the server's data directory.
  std::string StateFolder;
  // The share of the files recorded for a side that one two-way run may
  // delete there (100: no limit).
  int MaxDeletePercent = kDefaultMaxDeletePercent;
};

class TSyncThread : public std::enable_shared_from_this<TSyncThread> {
 public:
  using Callback = std::function<void(TSyncThread&)>;

  // Clones `job` with its run state (the caller has already set the
  // statistics' OperationMode and StartType). `job` is the job of the
  // server's tree; it must outlive the run. The callbacks run in the run
  // thread and may take the server's lock.
  static std::shared_ptr<TSyncThread> Create(TJob& job, TSyncThreadSettings settings, Callback onProgress,
                                             Callback onFinished);
  virtual ~TSyncThread() = default;

  // Starts the thread, held. Called once.
  virtual void Start() = 0;
  // Hold and admission; read by the run at its next check point.
  virtual void Hold() = 0;
  virtual void Resume() = 0;
  virtual bool Held() const = 0;
  // Asks the run to stop; its StopReason becomes "Canceled" unless a
  // reason was set before.
  virtual void RequestStop() = 0;
  virtual bool StopRequested() const = 0;
  // Blocks until the thread has ended (tests, the one-shot runner).
  virtual void Wait() = 0;

  // The job of the server's tree that is being run.
  virtual TJob& Job() const = 0;
  // The run's statistics; read them only inside OnProgress/OnFinished or
  // after Wait().
  virtual const TExecStat& Statistics() const = 0;

  // Set by the server: the run was started by "RunAlone"/"SimulateAlone".
  bool RunAlone = false;
};

}  // namespace palvero
