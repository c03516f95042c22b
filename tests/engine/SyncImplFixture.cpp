/*
 * Provides a gtest fixture on Sandbox that drives TSyncImpl directly, plus disk helpers for
 * checking what a run touched. SetUp opens "run.log" in the sandbox with every log category
 * enabled and calls Make. Make can be called again to get a TSyncImpl in a fresh TRunContext with
 * other settings, while stat_ and the log carry on. TearDown destroys the three objects in order:
 * the sync, then the run context, then the log. DiskSnapshot records inode and change time to the
 * nanosecond, so any entry the run rewrote or replaced compares unequal to its earlier state.
 */
#include "SyncImplFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace palvero::test {
namespace {

// UTF-16LE of ASCII log lines back to text (the lines tested are ASCII).
std::string DecodeAscii16(const std::string& bytes) {
  std::string out;
  // Only the low byte of each code unit is kept. The byte order mark 0xFEFF leaves 0xFF as the
  // first character.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) out += bytes[i];
  return out;
}

}  // namespace

void SyncImplFixture::SetUp() {
  Sandbox::SetUp();
  stat_.StartType = stOnDemand;
  stat_.Start = ClockStart();
  log_ = std::make_unique<TLogWriter>(stat_, 0xFFFFFFFFu, clock_);
  ASSERT_TRUE(log_->Open(P("run.log")));
  Make();
}

void SyncImplFixture::TearDown() {
  sync_.reset();
  run_.reset();
  log_.reset();
  Sandbox::TearDown();
}

TSyncImpl& SyncImplFixture::Make(const TRunSettings& settings) {
  // The old TSyncImpl is destroyed before the run context it was built on is replaced.
  sync_.reset();
  run_ = std::make_unique<TRunContext>(stat_, *log_, settings, clock_);
  sync_ = std::make_unique<TSyncImpl>(*run_, options_);
  return *sync_;
}

std::vector<std::string> SyncImplFixture::Errors() const {
  std::vector<std::string> texts;
  // Only messages of kind emError are returned, in the order they were recorded.
  for (const auto& message : stat_.Messages)
    if (message->Kind == emError) texts.push_back(message->Text);
  return texts;
}

std::vector<std::string> SyncImplFixture::LogLines() const {
  std::string text = DecodeAscii16(ReadFile(Path("run.log")));
  if (!text.empty() && text[0] == '\xFF') text.erase(0, 1);  // the byte order mark's first half
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline splits at '\n', so the '\r' of each CRLF is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t stamp = line.find("  ");
    lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
  }
  return lines;
}

bool SyncImplFixture::LogHas(const std::string& line) const {
  for (const std::string& logged : LogLines())
    if (logged == line) return true;
  return false;
}

bool EntryState::operator==(const EntryState& other) const {
  return Mode == other.Mode && Size == other.Size && Inode == other.Inode &&
         ChangeTime.tv_sec == other.ChangeTime.tv_sec && ChangeTime.tv_nsec == other.ChangeTime.tv_nsec &&
         ModificationTime.tv_sec == other.ModificationTime.tv_sec &&
         ModificationTime.tv_nsec == other.ModificationTime.tv_nsec && Content == other.Content;
}

std::map<std::string, EntryState> DiskSnapshot(const fs::path& root) {
  std::map<std::string, EntryState> states;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    // run.log is skipped wherever it lies, because it grows during every run.
    if (it->path().filename() == "run.log") continue;
    struct stat info;
    // Entries that lstat cannot read are left out. Keys are full paths, unlike Snapshot's relative
    // ones.
    if (::lstat(path.c_str(), &info) != 0) continue;
    EntryState state;
    state.Mode = info.st_mode;
    state.Size = info.st_size;
    state.Inode = info.st_ino;
    state.ChangeTime = info.st_ctim;
    state.ModificationTime = info.st_mtim;
    if (S_ISLNK(info.st_mode)) {
      state.Content = fs::read_symlink(it->path()).string();
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      state.Content = content.str();
    }
    // Folders keep an empty Content.
    states[path] = state;
  }
  return states;
}

void SetTimes(const std::string& path, std::timespec access, std::timespec modification) {
  const std::timespec times[2] = {access, modification};
  // ASSERT in a void helper ends only this function, not the calling test.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::timespec ModificationTimeOf(const std::string& path) {
  struct stat info {};
  // On failure the zeroed time is returned after the test is marked failed.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mtim;
}

std::timespec AccessTimeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_atim;
}

mode_t PermissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // The mask also keeps the setuid, setgid and sticky bits.
  return info.st_mode & 07777;
}

}  // namespace palvero::test
