#include "support/FakeSystemctl.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace palvero::test {

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so line endings and a trailing newline come back unchanged; Calls checks
// that the file exists before relying on it.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Append mode on every call makes successive FailVerb calls accumulate one verb per line; the
// temporary stream is flushed and closed at the end of the statement.
void Append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

// $D is the stand-in's folder. A unit written by the service program reads
// ExecStart=/path and maybe User=name, which daemon-reload turns into what
// "systemctl show" reports for a loaded unit.
constexpr const char* kScript = R"SH(
echo "$*" >> "$D/calls.txt"
if grep -qx "$1" "$D/fail.txt" 2>/dev/null; then
  echo "Failed to $1 palvero.service: Access denied" >&2
  exit 1
fi
set_value() {
  grep -v "^$1=" "$D/state.txt" > "$D/state.new"
  echo "$1=$2" >> "$D/state.new"
  mv "$D/state.new" "$D/state.txt"
}
unit="$D/units/palvero.service"
case "$1" in
  show) cat "$D/state.txt" ;;
  status) echo "palvero.service - Palvero Service"; cat "$D/state.txt" ;;
  daemon-reload)
    if [ -f "$unit" ]; then
      set_value LoadState loaded
      set_value User "$(sed -n 's/^User=//p' "$unit")"
      program="$(sed -n 's/^ExecStart=//p' "$unit")"
      set_value ExecStart "{ path=$program ; argv[]=$program ; ignore_errors=no }"
    else
      set_value LoadState not-found
      set_value User ""
      set_value ExecStart ""
      set_value UnitFileState ""
    fi ;;
  start)
    if [ "$(sed -n 's/^LoadState=//p' "$D/state.txt")" = not-found ]; then
      echo "Failed to start palvero.service: Unit palvero.service not found." >&2
      exit 5
    fi
    status="$(cat "$D/exit-on-start.txt" 2>/dev/null)"
    if [ -n "$status" ]; then
      rm -f "$D/exit-on-start.txt"
      set_value ActiveState failed
      set_value ExecMainStatus "$status"
      echo "Job for palvero.service failed because the control process exited with error code." >&2
      exit 1
    fi
    set_value ActiveState active ;;
  stop) set_value ActiveState inactive ;;
  enable) set_value UnitFileState enabled ;;
  disable) set_value UnitFileState disabled ;;
esac
exit 0
)SH";

}  // namespace

// This initial state is an unloaded, inactive unit, so "show" before any daemon-reload reports
// LoadState=not-found and a "start" at that point exits with status 5.
FakeSystemctl::FakeSystemctl(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_ / "units");
  std::ofstream(folder_ / "state.txt")
      << "LoadState=not-found\nActiveState=inactive\nExecMainStatus=0\nUser=\nExecStart=\nUnitFileState=\n";
  const fs::path script = folder_ / "systemctl";
  // D is assigned before the script body, so every file the body names resolves inside this
  // folder.
  std::ofstream(script) << "#!/bin/sh\nD='" << folder_.string() << "'\n" << kScript;
  ::chmod(script.c_str(), 0755);
  // The variables are set only after the script is on disk and stay pointed at it for as long as
  // this object lives.
  program_.emplace("PALVERO_SYSTEMCTL", script.string());
  units_.emplace("PALVERO_UNIT_DIR", (folder_ / "units").string());
}

// Before the first call, or after ClearCalls removes the file, this yields an empty string; the
// script's next call recreates calls.txt.
std::string FakeSystemctl::Calls() const {
  return fs::exists(folder_ / "calls.txt") ? Slurp(folder_ / "calls.txt") : std::string();
}

void FakeSystemctl::ClearCalls() const {
  fs::remove(folder_ / "calls.txt");
}

// One verb per line is needed because the script matches it with grep -x against whole lines, so
// FailVerb("start") fails "start" but not a verb that merely begins with it; repeating a verb only
// duplicates the line.
void FakeSystemctl::FailVerb(const std::string& verb) const {
  Append(folder_ / "fail.txt", verb + "\n");
}

// The file is overwritten, so only the last status given applies, and the script deletes it on the
// start that uses it, so only that one start fails.
void FakeSystemctl::ExitOnStart(int status) const {
  std::ofstream(folder_ / "exit-on-start.txt") << status << "\n";
}

// Mirrors the script's set_value: every line starting with "name=" is dropped and the new pair is
// appended, so each name appears once but moves to the end; for example, Set("User", "svc") on the
// initial state makes User the last line.
void FakeSystemctl::Set(const std::string& name, const std::string& value) const {
  std::istringstream lines(Slurp(folder_ / "state.txt"));
  std::string line, kept;
  while (std::getline(lines, line))
    if (!line.starts_with(name + "=")) kept += line + "\n";
  std::ofstream(folder_ / "state.txt") << kept << name << "=" << value << "\n";
}

// Matching on "name=" keeps "User" from matching a longer name; an empty result means either a
// missing property or one set to empty, as Get("User") right after construction shows.
std::string FakeSystemctl::Get(const std::string& name) const {
  std::istringstream lines(Slurp(folder_ / "state.txt"));
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  return {};
}

// After logging, exec replaces the script with the command itself, so the command's output and
// exit status reach the caller directly.
FakePkexec::FakePkexec(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_);
  const fs::path script = folder_ / "pkexec";
  std::ofstream(script) << "#!/bin/sh\nD='" << folder_.string() << "'\n"
                        << "echo \"$*\" >> \"$D/calls.txt\"\n"
                        << "[ -f \"$D/refuse\" ] && exit 126\n"
                        << "exec \"$@\"\n";
  ::chmod(script.c_str(), 0755);
  program_.emplace("PALVERO_PKEXEC", script.string());
}

std::string FakePkexec::Calls() const {
  return fs::exists(folder_ / "calls.txt") ? Slurp(folder_ / "calls.txt") : std::string();
}

// Once this file exists, every later call exits 126 without running the command.
void FakePkexec::Refuse() const {
  std::ofstream(folder_ / "refuse") << "\n";
}

}  // namespace palvero::test
