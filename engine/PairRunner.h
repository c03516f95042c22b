// Synchronizing one folder pair from end to end: the root node of the pair,
// counted like every node, listed, classified and walked with the strategy
// the job's operation option chooses. The run driver calls this once per
// valid pair; tests and the benchmark call it with a run context of their
// own.
#pragma once

#include <memory>

#include "engine/RunContext.h"
#include "engine/SyncImpl.h"
#include "engine/SyncItem.h"
#include "model/Filters.h"

namespace palvero {

class TFolderPair;
class TLogWriter;
class TJobOptions;
class TPolicy;

// The run-control values of a job's options (simulation, bandwidth, time
// and error limits, retries).
TRunSettings RunSettingsOf(const TJobOptions& options);

// Whether the scans must read the stored system and archive bits: only
// attribute filters and the log's file information show them.
bool NeedsDosAttributes(const TLogWriter& log, const TFilters& filters);

// The root node of a pair, its entries named by the two root paths, counted
// once in Total and once in Pending.
std::unique_ptr<TRootFolderItem> CreateRootItem(TSyncEnv& env, const TFolderPair& pair);

// Lists, classifies and performs the whole tree below the root: with
// "AfterFullScan" the whole tree is classified before the first change,
// with "AfterEachScan" each folder is listed just before it is processed.
// Every file system written to is flushed at the end.
void WalkRoot(TRootFolderItem& root);

// One pair of a run: clears the current folders and action, adds the run
// message "Folder pair: %s %s %s" and walks the pair. A pair that is not
// valid (disabled, or a path missing) is neither run nor counted.
void SynchronizeFolderPair(TSyncEnv& env, const TFolderPair& pair);

// The engine and the scan tree's environment for pairs of one job in one
// run context.
class TPairRunner {
 public:
  // All references must outlive the runner; the filters stay unchanged
  // while it runs pairs.
  TPairRunner(TRunContext& run, const TJobOptions& options, const TPolicy& policy, const TFilters& filters);
  TPairRunner(const TPairRunner&) = delete;
  TPairRunner& operator=(const TPairRunner&) = delete;

  void Synchronize(const TFolderPair& pair) { SynchronizeFolderPair(env_, pair); }
  TSyncImpl& Engine() { return engine_; }
  TSyncEnv& Env() { return env_; }

 private:
  TPreparedFilters filters_;
  TSyncImpl engine_;
  TSyncEnv env_;
};

}  // namespace palvero
