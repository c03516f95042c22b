// Job options with every field away from its default: each shows on its
// option page, and a trip through the pages and back keeps them all.
#pragma once

#include "model/JobOption.h"
#include "model/JobOptions.h"

namespace palvero::test {

// Each group is taken by reference, so the assignments land in the local options object that is
// returned.
inline TJobOptions FullySetOptions() {
  TJobOptions options;
  options.GetGroup<TOperationOption>().Mode = omSimulation;
  options.GetGroup<TOperationOption>().PerformSyncAction = psAfterFullScan;
  auto& log = options.GetGroup<TLogOption>();
  log.SetFile("/var/log/<JobName>.txt");
  // Zeros here and for MaxWaitTime and WaitBeforeRetry check that a zero survives the round trip
  // as a value of its own.
  log.MaxSize = 0;
  log.Overwrite = true;
  // Several FlagBit values are combined so that a round trip must keep more than one bit of the
  // set, not just a single bit.
  log.InfoType = FlagBit(liComputerName) | FlagBit(liFileInfo);
  auto& comparison = options.GetGroup<TComparisonOption>();
  comparison.Method = cmCRC32;
  comparison.IgnoreTimeDiff = 7;
  comparison.IgnoreOneHourTimeDiffForDST = true;
  comparison.IgnoreTimeBySameSize = true;
  options.GetGroup<TTransferOption>().Flags = FlagBit(tfValidateFile) | FlagBit(tfFolderModificationTime);
  auto& performance = options.GetGroup<TPerformanceOption>();
  performance.Priority = tpIdle;
  performance.BandwidthThrottling = 512;
  performance.MaxExecutionTime = 90;
  performance.SimultaneousLimit = 2;
  auto& deletion = options.GetGroup<TDeletionOption>();
  deletion.Folder = "/backup/deleted";
  deletion.Structure = dsPreservePath;
  deletion.DaysBeforePurge = 14;
  deletion.MoveDeletionFiles = true;
  deletion.MovePlace = mpRecycleBin;
  deletion.Revisioning = true;
  deletion.RevisionPlace = rpOwnFolder;
  deletion.MaxNumber = 5;
  auto& processes = options.GetGroup<TProcessOption>();
  // The command line holds quotes and redirection signs, so whatever splits or quotes it on the
  // option page has to give back the identical string.
  processes.PreProcess().SetCommandLine("sh -c \"sort < in > out\"");
  processes.PreProcess().SetEnabled(true);
  processes.PreProcess().WorkingDirectory = "/tmp";
  processes.PreProcess().MaxWaitTime = 0;
  processes.PostProcess().SetCommandLine("/usr/bin/true");
  // The post-process gets a command line and WaitUntilEnd changed but is not enabled, so the pages
  // must keep its settings even while it is off.
  processes.PostProcess().WaitUntilEnd = false;
  auto& reporting = options.GetGroup<TReportingOption>();
  reporting.Enabled = true;
  reporting.Recipients = "ops@example.org";
  reporting.Sender = "backup@example.org";
  reporting.Occasion = moNoErrorsAndWarnings;
  reporting.AttachLog = true;
  auto& errors = options.GetGroup<TErrorOption>();
  errors.MaxErrorCount = 25;
  errors.RetryOnErrors = 4;
  errors.WaitBeforeRetry = 0;
  return options;
}

}  // namespace palvero::test
