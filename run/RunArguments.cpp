/*
 * Holds the usage text of palvero-run and turns its arguments into TRunArguments. ReadCommandLine
 * classifies each argument against kRunOptions. ParseRunArguments sets a flag for each known
 * option and takes the single plain word as the job file. The missing-file check runs only after
 * every argument, so "--help" alone succeeds, but it still fails on an unknown option or a second
 * job file.
 */
#include "run/RunArguments.h"

#include "platform/CommandLine.h"

namespace palvero {

// This text names the options and the exit codes, so a change to kRunOptions or to the exit codes
// means changing it as well.
const char* const kRunUsage =
    "NAME\n"
    "    palvero-run - run one Palvero job file once, in the foreground\n"
    "\n"
    "SYNOPSIS\n"
    "    palvero-run JOBFILE [--simulate] [--allow-mass-delete]\n"
    "\n"
    "DESCRIPTION\n"
    "    Runs the job of JOBFILE (a .pvj job file) once with the server's\n"
    "    engine, without a server: handy for scripts, cron and trying a job out.\n"
    "    It shows a progress line (files and bytes done against what is pending,\n"
    "    and the current action), writes the run log as the job's log option\n"
    "    says (by default <JobPath>/<JobName>.log, beside the job file), runs\n"
    "    the job's pre- and post-sync processes, and mails the report with the\n"
    "    server's mail settings when the job asks for it. <JobName> is the file\n"
    "    name without .pvj and <JobPath> the file's folder.\n"
    "\n"
    "    Ctrl-C (SIGINT) or SIGTERM stops the run; it ends after writing its\n"
    "    summary.\n"
    "\n"
    "OPTIONS\n"
    "    --simulate  decide and log every action but change nothing and start\n"
    "                no pre- or post-sync process\n"
    "    --allow-mass-delete\n"
    "                let an advanced bidirectional job delete more of a side's\n"
    "                files than MaxDeletePercent of the server settings allows\n"
    "                (by default half of the files its last run recorded)\n"
    "    --help, -h  show this text\n"
    "\n"
    "EXIT STATUS\n"
    "    0    the run finished without errors\n"
    "    1    the run finished with errors\n"
    "    2    the run was stopped or aborted (an error or its time limit)\n"
    "    3    the job file cannot be read, or a bad command line\n"
    "\n"
    "FILES\n"
    "    /etc/palvero/settings.xml\n"
    "        the machine-wide settings: the mail settings of the report come\n"
    "        from here while they hold \"RunAsService\" (the service is set up)\n"
    "    ~/.config/palvero/settings.xml\n"
    "        otherwise, the mail settings of the user who runs the job\n"
    "    ~/.local/share/palvero/state\n"
    "        what the last run of each advanced bidirectional job found, one\n"
    "        database per job (/var/lib/palvero/state with the service); the\n"
    "        server's runs of the same job file share it\n"
    "\n"
    "ENVIRONMENT\n"
    "    PALVERO_HOME\n"
    "        when set, the settings are read from $PALVERO_HOME/machine and\n"
    "        $PALVERO_HOME/user instead, and the records kept in\n"
    "        $PALVERO_HOME/state\n"
    "\n"
    "EXAMPLES\n"
    "    palvero-run Docs.pvj --simulate\n"
    "        see what the job would do\n"
    "    palvero-run Docs.pvj\n"
    "        do it\n"
    "\n"
    "SEE ALSO\n"
    "    palvero-ctl(1), palvero-svr(8)\n";

namespace {

// The options ReadCommandLine recognises. ParseRunArguments has a branch for each of them, and its
// last branch relies on there being exactly three.
constexpr TOptionSpec kRunOptions[] = {
    {.Name = "help", .Short = 'h'},
    {.Name = "simulate"},
    {.Name = "allow-mass-delete"},
};

}  // namespace

bool ParseRunArguments(const std::vector<std::string>& args, TRunArguments& parsed, std::string& error) {
  using TKind = TCommandLineItem::TKind;
  // Arguments are taken in order, and the first error returns at once, leaving `parsed` with
  // whatever was set before it.
  for (const TCommandLineItem& item : ReadCommandLine(args, kRunOptions)) {
    if (item.Kind == TKind::Word) {
      // A second word is refused even when it repeats the first, as in "a.pvj a.pvj".
      if (!parsed.JobFile.empty()) {
        error = "more than one job file given";
        return false;
      }
      parsed.JobFile = item.Value;
    } else if (item.Kind != TKind::Option) {
      // Anything that is neither a word nor a known option, such as "--simulat", is reported with
      // its text as typed.
      error = "unknown option: " + item.Text;
      return false;
    } else if (item.Spec->Name == "help") {
      parsed.Help = true;
    } else if (item.Spec->Name == "simulate") {
      parsed.Simulate = true;
    } else {
      // With only three options, whatever reaches this branch is allow-mass-delete. A new entry in
      // kRunOptions needs its own branch before this one, or it would set this flag.
      parsed.AllowMassDelete = true;
    }
  }
  // Without --help a job file is required. With --help the file may be missing, and the caller
  // sees Help set.
  if (!parsed.Help && parsed.JobFile.empty()) {
    error = "no job file given";
    return false;
  }
  return true;
}

}  // namespace palvero
