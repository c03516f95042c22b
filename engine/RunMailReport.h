// Mailing the report of a run that has ended, from inside the run: the
// report itself (its message, SMTP, the zipped log) is report/'s; this
// part decides from the run whether one goes out, shows the run's action
// while it mails, lets a stop cut it short and turns a failure into a
// message of the run's statistics. A failed mail never fails the run.
#pragma once

#include <string>

#include "engine/RunContext.h"
#include "model/JobOption.h"
#include "model/Option.h"
#include "report/SmtpClient.h"

namespace palvero {

// Mails the report of the ended run when the job asks for one and the
// run's outcome meets the occasion; the log file written by `run.Log` (closed
// by now) is attached as "<log name>.zip" when the job says so. A stopped,
// aborted or timed-out run sends nothing. True when the server took the
// mail; the caller then records "Mail send to: %s".
bool SendMailReport(TRunContext& run, const std::string& jobName, const TReportingOption& reporting,
                    const TMailReportingOption& mailOptions);
bool SendMailReport(TRunContext& run, const std::string& jobName, const TReportingOption& reporting,
                    const TSmtpSettings& smtp);

}  // namespace palvero
