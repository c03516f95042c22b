/*
 * Builds the manual text of palvero-ctl from one table of command pages. The general page lists
 * each page's name and summary in table order. A command page is assembled from the matching entry
 * under NAME, SYNOPSIS, DESCRIPTION, OPTIONS and EXIT STATUS. Both kinds of page put the exit
 * codes shared by server commands before a page's own. Only text is returned; printing is left to
 * the caller.
 */
#include "cli/CtlHelp.h"

#include <vector>

namespace palvero {

namespace {

// One command's manual page, every member a string literal. Description, Options and Exits hold
// whole lines already indented by four blanks, each ending in a newline, so the builders append
// them unchanged. Name and Summary are single phrases, and Synopsis has no final newline.
struct THelpPage {
  // The command word. FindPage compares it exactly, so case matters and an abbreviation finds
  // nothing.
  const char* Name;
  // Shown both in the general COMMANDS list and on the page's NAME line.
  const char* Summary;
  // Follows "palvero-ctl [CONNECTION OPTIONS] " on a command page. Only its first line gets that
  // prefix, so further lines (as for options) spell out "palvero-ctl" themselves after four
  // blanks.
  const char* Synopsis;
  // Shown under DESCRIPTION; CtlCommandHelp adds a blank line after its final newline.
  const char* Description;
  // Must never be null, because CtlCommandHelp reads its first character to decide whether an
  // OPTIONS section is written.
  const char* Options;  // empty: none of its own
  // Printed after the common codes, not merged in numeric order, so the run page reads 0, 10, 11,
  // 12, 15, 64, 130 and then 1, 2, 13, 14. An empty one, as for watch, leaves only the common
  // codes.
  const char* Exits;    // the codes the command adds to the common ones
};

// Codes every command that talks to a server can end with.
constexpr const char* kCommonExits =
    "    0    success\n"
    "    10   cannot connect: refused, unreachable, not a Palvero server, or no\n"
    "         handshake within the time-out\n"
    "    11   version mismatch: the server speaks another protocol version\n"
    "    12   authentication refused, or the server asked for a password and\n"
    "         none could be had\n"
    "    15   the connection was lost (or the server stopped answering) during\n"
    "         the command\n"
    "    64   usage error\n"
    "    130  interrupted while waiting\n";

// Built once, on the first call, as a function-local static; the language makes that
// initialisation happen once even with several threads. References and pointers into it stay valid
// to the end of the program, and the table's order is the order of the COMMANDS list.
const std::vector<THelpPage>& Pages() {
  // The exit texts of every entry, like those of the general page, write the codes of TCtlExit as
  // literal numbers. A change to a code there has to be made in these texts by hand as well.
  static const std::vector<THelpPage> pages = {
      {"list", "show the job tree with its columns", "list [PATH] [--json]",
       "    Shows the jobs and folders at and below PATH (the whole tree by default)\n"
       "    with the columns of the job tree: Name, Last Run, Result, Frequency,\n"
       "    Next Launch and Status. Folders are shown with a trailing backslash and\n"
       "    their contents indented below them.\n",
       "    --json  print one JSON object: {\"server\", \"path\", \"items\": [...]}; each\n"
       "            item has path, name, type (\"job\" or \"folder\"), depth, lastRun,\n"
       "            result, frequency, nextLaunch, status, scheduled, errors and\n"
       "            warnings, and for jobs state (Normal, Editing, Waiting, Running,\n"
       "            Paused) and the times lastRunStart, lastRunStop and nextLaunchTime\n"
       "            in ISO 8601 (\"2026-03-01T18:30:00\", the server's local time,\n"
       "            which is all the server tells), or null when there is none (not\n"
       "            run yet, still running, not scheduled).\n",
       "    13   no job or folder at PATH\n"},
      {"show", "show a job's properties and its last run", "show PATH",
       "    Prints the properties of the job or folder at PATH as an indented list\n"
       "    (job file, folder pairs, policy, filters, schedule and options), and for\n"
       "    a job the statistics of its last run: start, duration, how it stopped,\n"
       "    its result, the counts of folders, files and bytes, and its messages.\n",
       "", "    13   no job or folder at PATH\n"},
      {"run", "run a job, or every job of a folder", "run PATH [--wait]",
       "    Asks the server to run the job at PATH, or every job within the folder at\n"
       "    PATH that can run now. A paused job goes on. Jobs that are busy are left\n"
       "    alone; when nothing can run, nothing is sent.\n",
       "    --wait  follow the runs to their end: a progress bar on a terminal (files\n"
       "            and bytes done against everything done or pending, and the\n"
       "            current action), plain lines otherwise; then one summary line\n"
       "            per job, and the exit status tells the outcome.\n",
       "    1    --wait: a run ended with errors\n"
       "    2    --wait: a run was stopped, aborted or hit its time limit\n"
       "    13   no job or folder at PATH\n"
       "    14   nothing at PATH can run in its present state\n"},
      {"run-alone", "run a job with no other job beside it", "run-alone PATH [--wait]",
       "    As run, but the server admits each run only while no other job runs.\n",
       "    --wait  as for run.\n",
       "    1, 2    --wait: as for run\n    13   no job or folder at PATH\n    14   nothing at PATH can run "
       "now\n"},
      {"simulate", "simulate a job: decide everything, change nothing", "simulate PATH [--wait]",
       "    As run, but the run only logs what it would do. Only idle jobs can be\n    simulated.\n",
       "    --wait  as for run.\n",
       "    1, 2    --wait: as for run\n    13   no job or folder at PATH\n    14   nothing at PATH can be "
       "simulated now\n"},
      {"simulate-alone", "simulate with no other job beside it", "simulate-alone PATH [--wait]",
       "    As simulate, admitted only while no other job runs.\n", "    --wait  as for run.\n",
       "    1, 2    --wait: as for run\n    13   no job or folder at PATH\n    14   nothing at PATH can be "
       "simulated now\n"},
      {"pause", "pause the runs at or below a path", "pause PATH",
       "    Holds every waiting or running job at or below PATH. Pass \\ for all.\n"
       "    \"run\" makes a paused job go on.\n",
       "",
       "    13   no job or folder at PATH\n    14   nothing at PATH can be paused\n"
       "    16   the server paused nothing\n"},
      {"stop", "stop the runs at or below a path", "stop PATH [--wait]",
       "    Asks every run at or below PATH to stop. Pass \\ for all.\n",
       "    --wait  follow the stopping runs to their end (see run); the exit\n"
       "            status is then that of the runs (2 for a stopped one).\n",
       "    1, 2    --wait: as for run\n    13   no job or folder at PATH\n    14   nothing at PATH is "
       "running\n"},
      {"enable", "switch schedules on", "enable PATH",
       "    Switches on the schedule of the job at PATH or of every job within the\n"
       "    folder, and prints the next launch of each.\n",
       "",
       "    13   no job or folder at PATH\n    14   nothing at PATH can be enabled, or a\n"
       "         schedule has no launch left (a one-day schedule whose day has passed)\n"},
      {"disable", "switch schedules off", "disable PATH",
       "    Switches off the schedule of the job at PATH or of every job within the\n    folder.\n", "",
       "    13   no job or folder at PATH\n    14   nothing at PATH can be disabled\n"},
      {"postpone", "skip the next scheduled launch", "postpone PATH",
       "    Moves the next launch of the scheduled jobs at or below PATH to the one\n    after it.\n", "",
       "    13   no job or folder at PATH\n    14   nothing at PATH can be postponed\n"},
      {"bring-forward", "launch at the earliest time the schedule allows", "bring-forward PATH",
       "    Brings the next launch of the scheduled jobs at or below PATH forward.\n", "",
       "    13   no job or folder at PATH\n    14   nothing at PATH can be brought forward\n"},
      {"add", "add a job from a job file", "add FOLDER JOBFILE [--name NAME]",
       "    Reads JOBFILE (a .pvj job file, as export writes it) and adds the job to\n"
       "    the folder FOLDER on the server. The job keeps the name in the file (or\n"
       "    the file's name without extension); a name already taken in the folder\n"
       "    gets a number: \"Name (2)\". Prints the new job's path.\n",
       "    --name NAME  the name of the new job.\n",
       "    13   no folder at FOLDER\n    16   the server did not add the job\n"
       "    17   JOBFILE cannot be read or is not a job file\n"},
      {"export", "write a job to a job file", "export PATH FILE [--force]",
       "    Writes the job at PATH to FILE as a job file, with its schedule switched\n"
       "    off, so that the copy never launches by itself where it is added.\n",
       "    --force, -f  overwrite FILE when it exists.\n",
       "    13   no job at PATH\n    17   FILE exists (without --force) or cannot be written\n"},
      {"mkdir", "make a job folder", "mkdir PATH", "    Makes the folder PATH; its parent must exist.\n", "",
       "    13   no folder where PATH's parent should be\n    16   the name is taken, or the server did not "
       "make it\n"},
      {"rename", "rename a job or folder", "rename PATH NEWNAME",
       "    Gives the job or folder at PATH the name NEWNAME. Blanks around the name\n"
       "    are dropped, and each of  \\ / : * ? \" < > |  becomes \"_\".\n",
       "",
       "    13   no job or folder at PATH\n    14   it is busy (a job not idle, or a folder with busy jobs)\n"
       "    16   the name is taken, or the server did not rename it\n"},
      {"delete", "delete a job or folder", "delete PATH [--yes]",
       "    Deletes the job at PATH, or the folder with everything in it, from the\n"
       "    server's jobs folder. Asks for confirmation on the terminal first;\n"
       "    without a terminal, --yes is required.\n",
       "    --yes, -y  delete without asking.\n",
       "    13   no job or folder at PATH\n    14   it is busy\n    16   the server did not delete it\n"
       "    18   the answer to the confirmation was no\n    64   no terminal to ask on and no --yes\n"},
      {"log", "print a job's run log", "log PATH",
       "    Prints the run log of the job at PATH as UTF-8 text. The server hands\n"
       "    out no log while a run writes it.\n",
       "",
       "    13   no job at PATH\n    14   the job's run has its log\n"
       "    16   the server has no log for the job (none written yet, or in use)\n"},
      {"watch", "print every notification of the server", "watch",
       "    Prints every line the server sends, one per line, as it arrives: the\n"
       "    time, the word and its parameter, and what it means for the tree (the\n"
       "    status and result of a job, the progress of a run). Runs until\n"
       "    interrupted (Ctrl+C, which ends it with status 0) or until the\n"
       "    connection is lost (15).\n",
       "", ""},
      {"options", "read or change the server's options",
       "options get [--xml]\n"
       "    palvero-ctl options set KEY=VALUE... [--from-file FILE]\n"
       "    palvero-ctl options unset KEY...\n"
       "    palvero-ctl options set-password",
       "    get prints the server's performance and e-mail options, one KEY=VALUE\n"
       "    per line. A KEY is the option's place in the options document below its\n"
       "    element \"Options\": element names joined by \"/\", with \"@Name\" last for\n"
       "    an attribute, for instance\n"
       "        Performance/SimultaneousLimit=2\n"
       "        Performance/WakeComputer=0\n"
       "        EMailReporting/@Server=smtp.example.org\n"
       "        EMailReporting/@Port=25\n"
       "        EMailReporting/Authenticate/@UserName=mailer\n"
       "    Yes/no values are 1 and 0 (true and false are taken as well).\n"
       "    set changes the options given and keeps the others; unset removes an\n"
       "    element or attribute (unset EMailReporting/Authenticate switches\n"
       "    authentication off). A key the server does not keep, or a value it\n"
       "    cannot hold, is refused before anything is sent. The e-mail password\n"
       "    is never sent by the server; it stays as stored unless set. The start\n"
       "    settings (port, jobs folder, remote access) are not carried by the\n"
       "    protocol, except for the remote access password:\n"
       "    set-password reads a new remote access password (twice without echo on\n"
       "    a terminal, else the first line of standard input; never from the\n"
       "    command line) and sends only a salted hash of it. The server stores it\n"
       "    and asks for it from the next login on; get shows the salt of the one\n"
       "    in effect as RemoteAccess/@PasswordSalt.\n",
       "    --xml             get: print the options document itself.\n"
       "    --from-file FILE  set: read KEY=VALUE lines from FILE (\"-\" for standard\n"
       "                      input; blank lines and lines starting with # are\n"
       "                      skipped); keeps a secret off the command line.\n",
       "    16   the server sent no options or did not take them (or the password)\n"
       "    17   --from-file FILE cannot be read\n"
       "    64   set-password: no password, or the two typed differ\n"},
      {"stop-server", "stop the server", "stop-server",
       "    Asks the server to stop, and waits (for the time-out) until it has\n"
       "    closed the connection, which it does once every run has stopped and\n"
       "    saved its job: \"stopped\" means its work is written.\n",
       "", "    16   the server did not stop within the time-out\n"},
  };
  // Returns a reference, so the table is never rebuilt or copied per call.
  return pages;
}

// Searches the table in order by exact name. It returns null for any word that is not a command,
// including the empty word and "help", which has no page of its own.
const THelpPage* FindPage(const std::string& name) {
  for (const THelpPage& page : Pages())
    if (name == page.Name) return &page;
  return nullptr;
}

}  // namespace

// Assembled on each call from fixed text and the table; only the COMMANDS list varies with the
// pages.
std::string CtlGeneralHelp() {
  // Uses the layout of a manual page, with section names flush left and text indented four blanks;
  // CtlCommandHelp uses the same layout so both kinds of page read alike.
  std::string text =
      "NAME\n"
      "    palvero-ctl - administer a Palvero server from the command line\n"
      "\n"
      "SYNOPSIS\n"
      "    palvero-ctl [--host HOST] [--port PORT] [--password-file FILE]\n"
      "                [--timeout SECONDS] COMMAND [ARGUMENTS] [OPTIONS]\n"
      "    palvero-ctl help [COMMAND]\n"
      "    palvero-ctl COMMAND --help\n"
      "\n"
      "DESCRIPTION\n"
      "    Connects to a server, runs one command on its job tree and ends. What\n"
      "    the server would silently refuse (a missing path, a job in a state that\n"
      "    does not allow the command) is checked first and reported with its own\n"
      "    exit status.\n"
      "\n"
      "COMMANDS\n";
  // Writes one line per page in table order, with the summaries aligned in one column.
  for (const THelpPage& page : Pages()) {
    // A copy of the name, so resize can pad it.
    std::string name = page.Name;
    // Pads the name to 16 columns, so every summary starts at column 21: "list" gets 12 blanks.
    // The longest name, "simulate-alone" (14 characters), still leaves 2. A name of 16 characters
    // would leave no gap, and a longer one would be cut by resize.
    name.resize(16, ' ');
    text += "    " + name + page.Summary + "\n";
  }
  text +=
      "\n"
      "CONNECTION OPTIONS\n"
      "    --host HOST           the server's host name or address (127.0.0.1)\n"
      "    --port PORT           the server's port (9736)\n"
      "    --password-file FILE  the password is the first line of FILE\n"
      "    --timeout SECONDS     how long to wait for the server to answer (30);\n"
      "                          --wait, watch and typing a password have no limit\n"
      "\n"
      "PASSWORD\n"
      "    A server asks for its remote access password when the client is not on\n"
      "    its machine, or is another user there. The password is taken from\n"
      "    --password-file, else from the environment variable PALVERO_PASSWORD,\n"
      "    else asked for on the terminal without echo. It is never taken from the\n"
      "    command line itself, where other users could read it.\n"
      "\n"
      "PATHS\n"
      "    Jobs and folders are named by their path in the job tree, from the root\n"
      "    \"\\\": \\Folder\\Job. \"/\" may stand for \"\\\" and the leading separator may\n"
      "    be left out (Folder/Job). Names are compared without regard to case.\n"
      "\n"
      "EXIT STATUS\n";
  // The shared codes come first and the others follow, in the same order a command page uses.
  text += kCommonExits;
  // Lists 1, 2, 13, 14, 16, 17 and 18; together with kCommonExits, each code of TCtlExit appears
  // once.
  text +=
      "    1    a followed run (--wait) ended with errors\n"
      "    2    a followed run was stopped, aborted or hit its time limit\n"
      "    13   no job or folder at the path given\n"
      "    14   the command is not possible in the item's present state\n"
      "    16   the server did not carry the command out\n"
      "    17   a file named on the command line cannot be read or written\n"
      "    18   the answer to a confirmation was no\n"
      "    Every status but 0 comes with one line on standard error.\n"
      "\n"
      "ENVIRONMENT\n"
      "    PALVERO_PASSWORD  the password, when --password-file is not given\n"
      "\n"
      "EXAMPLES\n"
      "    palvero-ctl list\n"
      "        the whole tree with its columns\n"
      "    palvero-ctl run /Backups/Docs --wait\n"
      "        run a job and follow it to its end\n"
      "    palvero-ctl simulate /Backups --wait\n"
      "        every job of a folder, changing nothing\n"
      "    palvero-ctl add /Backups Docs.pvj\n"
      "        a job file, as palvero-run takes it, becomes a job\n"
      "    palvero-ctl --host files.example.org --password-file ~/.palvero-pw list\n"
      "        a server on another machine\n"
      "    palvero-ctl options set Performance/SimultaneousLimit=2\n"
      "        at most two runs at a time\n"
      "\n"
      "SEE ALSO\n"
      "    palvero-run(1), palvero-svr(8), palvero-svc(8)\n";
  return text;
}

// Returns an empty string for an unknown word, which lets callers tell an unknown word from a real
// page without a separate lookup.
std::string CtlCommandHelp(const std::string& command) {
  const THelpPage* page = FindPage(command);
  if (page == nullptr) return {};
  // Wrapping Name in std::string turns the chain into string concatenation; two C string pointers
  // cannot be added.
  std::string text = "NAME\n    palvero-ctl " + std::string(page->Name) + " - " + page->Summary + "\n\n";
  text += "SYNOPSIS\n    palvero-ctl [CONNECTION OPTIONS] " + std::string(page->Synopsis) + "\n\n";
  // Description already ends in a newline; the extra one leaves a blank line before the next
  // section.
  text += "DESCRIPTION\n" + std::string(page->Description) + "\n";
  // The OPTIONS section appears only when the page has options of its own. Pages such as show and
  // pause go straight from DESCRIPTION to EXIT STATUS.
  if (*page->Options != '\0') text += "OPTIONS\n" + std::string(page->Options) + "\n";
  // Exits needs no separator: kCommonExits ends in a newline, and for watch, whose Exits is empty,
  // its last line ends the list.
  text += "EXIT STATUS\n" + std::string(kCommonExits) + page->Exits;
  // Starts with a newline, which leaves a blank line after the exit list.
  text += "\nSee \"palvero-ctl --help\" for the connection options, passwords and paths.\n";
  return text;
}

}  // namespace palvero
