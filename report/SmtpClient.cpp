/*
 * Turns TSmtpSettings into a libcurl SMTP transfer and runs it. BuildSmtpUrl checks the host
 * through UrlHost and checks the port before it composes the URL. SendMail calls BuildSmtpUrl
 * first, then checks the envelope addresses and loads libcurl. It then has the TMimeMessage build
 * headers and body on the easy handle, sets the transfer options, and maps the result code onto
 * TSmtpResult. The shouldStop callback reaches libcurl's progress hook only as a pointer, so it
 * must live until EasyPerform returns. Error texts pass through WithoutPassword before they are
 * returned.
 */
#include "report/SmtpClient.h"

#include <fmt/format.h>

#include <memory>

#include "report/CurlLibrary.h"

namespace palvero {
namespace {

// Characters allowed in a host name and in the HELO name: letters, digits, '-', '.' and '_'.
// Characters such as '/', '@', '?' or '#' are refused because they could change how the URL is
// read.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool IsIpv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Returns false for empty text, so an empty host or HELO name fails the check instead of passing
// it vacuously.
bool AllOf(std::string_view text, bool (*accept)(char)) {
  if (text.empty()) return false;
  for (char c : text)
    if (!accept(c)) return false;
  return true;
}

// The host as it goes into the URL, empty when it is not acceptable.
std::string UrlHost(const std::string& host) {
  // There are three forms. A bracketed address such as "[::1]" is kept as given once its inside is
  // checked; the size test rejects "[]". A bare address with a colon such as "::1" becomes
  // "[::1]", so its colons cannot be taken for the port separator. Anything else must be a plain
  // name or IPv4 address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return AllOf(std::string_view(host).substr(1, host.size() - 2), IsIpv6Char) ? host : "";
  if (host.find(':') != std::string::npos) return AllOf(host, IsIpv6Char) ? "[" + host + "]" : "";
  return AllOf(host, IsNameChar) ? host : "";
}

// These addresses go between '<' and '>' in MAIL FROM and RCPT TO, so blanks, control characters,
// non-ASCII bytes and angle brackets are refused, as is an empty address.
bool IsEnvelopeAddress(const std::string& address) {
  if (address.empty()) return false;
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

// A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK; an empty
// std::function never stops it.
int CheckStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* shouldStop = static_cast<const std::function<bool()>*>(user);
  return (*shouldStop && (*shouldStop)()) ? 1 : 0;
}

// libcurl does not put passwords into its messages; this keeps it so should
// that ever change, because the text ends up in run messages and logs.
std::string WithoutPassword(std::string text, const std::string& password) {
  // An empty password must be skipped: find of an empty string matches at position 0 every time,
  // so the loop would never end.
  if (password.empty()) return text;
  for (size_t pos; (pos = text.find(password)) != std::string::npos;)
    text.replace(pos, password.size(), "***");
  return text;
}

}  // namespace

// Only the port decides: ForServer("mail", 465) gives smtps, while ForServer("mail", 587) gives
// plain SMTP that tries STARTTLS.
TSmtpSettings TSmtpSettings::ForServer(const std::string& host, int port) {
  TSmtpSettings settings;
  settings.Host = host;
  settings.Port = port;
  settings.ImplicitTls = port == kImplicitTlsPort;
  return settings;
}

bool BuildSmtpUrl(const TSmtpSettings& settings, const std::string& heloName, std::string& url,
                  std::string& error) {
  const std::string host = UrlHost(settings.Host);
  if (host.empty()) {
    error = fmt::format("Invalid SMTP server name: {}", settings.Host);
    return false;
  }
  if (settings.Port < 1 || settings.Port > 65535) {
    error = fmt::format("Invalid SMTP port: {}", settings.Port);
    return false;
  }
  // A HELO name that fails the check, an empty one included, falls back to "localhost" instead of
  // failing the send.
  const std::string helo = AllOf(heloName, IsNameChar) ? heloName : "localhost";
  url = fmt::format("{}://{}:{}/{}", settings.ImplicitTls ? "smtps" : "smtp", host, settings.Port, helo);
  return true;
}

TSmtpResult SendMail(const TSmtpSettings& settings, const std::string& envelopeFrom,
                     const std::vector<std::string>& envelopeTo, const TMimeMessage& message,
                     const std::function<bool()>& shouldStop) {
  TSmtpResult result;
  std::string url;
  if (!BuildSmtpUrl(settings, MailHostName(), url, result.Error)) return result;
  if (!IsEnvelopeAddress(envelopeFrom)) {
    result.Error = fmt::format("Invalid e-mail address: {}", envelopeFrom);
    return result;
  }
  if (envelopeTo.empty()) {
    result.Error = "No recipients";
    return result;
  }

  const TCurlApi* api = LoadCurl(result.Error);
  if (api == nullptr) return result;
  std::unique_ptr<CURL, TCurlDeleter> curl(api->EasyInit());
  if (!curl) {
    result.Error = "Could not start the mail transfer";
    return result;
  }
  TCurlList recipients;
  for (const std::string& address : envelopeTo) {
    if (!IsEnvelopeAddress(address)) {
      result.Error = fmt::format("Invalid e-mail address: {}", address);
      return result;
    }
    // Every recipient is checked before anything is sent, so one bad address stops the mail for
    // all of them.
    if (!AppendToList(recipients, "<" + address + ">")) {
      result.Error = "Out of memory";
      return result;
    }
  }

  CURL* handle = curl.get();
  TCurlMail mail;
  // Options set below only point into `mail`, so it has to outlive EasyPerform.
  if (!message.ToCurl(handle, mail, result.Error)) return result;
  // Zeroed so that an empty first byte shows libcurl wrote nothing, and EasyStrerror is used
  // instead.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  const std::string from = "<" + envelopeFrom + ">";
  api->EasySetopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  api->EasySetopt(handle, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  // Restricting the protocols keeps the URL from reaching any other scheme. libcurl from the
  // checked version on takes the list as a string; older ones take a bit mask.
  api->EasySetopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#else
  api->EasySetopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_SMTP | CURLPROTO_SMTPS));
#endif
  api->EasySetopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A login needs an encrypted connection; without one, STARTTLS is still
  // used whenever the server offers it.
  const bool requireTls = settings.ImplicitTls || settings.Authenticate;
  // With CURLUSESSL_ALL, the transfer fails with CURLE_USE_SSL_FAILED when TLS cannot be set up.
  // With CURLUSESSL_TRY, it carries on unencrypted.
  api->EasySetopt(handle, CURLOPT_USE_SSL, static_cast<long>(requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  api->EasySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  api->EasySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.CaFile.empty()) api->EasySetopt(handle, CURLOPT_CAINFO, settings.CaFile.c_str());
  if (settings.Authenticate) {
    api->EasySetopt(handle, CURLOPT_USERNAME, settings.UserName.c_str());
    api->EasySetopt(handle, CURLOPT_PASSWORD, settings.Password.c_str());
  }
  api->EasySetopt(handle, CURLOPT_CONNECTTIMEOUT, settings.ConnectTimeoutSeconds);
  api->EasySetopt(handle, CURLOPT_MAIL_FROM, from.c_str());
  api->EasySetopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
  // For SMTP, libcurl sends these lines as the message's headers.
  api->EasySetopt(handle, CURLOPT_HTTPHEADER, mail.Headers.get());
  api->EasySetopt(handle, CURLOPT_MIMEPOST, mail.Body.get());
  // Progress reporting must be on, or libcurl never calls the xferinfo callback and shouldStop is
  // never asked.
  api->EasySetopt(handle, CURLOPT_NOPROGRESS, 0L);
  api->EasySetopt(handle, CURLOPT_XFERINFOFUNCTION, CheckStop);
  api->EasySetopt(handle, CURLOPT_XFERINFODATA, &shouldStop);

  const CURLcode code = api->EasyPerform(handle);
  if (code == CURLE_OK) {
    result.Sent = true;
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.Aborted = true;
    result.Error = "Stopped";
  } else if (code == CURLE_USE_SSL_FAILED && settings.Authenticate && !settings.ImplicitTls) {
    result.Error =
        "The SMTP server does not offer STARTTLS; the password is not sent over an unencrypted connection";
  } else {
    // The buffer's text is more specific than EasyStrerror's; either way any copy of the password
    // is masked.
    result.Error = WithoutPassword(errorBuffer[0] ? errorBuffer : api->EasyStrerror(code), settings.Password);
  }
  return result;
}

}  // namespace palvero
