/*
 * Implements the text rules of protocol lines, treating every line and parameter as raw bytes with
 * no copying until a result is built. Command matching compares words by ASCII case only.
 * Parameter lists are trimmed and lose empty pieces, while reply parts are kept exactly as
 * received.
 */
#include "net/Params.h"

namespace palvero {

namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlankOrControl(char c) {
  // The unsigned cast makes bytes of 128 and above, as in UTF-8 text, count as content, so they
  // are never trimmed.
  return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool MatchCommand(std::string_view line, std::string_view word) {
  // "word" matches "WORD x" and "Word" but not "wordy", because the byte after the word must be a
  // space.
  if (line.size() < word.size() || !SameWord(line.substr(0, word.size()), word)) return false;
  return line.size() == word.size() || line[word.size()] == ' ';
}

std::string WholeParameter(std::string_view line, std::string_view word) {
  // This relies on MatchCommand having accepted the line and skips only the one space after the
  // word, so "GET  a" gives " a".
  if (line.size() <= word.size()) return {};
  return std::string(line.substr(word.size() + 1));
}

std::vector<std::string> SplitParameterList(std::string_view param) {
  std::vector<std::string> elements;
  std::string_view rest = Trim(param);
  while (!rest.empty()) {
    const std::size_t bar = rest.find('|');
    const std::string_view piece = rest.substr(0, bar);
    // Pieces are tested for emptiness before trimming: "a||b" gives a, b, but "a| |b" gives a, "",
    // b.
    if (!piece.empty()) elements.emplace_back(Trim(piece));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return elements;
}

std::string JoinParameterList(const std::vector<std::string>& elements) {
  std::string joined;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) joined.push_back('|');
    joined.append(elements[i]);
  }
  return joined;
}

TReplyLine SplitReplyLine(std::string_view line) {
  const std::size_t space = line.find(' ');
  // The line is cut at the first space only: "ERR a b" gives the word "ERR" and the parameter "a
  // b".
  if (space == std::string_view::npos) return {std::string(line), {}};
  return {std::string(line.substr(0, space)), std::string(line.substr(space + 1))};
}

std::vector<std::string> SplitReplyParts(std::string_view param) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t bar = param.find('|'); bar != std::string_view::npos; bar = param.find('|', start)) {
    parts.emplace_back(param.substr(start, bar - start));
    start = bar + 1;
  }
  // Empty text after the last bar is dropped, so "a|" gives only "a" and an empty parameter gives
  // no parts.
  if (start < param.size()) parts.emplace_back(param.substr(start));
  return parts;
}

}  // namespace palvero
