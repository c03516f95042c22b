// Free helpers shared by the server and the client: choosing by a
// condition, value/text conversions, the display formats of sizes,
// durations and ordinals, text comparison without letter case, quoted lists,
// the two path families (job-tree paths with backslashes, file-system paths
// with slashes), file-name cleaning and the password scrambler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FsResult.h"

namespace palvero {

// ---- Conversions ------------------------------------------------------------
// Decimal text with an optional sign; the default on any failure (empty,
// stray characters, out of range).
int TextToInt(std::string_view text, int def);
long long TextToInt64(std::string_view text, long long def);
// A decimal number (nonzero is true) or "True"/"False" in any letter case.
bool TextToBool(std::string_view text, bool def);
std::string BoolToText(bool value);  // "1" or "0"
std::string YesNoText(bool value);   // "Yes" or "No"

// ---- Formats ------------------------------------------------------------------
std::string FormatDuration(int minutes);                    // "2 hour(s)", "90 minute(s)"
std::string FormatOrdinal(int n);                           // "1st", "2nd", "11st" (last digit decides)
std::string FormatSize(std::uint64_t bytes);                // "1 Byte", "0.98 KB", "1.00 MB"
std::string CountText(long long n, std::string_view word);  // "1 file", "2 files"
std::string AppendComma(std::string_view text);             // text + ", " unless empty
std::string AppendOr(std::string_view text);                // text + ", or " unless empty
std::string Capitalize(std::string_view text);              // first character upper-cased
// Blanks are spaces and tabs: what a user types around a name, an address
// or a list item, and what settings and mail headers ignore there.
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);  // without the blanks at both ends
// Text made safe to show on one line: CR, LF and TAB become \r, \n and \t,
// other control characters (C0, DEL, C1, the line and paragraph
// separators) and bytes that are not UTF-8 become \xNN or \uNNNN, so a
// file name can neither start a forged line in a log, a mail or a terminal
// nor print like another name. Everything else is kept as it is.
std::string EscapeControlText(std::string_view text);
// Whether the text is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);
// The length of the well-formed UTF-8 sequence at the start of a non-empty
// `text` (shortest form, no surrogates, at most U+10FFFF), with its code
// point in `cp`; 0 when the first byte starts none.
size_t Utf8SequenceAt(std::string_view text, char32_t& cp);
// U+FFFD, what stands for bytes that are not text in these conversions.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
// Appends `cp` in UTF-8's byte pattern (any value up to 0x1FFFFF).
void AppendUtf8(std::string& out, char32_t cp);
// `text` as valid UTF-8: every byte that starts no well-formed sequence
// becomes U+FFFD, everything else stays as it is.
std::string ToValidUtf8(std::string_view text);
// UTF-8 text as UTF-16 little-endian bytes without a byte order mark (the
// run logs); every byte that starts no well-formed sequence becomes U+FFFD.
std::string Utf8ToUtf16Le(std::string_view utf8);
// UTF-16 bytes in the given byte order as UTF-8; an unpaired surrogate and
// a last odd byte become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian);

// The product's version numbers, fixed at build time.
inline constexpr int kVersionMajor = 3;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRelease = 8;
inline constexpr int kVersionBuild = 415;
inline constexpr bool kVersionBeta = false;

// "Version %d.%d.%d%s (build %d)", the %s being " beta" for pre-releases.
std::string FormatVersion(int major, int minor, int release, int build, bool beta);
// The running product's version text: "Version 3.0.8 (build 415)".
std::string FormatVersion();

// SystemErrorText (the C library's message for an errno value) lives in the
// platform layer, which needs it for its own results; it is made available
// here for the model's callers.

// ---- Text comparison without letter case -------------------------------------
// UTF-8 aware: code points are decoded and case-folded one by one, so
// "ÄRGER" equals "ärger" whatever the process locale. Bytes that do not form
// valid UTF-8 compare as themselves (after every valid code point).
// Negative, zero or positive; a common prefix lets the length decide.
int CompareTextNoCase(std::string_view a, std::string_view b);
bool SameTextNoCase(std::string_view a, std::string_view b);
// A key for hashing and indexing by the same rules: two texts are equal
// under SameTextNoCase exactly when their folded texts are equal byte for byte.
std::string CaseFoldedText(std::string_view text);
// Whole-text case mapping by the same rules (malformed bytes kept as is).
std::string UpperCaseText(std::string_view text);
std::string LowerCaseText(std::string_view text);

// ---- Quoted lists ---------------------------------------------------------------
// Every item in double quotes (inner quotes doubled), separated by one blank.
std::string QuoteList(const std::vector<std::string>& items);
// Items separated by `delimiter`, double quotes quoting (a doubled quote in a
// quoted item is one quote); a text without any double quote is one item.
std::vector<std::string> SplitQuotedList(std::string_view text, char delimiter);
// The text of the double-quoted item opening at text[pos] ('"'), a doubled
// quote inside it standing for one; `pos` ends just after the closing
// quote, or at the end of `text` when there is none.
std::string ReadQuotedItem(std::string_view text, size_t& pos);

// ---- Job-tree paths (backslash form, "\Folder\Job") ------------------------------
// a and b joined by exactly one backslash; an empty a gives "\" + b.
std::string JoinPath(std::string_view a, std::string_view b);
// Drops one trailing backslash or colon.
std::string RemoveTrailingDelimiter(std::string_view path);
// \\server or \\server\share.
bool IsUncRoot(std::string_view path);

// ---- File-system paths (POSIX) ---------------------------------------------------
// a and b joined by exactly one "/"; an empty a gives b unchanged.
std::string JoinFsPath(std::string_view a, std::string_view b);
// The same join made in place: `name` appended to `path`, for a path built
// level by level in one string.
void AppendFsPath(std::string& path, std::string_view name);
// Creates the directory and any missing parents (with `mode`, less the
// umask); true when it exists after. False with errno set otherwise
// (ENOTDIR when something else holds one of the names).
bool ForceDirectories(const std::string& path, unsigned mode = 0777);
// Every \ / : * ? " < > | replaced by "_".
std::string MakeValidFileName(std::string_view text);
// A full path turned into a relative folder path ("/data/a.txt" ->
// "data/a.txt"): leading slashes dropped, duplicate slashes collapsed.
std::string PathAsFolderName(std::string_view path);
// Where a deleted file goes below the deletion folder `base`: its full path
// as folders ("Preserve Path") or its name relative to the pair's root.
std::string DeletionSubPath(std::string_view base, std::string_view fullPath, std::string_view relativeName,
                            bool preserve);
// The rest of `path` below `base`, starting with its "/"; empty when `path`
// does not lie strictly below `base`.
std::string GetRelativePath(std::string_view base, std::string_view path);
// "/" stays "/"; any other path loses its trailing slashes.
std::string NormalizeFolderPath(std::string_view path);

// ---- Password scrambling -----------------------------------------------------------
// Code point by code point over UTF-8 text, with k the key's code point at
// position i modulo the key length and t the text's: the result is k when
// k == t, else k xor t. Applying it twice with the same key gives the text
// back, and the result never holds a NUL. With an ASCII key (as the stored
// password keys are) the result of valid UTF-8 text is valid UTF-8; other
// keys may produce code points outside Unicode, which are still encoded in
// the UTF-8 byte pattern so that the round trip holds. Bytes that are not
// UTF-8 pass through unchanged (still counting as one position).
// Throws std::invalid_argument for an empty key and for a NUL in key or text
// (a NUL would scramble to the key character and could not come back).
std::string ScrambleText(std::string_view key, std::string_view text);

}  // namespace palvero
