/*
 * Supplies the fixed text printed for --help, which the manual page is also made from; it is one
 * constant string, and this code keeps no state.
 */
#include "client/ClientManual.h"

namespace palvero {

// Returns a pointer to a string literal, which has static storage, so the caller may keep it for
// the whole run but must not free or change it.
const char* ClientManualText() {
  // A raw string literal: the backslashes in job paths such as \Backups\Docs and
  // \\Office\Backups\Docs print exactly as written, with no escaping. The text starts right after
  // the opening delimiter and ends with a newline before the closing one. The default port 9736
  // named here is also the value the connection dialog's port field starts with, so a change to
  // one must be made in both places.
  return R"(NAME
    palvero - the Palvero desktop administration client

SYNOPSIS
    palvero [--help] [-Convert] [-Background] [-Simulate] [-Alone] [-Stop]
            [-Exit] [JOB...]

DESCRIPTION
    Shows every Palvero server you administer in one window: "Local Jobs",
    the server on this machine, and any remote server added with File,
    Remote Administration, Add Connection. Below each server are its job
    folders and jobs with their last run, result, frequency, next launch
    and status, followed live as the server runs them; the panels below the
    tree show the selected item's properties, the statistics of a job's run
    and its messages.

    Connections are made over TCP to the server's port (9736 unless its
    settings say otherwise). A server on this machine lets its own user and
    root in without a password; others ask for the remote access password,
    which the client keeps only when Save Password is ticked.

    F1 opens the help pages. The window's layout, the connections and the
    client's options are kept in the user's settings file.

OPTIONS
    --help, -h  show this text

    A switch may be written with "-", "--" or "/" and in any case. With
    switches or jobs the running client (if there is one for this user)
    takes them over and this start ends at once.

    -Convert    turn the jobs of an older installation's Job.ini (in the
                install folder) into job files of the local server's
                default jobs folder; done only while that folder does not
                exist yet
    -Background
        start with the window hidden in the tray (only with Minimize to
        Tray on and a tray to show it in)
    -Simulate   simulate the jobs instead of running them
    -Alone      run (or simulate) each job alone, as its only run
    -Stop       stop the jobs
    -Exit       end the client once every job named has ended, without
                asking

    JOB is a job's path on the local server, \Backups\Docs, or on another
    server by its connection's name, \\Office\Backups\Docs; "/" may stand
    for "\" (/Backups/Docs, //Office/Backups/Docs). Each job is connected
    to, started and followed until it has ended.

    Other starts end at once when a client of the same user runs, unless
    AllowMultipleInstance is set in the user's settings.

FILES
    ~/.config/palvero/settings.xml
        the connections, the window's layout and the client's options; a
        saved password is scrambled there, which hides it but is no
        encryption
    $XDG_RUNTIME_DIR/palvero/logs
        logs fetched from remote servers while they are viewed; removed
        when the client ends
    $XDG_RUNTIME_DIR/palvero/client.lock, client.sock
        the running client's lock and the socket later starts hand their
        command line to (/tmp/palvero-UID without XDG_RUNTIME_DIR)

ENVIRONMENT
    PALVERO_HOME
        when set, the settings are kept in $PALVERO_HOME/user and fetched
        logs in $PALVERO_HOME/logs instead; for trials and tests
    XDG_CONFIG_HOME, XDG_RUNTIME_DIR
        where the settings and the fetched logs are kept
)";
}

}  // namespace palvero
