// Wildcard masks of the name filters. A mask is matched against a path part
// by part from the end, so a plain mask ("*.tmp") matches an item's own name,
// a mask that begins with "/" is anchored at the folder pair's folder (or
// names a full path), and a mask of several parts without a leading "/"
// matches nothing. Letter case is ignored, also outside ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palvero {

// One path part against one mask part: "*" matches any run of characters,
// "?" any one character, "[abc]", "[a-z]" one character of a set or range
// and "[!...]" one character outside it. A malformed mask (an unclosed or
// empty set, a range without an end) never matches.
bool MatchesWildcard(std::string_view name, std::string_view mask);

// A mask against a whole path (separator "/"). A backslash in a mask counts
// as a separator too, so masks written for job files of other systems
// ("\temp\*.tmp") keep working; in the path it is an ordinary character.
bool MatchesMask(std::string_view path, std::string_view mask);

// A path as the masks of a filter see it. A path of ASCII characters only,
// the common case, is matched in place, its letters lowered one by one as
// they are compared. Other paths have their parts lower-cased and decoded
// when a mask first asks for them and kept for the next mask, so a filter
// of many masks folds each part of an item's path once.
class TFoldedPath {
 public:
  explicit TFoldedPath(std::string_view path)
      : path_(path), hasSeparator_(path.find('/') != std::string_view::npos) {}
  std::string_view Text() const { return path_; }
  bool HasSeparator() const { return hasSeparator_; }
  // Looked at when a mask first needs it: a full path that no mask of one
  // part can match is never read to the end.
  bool IsAscii();
  // The text after the last separator, found once for all masks.
  std::string_view LastPart();
  // The folded form of `part`, a view into Text().
  const std::u32string& Part(std::string_view part);

 private:
  enum class TAscii : uint8_t { Unknown, Yes, No };
  std::string_view path_;
  bool hasSeparator_;
  TAscii ascii_ = TAscii::Unknown;
  std::optional<std::string_view> lastPart_;
  std::vector<std::pair<size_t, std::u32string>> parts_;  // by start offset
};

// A mask parsed and folded once, for matching many paths as MatchesMask
// does.
class TCompiledMask {
 public:
  explicit TCompiledMask(std::string_view mask);
  bool Matches(TFoldedPath& path) const;
  // False when no path whose last part is `name` can match: the mask's
  // last part turns the name away. Decides most items of a filter before
  // their paths are made.
  bool MayMatchPathEndingIn(TFoldedPath& name) const;
  // The plain character (folded) the mask's last part ends in, or 0 when
  // it ends in a wildcard, a set or ".": a name that ends in another
  // character matches no path the mask could match.
  char32_t LastLiteral() const { return parts_.back().LastLiteral; }

  struct TToken {
    enum TKind { Literal, AnyOne, Star, Set } Kind = Literal;
    char32_t Char = 0;
    bool Negated = false;
    std::vector<std::pair<char32_t, char32_t>> Ranges;

    bool Matches(char32_t c) const;
  };

  struct TPart {
    size_t Start = 0;     // in mask_
    bool Valid = false;   // a malformed part never matches
    bool HasDot = false;  // "*.*" also matches a name without a dot
    // The character the part ends in when that is a plain one (not "*",
    // "?", a set or "."), else 0: a name that ends in another character is
    // turned away before any matching ("*.bak" and "a.txt").
    char32_t LastLiteral = 0;
    std::vector<TToken> Tokens;
    // Most parts are plain text with at most a leading or a trailing star
    // ("*.bak", "~$*", "Thumbs.db"): against an ASCII name they are one
    // comparison of Literal, the part's characters in lower case, with the
    // name's end, start or whole.
    enum class TShape : uint8_t { Tokens, Whole, End, Start } Shape = TShape::Tokens;
    std::string Literal;
  };

 private:
  const TPart& PartAt(std::string_view part) const;
  // One part of the path against one part of the mask.
  bool MatchesPart(TFoldedPath& path, std::string_view part, const TPart& maskPart) const;

  std::string mask_;  // backslashes made separators
  // A mask of one part matches only a path of one part: it is done with a
  // path that has a separator before any character is compared.
  bool onePart_ = true;
  std::vector<TPart> parts_;
};

}  // namespace palvero
