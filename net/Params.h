// The text rules of protocol lines: matching a line to a command word,
// the whole parameter, the parameter list, and the splitting of a received
// line into its word, parameter and parts. All comparisons of words are
// ASCII without regard to case; parameter text is left as UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace palvero {

// True when the line equals word or begins with word and a space (ASCII
// letters compared without regard to case).
bool MatchCommand(std::string_view line, std::string_view word);

// Everything after "word " in a line that MatchCommand accepted, untrimmed;
// empty when the line is the word alone.
std::string WholeParameter(std::string_view line, std::string_view word);

// The parameter list of a command: the text loses leading and trailing bytes
// up to 32 (blanks and control characters), is split at every "|", empty
// pieces are dropped and every other piece is trimmed the same way (so a
// piece of blanks alone gives an empty element).
std::vector<std::string> SplitParameterList(std::string_view param);

// Joins elements with "|" for sending ("path|name"). Elements are not
// checked: one holding "|" cannot be told apart by the receiver.
std::string JoinParameterList(const std::vector<std::string>& elements);

// A received line cut at its first space: the word before it, and the bytes
// after it (empty when there is no space).
struct TReplyLine {
  std::string Word;
  std::string Param;
};
TReplyLine SplitReplyLine(std::string_view line);

// The parts of a reply parameter: every "|" ends one element, the text after
// the last "|" is an element unless it is empty, and an empty parameter has
// no elements ("a||b" -> a, "", b; "|a" -> "", a; "a|" -> a). Nothing is
// trimmed.
std::vector<std::string> SplitReplyParts(std::string_view param);

// ASCII case-insensitive equality of two words.
bool SameWord(std::string_view a, std::string_view b);

}  // namespace palvero
