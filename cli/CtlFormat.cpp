/*
 * Formats what palvero-ctl prints: it measures UTF-8 text in code points, cuts text to a width,
 * writes ISO date-times, lays out aligned tables and builds the one-line progress of a run.
 * PrintTable and FitToWidth both measure with DisplayWidth, so padding and cuts follow columns,
 * not bytes.
 */
#include "cli/CtlFormat.h"

#include <fmt/format.h>

#include <algorithm>

#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/RunProgress.h"

namespace palvero {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "né" (bytes 6E C3 A9) is
// 2 columns and a stray continuation byte counts as nothing.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

std::string FitToWidth(std::string_view text, std::size_t width) {
  if (DisplayWidth(text) <= width) return std::string(text);
  // Three columns go to the dots: width 5 keeps 2 code points, so "abcdefgh" becomes "ab...".
  // Below width 4 only dots remain, and width 2 gives "..".
  const std::size_t keep = width > 3 ? width - 3 : 0;
  std::size_t columns = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (columns + 1 > keep) break;
    ++columns;
    end = next;
  }
  return std::string(text.substr(0, end)) + std::string(std::min<std::size_t>(width, 3), '.');
}

std::string IsoDateTimeText(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
}

void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& givenRows) {
  // Cells name jobs, folders and files: a control character in one must
  // neither break the table nor reach the terminal.
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : givenRows) {
    rows.emplace_back();
    for (const std::string& cell : row) rows.back().push_back(EscapeControlText(cell));
  }
  // The column count comes from the header: cells past it are neither measured nor printed.
  std::vector<std::size_t> widths(header.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  };
  measure(header);
  for (const auto& row : rows) measure(row);
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      line += row[i];
      // Padding follows every cell but the last. With header {Name, Result} and row {Docs, OK},
      // the widths are 4 and 6 and the row prints as "Docs  OK".
      if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  print(header);
  for (const auto& row : rows) print(row);
}

std::string RunProgressText(const TExecStat& s) {
  const TRunProgress progress = RunProgressOf(s);
  const int percent = progress.Percent();
  // Each '#' stands for 5 percent of a 20-character bar: 45% gives 9 '#' and 11 '-', and 100%
  // fills all 20.
  const int filled = percent / 5;
  std::string text = "[" + std::string(filled, '#') + std::string(20 - filled, '-') + "] ";
  text += std::to_string(percent) + "%  files " + std::to_string(progress.FilesDone) + "/" +
          std::to_string(progress.FilesAll) + "  bytes " +
          FormatSize(static_cast<uint64_t>(progress.BytesDone)) + "/" +
          FormatSize(static_cast<uint64_t>(progress.BytesAll));
  if (!s.Action.empty()) text += "  " + s.Action;
  return text;
}

}  // namespace palvero
