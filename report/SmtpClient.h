// Sending one message to an SMTP server with libcurl. The
// connection is encrypted whenever it can be: port 465 speaks TLS from the
// first byte, any other port upgrades with STARTTLS when the server offers
// it, and a login is only ever made over an encrypted connection, so a
// password never crosses the network in clear. Server certificates are
// verified against the system's trusted authorities.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/MimeMessage.h"

namespace palvero {

inline constexpr int kImplicitTlsPort = 465;

struct TSmtpSettings {
  std::string Host;  // name, IPv4 or IPv6 address
  int Port = 25;
  bool ImplicitTls = false;  // TLS from the first byte (smtps)
  bool Authenticate = false;
  std::string UserName;
  std::string Password;
  std::string CaFile;  // trusted certificates; empty: the system's
  long ConnectTimeoutSeconds = 60;

  // Port 465 is implicit TLS, every other port plain SMTP with STARTTLS.
  static TSmtpSettings ForServer(const std::string& host, int port);
};

// The URL handed to libcurl: "smtp://host:port/helo" or "smtps://...". The
// host must be a plain host name or an IP address (IPv6 in brackets or
// bare), so that nothing in it can change the URL's meaning; `heloName` is
// the name the client greets with. False, with `error`, otherwise.
bool BuildSmtpUrl(const TSmtpSettings& settings, const std::string& heloName, std::string& url,
                  std::string& error);

struct TSmtpResult {
  bool Sent = false;
  bool Aborted = false;  // `shouldStop` said so before the server took the mail
  std::string Error;     // why not sent; never holds the password
};

// Sends `message` from `envelopeFrom` to every address of `envelopeTo`.
// `shouldStop` is asked about once a second and whenever data moves; when
// it answers true the connection is dropped.
TSmtpResult SendMail(const TSmtpSettings& settings, const std::string& envelopeFrom,
                     const std::vector<std::string>& envelopeTo, const TMimeMessage& message,
                     const std::function<bool()>& shouldStop = {});

}  // namespace palvero
