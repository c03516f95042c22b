// Wildcard masks: the one-part matcher and the part-by-part match of a mask
// against a path, with letter case ignored also outside ASCII.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/FileMask.h"

namespace palvero {
namespace {

struct MaskCase {
  const char* text;
  const char* mask;
  bool matches;
};

TEST(FileMask, WildcardPart) {
  const MaskCase cases[] = {
      {"abc", "a?c", true},
      {"ABC", "a*", true},
      {"abc", "a?", false},
      {"abc", "[a-c]bc", true},
      {"dbc", "[!a-c]bc", true},
      {"abc", "[!a-c]bc", false},
      {"Bbc", "[a-c]bc", true},
      {"-x", "[a-]x", true},
      {"abc", "[abc", false},  // unclosed set: malformed, never matches
      {"a", "[]", false},
      {"aXbXc", "a*b*c", true},
      {"aaab", "a*ab", true},  // needs backtracking
      {"abcd", "a*c", false},
      {"", "*", true},
      {"", "", true},
      {"x", "", false},
      {"Ärger.TXT", "ä*.txt", true},
      {"ÉCOLE", "école", true},
      {"ФАЙЛ.txt", "файл.*", true},
      {"ΣΟΦΙΑ", "σοφια", true},
      {"日本語.doc", "???.doc", true},  // "?" is one character, not one byte
      {"日本語.doc", "??.doc", false},
      {"\xff.txt", "?.txt", true},  // a stray byte is one character
      {"\xff.txt", "\xfe.txt", false},
  };
  for (const MaskCase& c : cases)
    EXPECT_EQ(MatchesWildcard(c.text, c.mask), c.matches) << c.text << " ~ " << c.mask;
}

const MaskCase kPathCases[] = {
    {"README", "*.*", true},  // no extension still matches *.*
    {"README", "*.", true},
    {"abc", "abc", true},
    {"/sub/a.txt", "/sub/?.txt", true},
    {"/x/sub/a.txt", "/sub/?.txt", false},
    {"/Sub/A.TXT", "/sub/?.txt", true},
    {"/sub/a.txt", "\\sub\\?.txt", true},
    {"/temp/x.tmp", "temp/?.tmp", false},  // several parts without a root match nothing
    {"x.tmp", "temp/?.tmp", false},
    {"/home/u/pair/temp/x.tmp", "temp/?.tmp", false},
    {"/data/pair/a.txt", "/data/pair/*.txt", true},
    {"/data/pair/a.txt", "/data/*/a.txt", true},
    {"/data/pair/sub/a.txt", "/data/*/a.txt", false},
    {"/a.txt", "*.txt", false},   // the name itself is matched separately
    {"a\\b.txt", "*.txt", true},  // a backslash in a Linux name is just a character
    {"a:b.txt", "*.txt", true},   // so is a colon
    {"", "", true},
    {"a", "", false},
    {"", "a", false},
    {"//server/share/a", "//server/share/*", true},
    {"/server/share/a", "//server/share/*", false},
    // ASCII paths are matched in place, others decoded: both ignore case.
    {"/Docs/Notes.TxT", "/docs/*.[t]x?", true},
    {"/Ärger/Brief.TXT", "/ärger/*.txt", true},
    {"/Ärger/Brief.TXT", "/arger/*.txt", false},
    {"Arger.txt", "ä*", false},
    {"ärger.txt", "Ä*", true},
    // A mask's last character turns most names away at once.
    {"a.TxT", "*T", true},
    {"a.txt", "*x", false},
    {"/sub/a.txt", "/SUB/*T", true},
    {"aé", "*É", true},
};

TEST(FileMask, MaskAgainstPath) {
  for (const MaskCase& c : kPathCases)
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.matches) << c.text << " ~ " << c.mask;
}

// A filter parses its masks once and folds an item's path once for all of
// them: every mask of the table is first matched against the same folded
// path, so a part folded for one mask must serve the next one unchanged.
TEST(FileMask, CompiledMasksShareOneFoldedPath) {
  std::vector<TCompiledMask> masks;
  for (const MaskCase& c : kPathCases) masks.emplace_back(c.mask);
  for (const MaskCase& c : kPathCases) {
    TFoldedPath path(c.text);
    for (const TCompiledMask& mask : masks) mask.Matches(path);
    EXPECT_EQ(TCompiledMask(c.mask).Matches(path), c.matches) << c.text << " ~ " << c.mask;
  }
}

// A filter asks whether a mask can match a path ending in an item's name
// before it makes the item's paths: the answer may turn away only paths
// that do not match, and turns away those whose name does not fit.
TEST(FileMask, NameCheckTurnsAwayOnlyPathsThatCannotMatch) {
  for (const MaskCase& c : kPathCases) {
    const std::string_view text = c.text;
    TFoldedPath name(text.substr(text.rfind('/') + 1));
    if (c.matches) {
      EXPECT_TRUE(TCompiledMask(c.mask).MayMatchPathEndingIn(name)) << c.text << " ~ " << c.mask;
    }
  }
  const MaskCase names[] = {
      {"a.txt", "/cache/*.o", false},   {"b.O", "/cache/*.o", true}, {"x.txt", "*.bak", false},
      {"Thumbs.DB", "thumbs.db", true}, {"Ärger", "/docs/ä*", true}, {"", "*.bak", true},
  };
  for (const MaskCase& c : names) {
    TFoldedPath name(c.text);
    EXPECT_EQ(TCompiledMask(c.mask).MayMatchPathEndingIn(name), c.matches) << c.text << " ~ " << c.mask;
  }
}

// Masks of plain text around one star are matched against ASCII names by
// a comparison of their text; every mask must still answer as the general
// matcher does, which MatchesWildcard runs on the decoded, folded texts (a
// name without a dot is matched as if it ended in one when the mask has a
// dot). Names and masks cross: ASCII and not, either case, with and without
// dots, shorter and longer than the mask's text.
TEST(FileMask, PlainMasksMatchAsTheGeneralMatcher) {
  const char* const names[] = {"a.bak",   "A.BAK",     "x.bak.txt", "bak",       "~$Report.docx",
                               "~$",      "Thumbs.db", "THUMBS.DB", "thumbsdb",  "README",
                               "readme.", "Readme.md", ".git",      "git",       "a",
                               "ab",      "x.tar.gz",  "x.gz",      "Ärger.bak", "aé",
                               "aÉ",      "\xff.bak",  "a\\b.bak",  "tmp"};
  const char* const masks[] = {"*.bak",    "*.BAK", "~$*",     "~$",       "thumbs.db", "*",    "*.",
                               "*.*",      "",      "readme*", "README.*", "readme.",   ".git", "*.tar.gz",
                               "a",        "*a",    "a*",      "*b",       "*É",        "Ä*",   "*.t?t",
                               "*.[bt]ak", "a*b",   "*.bak*",  "[x]*",     "\xff*",     "tmp"};
  for (const char* name : names) {
    const std::string_view text = name;
    for (const char* mask : masks) {
      const bool dotAdded = std::string_view(mask).find('.') != std::string_view::npos &&
                            text.find('.') == std::string_view::npos;
      const bool expected = MatchesWildcard(std::string(text) + (dotAdded ? "." : ""), mask);
      TFoldedPath path(text);
      EXPECT_EQ(TCompiledMask(mask).Matches(path), expected) << text << " ~ " << mask;
      EXPECT_EQ(MatchesMask(std::string("/sub/") + name, std::string("/sub/") + mask), expected)
          << text << " ~ " << mask;
    }
  }
}

}  // namespace
}  // namespace palvero
