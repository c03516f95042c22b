// The run log packed as a ZIP archive for the mail report. The archive is
// built in memory: a file beside the log could clobber a file of the same
// name, and two runs that share a log file would overwrite and delete each
// other's archive.
#pragma once

#include <string>

namespace palvero {

// A new ZIP archive holding the file `log` under its own file name (UTF-8
// flagged), deflated at the strongest level. False, with `error`, when the
// file cannot be read or the archive not made.
bool ZipLogFile(const std::string& log, std::string& archive, std::string& error);

}  // namespace palvero
