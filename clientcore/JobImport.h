// The file-level half of the client's Import command: one chosen file
// turned into jobs ready to be sent to a server, and everything that was
// left out, each with its reason, so that the user learns of every job that
// did not come over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/DateTime.h"
#include "model/Job.h"

namespace palvero {

struct TImportResult {
  // Ready to send: a name the server accepts, the schedule off (its next
  // launch computed first), empty statistics. Parent is left to the caller,
  // who knows the target folder.
  std::vector<std::unique_ptr<TJob>> Jobs;
  // One line per file or job left out, naming it and saying why.
  std::vector<std::string> Skipped;
};

// Reads one file by its extension, compared without letter case: ".pvj" is
// a job file of this version; ".ini" and ".pvx" hold older jobs in every
// section whose name begins with "Job"; other files are left out. Appends
// to `result`, so that one result can gather a whole selection.
void ReadImportFile(const std::string& path, TImportResult& result, TDateTime now = Now());

}  // namespace palvero
