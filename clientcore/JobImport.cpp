/*
 * Turns one import file into jobs, choosing the reader by the lower-cased extension. A ".pvj" file
 * loads as one job, and each "Job" section of an ini or pvx file becomes one old job. Every job
 * passes through AddJob, which checks the name and resets the schedule and statistics before
 * moving the job into `result`. Each file or job left out adds one line to Skipped.
 */
#include "clientcore/JobImport.h"

#include <fmt/format.h>

#include <filesystem>

#include "clientcore/IniFile.h"
#include "clientcore/OldJob.h"
#include "model/CommonFunc.h"
#include "model/XmlHandler.h"

namespace palvero {

namespace {

// `where` names the file, and the section for older files.
void AddJob(std::unique_ptr<TJob> job, const std::string& where, TImportResult& result, TDateTime now) {
  // An empty name gets its own message rather than the general invalid-name one.
  if (job->Name.empty()) {
    result.Skipped.push_back(fmt::format("{}: the job has no name", where));
    return;
  }
  if (!IsValidItemName(job->Name)) {
    result.Skipped.push_back(fmt::format("{}: \"{}\" cannot be a job name", where, job->Name));
    return;
  }
  // The next launch is computed while the schedule is still on, so the job
  // shows when it would have run; the user switches it on after checking
  // the imported paths.
  if (job->Schedule->Enabled) job->Schedule->Recompute(now);
  job->Disable();
  // Fresh, empty statistics, so no run history from the file reaches the server.
  job->ReplaceStatistics(std::make_unique<TExecStat>());
  result.Jobs.push_back(std::move(job));
}

void ReadOldJobFile(const std::string& path, TImportResult& result, TDateTime now) {
  TIniFile ini;
  std::string error;
  if (!ini.LoadFromFile(path, error)) {
    result.Skipped.push_back(fmt::format("{}: the file could not be read ({})", path, error));
    return;
  }
  bool anySection = false;
  for (const std::string& section : ini.SectionNames()) {
    if (!SameTextNoCase(std::string_view(section).substr(0, 3), "Job")) continue;
    anySection = true;
    // TOldJob is handed on as a TJob, so both file kinds share AddJob.
    auto job = std::make_unique<TOldJob>();
    job->ReadOldJob(ini, section, now);
    // The source is named with its section, for example "old.ini [Job3]".
    AddJob(std::move(job), fmt::format("{} [{}]", path, section), result, now);
  }
  // Only a file with no "Job" section at all gets this line; sections that were found but skipped
  // have their own lines already.
  if (!anySection) result.Skipped.push_back(fmt::format("{}: the file holds no job", path));
}

}  // namespace

void ReadImportFile(const std::string& path, TImportResult& result, TDateTime now) {
  // The extension keeps its dot and is lower-cased, so "A.PVJ" counts as ".pvj"; a file with no
  // extension falls to "not a job file".
  const std::string extension = LowerCaseText(std::filesystem::path(path).extension().string());
  if (extension == ".pvj") {
    auto job = std::make_unique<TJob>();
    // On a failed load the half-read job is dropped with the unique_ptr.
    if (!TXmlHandler::LoadJobFromFile(*job, path)) {
      result.Skipped.push_back(fmt::format("{}: the file could not be read as a job", path));
      return;
    }
    AddJob(std::move(job), path, result, now);
  } else if (extension == ".ini" || extension == ".pvx") {
    ReadOldJobFile(path, result, now);
  } else {
    result.Skipped.push_back(fmt::format("{}: not a job file", path));
  }
}

}  // namespace palvero
