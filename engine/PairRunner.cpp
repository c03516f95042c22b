/*
 * Runs one folder pair from its root node to the end. TPairRunner builds the prepared filters, the
 * engine and the environment once per job. SynchronizeFolderPair makes the root, resets the run's
 * status for the pair and hands the root to WalkRoot. WalkRoot picks the processing order, flushes
 * what was written and reports the pair's conflicts.
 */
#include "engine/PairRunner.h"

#include <fmt/printf.h>

#include "engine/LogWriter.h"
#include "model/ExecStat.h"
#include "model/Filters.h"
#include "model/FolderPair.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Policy.h"
#include "model/SyncMode.h"

namespace palvero {

// A single attribute filter is enough; otherwise only the log's file-information category requires
// the bits.
bool NeedsDosAttributes(const TLogWriter& log, const TFilters& filters) {
  if (log.HasCategory(lcFileInfo)) return true;
  for (const auto& filter : filters.Items)
    if (dynamic_cast<const TAttrFilter*>(filter.get()) != nullptr) return true;
  return false;
}

TRunSettings RunSettingsOf(const TJobOptions& options) {
  const auto& performance = options.GetGroup<TPerformanceOption>();
  const auto& errors = options.GetGroup<TErrorOption>();
  TRunSettings settings;
  // Simulation is on only for omSimulation; any other mode runs for real.
  settings.Simulation = options.GetGroup<TOperationOption>().Mode == omSimulation;
  settings.BandwidthThrottling = performance.BandwidthThrottling;
  settings.MaxExecutionTime = performance.MaxExecutionTime;
  settings.MaxErrorCount = errors.MaxErrorCount;
  settings.RetryOnErrors = errors.RetryOnErrors;
  settings.WaitBeforeRetry = errors.WaitBeforeRetry;
  return settings;
}

std::unique_ptr<TRootFolderItem> CreateRootItem(TSyncEnv& env, const TFolderPair& pair) {
  auto root = std::make_unique<TRootFolderItem>();
  root->FolderEnv = &env;
  root->IncludeSubfolders = pair.IncludeSubFolders;
  // Both root entries are directories, with zeros for their other two values; only the source
  // entry is flagged fmIsSource.
  root->SetSource(std::make_unique<TFileInfo>(pair.Source, faDirectory, 0, 0));
  root->SetTarget(std::make_unique<TFileInfo>(pair.Target, faDirectory, 0, 0));
  root->Source->SetFlag(fmIsSource, true);
  root->CountIn(skTotal);
  root->CountIn(skPending);
  return root;
}

void WalkRoot(TRootFolderItem& root) {
  TSyncEnv& env = *root.FolderEnv;
  // Reset per pair, so the summary below counts only this pair's conflicts.
  env.Conflicts = env.ConflictCopies = 0;
  // The two-way kind always classifies the whole tree first: its guard
  // weighs all of a side's deletions before the first one is made.
  const bool twoWay = env.Policy.Mode->GetKind() == smAdvBidirectional;
  // psAfterEachScan is honored only for the other kinds; the two-way kind ignores it.
  if (!twoWay && root.Engine().Options().GetGroup<TOperationOption>().PerformSyncAction == psAfterEachScan) {
    root.ProcessEachScan();
  } else {
    root.ScanSubtree();
    root.GuardMassDeletion();
    root.ProcessAfterFullScan();
  }
  // Listings made ahead for folders the walk did not reach (a stop).
  root.Engine().DropListingsAhead();
  // The pair is only done when what it wrote is on disk.
  root.Engine().FlushWrittenFileSystems();
  if (env.Conflicts > 0) {
    // For example "Conflicts: 2 (conflict copies: 1): " followed by the source name, written both
    // to the log summary and to the run messages.
    const std::string conflicts = fmt::sprintf("Conflicts: %d (conflict copies: %d): %s", env.Conflicts,
                                               env.ConflictCopies, root.GetSourceName());
    root.Log().Write(lcSummary, conflicts);
    root.Stat().AddMessage(emInfo, conflicts);
  }
  root.State.reset();
}

void SynchronizeFolderPair(TSyncEnv& env, const TFolderPair& pair) {
  // An invalid pair returns before run.Stat or ReportRequested is touched.
  if (!pair.IsValid()) return;
  std::unique_ptr<TRootFolderItem> root = CreateRootItem(env, pair);
  TRunContext& run = env.Engine.Run();
  run.Stat.SetCurrentFolders("", "");
  run.Stat.Action.clear();
  run.ReportRequested = true;
  run.Stat.AddMessage(emInfo,
                      fmt::sprintf("Folder pair: %s %s %s", pair.Source, env.Policy.GetArrow(), pair.Target));
  WalkRoot(*root);
}

// The members are built in declaration order: filters_, then engine_, then env_. That way env_
// receives an already built engine_ and filters_; reordering the declarations would break this.
TPairRunner::TPairRunner(TRunContext& run, const TJobOptions& options, const TPolicy& policy,
                         const TFilters& filters)
    : filters_(filters), engine_(run, options), env_{engine_, policy, filters_, std::nullopt} {
  engine_.SetReadDosAttributes(NeedsDosAttributes(run.Log, filters));
}

}  // namespace palvero
