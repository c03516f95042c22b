/*
 * Decides whether the ended run's mail report goes out, and sends it. The first overload turns the
 * mail options into SMTP settings and calls the second. The second returns false, in order, when
 * reporting is off, the occasion does not match the error and warning counts, or no host is set.
 * It then shows the mail action, builds the message, attaches the zipped log when asked, and sends
 * it, giving up on any stop.
 */
#include "engine/RunMailReport.h"

#include <fmt/printf.h>

#include <filesystem>

#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "model/CommonFunc.h"
#include "report/MailReport.h"
#include "report/ZipLog.h"

namespace palvero {
namespace {

// Formats the message as "(<error>) <action>", so each failure names the mail action it cut short.
void AddError(TRunContext& run, const std::string& error, const std::string& action) {
  run.Stat.AddMessage(emError, fmt::sprintf("(%s) %s", error, action));
}

}  // namespace

bool SendMailReport(TRunContext& run, const std::string& jobName, const TReportingOption& reporting,
                    const TMailReportingOption& mailOptions) {
  return SendMailReport(run, jobName, reporting, SmtpSettingsFrom(mailOptions));
}

bool SendMailReport(TRunContext& run, const std::string& jobName, const TReportingOption& reporting,
                    const TSmtpSettings& smtp) {
  if (!reporting.Enabled) return false;
  if (!MailOccasionMet(reporting.Occasion, run.Stat.Errors, run.Stat.Warnings)) return false;
  // A blank host is only a warning, and it comes before the action is set.
  if (TrimBlanks(smtp.Host).empty()) {
    run.Stat.AddMessage(emWarning, "Could not send an e-mail report (SMTP Server not specified)");
    return false;
  }
  const std::string action = MailReportAction(reporting.Recipients);
  SetAction(run, action);
  // A stopped, aborted or timed-out run sends no report.
  if (CheckPoint(run) || run.Stat.WasInterrupted()) return false;

  TMimeMessage message;
  std::string error;
  if (!BuildReportMessage(jobName, reporting, run.Stat, run.Log.MailLines(), message, error)) {
    AddError(run, error, action);
    return false;
  }
  const std::string& logFile = run.Log.FileName();
  if (reporting.AttachLog && !logFile.empty()) {
    // Without the archive the report still goes out, as it would without a
    // log file.
    std::string archive;
    std::string zipError;
    if (ZipLogFile(logFile, archive, zipError))
      message.Attachments.push_back({std::filesystem::path(logFile).filename().string() + ".zip",
                                     "application/zip", std::move(archive)});
  }

  if (run.StopRequested()) return false;
  std::vector<std::string> envelopeTo;
  // The SMTP envelope gets the address of each To entry of the built message.
  for (const TMailAddress& address : message.To) envelopeTo.push_back(address.Address);
  const TSmtpResult result =
      SendMail(smtp, message.From.Address, envelopeTo, message, [&run] { return run.StopRequested(); });
  if (result.Sent) return true;
  // A stop while connecting or sending only ends the attempt.
  if (!result.Aborted) AddError(run, result.Error, action);
  return false;
}

}  // namespace palvero
