#include "model/FileMask.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/CommonFunc.h"

namespace palvero {
namespace {

// Decodes UTF-8 into code points. A byte that does not start a valid
// sequence becomes a value above the Unicode range, so it still compares
// equal only to itself.
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string result;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? (lead & 0x1F)
                  : length == 3 ? (lead & 0x0F)
                                : (lead & 0x07);
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid) valid = cp >= kMinimum[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!valid) {
      result.push_back(0x110000 + lead);
      ++i;
      continue;
    }
    result.push_back(cp);
    i += static_cast<size_t>(length);
  }
  return result;
}

// Both texts are lower-cased by the same per-character rules before
// matching, which makes the comparison ignore letter case.
std::u32string Folded(std::string_view text) {
  return DecodeUtf8(LowerCaseText(text));
}

struct Token {
  enum Kind { Literal, AnyOne, Star, Set } kind = Literal;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool Matches(char32_t c) const {
    if (kind == AnyOne) return true;
    if (kind == Literal) return c == ch;
    bool inSet = false;
    for (const auto& [low, high] : ranges)
      if (c >= low && c <= high) inSet = true;
    return inSet != negated;
  }
};

Token MakeToken(Token::Kind kind, char32_t ch = 0) {
  Token token;
  token.kind = kind;
  token.ch = ch;
  return token;
}

// Parses the set after "[" at `pos`; `pos` ends after the closing "]".
std::optional<Token> ParseSet(const std::u32string& mask, size_t& pos) {
  Token token;
  token.kind = Token::Set;
  if (pos < mask.size() && mask[pos] == U'!') {
    token.negated = true;
    ++pos;
  }
  while (pos < mask.size() && mask[pos] != U']') {
    const char32_t low = mask[pos++];
    if (pos + 1 < mask.size() && mask[pos] == U'-' && mask[pos + 1] != U']') {
      token.ranges.emplace_back(low, mask[pos + 1]);
      pos += 2;
    } else {
      token.ranges.emplace_back(low, low);
    }
  }
  if (pos >= mask.size() || token.ranges.empty()) return std::nullopt;
  ++pos;
  return token;
}

std::optional<std::vector<Token>> ParseMask(const std::u32string& mask) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (pos < mask.size()) {
    const char32_t c = mask[pos++];
    if (c == U'[') {
      std::optional<Token> set = ParseSet(mask, pos);
      if (!set) return std::nullopt;
      tokens.push_back(std::move(*set));
    } else if (c == U'*') {
      // A run of stars means the same as one.
      if (tokens.empty() || tokens.back().kind != Token::Star) tokens.push_back(MakeToken(Token::Star));
    } else {
      tokens.push_back(c == U'?' ? MakeToken(Token::AnyOne) : MakeToken(Token::Literal, c));
    }
  }
  return tokens;
}

// Greedy matching with one backtrack point at the last star: every token
// other than a star consumes exactly one character.
bool MatchTokens(const std::u32string& name, const std::vector<Token>& tokens) {
  size_t n = 0, t = 0;
  size_t starToken = std::u32string::npos, starName = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Star) {
      starToken = t++;
      starName = n;
    } else if (t < tokens.size() && tokens[t].Matches(name[n])) {
      ++n;
      ++t;
    } else if (starToken != std::u32string::npos) {
      t = starToken + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Star) ++t;
  return t == tokens.size();
}

bool IsSeparator(char c) {
  return c == '/';
}

size_t LastSeparator(std::string_view text) {
  return text.find_last_of('/');
}

std::string_view LastPart(std::string_view text) {
  const size_t pos = LastSeparator(text);
  return pos == std::string_view::npos ? text : text.substr(pos + 1);
}

// The text without its last part; a separator left at the end is dropped
// too, unless it is the first character or follows another separator (the
// root "/" and the "//" of a network path keep their meaning).
std::string_view WithoutLastPart(std::string_view text) {
  const size_t pos = LastSeparator(text);
  if (pos == std::string_view::npos) return {};
  std::string_view rest = text.substr(0, pos + 1);
  if (rest.size() > 1 && !IsSeparator(rest[rest.size() - 2])) rest.remove_suffix(1);
  return rest;
}

bool MatchesPart(std::string_view pathPart, std::string_view maskPart) {
  std::string name(pathPart);
  // "*.*" is meant to match every file, also one without an extension.
  if (maskPart.find('.') != std::string_view::npos && name.find('.') == std::string::npos) name += '.';
  return MatchesWildcard(name, maskPart);
}

}  // namespace

bool MatchesWildcard(std::string_view name, std::string_view mask) {
  const std::optional<std::vector<Token>> tokens = ParseMask(Folded(mask));
  return tokens && MatchTokens(Folded(name), *tokens);
}

bool MatchesMask(std::string_view path, std::string_view mask) {
  std::string normalized(mask);
  for (char& c : normalized)
    if (c == '\\') c = '/';
  std::string_view p = path, m = normalized;
  while (true) {
    if (p.empty() || m.empty()) return p.empty() && m.empty();
    if (!MatchesPart(LastPart(p), LastPart(m))) return false;
    p = WithoutLastPart(p);
    m = WithoutLastPart(m);
    // A separator still at the end stands for a root: the mask must have
    // the same one there.
    if (!p.empty() && IsSeparator(p.back())) {
      if (m.empty() || m.back() != p.back()) return false;
      p.remove_suffix(1);
      m.remove_suffix(1);
    }
  }
}

}  // namespace palvero
