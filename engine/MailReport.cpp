/*
 * Builds an HTML e-mail report from a run's mail lines and sends it over SMTP when the job's
 * reporting occasion is met. Problems are recorded as run messages rather than returned.
 * SendMailReport checks, in order, that reporting is enabled, that the occasion is met, that a
 * host is set and that the run is still going. It then has BuildReportMessage parse the addresses
 * and wrap the escaped lines in a fixed HTML frame. An optional zipped copy of the log file is
 * attached, and the rendered message goes to SendMail with a callback that polls for a stop.
 */
#include "engine/MailReport.h"

#include <fmt/printf.h>

#include <filesystem>

#include "engine/LogWriter.h"
#include "engine/RunControl.h"
#include "engine/ZipLog.h"

namespace palvero {
namespace {

// BuildReportBody places the escaped mail lines between these lines and kBodyTail; the pre block
// keeps the log's spacing and line breaks.
constexpr const char* kBodyHead[] = {
    "<html>",
    "<head>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
    "<title>Palvero Report</title>",
    "<style>",
    "<!--",
    "p { font-family: Courier New; font-size: 10pt }",
    "-->",
    "</style>",
    "</head>",
    "<body>",
    "<p><pre>",
};
constexpr const char* kBodyTail[] = {"</pre></p>", "</body>", "</html>"};

// HtmlEscape writes this sequence in place of each control byte it drops.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Strips spaces and tabs from both ends only: " abc\t" gives "abc", and a string of only blanks
// gives "".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Records an emError message such as "(No recipients) Send an e-mail report to: x".
void AddError(TRunContext& run, const std::string& error, const std::string& action) {
  run.Stat.AddMessage(emError, fmt::sprintf("(%s) %s", error, action));
}

}  // namespace

// The warnings occasion counts errors as well. With 0 errors and 2 warnings, moWarnings and
// moNoErrors give true and moNoErrorsAndWarnings gives false. An unknown occasion sends nothing.
bool MailOccasionMet(int occasion, int errors, int warnings) {
  switch (occasion) {
    case moErrors:
      return errors > 0;
    case moWarnings:
      return errors + warnings > 0;
    case moEachRun:
      return true;
    case moNoErrors:
      return errors == 0;
    case moNoErrorsAndWarnings:
      return errors + warnings == 0;
    default:
      return false;
  }
}

// The text is first made valid UTF-8; then each byte is handled on its own. Multi-byte characters
// pass through unchanged, because none of their bytes match a case below.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : ToValidUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The cast keeps bytes of 0x80 and above, which are negative as signed char, out of this
        // test. CR or LF inside a line also become the replacement character.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
          out += kReplacement;
        else
          out += c;
    }
  }
  return out;
}

// An empty mailLines still gives the full frame: head and tail with nothing between.
std::vector<std::string> BuildReportBody(const std::vector<std::string>& mailLines) {
  std::vector<std::string> body(std::begin(kBodyHead), std::end(kBodyHead));
  for (const std::string& line : mailLines) body.push_back(HtmlEscape(line));
  body.insert(body.end(), std::begin(kBodyTail), std::end(kBodyTail));
  return body;
}

std::string MailReportAction(const std::string& recipients) {
  return fmt::sprintf("Send an e-mail report to: %s", recipients);
}

// Fills `message` only after every check passes. On false, `error` says why. The sender must parse
// to exactly one address: two addresses give "Invalid e-mail address: " followed by the whole
// sender text.
bool BuildReportMessage(const std::string& jobName, const TReportingOption& reporting, const TExecStat& stat,
                        const std::vector<std::string>& mailLines, TMimeMessage& message,
                        std::string& error) {
  std::vector<TMailAddress> recipients;
  std::vector<TMailAddress> senders;
  if (!ParseAddressList(reporting.Recipients, recipients, error)) return false;
  if (recipients.empty()) {
    error = "No recipients";
    return false;
  }
  if (!ParseAddressList(reporting.Sender, senders, error)) return false;
  if (senders.size() != 1) {
    error = senders.empty() ? "No sender address" : "Invalid e-mail address: " + reporting.Sender;
    return false;
  }
  message.From = senders.front();
  message.ReplyTo = senders;
  message.To = std::move(recipients);
  // For example "Backup, " followed by the result text of the run's statistics.
  message.Subject = fmt::sprintf("%s, %s", jobName, stat.ResultText());
  message.HtmlLines = BuildReportBody(mailLines);
  return true;
}

// The user name and password are copied only when authentication is on, and the server name is
// trimmed of spaces and tabs.
TSmtpSettings SmtpSettingsFrom(const TMailReportingOption& options) {
  TSmtpSettings settings = TSmtpSettings::ForServer(Trimmed(options.Server), options.Port);
  settings.Authenticate = options.Authenticate;
  if (options.Authenticate) {
    settings.UserName = options.UserName;
    settings.Password = options.Password;
  }
  return settings;
}

bool SendMailReport(TRunContext& run, const std::string& jobName, const TReportingOption& reporting,
                    const TMailReportingOption& mailOptions) {
  return SendMailReport(run, jobName, reporting, SmtpSettingsFrom(mailOptions));
}

// Returns true only when the mail was sent. A missing host is a warning rather than an error.
bool SendMailReport(TRunContext& run, const std::string& jobName, const TReportingOption& reporting,
                    const TSmtpSettings& smtp) {
  if (!reporting.Enabled) return false;
  if (!MailOccasionMet(reporting.Occasion, run.Stat.Errors, run.Stat.Warnings)) return false;
  if (Trimmed(smtp.Host).empty()) {
    run.Stat.AddMessage(emWarning, "Could not send an e-mail report (SMTP Server not specified)");
    return false;
  }
  const std::string action = MailReportAction(reporting.Recipients);
  // Set before the stop check; every error recorded below names the same action text.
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
    // A zip failure is dropped without a message. A log "job.log" is attached as "job.log.zip".
    if (ZipLogFile(logFile, archive, zipError))
      message.Attachments.push_back({std::filesystem::path(logFile).filename().string() + ".zip",
                                     "application/zip", std::move(archive)});
  }

  // Checked again after zipping, so a stop requested meanwhile ends the attempt before connecting,
  // with no message.
  if (run.StopRequested()) return false;
  std::vector<std::string> envelopeTo;
  // The envelope takes the bare addresses of the To list, and its sender is the bare From address.
  for (const TMailAddress& address : message.To) envelopeTo.push_back(address.Address);
  const TSmtpResult result = SendMail(smtp, message.From.Address, envelopeTo, message.Render(),
                                      [&run] { return run.StopRequested(); });
  if (result.Sent) return true;
  // A stop while connecting or sending only ends the attempt.
  if (!result.Aborted) AddError(run, result.Error, action);
  return false;
}

}  // namespace palvero
