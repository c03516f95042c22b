#include "report/MimeMessage.h"

#include <fmt/format.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <optional>
#include <random>

#include "model/CommonFunc.h"

namespace palvero {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kFold = "\r\n ";
constexpr size_t kMaxLineOctets = 998;  // without the CR LF
constexpr size_t kPreferredLine = 78;
// Raw bytes per encoded word: 36 bytes are 48 base64 characters, which with
// "=?UTF-8?B?" and "?=" keeps every word at 60 characters.
constexpr size_t kWordBytes = 36;

bool IsPlainAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// An addr-spec we are willing to hand to a mail server: printable ASCII
// without blanks or characters that delimit addresses, a non-empty local
// part and domain.
bool IsUsableAddress(std::string_view address) {
  if (address.empty()) return false;
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    if (std::string_view("<>(),;:\\\"").find(c) != std::string_view::npos) return false;
  }
  const size_t at = address.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
         address.find('@', at + 1) == std::string_view::npos;
}

// Removes the double quotes around a quoted display name and its
// backslash escapes.
std::string Unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Splits the list at top-level commas and semicolons.
std::vector<std::string_view> SplitEntries(std::string_view text) {
  std::vector<std::string_view> entries;
  bool quoted = false;
  int comment = 0;
  int angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++comment;
    } else if (c == ')' && comment > 0) {
      --comment;
    } else if (comment == 0 && c == '<') {
      ++angle;
    } else if (comment == 0 && c == '>' && angle > 0) {
      --angle;
    } else if (comment == 0 && angle == 0 && (c == ',' || c == ';')) {
      entries.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  entries.push_back(text.substr(start));
  return entries;
}

// Position of the first `c` outside double quotes, npos when there is none.
size_t FindUnquoted(std::string_view text, char c, size_t from = 0) {
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    if (quoted) {
      if (text[i] == '\\')
        ++i;
      else if (text[i] == '"')
        quoted = false;
    } else if (text[i] == '"') {
      quoted = true;
    } else if (text[i] == c) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string CleanName(std::string_view name) {
  return std::string(TrimBlanks(SanitizeHeaderText(Unquote(TrimBlanks(name)))));
}

bool ParseEntry(std::string_view entry, TMailAddress& out) {
  const size_t open = FindUnquoted(entry, '<');
  if (open != std::string_view::npos) {
    const size_t close = entry.find('>', open);
    if (close == std::string_view::npos || !TrimBlanks(entry.substr(close + 1)).empty()) return false;
    out.Name = CleanName(entry.substr(0, open));
    out.Address = std::string(TrimBlanks(entry.substr(open + 1, close - open - 1)));
    return IsUsableAddress(out.Address);
  }
  const size_t paren = FindUnquoted(entry, '(');
  if (paren != std::string_view::npos) {
    const size_t close = entry.rfind(')');
    if (close == std::string_view::npos || close < paren || !TrimBlanks(entry.substr(close + 1)).empty())
      return false;
    out.Name = CleanName(entry.substr(paren + 1, close - paren - 1));
    entry = entry.substr(0, paren);
  } else {
    out.Name.clear();
  }
  out.Address = std::string(TrimBlanks(entry));
  return IsUsableAddress(out.Address);
}

// Printable ASCII folded at blanks so that lines stay near 78 characters;
// nothing when a run without blanks would still exceed the hard limit.
std::optional<std::string> FoldAscii(size_t firstLineUsed, std::string_view text) {
  std::string out;
  size_t used = firstLineUsed;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t wordStart = pos;
    while (wordStart < text.size() && IsBlank(text[wordStart])) ++wordStart;
    size_t end = wordStart;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view token = text.substr(pos, end - pos);
    // Fold only before blanks, and only ahead of a word, so that no line
    // consists of blanks alone.
    if (pos > 0 && end > wordStart && used + token.size() > kPreferredLine) {
      out += kCrLf;
      used = 0;
    }
    out += token;
    used += token.size();
    if (used > kMaxLineOctets) return std::nullopt;
    pos = end;
  }
  return out;
}

// Base64 for the encoded words of headers; libcurl encodes the parts
// itself but offers no encoder for header text.
std::string Base64Encode(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t n = std::min<size_t>(3, data.size() - i);
    uint32_t group = static_cast<unsigned char>(data[i]) << 16;
    if (n > 1) group |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (n > 2) group |= static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += n > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += n > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return out;
}

bool NeedsEncoding(std::string_view text) {
  return !IsPlainAscii(text) || text.find("=?") != std::string_view::npos;
}

std::string FormatDateHeader(std::time_t now) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&now, &local);
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", kDays[local.tm_wday],
                     local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                     local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string RandomHex(size_t bytes) {
  std::random_device device;
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", device() & 0xFF);
  return out;
}

std::string JoinMailboxes(const std::vector<TMailAddress>& list) {
  std::string out;
  for (const TMailAddress& address : list) {
    if (!out.empty()) out += std::string(",") + std::string(kFold);
    out += FormatMailbox(address);
  }
  return out;
}

// A MIME parameter carrying a file name: a quoted string for plain ASCII,
// else the RFC 2231 form (UTF-8, percent-encoded).
std::string FileNameParameter(std::string_view parameter, std::string_view fileName) {
  bool plain = true;
  for (char c : fileName)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '"' ||
        c == '\\')
      plain = false;
  if (plain) return fmt::format("{}=\"{}\"", parameter, fileName);
  std::string encoded;
  for (char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos)
      encoded += c;
    else
      encoded += fmt::format("%{:02X}", u);
  }
  return fmt::format("{}*=UTF-8''{}", parameter, encoded);
}

// An attachment's name with control characters (a file name may hold line
// breaks) replaced by "_", as valid UTF-8.
std::string CleanFileName(std::string_view name) {
  std::string out = ToValidUtf8(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

std::string WithoutLineBreaks(std::string_view line) {
  std::string out(line);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

// The message headers libcurl does not write itself. The multipart as a
// whole is labelled 8bit because its HTML part may be.
std::vector<std::string> HeaderLines(const TMimeMessage& message) {
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> lines = {"Date: " + FormatDateHeader(now), "From: " + FormatMailbox(message.From)};
  if (!message.ReplyTo.empty()) lines.push_back("Reply-To: " + JoinMailboxes(message.ReplyTo));
  lines.push_back("To: " + JoinMailboxes(message.To));
  lines.push_back("Subject: " + EncodeHeaderText("Subject", message.Subject));
  lines.push_back(fmt::format("Message-ID: <{}.{}@{}>", RandomHex(12), now, MailHostName()));
  lines.push_back("Content-Transfer-Encoding: 8bit");
  return lines;
}

// The HTML lines joined with CR LF; `longLine` tells whether one of them is
// too long to travel as 8bit.
std::string HtmlText(const std::vector<std::string>& lines, bool& longLine) {
  std::string text;
  longLine = false;
  for (const std::string& line : lines) {
    longLine = longLine || line.size() > kMaxLineOctets;
    text += WithoutLineBreaks(line);
    text += kCrLf;
  }
  return text;
}

CURLcode AddHtmlPart(curl_mime* mime, const std::vector<std::string>& lines) {
  const TCurlApi& curl = LoadedCurl();
  curl_mimepart* part = curl.MimeAddpart(mime);
  if (!part) return CURLE_OUT_OF_MEMORY;
  bool longLine = false;
  const std::string text = HtmlText(lines, longLine);
  CURLcode code = curl.MimeData(part, text.data(), text.size());
  if (code == CURLE_OK) code = curl.MimeType(part, "text/html; charset=utf-8");
  // Lines over 998 octets may not travel as 8bit; quoted-printable keeps
  // them intact through any mail server.
  if (code == CURLE_OK) code = curl.MimeEncoder(part, longLine ? "quoted-printable" : "8bit");
  return code;
}

// The file name goes into a header of our own rather than libcurl's, which
// would send a non-ASCII name raw instead of in the RFC 2231 form.
CURLcode AddAttachment(curl_mime* mime, const TMailAttachment& attachment) {
  const TCurlApi& curl = LoadedCurl();
  curl_mimepart* part = curl.MimeAddpart(mime);
  if (!part) return CURLE_OUT_OF_MEMORY;
  CURLcode code = curl.MimeData(part, attachment.Data.data(), attachment.Data.size());
  if (code == CURLE_OK) code = curl.MimeType(part, SanitizeHeaderText(attachment.ContentType).c_str());
  if (code == CURLE_OK) code = curl.MimeEncoder(part, "base64");
  TCurlList headers;
  const std::string disposition =
      fmt::format("Content-Disposition: attachment;{}{}", kFold,
                  FileNameParameter("filename", CleanFileName(attachment.FileName)));
  if (code == CURLE_OK && !AppendToList(headers, disposition)) code = CURLE_OUT_OF_MEMORY;
  if (code == CURLE_OK) code = curl.MimeHeaders(part, headers.get(), 1);
  if (code == CURLE_OK) headers.release();  // the part owns it now
  return code;
}

}  // namespace

bool ParseAddressList(std::string_view text, std::vector<TMailAddress>& out, std::string& error) {
  out.clear();
  for (std::string_view entry : SplitEntries(text)) {
    if (TrimBlanks(entry).empty()) continue;
    TMailAddress address;
    if (!ParseEntry(entry, address)) {
      error = fmt::format("Invalid e-mail address: {}", TrimBlanks(SanitizeHeaderText(entry)));
      return false;
    }
    out.push_back(std::move(address));
  }
  return true;
}

std::string SanitizeHeaderText(std::string_view text) {
  std::string out = ToValidUtf8(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::string MailHostName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
  const std::string_view name(buffer);
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return "localhost";
  return std::string(name);
}

std::string EncodeWords(std::string_view text) {
  const std::string valid = ToValidUtf8(text);
  const std::string_view all(valid);
  std::string out;
  size_t pos = 0;
  do {
    size_t end = pos;
    while (end < all.size()) {
      char32_t cp = 0;
      const size_t length = Utf8SequenceAt(all.substr(end), cp);
      if (end + length - pos > kWordBytes) break;
      end += length;
    }
    if (!out.empty()) out += kFold;
    out += "=?UTF-8?B?" + Base64Encode(all.substr(pos, end - pos)) + "?=";
    pos = end;
  } while (pos < all.size());
  return out;
}

std::string EncodeHeaderText(std::string_view headerName, std::string_view text) {
  const std::string clean = SanitizeHeaderText(text);
  if (!NeedsEncoding(clean)) {
    if (std::optional<std::string> folded = FoldAscii(headerName.size() + 2, clean)) return *folded;
  }
  return EncodeWords(clean);
}

std::string FormatMailbox(const TMailAddress& address) {
  const std::string name(TrimBlanks(SanitizeHeaderText(address.Name)));
  // The address itself was checked when it was parsed; blanks and line
  // breaks are dropped here as well so that no caller can get one through.
  std::string spec;
  for (char c : address.Address)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) spec += c;
  if (name.empty()) return spec;
  if (NeedsEncoding(name)) return EncodeWords(name) + std::string(kFold) + "<" + spec + ">";
  bool atoms = true;
  for (char c : name)
    if (!IsAtext(c) && c != ' ') atoms = false;
  if (atoms) return name + " <" + spec + ">";
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + spec + ">";
}

bool AppendToList(TCurlList& list, const std::string& text) {
  const TCurlApi& curl = LoadedCurl();
  curl_slist* grown = curl.SlistAppend(list.get(), text.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

bool TMimeMessage::ToCurl(CURL* handle, TCurlMail& mail, std::string& error) const {
  const TCurlApi& curl = LoadedCurl();
  mail.Headers.reset();
  for (const std::string& line : HeaderLines(*this)) {
    if (!AppendToList(mail.Headers, line)) {
      error = curl.EasyStrerror(CURLE_OUT_OF_MEMORY);
      return false;
    }
  }
  mail.Body.reset(curl.MimeInit(handle));
  CURLcode code = mail.Body ? AddHtmlPart(mail.Body.get(), HtmlLines) : CURLE_OUT_OF_MEMORY;
  for (size_t i = 0; code == CURLE_OK && i < Attachments.size(); ++i)
    code = AddAttachment(mail.Body.get(), Attachments[i]);
  if (code == CURLE_OK) return true;
  error = curl.EasyStrerror(code);
  return false;
}

}  // namespace palvero
