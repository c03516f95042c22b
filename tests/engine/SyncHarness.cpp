/*
 * Builds and compares real directory trees for synchronization tests, and runs one folder pair
 * through TPairRunner with the job settings held in TSyncHarness. Snapshot and CopyTree both read
 * entries with lstat, so links are described and copied as links rather than followed. Each Run
 * builds a fresh TRunContext, but Stat and the log writer persist across runs, so the log grows
 * until the harness is gone. The log is UTF-16LE with CRLF line ends; LogLines decodes it, drops
 * the byte order mark and each line's time stamp, and the other log readers build on LogLines.
 */
#include "SyncHarness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "model/FolderPair.h"
#include "support/KillAtPoint.h"

namespace palvero::test {

std::ostream& operator<<(std::ostream& out, const TTreeEntry& entry) {
  return out << entry.Type << " [" << entry.Content << "] mtime " << entry.MtimeSec << " mode " << std::oct
             << entry.Mode << std::dec;
}

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log's UTF-16LE text as UTF-8 (the tests use ASCII names only).
std::string DecodeUtf16Le(const std::string& bytes) {
  std::string out;
  // A trailing odd byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned cp =
        static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // Code units of 0x80 and above become '?'. The byte order mark 0xFEFF therefore arrives as a
    // leading '?', which LogLines skips.
    out += cp < 0x80 ? static_cast<char>(cp) : '?';
  }
  return out;
}

}  // namespace

std::string RunnerPath() {
#ifdef PALVERO_RUN_PROGRAM
  return PALVERO_RUN_PROGRAM;
#else
  return BuiltProgram("run", "palvero-run");
#endif
}

TTree Snapshot(const fs::path& root) {
  TTree tree;
  // Folders get only their type and no time, so folder modification times never make two snapshots
  // differ.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    TTreeEntry entry;
    if (S_ISLNK(info.st_mode)) {
      entry.Type = 'l';
      entry.Content = fs::read_symlink(it->path()).string();
      entry.MtimeSec = info.st_mtim.tv_sec;
    } else if (S_ISREG(info.st_mode)) {
      entry.Type = 'f';
      entry.Content = ReadAll(it->path());
      entry.MtimeSec = info.st_mtim.tv_sec;
      // Only files record permission bits; links and folders keep 0.
      entry.Mode = info.st_mode & 07777;
    } else if (S_ISDIR(info.st_mode)) {
      entry.Type = 'd';
    } else {
      entry.Type = 'o';
    }
    // Keys are relative to root, for example "sub/a.txt", so trees under different roots compare
    // equal.
    tree[fs::relative(it->path(), root).string()] = entry;
  }
  return tree;
}

void SetMtime(const fs::path& path, int64_t unixSeconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is. Nanoseconds are zeroed so that Snapshot, which
  // keeps whole seconds, sees exactly unixSeconds.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixSeconds);
  times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void MakeFile(const fs::path& path, const std::string& content, int64_t unixSeconds) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  SetMtime(path, unixSeconds);
}

void CopyTree(const fs::path& from, const fs::path& to) {
  // copy_symlinks recreates links as links. The loop below then restores file modes and the times
  // of everything except folders, which Snapshot ignores.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    const fs::path copy = to / fs::relative(it->path(), from);
    if (S_ISREG(info.st_mode)) ::chmod(copy.c_str(), info.st_mode & 07777);
    if (!S_ISDIR(info.st_mode)) SetMtime(copy, info.st_mtim.tv_sec);
  }
}

TSyncHarness::TSyncHarness(const fs::path& logFile, uint32_t categories) : logFile_(logFile) {
  // The log's folder must exist before Open.
  fs::create_directories(logFile.parent_path());
  log_ = std::make_unique<TLogWriter>(Stat, categories, Clock);
  log_->Open(logFile.string());
  ResetStat();
}

void TSyncHarness::SetMode(int kind, std::uint8_t details) {
  // The new mode replaces any earlier one, and details apply to it.
  Policy.Mode = CreateMode(kind);
  Policy.Mode->SetDetails(details);
}

void TSyncHarness::ResetStat() {
  Stat.Assign(TExecStat());
  Stat.StartType = stOnDemand;
  Stat.Start = Clock.Now();
  // The operation mode is copied here, so changing the operation option later has no effect on
  // Stat until the next ResetStat.
  Stat.OperationMode = Options.GetGroup<TOperationOption>().Mode;
}

void TSyncHarness::Run(const fs::path& source, const fs::path& target, bool includeSubfolders) {
  context_ = std::make_unique<TRunContext>(Stat, *log_, RunSettingsOf(Options), Clock);
  // The harness's OnProgress is read at each report, so it may be set or changed after Run has
  // started.
  context_->OnProgress = [this] {
    if (OnProgress) OnProgress(*context_);
  };
  TPairRunner runner(*context_, Options, Policy, Filters);
  // The engine and environment settings are copied from the harness's public fields just before
  // Synchronize, so changes made between runs take effect on the next Run.
  runner.Engine().SetConcurrentListing(ConcurrentListing);
  runner.Engine().SetCopiesAhead(CopiesAhead);
  runner.Env().FoldCase = FoldCase;
  runner.Env().StateFile = StateFile;
  runner.Env().MaxDeletePercent = MaxDeletePercent;
  runner.Synchronize(TFolderPair(source.string(), target.string(), true, includeSubfolders));
}

std::vector<std::string> TSyncHarness::LogLines() const {
  const std::string text = DecodeUtf16Le(ReadAll(logFile_));
  std::vector<std::string> lines;
  // The byte order mark decodes as '?'.
  size_t start = text.size() > 0 && text[0] == '?' ? 1 : 0;  // the byte order mark
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // Text after the last CRLF still forms a final line.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // The time stamp is everything before the first double space. A line that has none is kept
    // whole.
    const size_t stamp = line.find("  ");
    lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> TSyncHarness::LogLinesWith(const std::string& from, const std::string& to) const {
  std::vector<std::string> lines = LogLines();
  for (std::string& line : lines)
    for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
      line.replace(at, from.size(), to);
  return lines;
}

std::vector<std::string> TSyncHarness::NormalizedLogLines(const std::string& from,
                                                          const std::string& to) const {
  std::vector<std::string> lines = LogLinesWith(from, to);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace palvero::test
