// The "Convert" switch of the client: the jobs of an older installation's
// "Job.ini" become job files of the local server's jobs folder. It runs once,
// on a folder that does not exist yet, so it can never overwrite a job that
// was made or changed since.
#pragma once

#include <string>
#include <vector>

#include "model/DateTime.h"

namespace palvero {

struct TConvertResult {
  // Job files written.
  std::vector<std::string> Written;
  // One line per section left out, or the reason nothing was done.
  std::vector<std::string> Skipped;
};

// Reads every section of `iniPath` whose name begins with "Job" (any case)
// as an older job and writes it as "<name>.pvj" into `jobFolder`, which is
// created. Nothing happens when `jobFolder` already exists or cannot be
// created; false then, with the reason in Skipped.
bool ConvertOldJobs(const std::string& iniPath, const std::string& jobFolder, TConvertResult& result,
                    TDateTime now = Now());

}  // namespace palvero
