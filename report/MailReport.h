// The e-mail report a run may send when it has ended: an HTML message whose
// body holds the run's summary, error and warning lines, optionally with the
// run log attached as a ZIP archive. The job's reporting option decides
// whether a mail goes out for the run's outcome; the server's mail settings
// say where it goes. Sending it from a run is the engine's part
// (engine/RunMailReport.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/ExecStat.h"
#include "model/JobOption.h"
#include "model/Option.h"
#include "report/MimeMessage.h"
#include "report/SmtpClient.h"

namespace palvero {

// Whether a run with these counts calls for a mail on `occasion`
// (TMailOccasion).
bool MailOccasionMet(int occasion, int errors, int warnings);

// `text` safe to place into HTML: markup characters become entities, and
// control characters and malformed UTF-8 become U+FFFD, so that a file name
// in a log line can neither add markup nor break the line.
std::string HtmlEscape(std::string_view text);

// The HTML body, line by line: the fixed head, every mail line of the run
// escaped, the fixed tail.
std::vector<std::string> BuildReportBody(const std::vector<std::string>& mailLines);

// "Send an e-mail report to: %s", the run's action while it mails.
std::string MailReportAction(const std::string& recipients);

// The report without its attachment: sender and reply-to from the job's
// sender, recipients, the subject "<job name>, <result>" and the body.
// False, with `error`, when an address cannot be used.
bool BuildReportMessage(const std::string& jobName, const TReportingOption& reporting, const TExecStat& stat,
                        const std::vector<std::string>& mailLines, TMimeMessage& message, std::string& error);

// The connection settings for the server's mail options: implicit TLS on
// port 465, a login only with "Authenticate".
TSmtpSettings SmtpSettingsFrom(const TMailReportingOption& options);

}  // namespace palvero
