#include "model/FileMask.h"

#include <algorithm>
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
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(text.substr(i), cp);
    if (length == 0) {
      result.push_back(0x110000 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    result.push_back(cp);
    i += length;
  }
  return result;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Both texts are lower-cased by the same per-character rules before
// matching, which makes the comparison ignore letter case.
std::u32string Folded(std::string_view text) {
  // ASCII, most names, lowers the same under the case locale's rules.
  if (IsAscii(text)) {
    std::u32string folded(text.size(), U'\0');
    for (size_t i = 0; i < text.size(); ++i)
      folded[i] = text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i];
    return folded;
  }
  return DecodeUtf8(LowerCaseText(text));
}

using TToken = TCompiledMask::TToken;

TToken MakeToken(TToken::TKind kind, char32_t ch = 0) {
  TToken token;
  token.Kind = kind;
  token.Char = ch;
  return token;
}

// Parses the set after "[" at `pos`; `pos` ends after the closing "]".
std::optional<TToken> ParseSet(const std::u32string& mask, size_t& pos) {
  TToken token;
  token.Kind = TToken::Set;
  if (pos < mask.size() && mask[pos] == U'!') {
    token.Negated = true;
    ++pos;
  }
  while (pos < mask.size() && mask[pos] != U']') {
    const char32_t low = mask[pos++];
    if (pos + 1 < mask.size() && mask[pos] == U'-' && mask[pos + 1] != U']') {
      token.Ranges.emplace_back(low, mask[pos + 1]);
      pos += 2;
    } else {
      token.Ranges.emplace_back(low, low);
    }
  }
  if (pos >= mask.size() || token.Ranges.empty()) return std::nullopt;
  ++pos;
  return token;
}

std::optional<std::vector<TToken>> ParseMask(const std::u32string& mask) {
  std::vector<TToken> tokens;
  size_t pos = 0;
  while (pos < mask.size()) {
    const char32_t c = mask[pos++];
    if (c == U'[') {
      std::optional<TToken> set = ParseSet(mask, pos);
      if (!set) return std::nullopt;
      tokens.push_back(std::move(*set));
    } else if (c == U'*') {
      // A run of stars means the same as one.
      if (tokens.empty() || tokens.back().Kind != TToken::Star) tokens.push_back(MakeToken(TToken::Star));
    } else {
      tokens.push_back(c == U'?' ? MakeToken(TToken::AnyOne) : MakeToken(TToken::Literal, c));
    }
  }
  return tokens;
}

// A path part of ASCII characters only, seen folded: the same characters
// Folded would give, read from the text itself, so that the common case
// needs no decoded copy.
struct TAsciiFolded {
  std::string_view Text;
  size_t size() const { return Text.size(); }
  char32_t operator[](size_t i) const {
    const char c = Text[i];
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : static_cast<unsigned char>(c);
  }
};

// Greedy matching with one backtrack point at the last star: every token
// other than a star consumes exactly one character. With `extraDot` the
// name is matched as if it ended in one more ".".
template <class TName>
bool MatchTokens(const TName& name, bool extraDot, const std::vector<TToken>& tokens) {
  const size_t length = name.size() + (extraDot ? 1 : 0);
  const auto at = [&](size_t i) -> char32_t { return i < name.size() ? name[i] : U'.'; };
  // The tokens after the last star take the name's last characters, one
  // each: checked first, they turn most names away at once ("*.bak").
  size_t tail = 0;
  while (tail < tokens.size() && tokens[tokens.size() - 1 - tail].Kind != TToken::Star) ++tail;
  if (tail > length || (tail == tokens.size() && tail != length)) return false;
  for (size_t i = 0; i < tail; ++i)
    if (!tokens[tokens.size() - tail + i].Matches(at(length - tail + i))) return false;
  size_t n = 0, t = 0;
  size_t starToken = std::u32string::npos, starName = 0;
  while (n < length) {
    if (t < tokens.size() && tokens[t].Kind == TToken::Star) {
      starToken = t++;
      starName = n;
    } else if (t < tokens.size() && tokens[t].Matches(at(n))) {
      ++n;
      ++t;
    } else if (starToken != std::u32string::npos) {
      t = starToken + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].Kind == TToken::Star) ++t;
  return t == tokens.size();
}

using TPart = TCompiledMask::TPart;

// The shape of a part's tokens, and their text when they are ASCII
// characters around at most one star at either end.
void Classify(TPart& part) {
  const std::vector<TToken>& tokens = part.Tokens;
  const bool leadingStar = !tokens.empty() && tokens.front().Kind == TToken::Star;
  const bool trailingStar = !leadingStar && !tokens.empty() && tokens.back().Kind == TToken::Star;
  const size_t first = leadingStar ? 1 : 0, end = tokens.size() - (trailingStar ? 1 : 0);
  std::string literal;
  for (size_t i = first; i < end; ++i) {
    if (tokens[i].Kind != TToken::Literal || tokens[i].Char >= 0x80) return;
    literal += static_cast<char>(tokens[i].Char);
  }
  part.Literal = std::move(literal);
  part.Shape = leadingStar ? TPart::TShape::End : trailingStar ? TPart::TShape::Start : TPart::TShape::Whole;
}

// Whether the ASCII `name`, with a "." after it when `extraDot`, has
// `literal` (lower case) at `from`, ignoring letter case.
bool HasLiteralAt(std::string_view name, bool extraDot, size_t from, std::string_view literal) {
  if (from + literal.size() > name.size() + (extraDot ? 1 : 0)) return false;
  for (size_t i = 0; i < literal.size(); ++i) {
    const size_t at = from + i;
    if ((at < name.size() ? TAsciiFolded{name}[at] : U'.') != static_cast<unsigned char>(literal[i]))
      return false;
  }
  return true;
}

// A part of a shape other than Tokens against an ASCII name: what
// MatchTokens answers, in one comparison.
bool MatchesShape(const TPart& part, std::string_view name, bool extraDot) {
  const size_t length = name.size() + (extraDot ? 1 : 0);
  switch (part.Shape) {
    case TPart::TShape::Whole:
      return length == part.Literal.size() && HasLiteralAt(name, extraDot, 0, part.Literal);
    case TPart::TShape::Start:
      return HasLiteralAt(name, extraDot, 0, part.Literal);
    case TPart::TShape::End:
      return length >= part.Literal.size() &&
             HasLiteralAt(name, extraDot, length - part.Literal.size(), part.Literal);
    case TPart::TShape::Tokens:
      break;
  }
  return MatchTokens(TAsciiFolded{name}, extraDot, part.Tokens);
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

}  // namespace

bool TCompiledMask::TToken::Matches(char32_t c) const {
  if (Kind == AnyOne) return true;
  if (Kind == Literal) return c == Char;
  bool inSet = false;
  for (const auto& [low, high] : Ranges)
    if (c >= low && c <= high) inSet = true;
  return inSet != Negated;
}

bool MatchesWildcard(std::string_view name, std::string_view mask) {
  const std::optional<std::vector<TToken>> tokens = ParseMask(Folded(mask));
  return tokens && MatchTokens(Folded(name), false, *tokens);
}

bool MatchesMask(std::string_view path, std::string_view mask) {
  TFoldedPath folded(path);
  return TCompiledMask(mask).Matches(folded);
}

std::string_view TFoldedPath::LastPart() {
  if (!lastPart_) lastPart_ = palvero::LastPart(path_);
  return *lastPart_;
}

bool TFoldedPath::IsAscii() {
  if (ascii_ == TAscii::Unknown) ascii_ = palvero::IsAscii(path_) ? TAscii::Yes : TAscii::No;
  return ascii_ == TAscii::Yes;
}

const std::u32string& TFoldedPath::Part(std::string_view part) {
  const size_t start = static_cast<size_t>(part.data() - path_.data());
  for (const auto& [offset, folded] : parts_)
    if (offset == start) return folded;
  parts_.emplace_back(start, Folded(part));
  return parts_.back().second;
}

TCompiledMask::TCompiledMask(std::string_view mask) : mask_(mask) {
  for (char& c : mask_)
    if (c == '\\') c = '/';
  // Every part the walk of Matches can reach starts at the beginning or
  // after a separator; each is parsed here once.
  for (size_t start = 0;;) {
    const size_t end = std::min(mask_.find('/', start), mask_.size());
    const std::string_view part = std::string_view(mask_).substr(start, end - start);
    TPart compiled;
    compiled.Start = start;
    compiled.HasDot = part.find('.') != std::string_view::npos;
    std::optional<std::vector<TToken>> tokens = ParseMask(Folded(part));
    compiled.Valid = tokens.has_value();
    if (tokens) {
      compiled.Tokens = std::move(*tokens);
      Classify(compiled);
    }
    // A name without a dot is matched as if it ended in one when the mask
    // has a dot, so a final "." says nothing about the name's own end.
    if (!compiled.Tokens.empty() && compiled.Tokens.back().Kind == TToken::Literal &&
        compiled.Tokens.back().Char != U'.')
      compiled.LastLiteral = compiled.Tokens.back().Char;
    parts_.push_back(std::move(compiled));
    if (end == mask_.size()) break;
    onePart_ = false;
    start = end + 1;
  }
}

const TCompiledMask::TPart& TCompiledMask::PartAt(std::string_view part) const {
  const size_t start = static_cast<size_t>(part.data() - mask_.data());
  for (const TPart& compiled : parts_)
    if (compiled.Start == start) return compiled;
  // Not reached: the constructor parsed every part.
  static const TPart kNone;
  return kNone;
}

bool TCompiledMask::MatchesPart(TFoldedPath& path, std::string_view part, const TPart& maskPart) const {
  if (!maskPart.Valid) return false;
  // An ASCII last byte is the last character itself, folded alike in both
  // kinds of path; any other may be part of a character that folds to
  // something else, and is left to the full match.
  if (maskPart.LastLiteral != 0 && !part.empty() && static_cast<unsigned char>(part.back()) < 0x80 &&
      TAsciiFolded{part}[part.size() - 1] != maskPart.LastLiteral)
    return false;
  const bool extraDot = maskPart.HasDot && part.find('.') == std::string_view::npos;
  return path.IsAscii() ? MatchesShape(maskPart, part, extraDot)
                        : MatchTokens(path.Part(part), extraDot, maskPart.Tokens);
}

bool TCompiledMask::MayMatchPathEndingIn(TFoldedPath& name) const {
  // No name, or not a single part: nothing is known of the path's end.
  if (name.Text().empty() || name.HasSeparator()) return true;
  // A mask of one part matches a path of one part only, which is then the
  // name itself.
  return MatchesPart(name, name.Text(), parts_.back());
}

bool TCompiledMask::Matches(TFoldedPath& path) const {
  std::string_view p = path.Text(), m = mask_;
  // Most masks are one name matched against an item's name: no parts to
  // walk.
  if (onePart_) {
    if (path.HasSeparator()) return false;
    if (p.empty() || m.empty()) return p.empty() && m.empty();
    return MatchesPart(path, p, parts_.front());
  }
  // The last parts first: most paths are turned away there, before the
  // walk from the end.
  if (p.empty() || !MatchesPart(path, path.LastPart(), parts_.back())) return false;
  while (true) {
    if (p.empty() || m.empty()) return p.empty() && m.empty();
    if (!MatchesPart(path, LastPart(p), PartAt(LastPart(m)))) return false;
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
