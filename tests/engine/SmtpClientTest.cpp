// The SMTP connection against a real server: STARTTLS whenever offered,
// implicit TLS, certificate verification, a login only over an encrypted
// connection, stopping, and the URLs that server settings turn into.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/LogWriter.h"
#include "engine/RunMailReport.h"
#include "report/MailReport.h"
#include "report/MimeMessage.h"
#include "report/SmtpClient.h"
#include "support/Sandbox.h"
#include "support/SmtpServer.h"

namespace palvero {
namespace {

// Compares whole lines only, so a recorded line such as "MAIL tls=1" must match exactly and a line
// that merely begins with it does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Returns lines.size() when the line is absent. In the ordering check below, a missing "STARTTLS"
// therefore gets an index past every real line, and the less-than expectation fails.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// rfind with start position 0 can only match at the front, so this is a starts-with test; an empty
// session gives false.
bool AnyStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Each test runs in its own sandbox. Trusting() and Send() read server_, so StartServer() has to
// run first in every test that uses them.
class SmtpClientTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // A fatal assertion in SetUp skips the test body, so no test runs without a certificate and
    // key to hand to the server.
    ASSERT_TRUE(test::MakeSelfSignedCertificate(Path("tls"), cert_, key_))
        << "openssl could not make a certificate";
  }

  // The options are taken by value so that the copy can be given the sandbox certificate, and only
  // when the server is to speak TLS. Each call replaces the server held in server_.
  void StartServer(test::SmtpServerOptions options) {
    if (options.StartTls || options.ImplicitTls) {
      options.CertFile = cert_;
      options.KeyFile = key_;
    }
    server_ = std::make_unique<test::SmtpServer>(Path("smtp"), options);
    std::string error;
    // The server's own error text is shown when it fails to start.
    ASSERT_TRUE(server_->Start(error)) << error;
  }

  // Settings for our server that trust its certificate.
  TSmtpSettings Trusting() const {
    // Setting CaFile to the self-signed certificate lets the client verify this one server while
    // still checking the certificate.
    TSmtpSettings settings = TSmtpSettings::ForServer("127.0.0.1", server_->Port());
    settings.CaFile = cert_.string();
    return settings;
  }

  // The header addresses match the envelope sender and recipient that Send passes to SendMail.
  static TMimeMessage Message() {
    TMimeMessage message;
    message.From = {"", "palvero@example.org"};
    message.To = {{"", "ann@example.org"}};
    message.Subject = "Nightly, OK";
    message.HtmlLines = {"<html>", "</html>"};
    return message;
  }

  // The stop callback is empty by default and is handed on unchanged, so only the stop test
  // supplies one.
  TSmtpResult Send(const TSmtpSettings& settings, const std::function<bool()>& shouldStop = {}) {
    return SendMail(settings, "palvero@example.org", {"ann@example.org"}, Message(), shouldStop);
  }

  std::filesystem::path cert_;
  std::filesystem::path key_;
  std::unique_ptr<test::SmtpServer> server_;
};

// The server records whether TLS was active for each MAIL command. "tls=1" present and "tls=0"
// absent shows that the mail never travelled in clear text.
TEST_F(SmtpClientTest, StartTlsIsUsedWhenOffered) {
  test::SmtpServerOptions options;
  options.StartTls = true;
  StartServer(options);
  const TSmtpResult result = Send(Trusting());
  EXPECT_TRUE(result.Sent) << result.Error;
  EXPECT_EQ(server_->Mails().size(), 1u);
  const auto session = server_->Session();
  EXPECT_TRUE(Contains(session, "STARTTLS"));
  EXPECT_TRUE(Contains(session, "MAIL tls=1"));
  EXPECT_FALSE(Contains(session, "MAIL tls=0"));
}

// The report is built from plain TMailReportingOption with no CA file, so the server's certificate
// cannot be verified.
TEST_F(SmtpClientTest, UntrustedCertificateStopsTheReport) {
  test::SmtpServerOptions options;
  options.StartTls = true;
  StartServer(options);
  // The report uses the system's trusted authorities, which do not know
  // our self-signed certificate: no mail, and no fallback to clear text.
  TExecStat stat;
  stat.StartType = stOnDemand;
  stat.StopReason = srFinish;
  TLogWriter log(stat, 0);
  TRunContext run(stat, log, TRunSettings{});
  TReportingOption reporting;
  reporting.Enabled = true;
  reporting.Occasion = moEachRun;
  reporting.Recipients = "ann@example.org";
  reporting.Sender = "palvero@example.org";
  TMailReportingOption mailOptions;
  mailOptions.Server = "127.0.0.1";
  mailOptions.Port = server_->Port();
  // The failed verification is counted once in the run's statistics, and SendMailReport reports
  // the failure by returning false.
  EXPECT_FALSE(SendMailReport(run, "Nightly", reporting, mailOptions));
  EXPECT_EQ(stat.Errors, 1);
  EXPECT_TRUE(server_->Mails().empty());
  const auto session = server_->Session();
  EXPECT_TRUE(Contains(session, "STARTTLS"));
  // The STARTTLS line shows that the upgrade was tried. No MAIL line of any kind shows that the
  // client did not carry on unencrypted after the handshake failed.
  EXPECT_FALSE(AnyStartsWith(session, "MAIL"));
}

// The server demands these credentials and offers STARTTLS, so a successful send proves that the
// login used them over TLS.
TEST_F(SmtpClientTest, LoginHappensOnlyAfterStartTls) {
  test::SmtpServerOptions options;
  options.StartTls = true;
  options.UserName = "palvero";
  options.Password = "Very$ecret-42";
  StartServer(options);
  TSmtpSettings settings = Trusting();
  settings.Authenticate = true;
  settings.UserName = "palvero";
  settings.Password = "Very$ecret-42";
  const TSmtpResult result = Send(settings);
  EXPECT_TRUE(result.Sent) << result.Error;
  EXPECT_EQ(server_->Mails().size(), 1u);
  const auto session = server_->Session();
  // This is a fatal check so that the index comparison below is only made when the AUTH line
  // exists.
  ASSERT_TRUE(Contains(session, "AUTH tls=1"));
  EXPECT_FALSE(Contains(session, "AUTH tls=0"));
  // For example, with a session of EHLO, STARTTLS, EHLO, AUTH tls=1, the indexes 1 and 3 pass. An
  // AUTH sent before the upgrade would invert them.
  EXPECT_LT(IndexOf(session, "STARTTLS"), IndexOf(session, "AUTH tls=1"));
  EXPECT_TRUE(Contains(session, "LOGIN palvero ok=1"));
  EXPECT_TRUE(Contains(session, "MAIL tls=1"));
}

// The server would accept a password without TLS, so it is the client alone that must refuse to
// log in here.
TEST_F(SmtpClientTest, NoLoginOverAConnectionWithoutTls) {
  test::SmtpServerOptions options;
  options.UserName = "palvero";
  options.Password = "Very$ecret-42";
  options.AuthWithoutTls = true;  // the server would take the password in clear
  StartServer(options);
  TSmtpSettings settings = TSmtpSettings::ForServer("127.0.0.1", server_->Port());
  settings.Authenticate = true;
  settings.UserName = "palvero";
  settings.Password = "Very$ecret-42";
  const TSmtpResult refused = Send(settings);
  EXPECT_FALSE(refused.Sent);
  // The error must name STARTTLS as the missing requirement and must not contain any part of the
  // password.
  EXPECT_NE(refused.Error.find("STARTTLS"), std::string::npos) << refused.Error;
  EXPECT_EQ(refused.Error.find("Very$ecret"), std::string::npos);
  const auto session = server_->Session();
  // With no AUTH, LOGIN or MAIL line, the client gave up before sending anything about the login
  // or the mail.
  EXPECT_FALSE(AnyStartsWith(session, "AUTH"));
  EXPECT_FALSE(AnyStartsWith(session, "LOGIN"));
  EXPECT_FALSE(AnyStartsWith(session, "MAIL"));
  EXPECT_TRUE(server_->Mails().empty());

  // Without a login the same server takes the mail (over plain text, as it
  // offers nothing better).
  const TSmtpResult plain = Send(TSmtpSettings::ForServer("127.0.0.1", server_->Port()));
  // This is the same server on a second connection. Only the login request made the first attempt
  // fail.
  EXPECT_TRUE(plain.Sent) << plain.Error;
  EXPECT_EQ(server_->Mails().size(), 1u);
  EXPECT_FALSE(AnyStartsWith(server_->Session(), "AUTH"));
}

// The client opens with TLS, so no STARTTLS upgrade appears in the session, yet MAIL is still
// marked as encrypted.
TEST_F(SmtpClientTest, ImplicitTlsFromTheFirstByte) {
  test::SmtpServerOptions options;
  options.ImplicitTls = true;
  StartServer(options);
  TSmtpSettings settings = Trusting();
  settings.ImplicitTls = true;
  const TSmtpResult result = Send(settings);
  EXPECT_TRUE(result.Sent) << result.Error;
  EXPECT_EQ(server_->Mails().size(), 1u);
  const auto session = server_->Session();
  EXPECT_FALSE(Contains(session, "STARTTLS"));
  EXPECT_TRUE(Contains(session, "MAIL tls=1"));
}

// The stop callback always answers true. The result must be flagged Aborted as well as not Sent,
// which tells a stop apart from an ordinary failure.
TEST_F(SmtpClientTest, StopDropsTheConnectionBeforeTheMailIsTaken) {
  StartServer({});
  const TSmtpResult result =
      Send(TSmtpSettings::ForServer("127.0.0.1", server_->Port()), [] { return true; });
  EXPECT_FALSE(result.Sent);
  EXPECT_TRUE(result.Aborted);
  EXPECT_TRUE(server_->Mails().empty());
}

// Port 465 selects the smtps scheme. IPv6 hosts are bracketed, and an already bracketed host is
// not bracketed twice. Hosts holding '/', '@', a space, CR/LF or '?' are refused, as are ports
// outside 1 to 65535.
TEST(SmtpUrl, FromServerSettings) {
  struct Case {
    std::string Host;
    int Port;
    std::string Url;  // empty: refused
  };
  const Case cases[] = {
      {"mail.example.org", 25, "smtp://mail.example.org:25/helo.example.org"},
      {"mail.example.org", 587, "smtp://mail.example.org:587/helo.example.org"},
      {"mail.example.org", 465, "smtps://mail.example.org:465/helo.example.org"},
      {"192.0.2.7", 2525, "smtp://192.0.2.7:2525/helo.example.org"},
      {"2001:db8::1", 25, "smtp://[2001:db8::1]:25/helo.example.org"},
      {"[2001:db8::1]", 465, "smtps://[2001:db8::1]:465/helo.example.org"},
      {"", 25, ""},
      {"mail.example.org/evil", 25, ""},
      {"user:pw@mail.example.org", 25, ""},
      {"mail example.org", 25, ""},
      {"mail.example.org\r\nQUIT", 25, ""},
      {"mail.example.org?x", 25, ""},
      {"mail.example.org", 0, ""},
      {"mail.example.org", 65536, ""},
  };
  // The trace labels each failure with its host and port, for example "2001:db8::1:25".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Host + ":" + std::to_string(c.Port));
    std::string url;
    std::string error;
    const bool ok = BuildSmtpUrl(TSmtpSettings::ForServer(c.Host, c.Port), "helo.example.org", url, error);
    // Success is expected exactly when the case has an expected URL.
    EXPECT_EQ(ok, !c.Url.empty()) << error;
    if (ok) {
      EXPECT_EQ(url, c.Url);
    } else {
      // Every refusal must come with an error text.
      EXPECT_FALSE(error.empty());
    }
  }
  // A greeting name that is not a plain host name is not put into the URL.
  std::string url;
  std::string error;
  // The bad greeting name does not make the build fail. "localhost" is put in its place.
  ASSERT_TRUE(BuildSmtpUrl(TSmtpSettings::ForServer("mail.example.org", 25), "bad/name", url, error));
  EXPECT_EQ(url, "smtp://mail.example.org:25/localhost");
}

// The server name is trimmed, and port 465 alone turns on implicit TLS. Without Authenticate the
// password is not copied, and no CA file is set.
TEST(SmtpUrl, MailOptionsGiveTheConnection) {
  TMailReportingOption options;
  options.Server = " mail.example.org ";
  options.Port = 465;
  options.UserName = "palvero";
  options.Password = "secret";
  TSmtpSettings settings = SmtpSettingsFrom(options);
  EXPECT_EQ(settings.Host, "mail.example.org");
  EXPECT_TRUE(settings.ImplicitTls);
  EXPECT_FALSE(settings.Authenticate);
  EXPECT_EQ(settings.Password, "");  // no login, so the password stays home
  EXPECT_TRUE(settings.CaFile.empty());

  // With 587, implicit TLS is off again. Turning on Authenticate copies both the user name and the
  // password.
  options.Port = 587;
  options.Authenticate = true;
  settings = SmtpSettingsFrom(options);
  EXPECT_FALSE(settings.ImplicitTls);
  EXPECT_TRUE(settings.Authenticate);
  EXPECT_EQ(settings.UserName, "palvero");
  EXPECT_EQ(settings.Password, "secret");
}

}  // namespace
}  // namespace palvero
