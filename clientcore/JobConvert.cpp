/*
 * Converts the "Job" sections of an older ini file into job files in a folder it creates itself.
 * The checks run in a fixed order: an existing folder stops everything, then a file that cannot be
 * loaded, then a folder that cannot be made. Only after that is each section read as an old job,
 * checked, and written on its own. Every section's outcome goes into `result`, so one bad section
 * never stops the others.
 */
#include "clientcore/JobConvert.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "clientcore/IniFile.h"
#include "clientcore/OldJob.h"
#include "model/CommonFunc.h"
#include "model/XmlHandler.h"

namespace palvero {

namespace fs = std::filesystem;

bool ConvertOldJobs(const std::string& iniPath, const std::string& jobFolder, TConvertResult& result,
                    TDateTime now) {
  std::error_code ec;
  // symlink_status does not follow links, so even a broken link at `jobFolder` counts as existing
  // and stops the run.
  if (fs::exists(fs::symlink_status(jobFolder, ec))) {
    result.Skipped.push_back(fmt::format("{} exists already: nothing was converted", jobFolder));
    return false;
  }
  TIniFile ini;
  std::string error;
  if (!ini.LoadFromFile(iniPath, error)) {
    result.Skipped.push_back(fmt::format("{}: the file could not be read ({})", iniPath, error));
    return false;
  }
  if (!fs::create_directories(jobFolder, ec)) {
    result.Skipped.push_back(fmt::format("{}: the folder could not be made ({})", jobFolder, ec.message()));
    return false;
  }
  std::set<std::string> names;
  for (const std::string& section : ini.SectionNames()) {
    // Compares only the first three characters without case: "jobA" and "JOB" pass, "Jo" and
    // "Task" do not.
    if (!SameTextNoCase(std::string_view(section).substr(0, 3), "Job")) continue;
    TOldJob job;
    job.ReadOldJob(ini, section, now);
    const std::string where = fmt::format("{} [{}]", iniPath, section);
    if (!IsValidItemName(job.Name)) {
      result.Skipped.push_back(fmt::format("{}: \"{}\" cannot be a job name", where, job.Name));
    } else if (!names.insert(LowerCaseText(job.Name)).second) {
      result.Skipped.push_back(fmt::format("{}: a job named \"{}\" came before", where, job.Name));
    } else if (const std::string path = (fs::path(jobFolder) / (job.Name + ".pvj")).string();
               TXmlHandler::SaveJobToFile(job, path)) {
      result.Written.push_back(path);
    } else {
      result.Skipped.push_back(fmt::format("{}: {} could not be written", where, path));
    }
  }
  // True once the folder exists, even when every section was skipped or none began with "Job".
  return true;
}

}  // namespace palvero
