// A real SMTP server for tests: Debian's aiosmtpd, run by a small Python
// program in a child process on 127.0.0.1 and a free port. It can offer
// STARTTLS or speak TLS from the first byte, and offer a login. Every mail
// it accepts is stored in a folder of its own, both as received and as
// Python's mail parser decoded it (envelope, headers, parts), so tests check
// the message with an independent reader. The commands that matter for
// security (STARTTLS, AUTH, MAIL) are recorded in order, each with whether
// the connection was encrypted at that moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace palvero::test {

struct SmtpServerOptions {
  bool StartTls = false;     // offer STARTTLS with the certificate below
  bool ImplicitTls = false;  // TLS from the first byte
  std::filesystem::path CertFile;
  std::filesystem::path KeyFile;
  // With a user name the server accepts a login with these credentials.
  std::string UserName;
  std::string Password;
  // Offer AUTH on unencrypted connections too (servers should not).
  bool AuthWithoutTls = false;
  // Ways a delivery fails: RCPT TO for this address is refused with 550;
  // the message, once received, is answered with this reply instead of 250
  // and not stored; the connection is closed after the message's first line.
  std::string RefusedRecipient;
  std::string DataReply;
  bool CloseDuringData = false;
};

// One mail as the server stored it. Fields (files of its folder):
// "raw.eml", "envelope_from", "envelope_to" (one address a line),
// "subject" (decoded), "from", "to", "reply_to" (one "name<TAB>address" a
// line), "content_type", "defects" (the parser's complaints, one a line),
// "header.<name in lower case>" (each top-level header's decoded value),
// and per MIME part i: "part<i>.type", "part<i>.charset",
// "part<i>.encoding", "part<i>.filename", "part<i>.body" (decoded bytes).
class ReceivedMail {
 public:
  explicit ReceivedMail(std::filesystem::path dir) : dir_(std::move(dir)) {}
  // The field's bytes; empty when it was not written.
  std::string Field(const std::string& name) const;
  std::vector<std::string> Lines(const std::string& name) const;
  bool Has(const std::string& name) const;
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

class SmtpServer {
 public:
  // `workDir` receives the program, its output and the stored mails.
  explicit SmtpServer(std::filesystem::path workDir, SmtpServerOptions options = {});
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  // Starts the server and waits until it accepts connections. False, with
  // the reason and the server's output in `error`, when it does not come up.
  bool Start(std::string& error);
  // Ends the child process (only ours, by its id) and waits for it.
  void Stop();

  int Port() const { return port_; }
  // Accepted mails in arrival order.
  std::vector<ReceivedMail> Mails() const;
  // "EHLO <name>", "STARTTLS", "AUTH tls=<0|1>", "LOGIN <user> ok=<0|1>",
  // "MAIL tls=<0|1>", "RCPT <address> refused", "DATA refused", "DATA
  // closed", in the order the server saw them.
  std::vector<std::string> Session() const;

 private:
  std::filesystem::path workDir_;
  SmtpServerOptions options_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A Python interpreter that can import aiosmtpd (PALVERO_TEST_PYTHON, then
// /usr/bin/python3, then python3 on the PATH); empty when there is none.
std::string FindPythonWithAiosmtpd();

// A self-signed certificate for "localhost" and 127.0.0.1 with its key,
// made by the openssl program. False when it could not be made.
bool MakeSelfSignedCertificate(const std::filesystem::path& dir, std::filesystem::path& cert,
                               std::filesystem::path& key);

// A TCP port on 127.0.0.1 that refuses connections while this object
// lives: its socket is bound and never listens, so no other socket (another
// test's server, running at the same time) can take the port meanwhile.
class TRefusingLoopbackPort {
 public:
  TRefusingLoopbackPort();
  ~TRefusingLoopbackPort();
  TRefusingLoopbackPort(const TRefusingLoopbackPort&) = delete;
  TRefusingLoopbackPort& operator=(const TRefusingLoopbackPort&) = delete;

  // 0 when no port could be bound.
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace palvero::test
