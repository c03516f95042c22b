// Internet mail messages as the mail report sends them: address lists as
// users type them, header texts made safe (no line breaks can reach a
// header, non-ASCII text travels as RFC 2047 encoded words), and a
// multipart/mixed message of one HTML part and file attachments. libcurl's
// MIME structure carries the message: libcurl writes the multipart framing
// and encodes the parts, while the message headers, which it passes on as
// given, are encoded and folded here.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/CurlLibrary.h"

namespace palvero {

struct TMailAddress {
  std::string Name;     // display name (UTF-8), may be empty
  std::string Address;  // local@domain, printable ASCII without blanks
};

// Splits a list such as `Ann <ann@example.org>, bob@example.org;
// "Doe, Jim" <jim@example.org>` at commas and semicolons outside quotes,
// comments and angle brackets; empty entries are skipped. A comment after a
// bare address ("bob@example.org (Bob)") becomes its display name. False,
// with `error` naming the entry, when an entry holds no usable address.
bool ParseAddressList(std::string_view text, std::vector<TMailAddress>& out, std::string& error);

// Header text with every control character (CR and LF among them) turned
// into a blank, so that no value can start a header line of its own.
std::string SanitizeHeaderText(std::string_view text);

// The machine's host name when it is a plain DNS name, else "localhost";
// used in the EHLO greeting and in message identifiers.
std::string MailHostName();

// RFC 2047 encoded words "=?UTF-8?B?...?=" for `text` (made valid UTF-8
// first), each well below 75 characters and never splitting a character,
// separated by a folding line break (CR LF and a blank).
std::string EncodeWords(std::string_view text);

// An unstructured header value (the subject): control characters become
// blanks; printable ASCII is folded at blanks; text with other characters,
// with "=?" (which a reader would take for an encoded word) or with a run
// too long to fold is sent as encoded words. `headerName` is the name the
// value follows, for the length of the first line.
std::string EncodeHeaderText(std::string_view headerName, std::string_view text);

// A mailbox as it appears in From, To and Reply-To: "a@b", "Name <a@b>",
// "\"Doe, Jim\" <a@b>", or encoded words followed by the address.
std::string FormatMailbox(const TMailAddress& address);

struct TMailAttachment {
  std::string FileName;     // UTF-8
  std::string ContentType;  // such as "application/zip"
  std::string Data;         // the file's bytes
};

struct TCurlDeleter {
  void operator()(CURL* handle) const { LoadedCurl().EasyCleanup(handle); }
  void operator()(curl_slist* list) const { LoadedCurl().SlistFreeAll(list); }
  void operator()(curl_mime* mime) const { LoadedCurl().MimeFree(mime); }
};
using TCurlList = std::unique_ptr<curl_slist, TCurlDeleter>;

// Appends `text` to `list`; false when there is no memory for it, the list
// then being unchanged.
bool AppendToList(TCurlList& list, const std::string& text);

// A message in libcurl's terms, for one transfer: the header lines, which
// libcurl sends as the message's headers when they are set as
// CURLOPT_HTTPHEADER of an SMTP transfer, and the multipart body for
// CURLOPT_MIMEPOST. Both must outlive the transfer.
struct TCurlMail {
  TCurlList Headers;
  std::unique_ptr<curl_mime, TCurlDeleter> Body;
};

class TMimeMessage {
 public:
  TMailAddress From;
  std::vector<TMailAddress> ReplyTo;
  std::vector<TMailAddress> To;
  std::string Subject;                 // UTF-8
  std::vector<std::string> HtmlLines;  // UTF-8, without line ends
  std::vector<TMailAttachment> Attachments;

  // The message for a transfer on `handle`: headers (with Date and
  // Message-ID; libcurl adds MIME-Version and the multipart Content-Type),
  // the HTML part (8bit, or quoted-printable when a line is too long for
  // SMTP) and each attachment in base64. Line breaks inside a line of the
  // HTML become blanks. False, with `error`, when libcurl refuses a piece.
  bool ToCurl(CURL* handle, TCurlMail& mail, std::string& error) const;
};

}  // namespace palvero
