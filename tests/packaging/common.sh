# Shared by the packaging checks: a scratch folder removed at the end, a
# failure that names what failed, and a real server started in the
# background. Sourced; expects "set -euo pipefail".

scratch=$(mktemp -d)
server_pid=""
cleanup() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# start_server PROGRAM ARGS...: starts a palvero-svr on a free port and waits,
# at most 30 seconds, for the line in which it tells its port and jobs
# folder; sets server_pid, server_port and server_line.
start_server() {
    coproc SERVER { exec "$@" --port 0 2>&1; }
    server_pid=$SERVER_PID
    server_port=""
    server_line=""
    local line
    while IFS= read -r -t 30 -u "${SERVER[0]}" line; do
        if [[ $line =~ listening\ on\ port\ ([0-9]+) ]]; then
            server_port=${BASH_REMATCH[1]}
            server_line=$line
            return 0
        fi
    done
    fail "$1 did not start"
}

# stop_server: stops it with SIGTERM, as systemd does; it must end with 0.
stop_server() {
    kill "$server_pid"
    local status=0
    wait "$server_pid" || status=$?
    server_pid=""
    ((status == 0)) || fail "the server ended with $status after SIGTERM"
}
