/*
 * Builds the "--help" manual pages of the two server programs and the short usage reminder printed
 * after a bad command line. Passages both programs share (options, description, exit statuses, the
 * home variable) are kept once as constants and spliced into each page, so the foreground page and
 * the systemd page differ only in their own sections. HostManual picks a page by host kind, and
 * HostUsage fills in the program name it is given. Nothing here reads settings or the environment:
 * the paths, unit name and default port are fixed text.
 */
#include "server/HostHelp.h"

namespace palvero {
namespace {

// The option list both programs accept, placed under each page's OPTIONS heading. Lines are
// wrapped by hand, with continuation lines indented to the description column, so an edited entry
// must keep that layout to line up with its neighbours.
constexpr const char* kOptions =
    "    --port N           listen on port N instead of the stored server port\n"
    "                       (0: any free port)\n"
    "    --jobs-folder DIR  keep the job files in DIR instead of the stored jobs\n"
    "                       folder; a relative DIR is taken from the current\n"
    "                       directory\n"
    "    --allow-remote     accept connections from other machines, not only\n"
    "                       from this one\n"
    "    --set-password     read a new remote access password (twice without\n"
    "                       echo from a terminal, else one line of standard\n"
    "                       input), store it and exit\n"
    "    --help, -h         show this text\n"
    "    The settings given here apply to this process only; nothing is stored.\n";

// The shared description, spliced straight after each page's "DESCRIPTION" heading. Every line
// carries its own four-space indent and the text ends with a newline, so each page can add its own
// paragraphs after one more blank line.
constexpr const char* kDescription =
    "    Keeps the sync jobs of its jobs folder, launches them on schedule or on\n"
    "    request, runs them, and lets palvero-ctl and the desktop client\n"
    "    administer them over TCP. At start it listens first (on 127.0.0.1 only\n"
    "    unless remote administration is allowed), loads every job file of the\n"
    "    jobs folder, computes each job's next launch (a launch missed while the\n"
    "    server was down is not caught up) and makes its first schedule check\n"
    "    three seconds later.\n"
    "\n"
    "    SIGTERM, SIGINT and a client's request to stop the server stop it the\n"
    "    same way: connections close, every run is asked to stop, and the server\n"
    "    waits, without a time-out, until each run has written its log summary\n"
    "    and its job file.\n"
    "\n"
    "    At most one server runs for the same data: a second one ends at once\n"
    "    with status 0, and palvero-svr also does so while the service runs.\n";

// Unlike the other shared passages, this one carries its own "EXIT STATUS" heading, so a page
// inserts it without writing a heading before it. The service page adds a note on the statuses of
// its service commands in its SERVICE COMMANDS section.
constexpr const char* kExitStatus =
    "EXIT STATUS\n"
    "    0    stopped; or another server already runs\n"
    "    1    a start-up failure other than a taken port\n"
    "    2    a bad command line\n"
    "    100  the port is taken\n";

// The first entry under ENVIRONMENT on both pages. Each page lists its own variables after it, so
// the entry ends with a newline and adds no blank line.
constexpr const char* kHomeVariable =
    "    PALVERO_HOME\n"
    "        when set, the settings ($PALVERO_HOME/machine and\n"
    "        $PALVERO_HOME/user), the default jobs folder ($PALVERO_HOME/Jobs)\n"
    "        and the lock file ($PALVERO_HOME/server.lock) are kept in this\n"
    "        folder instead; for trials and tests\n";

// The page of the foreground program. It has no SERVICE COMMANDS section, and EXIT STATUS follows
// OPTIONS directly after one blank line.
std::string StandaloneManual() {
  // The first literal is wrapped in std::string so that every following + has a string on its
  // left. Adjacent literals join before any + applies, so no step ever adds two bare character
  // pointers together.
  return std::string(
             "NAME\n"
             "    palvero-svr - the Palvero server, run in the foreground\n"
             "\n"
             "SYNOPSIS\n"
             "    palvero-svr [--port N] [--jobs-folder DIR] [--allow-remote]\n"
             "    palvero-svr --set-password\n"
             "\n"
             "DESCRIPTION\n") +
         kDescription +
         "\n"
         "    palvero-svr keeps its settings and jobs in the data of the user it runs\n"
         "    as. It reports on standard error the port it listens on and its jobs\n"
         "    folder. palvero-svc is the same server run by systemd.\n"
         "\n"
         "OPTIONS\n" +
         kOptions + "\n" + kExitStatus +
         "\n"
         "FILES\n"
         "    ~/.config/palvero/settings.xml\n"
         "        the start settings (port, jobs folder, remote access) and the\n"
         "        server's options (simultaneous runs, e-mail reports)\n"
         "    ~/.local/share/palvero/Jobs\n"
         "        the default jobs folder: one .pvj job file per job, in folders\n"
         "    $XDG_RUNTIME_DIR/palvero/server.lock\n"
         "        the lock file held while the server runs\n"
         "\n"
         "ENVIRONMENT\n" +
         kHomeVariable +
         "    XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR\n"
         "        move the settings, the default jobs folder and the lock file as\n"
         "        usual\n"
         "\n"
         "EXAMPLES\n"
         "    palvero-svr\n"
         "        serve with the stored settings (port 9736 by default)\n"
         "    palvero-svr --port 0 --jobs-folder ./jobs\n"
         "        try jobs out: any free port, the job files of ./jobs\n"
         "\n"
         "SEE ALSO\n"
         "    palvero-svc(8), palvero-ctl(1), palvero-run(1)\n";
}

// The page of the systemd service. It adds SERVICE COMMANDS between OPTIONS and EXIT STATUS,
// describes the unit's start-up notice and status 100, and lists the machine-wide paths under
// /etc, /var/lib and /run in place of the per-user ones.
std::string ServiceManual() {
  // Built the same way as the foreground page, from one std::string followed by spliced constants
  // and literals. Sections must stay in this order because each literal supplies the blank line
  // and heading for the constant that comes after it.
  return std::string(
             "NAME\n"
             "    palvero-svc - the Palvero server as a systemd service\n"
             "\n"
             "SYNOPSIS\n"
             "    palvero-svc [--port N] [--jobs-folder DIR] [--allow-remote]\n"
             "    palvero-svc --set-password\n"
             "    palvero-svc INSTALL [--user NAME] [SILENT]\n"
             "    palvero-svc UNINSTALL [SILENT]\n"
             "    palvero-svc SETTINGS [FILE]\n"
             "\n"
             "DESCRIPTION\n") +
         kDescription +
         "\n"
         "    palvero-svc is started by systemd as the unit palvero.service\n"
         "    (Type=notify): it reports that it is ready only once it listens and has\n"
         "    loaded its jobs, and it ends with status 100, without being restarted,\n"
         "    when its port is taken. Start and stop it with systemctl start\n"
         "    palvero and systemctl stop palvero. palvero-svr is the same server run\n"
         "    in the foreground.\n"
         "\n"
         "    The unit keeps the service away from kernel settings, modules and logs\n"
         "    and gives it a /tmp and /var/tmp of its own: a job's folders must not\n"
         "    lie there. Every other folder stays readable and writable.\n"
         "\n"
         "OPTIONS\n" +
         kOptions +
         "\n"
         "SERVICE COMMANDS\n"
         "    INSTALL    write /etc/systemd/system/palvero.service for this program,\n"
         "               reload systemd and enable the unit; it starts at the next\n"
         "               boot, or at once with systemctl start palvero\n"
         "    --user NAME\n"
         "               with INSTALL: run the service as the user NAME instead of\n"
         "               root, and make NAME the owner of /etc/palvero and\n"
         "               /var/lib/palvero, which the service reads and writes\n"
         "    UNINSTALL  disable the unit and remove the file INSTALL wrote; a\n"
         "               running service goes on until it is stopped\n"
         "    SETTINGS   store the local server's settings that FILE (or standard\n"
         "               input) holds, a document the desktop client writes, in\n"
         "               /etc/palvero:\n"
         "               for the service all of them, handed to the service's user;\n"
         "               otherwise only the end of \"RunAsService\". The client runs\n"
         "               it through pkexec when its user may not write there\n"
         "    SILENT     print nothing about the outcome of INSTALL or UNINSTALL\n"
         "    The words are taken in any letter case, also with a leading / or -.\n"
         "    INSTALL, UNINSTALL and SETTINGS end with 0 when done, 1 when not.\n"
         "\n" +
         kExitStatus +
         "\n"
         "FILES\n"
         "    /etc/palvero/settings.xml\n"
         "        the machine-wide settings; while they hold \"RunAsService\" (the\n"
         "        package sets it when it creates them), the service keeps its\n"
         "        start settings and options here and its jobs in /var/lib/palvero;\n"
         "        otherwise it uses the settings and data of the user it runs as,\n"
         "        like palvero-svr\n"
         "    /var/lib/palvero/Jobs\n"
         "        the service's default jobs folder\n"
         "    /run/palvero/server.lock\n"
         "        the lock file held while the service runs\n"
         "    /etc/systemd/system/palvero.service\n"
         "        the unit INSTALL writes (an installed package brings its own)\n"
         "\n"
         "ENVIRONMENT\n" +
         kHomeVariable +
         "    PALVERO_UNIT_DIR\n"
         "        the folder INSTALL writes the unit to and UNINSTALL removes it from\n"
         "        (/etc/systemd/system)\n"
         "    PALVERO_SYSTEMCTL\n"
         "        the systemctl program INSTALL and UNINSTALL run\n"
         "\n"
         "EXAMPLES\n"
         "    systemctl enable --now palvero\n"
         "        start the installed service now and at every boot\n"
         "    palvero-svc INSTALL\n"
         "        set up the service for a program that no package installed\n"
         "    journalctl -u palvero\n"
         "        what the service reported\n"
         "\n"
         "SEE ALSO\n"
         "    palvero-svr(8), palvero-ctl(1), palvero-run(1), systemctl(1)\n";
}

}  // namespace

// Only THostKind::Service gets the service page; every other kind gets the foreground page.
std::string HostManual(THostKind kind) {
  return kind == THostKind::Service ? ServiceManual() : StandaloneManual();
}

// The reminder shows only the serving options, not --set-password or the service commands, and
// points to --help for the rest. The name is used as given: for "palvero-svc" it prints "Usage:
// palvero-svc [--port N] [--jobs-folder DIR] [--allow-remote]" and then "See "palvero-svc --help"
// for more."
std::string HostUsage(const std::string& program) {
  // "Usage: " + program already yields a std::string because program is one, so the remaining
  // literals append to it.
  return "Usage: " + program + " [--port N] [--jobs-folder DIR] [--allow-remote]\n" + "See \"" + program +
         " --help\" for more.\n";
}

}  // namespace palvero
