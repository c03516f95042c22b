// The wildcard masks of the name filters against names and paths. The input
// is a mask, a NUL byte, and a name.
//
// Beyond crashes and undefined behaviour, for ASCII masks and names the
// result must equal that of a plain reference matcher written from the
// masks' rules ("*" any run, "?" any one character, "[set]", "[a-z]",
// "[!set]", a malformed set never matches, letter case ignored), so a fault
// in the faster matching (its backtracking, a run of stars, a set) shows as
// a wrong answer, not only as a crash.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/FileMask.h"

namespace {

struct RefToken {
  enum Kind { Literal, AnyOne, Star, Set } kind = Literal;
  char ch = 0;
  bool negated = false;
  std::vector<std::pair<char, char>> ranges;
};

std::optional<std::vector<RefToken>> RefParse(const std::string& mask) {
  std::vector<RefToken> tokens;
  for (std::size_t i = 0; i < mask.size();) {
    RefToken token;
    const char c = mask[i++];
    if (c == '*') {
      token.kind = RefToken::Star;
    } else if (c == '?') {
      token.kind = RefToken::AnyOne;
    } else if (c != '[') {
      token.ch = c;
    } else {
      token.kind = RefToken::Set;
      if (i < mask.size() && mask[i] == '!') {
        token.negated = true;
        ++i;
      }
      while (i < mask.size() && mask[i] != ']') {
        const char low = mask[i++];
        if (i + 1 < mask.size() && mask[i] == '-' && mask[i + 1] != ']') {
          token.ranges.emplace_back(low, mask[i + 1]);
          i += 2;
        } else {
          token.ranges.emplace_back(low, low);
        }
      }
      if (i >= mask.size() || token.ranges.empty()) return std::nullopt;
      ++i;
    }
    tokens.push_back(token);
  }
  return tokens;
}

bool RefMatchesOne(const RefToken& token, char c) {
  if (token.kind == RefToken::AnyOne) return true;
  if (token.kind == RefToken::Literal) return token.ch == c;
  bool in = false;
  for (const auto& [low, high] : token.ranges) in = in || (c >= low && c <= high);
  return in != token.negated;
}

// Dynamic programming over (tokens, name): no backtracking to get wrong.
bool RefMatches(const std::string& name, const std::string& mask) {
  std::optional<std::vector<RefToken>> tokens = RefParse(mask);
  if (!tokens) return false;
  const std::size_t n = name.size();
  std::vector<char> row(n + 1, 0);  // row[j]: the tokens so far match name[0, j)
  row[0] = 1;
  for (const RefToken& token : *tokens) {
    std::vector<char> next(n + 1, 0);
    for (std::size_t j = 0; j <= n; ++j) {
      if (token.kind == RefToken::Star) {
        next[j] = row[j] || (j > 0 && next[j - 1]);
      } else {
        next[j] = j > 0 && row[j - 1] && RefMatchesOne(token, name[j - 1]);
      }
    }
    row.swap(next);
  }
  return row[n];
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view mask = input.substr(0, split);
  const std::string_view name =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const bool matched = palvero::MatchesWildcard(name, mask);
  palvero::MatchesMask(name, mask);

  // The reference is quadratic: keep it to sizes it answers quickly.
  if (IsAscii(mask) && IsAscii(name) && mask.size() * name.size() < 4'000'000) {
    const bool expected = RefMatches(Lower(name), Lower(mask));
    if (matched != expected) {
      std::fprintf(stderr, "mask \"%.*s\" against \"%.*s\": %d, the reference says %d\n",
                   static_cast<int>(mask.size()), mask.data(), static_cast<int>(name.size()), name.data(),
                   matched, expected);
      std::abort();
    }
  }
  // Whatever it holds, a name matches "*", and a mask without wildcards
  // matches the same text.
  if (!palvero::MatchesWildcard(name, "*")) std::abort();
  if (mask.find_first_of("*?[") == std::string_view::npos && !palvero::MatchesWildcard(mask, mask))
    std::abort();
  return 0;
}
