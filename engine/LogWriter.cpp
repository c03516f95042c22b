#include "engine/LogWriter.h"

#include <fcntl.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/CommonFunc.h"
#include "model/Constants.h"

namespace palvero {
namespace {

constexpr int kBannerWidth = 76;
constexpr std::string_view kByteOrderMark = "\xFF\xFE";
constexpr std::string_view kLineEnd = "\r\n";

// Decodes one UTF-8 sequence at `pos`, advancing it; a malformed, overlong
// or surrogate sequence yields U+FFFD and consumes one byte.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  char32_t cp = 0;
  const size_t length = Utf8SequenceAt(text.substr(pos), cp);
  pos += length > 0 ? length : 1;
  return length > 0 ? cp : kReplacementCharacter;
}

// Number of characters (code points) of UTF-8 text.
int CharacterCount(std::string_view text) {
  int count = 0;
  for (size_t pos = 0; pos < text.size();) {
    DecodeUtf8(text, pos);
    ++count;
  }
  return count;
}

}  // namespace

TLogWriter::TLogWriter(TExecStat& stat, uint32_t categories, TRunClock& clock)
    : stat_(stat), categories_(categories), clock_(clock) {}

TLogWriter::~TLogWriter() {
  Close();
}

bool TLogWriter::Open(const std::string& fileName) {
  Close();
  fileName_ = fileName;
  // Appending mode: every line goes to the end even if another process (a
  // client reading the log, a second run) moved the shared file's end.
  if (!OpenFile(fileName, O_RDWR | O_CREAT | O_APPEND, fd_, 0666).Ok()) {
    WriteError(fmt::sprintf("Could not create log file: %s", fileName));
    return false;
  }
  if (FileSize() == 0) WriteRaw(kByteOrderMark);
  return true;
}

void TLogWriter::Truncate() {
  if (!IsOpen()) return;
  if (::ftruncate(fd_.Get(), 0) == 0) WriteRaw(kByteOrderMark);
}

void TLogWriter::Close() {
  fd_.Reset();
}

uint64_t TLogWriter::FileSize() const {
  struct stat info {};
  if (!IsOpen() || ::fstat(fd_.Get(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

// Writing the log must never disturb the run: a full disk loses lines, not
// the synchronization.
void TLogWriter::WriteRaw(std::string_view bytes) {
  if (IsOpen()) WriteAll(fd_.Get(), bytes);
}

// Every line of the log and the mail goes through here: a name with a line
// break or other control character cannot forge a line of its own.
std::string TLogWriter::Stamp(std::string_view text) const {
  const TDateTime now = clock_.Now();
  // The text shows whole seconds of the time rounded to milliseconds.
  const long long ms = DateTimeToMs(now);
  const long long second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  if (second != stampSecond_ || stampText_.empty()) {
    stampText_ = DateTimeToText(now);
    stampSecond_ = second;
  }
  std::string line = stampText_;
  line += "  ";
  line += EscapeControlText(text);
  return line;
}

bool TLogWriter::HasCategory(int category) const {
  return category >= 0 && category < 32 && (categories_ & (1u << category)) != 0;
}

void TLogWriter::WriteLine(std::string_view text) {
  if (!IsOpen()) return;
  std::string line = Stamp(text);
  line += kLineEnd;
  WriteRaw(Utf8ToUtf16Le(line));
}

void TLogWriter::Write(int category, std::string_view text) {
  if (category == lcSummary) mailLines_.push_back(Stamp(text));
  if (HasCategory(category)) WriteLine(text);
}

std::string TLogWriter::MakeBanner(char ch, std::string_view title) {
  const int length = CharacterCount(title);
  if (length == 0) return std::string(kBannerWidth, ch);
  if (length > kBannerWidth - 3) return fmt::format(" {} ", title);
  const int left = (kBannerWidth - 2 - length) / 2;
  const int right = kBannerWidth - 2 - length - left;
  return fmt::format("{} {} {}", std::string(left, ch), title, std::string(right, ch));
}

void TLogWriter::WriteBanner(char ch, std::string_view title) {
  WriteLine(MakeBanner(ch, title));
}

void TLogWriter::WriteCategoryBanner(int category, char ch, std::string_view title) {
  Write(category, MakeBanner(ch, title));
}

void TLogWriter::WriteProblem(const char* word, int category, int kind, std::string_view text) {
  const std::string line = fmt::sprintf("%s: %s", word, text);
  mailLines_.push_back(Stamp(line));
  if (HasCategory(category)) WriteLine(line);
  stat_.AddMessage(kind, EscapeControlText(text), clock_.Now());
}

void TLogWriter::WriteError(std::string_view text) {
  WriteProblem("Error", lcError, emError, text);
}

void TLogWriter::WriteWarning(std::string_view text) {
  WriteProblem("Warning", lcWarning, emWarning, text);
}

void TLogWriter::WriteNewLine() {
  if (IsOpen()) WriteRaw(Utf8ToUtf16Le(kLineEnd));
}

std::string TLogWriter::FormatFileInfo(const TFileInfo& entry) const {
  if (!HasCategory(lcFileInfo) || !entry.HasFlag(fmExists)) return "";
  return fmt::sprintf(" (%s|%s|%d|%s)", entry.HasFlag(fmIsSource) ? "Source" : "Target",
                      DateTimeToText(entry.LocalWriteTime()), entry.Size, entry.GetAttributeText());
}

void TLogWriter::WriteCountsRow(const char* head, const std::vector<std::string>& cells) {
  std::string line = head;
  for (const std::string& cell : cells) line += fmt::sprintf("%-11s", cell);
  Write(lcSummary, line);
}

void TLogWriter::WriteStatisticsSummary() {
  const TExecStat& s = stat_;
  Write(lcSummary, fmt::sprintf("Execution: %s (%s)", s.StartTextWithMode(), s.StartTypeText()));
  std::string end = "End      : " + DateTimeToText(s.Stop);
  if (s.WasInterrupted()) end += fmt::sprintf(" (%s)", s.StopText());
  Write(lcSummary, end);
  Write(lcSummary, "Duration : " + s.DurationText(clock_.Now()));
  Write(lcSummary, fmt::sprintf("Errors   : %d", s.Errors));
  Write(lcSummary, fmt::sprintf("Warnings : %d", s.Warnings));
  WriteCategoryBanner(lcSummary, '-', "");

  // The table shows Added to Total; Pending is only a live figure.
  std::vector<std::string> names, folders, files, bytes;
  for (int kind = skAdded; kind <= skTotal; ++kind) {
    names.push_back(EnumToName(vtStatCounter, kind));
    folders.push_back(s.FoldersText(kind));
    files.push_back(s.FilesText(kind));
    bytes.push_back(s.BytesText(kind));
  }
  WriteCountsRow("           ", names);
  WriteCountsRow("Folders  : ", folders);
  WriteCountsRow("Files    : ", files);
  WriteCountsRow("Bytes    : ", bytes);
}

}  // namespace palvero
