// palvero-bench: the helper program of bench/run-bench. It generates the
// benchmark's reproducible tree, writes the job file that palvero-run times,
// and measures the engine's memory for one folder pair in-process, where a
// baseline can be taken just before the pair and the peak just after it.
//
//   palvero-bench generate DIR [--files N] [--seed S] [--per-folder N] [--max-size BYTES]
//   palvero-bench job JOBFILE SOURCE TARGET [--each] [--log FILE] [--exclude-masks N]
//   palvero-bench memory SOURCE TARGET [--each] [--simulate]
//   palvero-bench rerun SOURCE TARGET [--repeat N]
//
// Memory is measured two ways at once: every operator new/delete of the
// process is counted (live heap bytes as glibc hands them out, usable size
// plus the 8-byte chunk header; the peak over the pair minus the live bytes
// before it), and the kernel's peak resident set (VmHWM, reset through
// /proc/self/clear_refs before the pair) over the resident set before it.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "engine/LogWriter.h"
#include "engine/PairRunner.h"
#include "engine/RunContext.h"
#include "model/ExecStat.h"
#include "model/Filters.h"
#include "model/FolderPair.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Policy.h"
#include "model/SyncMode.h"
#include "model/XmlHandler.h"

// ---- Counting allocator ----------------------------------------------------------------------

namespace {

constexpr size_t kChunkHeader = 8;  // glibc's size field in front of every block
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_blocks{0};

void* Counted(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p) + kChunkHeader)) +
                      static_cast<int64_t>(malloc_usable_size(p) + kChunkHeader);
  g_blocks.fetch_add(1);
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p) + kChunkHeader));
  g_blocks.fetch_sub(1);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) {
  return Counted(size);
}
void* operator new[](size_t size) {
  return Counted(size);
}
void operator delete(void* p) noexcept {
  Uncounted(p);
}
void operator delete[](void* p) noexcept {
  Uncounted(p);
}
void operator delete(void* p, size_t) noexcept {
  Uncounted(p);
}
void operator delete[](void* p, size_t) noexcept {
  Uncounted(p);
}

namespace palvero {
namespace {

namespace fs = std::filesystem;

// ---- Reproducible tree -------------------------------------------------------------------------

// splitmix64: small, fast and the same on every machine.
class TRandom {
 public:
  explicit TRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }

 private:
  uint64_t state_;
};

// Names of 6 to 36 bytes: about half fit a short-string buffer, as in real
// trees of documents, sources and photos.
std::string RandomName(TRandom& random, const char* prefix, size_t index, const char* extension) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::string name = prefix + std::to_string(index) + "_";
  const size_t extra = random.Below(random.Below(4) == 0 ? 24 : 8);
  for (size_t i = 0; i < extra; ++i) name += kLetters[random.Below(sizeof kLetters - 1)];
  return name + extension;
}

// Small files are 0 to 16 KiB (most under 4 KiB); one file in a thousand
// has 2 to 8 MiB.
uint64_t RandomSize(TRandom& random) {
  if (random.Below(1000) == 0) return (2 + random.Below(7)) << 20;
  const uint64_t bucket = random.Below(10);
  if (bucket < 6) return random.Below(4096);
  if (bucket < 9) return 4096 + random.Below(12288);
  return random.Below(16384);
}

bool WriteContent(const std::string& path, uint64_t size, TRandom& random, std::vector<uint64_t>& buffer) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint64_t left = size;
  bool ok = true;
  while (left > 0 && ok) {
    const size_t block = static_cast<size_t>(std::min<uint64_t>(left, buffer.size() * sizeof(uint64_t)));
    for (size_t i = 0; i < (block + 7) / 8; ++i) buffer[i] = random.Next();
    ok = ::write(fd, buffer.data(), block) == static_cast<ssize_t>(block);
    left -= block;
  }
  return ::close(fd) == 0 && ok;
}

void SetTime(const std::string& path, int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// One folder per 40 files (or shape.FilesPerFolder) on average, each below a random earlier folder
// no deeper than 6 levels; files go to random folders. Contents, names and
// times all come from the seed.
struct TTreeShape {
  size_t FilesPerFolder = 40;
  uint64_t MaxSize = UINT64_MAX;  // sizes above are cut down to it
};

int Generate(const std::string& root, size_t files, uint64_t seed, const TTreeShape& shape) {
  TRandom random(seed);
  struct TFolder {
    std::string Path;
    int Depth;
  };
  std::vector<TFolder> folders{{root, 0}};
  fs::create_directories(root);
  const size_t folderCount = std::max<size_t>(1, files / std::max<size_t>(1, shape.FilesPerFolder));
  for (size_t i = 1; i < folderCount; ++i) {
    size_t parent = random.Below(folders.size());
    while (folders[parent].Depth >= 6) parent = random.Below(parent + 1);
    const std::string path = folders[parent].Path + "/" + RandomName(random, "dir", i, "");
    if (::mkdir(path.c_str(), 0755) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    folders.push_back({path, folders[parent].Depth + 1});
  }
  static const char* const kExtensions[] = {".txt", ".doc", ".jpg", ".c", ".h", ".xml", ".pdf", ".dat"};
  const int64_t epoch = 1672531200;  // 2023-01-01 UTC
  std::vector<uint64_t> buffer(1 << 17);
  uint64_t bytes = 0;
  for (size_t i = 0; i < files; ++i) {
    const TFolder& folder = folders[random.Below(folders.size())];
    const std::string path = folder.Path + "/" + RandomName(random, "f", i, kExtensions[random.Below(8)]);
    const uint64_t size = std::min(RandomSize(random), shape.MaxSize);
    if (!WriteContent(path, size, random, buffer)) {
      std::perror(path.c_str());
      return 1;
    }
    SetTime(path, epoch + static_cast<int64_t>(random.Below(365 * 86400)));
    bytes += size;
  }
  std::printf("generated %zu files in %zu folders, %.1f MiB, seed %llu\n", files, folders.size(),
              static_cast<double>(bytes) / (1 << 20), static_cast<unsigned long long>(seed));
  return 0;
}

// ---- Job ---------------------------------------------------------------------------------------------

// A one-way job with the default options (add and update, no deletion,
// intermediate file, time and size comparison, the default log categories).
void ConfigureJob(TJobOptions& options, bool each) {
  options.GetGroup<TOperationOption>().PerformSyncAction = each ? psAfterEachScan : psAfterFullScan;
}

// `masks` exclude masks of the kind users write ("*.bak", "~$*", a folder
// path), none of which matches a name of the generated tree, so the job
// does the same work as one without filters plus the matching.
void AddExcludeMasks(TFilters& filters, int masks) {
  if (masks <= 0) return;
  static const char* const kForms[] = {"*.bak%d",  "~$*%d",         "*.tmp%d", "Thumbs%d.db", "/cache%d/*.o",
                                       "*.[oa]%d", "desktop%d.ini", "*.sw?%d", ".git%d",      "*%d.part"};
  auto filter = std::make_unique<TFileFilter>();
  filter->Type = ftExclude;
  for (int i = 0; i < masks; ++i) {
    char mask[64];
    std::snprintf(mask, sizeof mask, kForms[i % 10], i);
    filter->Names.push_back(mask);
  }
  filters.Add(std::move(filter));
}

int WriteJob(const std::string& file, const std::string& source, const std::string& target, bool each,
             const std::string& log, int masks) {
  TJob job("Bench");
  job.FolderPairs->Add(std::make_unique<TFolderPair>(source, target));
  ConfigureJob(*job.Options, each);
  AddExcludeMasks(*job.Filters, masks);
  if (!log.empty()) job.Options->GetGroup<TLogOption>().SetFile(log);
  if (!TXmlHandler::SaveJobToFile(job, file)) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}

// ---- Memory ------------------------------------------------------------------------------------------

int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0) return std::atoll(line.c_str() + length + 1);
  return -1;
}

// Lowers VmHWM to the current resident set (Linux 4.0 and later).
bool ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

int Memory(const std::string& source, const std::string& target, bool each, bool simulate) {
  TJobOptions options;
  ConfigureJob(options, each);
  if (simulate) options.GetGroup<TOperationOption>().Mode = omSimulation;
  TPolicy policy;
  TFilters filters;
  TExecStat stat;
  stat.Start = Now();
  const std::string logFile = target + ".log";
  TLogWriter log(stat, kDefaultLogCategories);
  log.Open(logFile);
  TRunContext run(stat, log, RunSettingsOf(options));
  TPairRunner runner(run, options, policy, filters);
  const TFolderPair pair(source, target);

  ::malloc_trim(0);
  const bool hwmReset = ResetPeakRss();
  const int64_t rssBefore = StatusKb("VmRSS:");
  const int64_t heapBefore = g_live.load();
  g_peak.store(heapBefore);
  const auto started = std::chrono::steady_clock::now();
  runner.Synchronize(pair);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int64_t heapPeak = g_peak.load() - heapBefore;
  const int64_t rssPeak = StatusKb("VmHWM:") - rssBefore;

  const int64_t entries = stat.Files[skTotal] + stat.Folders[skTotal];
  std::printf("strategy %s%s: %lld entries scanned (%d files, %d folders added), %.2f s, errors %d\n",
              each ? "AfterEachScan" : "AfterFullScan", simulate ? " (simulation)" : "",
              static_cast<long long>(entries), stat.Files[skAdded], stat.Folders[skAdded], seconds,
              stat.Errors);
  std::printf("  heap peak over baseline (counted operator new): %lld bytes = %.1f bytes/entry\n",
              static_cast<long long>(heapPeak), entries > 0 ? static_cast<double>(heapPeak) / entries : 0.0);
  if (hwmReset)
    std::printf("  peak RSS over baseline (VmHWM - VmRSS before): %lld KiB = %.1f bytes/entry\n",
                static_cast<long long>(rssPeak),
                entries > 0 ? static_cast<double>(rssPeak) * 1024 / entries : 0.0);
  // One machine-readable line for the script.
  std::printf("RESULT strategy=%s entries=%lld heap_peak=%lld rss_peak_kib=%lld seconds=%.3f errors=%d\n",
              each ? "each" : "full", static_cast<long long>(entries), static_cast<long long>(heapPeak),
              static_cast<long long>(hwmReset ? rssPeak : -1), seconds, stat.Errors);
  ::unlink(logFile.c_str());
  return stat.Errors == 0 ? 0 : 1;
}

// ---- No-change rerun: one-way against two-way -------------------------------------------------------

// Seconds of one run of a pair whose trees are already in step. The
// two-way kind reads and keeps its record in `stateFile`.
double TimedRerun(const std::string& source, const std::string& target, int kind,
                  const std::string& stateFile, int& errors) {
  TJobOptions options;
  ConfigureJob(options, false);
  TPolicy policy;
  policy.Mode = CreateMode(kind);
  TFilters filters;
  TExecStat stat;
  stat.Start = Now();
  TLogWriter log(stat, kDefaultLogCategories);
  TRunContext run(stat, log, RunSettingsOf(options));
  TPairRunner runner(run, options, policy, filters);
  runner.Env().StateFile = stateFile;
  const auto started = std::chrono::steady_clock::now();
  runner.Synchronize(TFolderPair(source, target));
  errors += stat.Errors;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// TARGET must already hold a copy of SOURCE. A first two-way run records
// the pair; then one-way and two-way reruns alternate `repeat` times.
int Rerun(const std::string& source, const std::string& target, int repeat) {
  const std::string stateFile = target + ".state.db";
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((stateFile + suffix).c_str());
  int errors = 0;
  const double recording = TimedRerun(source, target, smAdvBidirectional, stateFile, errors);
  std::vector<double> oneWay, twoWay;
  for (int i = 0; i < std::max(repeat, 1); ++i) {
    oneWay.push_back(TimedRerun(source, target, smOneway, "", errors));
    twoWay.push_back(TimedRerun(source, target, smAdvBidirectional, stateFile, errors));
  }
  const double ratio = Median(twoWay) / Median(oneWay);
  std::printf(
      "no-change rerun: one-way %.3f s, advanced bidirectional %.3f s (median of %zu), ratio %.2f;"
      " first two-way run recording the pair %.3f s\n",
      Median(oneWay), Median(twoWay), oneWay.size(), ratio, recording);
  std::printf("RESULT rerun oneway=%.3f twoway=%.3f ratio=%.3f recording=%.3f errors=%d\n", Median(oneWay),
              Median(twoWay), ratio, recording, errors);
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((stateFile + suffix).c_str());
  return errors == 0 ? 0 : 1;
}

int Usage() {
  std::fputs(
      "usage: palvero-bench generate DIR [--files N] [--seed S] [--per-folder N] [--max-size BYTES]\n"
      "       palvero-bench job JOBFILE SOURCE TARGET [--each] [--log FILE] [--exclude-masks N]\n"
      "       palvero-bench memory SOURCE TARGET [--each] [--simulate]\n"
      "       palvero-bench rerun SOURCE TARGET [--repeat N]\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace palvero

int main(int argc, char** argv) {
  using namespace palvero;
  std::vector<std::string> positional;
  size_t files = 50000;
  uint64_t seed = 20240305;
  bool each = false, simulate = false;
  int repeat = 3;
  std::string log;
  TTreeShape shape;
  int masks = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc)
      files = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--seed" && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--log" && i + 1 < argc)
      log = argv[++i];
    else if (arg == "--repeat" && i + 1 < argc)
      repeat = std::atoi(argv[++i]);
    else if (arg == "--per-folder" && i + 1 < argc)
      shape.FilesPerFolder = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--max-size" && i + 1 < argc)
      shape.MaxSize = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--exclude-masks" && i + 1 < argc)
      masks = std::atoi(argv[++i]);
    else if (arg == "--each")
      each = true;
    else if (arg == "--simulate")
      simulate = true;
    else if (arg.rfind("--", 0) == 0)
      return Usage();
    else
      positional.push_back(arg);
  }
  if (positional.empty()) return Usage();
  const std::string& command = positional[0];
  if (command == "generate" && positional.size() == 2) return Generate(positional[1], files, seed, shape);
  if (command == "job" && positional.size() == 4)
    return WriteJob(positional[1], positional[2], positional[3], each, log, masks);
  if (command == "memory" && positional.size() == 3)
    return Memory(positional[1], positional[2], each, simulate);
  if (command == "rerun" && positional.size() == 3) return Rerun(positional[1], positional[2], repeat);
  return Usage();
}
