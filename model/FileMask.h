// Wildcard masks of the name filters. A mask is matched against a path part
// by part from the end, so a plain mask ("*.tmp") matches an item's own name,
// a mask that begins with "/" is anchored at the folder pair's folder (or
// names a full path), and a mask of several parts without a leading "/"
// matches nothing. Letter case is ignored, also outside ASCII.
#pragma once

#include <string_view>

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

}  // namespace palvero
