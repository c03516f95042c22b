/*
 * Builds the e-mail report. MailOccasionMet decides from the error and warning counts whether to
 * send; BuildReportMessage parses the recipient and sender lists, sets the subject and fills the
 * body through BuildReportBody, which wraps each mail line, escaped by HtmlEscape, between a fixed
 * HTML head and tail. SmtpSettingsFrom turns the server's mail options into connection settings.
 */
#include "report/MailReport.h"

#include <fmt/printf.h>

#include "model/CommonFunc.h"

namespace palvero {
namespace {

// Opens a preformatted block, so the escaped log lines keep their spacing and alignment in a
// monospace font.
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

// The UTF-8 bytes of U+FFFD, inserted for each control byte.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Example with 0 errors and 2 warnings: moWarnings and moNoErrors send, moErrors and
// moNoErrorsAndWarnings do not; an unknown occasion never sends.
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

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // The text is made valid UTF-8 first, so the loop below only has to deal with ASCII bytes; bytes
  // of 0x80 and above pass through unchanged.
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
        // Tab is the only control character kept; CR and LF are replaced, so one log line cannot
        // split into two.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
          out += kReplacement;
        else
          out += c;
    }
  }
  return out;
}

std::vector<std::string> BuildReportBody(const std::vector<std::string>& mailLines) {
  std::vector<std::string> body(std::begin(kBodyHead), std::end(kBodyHead));
  for (const std::string& line : mailLines) body.push_back(HtmlEscape(line));
  body.insert(body.end(), std::begin(kBodyTail), std::end(kBodyTail));
  return body;
}

std::string MailReportAction(const std::string& recipients) {
  return fmt::sprintf("Send an e-mail report to: %s", recipients);
}

// Nothing is written to `message` unless every check passes, so on false it is left as it was.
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
  // A sender list holding two addresses is rejected with the whole Sender text in the error; an
  // empty one gives "No sender address".
  if (senders.size() != 1) {
    error = senders.empty() ? "No sender address" : "Invalid e-mail address: " + reporting.Sender;
    return false;
  }
  message.From = senders.front();
  // Reply-To is the one-element sender list, the same mailbox as From.
  message.ReplyTo = senders;
  message.To = std::move(recipients);
  message.Subject = fmt::sprintf("%s, %s", jobName, stat.ResultText());
  message.HtmlLines = BuildReportBody(mailLines);
  return true;
}

TSmtpSettings SmtpSettingsFrom(const TMailReportingOption& options) {
  // Blanks around the server name are trimmed; user name and password are copied only when
  // authentication is on, and otherwise keep whatever ForServer gives them.
  TSmtpSettings settings = TSmtpSettings::ForServer(std::string(TrimBlanks(options.Server)), options.Port);
  settings.Authenticate = options.Authenticate;
  if (options.Authenticate) {
    settings.UserName = options.UserName;
    settings.Password = options.Password;
  }
  return settings;
}

}  // namespace palvero
