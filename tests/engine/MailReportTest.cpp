// The e-mail report of a finished run, sent to a real SMTP server and read
// back with Python's mail parser: envelope, headers (non-ASCII decoded
// back), the HTML body lines with escaped file names, the zipped log
// opened with libzip, the occasions against run results, stopped runs, and
// the warnings and errors a failed report leaves in the run's statistics.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/LogWriter.h"
#include "engine/RunContext.h"
#include "engine/RunMailReport.h"
#include "report/MailReport.h"
#include "report/ZipLog.h"
#include "support/Sandbox.h"
#include "support/SmtpServer.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;

// One archive entry as ReadZip reports it: Method holds libzip's compression method code and stays
// -1 until a stat fills it in.
struct ZipEntry {
  std::string Name;
  std::string Data;
  int Method = -1;
};

// Every entry of an archive held in memory, read with libzip.
std::vector<ZipEntry> ReadZip(const std::string& bytes) {
  std::vector<ZipEntry> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The last-but-one argument of 0 tells libzip not to free `bytes`. The string outlives the
  // source, since it belongs to the caller for the whole call.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS makes libzip run extra consistency checks while opening, so a damaged archive
  // fails here rather than while reading. A successful open hands the source over to the archive.
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!zip) {
    ADD_FAILURE() << "not a ZIP archive: " << zip_error_strerror(&error);
    // Only a failed open leaves the source with us. After a successful open, zip_discard frees it
    // together with the archive.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    // Data is sized to the uncompressed size from the stat, so zip_fread can fill the string in
    // place.
    ZipEntry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(file, nullptr);
    if (file) {
      // A short read counts as a failure: the bytes decompressed must equal the size the archive
      // records for the entry.
      EXPECT_EQ(zip_fread(file, entry.Data.data(), entry.Data.size()), static_cast<zip_int64_t>(stat.size));
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  // zip_discard closes without writing anything back, as the archive was opened read-only.
  zip_discard(zip);
  zip_error_fini(&error);
  return entries;
}

// The lines of a decoded text part (its line ends are CR LF).
std::vector<std::string> BodyLines(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    // When no LF is left, the rest of the text becomes the last line.
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    // The CR is dropped so lines compare without their line ends. Because the loop stops once
    // `start` reaches the end, a final CR LF adds no empty line: "a\r\nb\r\n" gives {"a", "b"}.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Raw message rules for SMTP: CR LF line ends only, lines of at most 998
// octets.
void ExpectWellFormedLines(const std::string& raw) {
  size_t start = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      // Each CR must be directly followed by an LF.
      ASSERT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << "bare CR at " << i;
    } else if (raw[i] == '\n') {
      // Each LF must directly follow a CR.
      ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
      // The length counts neither the CR nor the LF. For "ab\r\n", start is 0 and the LF is at 3,
      // giving 3 - 1 - 0 = 2. A last line with no LF after it is not measured.
      EXPECT_LE(i - 1 - start, 998u) << "line at " << start;
      start = i + 1;
    }
  }
}

// The fixed HTML lines the tests expect before the mailed log lines. kBodyTail holds the lines
// expected after them.
const std::vector<std::string> kBodyHead = {
    "<html>",
    "<head>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
    "<title>Palvero Report</title>",
    "<style>",
    "<!--",
    "p { font-family: Courier New; font-size: 10pt }",
    "-->",
    "</style>",
    "</head>",
    "<body>",
    "<p><pre>",
};
const std::vector<std::string> kBodyTail = {"</pre></p>", "</body>", "</html>"};

// A finished run with its closed log, as the run driver hands it to the
// mail report, and the SMTP server it mails to.
class MailReportTest : public test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // These are the statistics of an on-demand run that has just started and finished normally.
    // srFinish matters: the stop test shows that a run stopped for another reason is not mailed.
    stat_.StartType = stOnDemand;
    stat_.Start = Now();
    stat_.StopReason = srFinish;
  }

  void StartServer(const test::SmtpServerOptions& options = {}, const std::string& dir = "smtp") {
    // Each server keeps its files in its own sandbox folder. This lets one test start several
    // servers without them sharing anything.
    server_ = std::make_unique<test::SmtpServer>(Path(dir), options);
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
  }

  std::string LogPath() const { return Path("logs/Nightly.log").string(); }

  // Opens the run's log writer; without a file when `toFile` is false.
  void OpenLog(bool toFile = true) {
    // The logs folder must exist before the writer opens Nightly.log in it.
    fs::create_directories(Path("logs"));
    log_ = std::make_unique<TLogWriter>(stat_, kDefaultLogCategories);
    if (toFile) {
      ASSERT_TRUE(log_->Open(LogPath()));
    }
    // The run context holds a reference to the log writer, so it has to be made after `log_`.
    NewRun();
  }

  // Makes a fresh context over the same statistics and log, which drops any stop requested on the
  // previous one.
  void NewRun() { run_ = std::make_unique<TRunContext>(stat_, *log_, TRunSettings{}); }

  static TReportingOption Reporting(TMailOccasion occasion = moEachRun) {
    TReportingOption reporting;
    reporting.Enabled = true;
    reporting.Recipients = "ann@example.org";
    reporting.Sender = "palvero@example.org";
    reporting.Occasion = occasion;
    return reporting;
  }

  TMailReportingOption MailOptions() const {
    TMailReportingOption options;
    options.Server = "127.0.0.1";
    // Port 25 is used only when no server was started.
    options.Port = server_ ? server_->Port() : 25;
    return options;
  }

  bool Send(const TReportingOption& reporting, const std::string& jobName = "Nightly") {
    return SendMailReport(*run_, jobName, reporting, MailOptions());
  }

  size_t MailCount() const { return server_->Mails().size(); }

  // Collects the texts of the run's messages of one kind, in the order they were added.
  std::vector<std::string> Messages(int kind) const {
    std::vector<std::string> texts;
    for (const auto& message : stat_.Messages)
      if (message->Kind == kind) texts.push_back(message->Text);
    return texts;
  }

  TExecStat stat_;
  std::unique_ptr<TLogWriter> log_;
  std::unique_ptr<TRunContext> run_;
  std::unique_ptr<test::SmtpServer> server_;
};

TEST_F(MailReportTest, ReportArrivesWithHeadersEscapedBodyAndZippedLog) {
  StartServer();
  OpenLog();
  log_->WriteBanner('=', "Job Start");
  // This line is written to the file but is not among the mailed lines. Neither is the "Job Start"
  // banner, which is why MailLines holds only four lines below.
  log_->Write(lcFileAdded, "Added file: /data/<b>new</b>.txt");  // file only, not mailed
  log_->WriteError("Could not copy file: /data/<b>&\"x'.txt");
  log_->WriteWarning("Skipped: /data/a>b");
  log_->WriteCategoryBanner(lcSummary, '-', "Summary");
  log_->Write(lcSummary, "Job Name : Sicherung Büro");
  log_->Close();
  // The four mailed lines are the error, the warning, the summary banner and the job name line.
  ASSERT_EQ(log_->MailLines().size(), 4u);

  // moErrors, and the run has one error, so a mail is expected.
  TReportingOption reporting = Reporting(moErrors);
  // Display names with non-ASCII letters, a quoted name that contains a comma, and both comma and
  // semicolon as separators. The envelope must carry only the three bare addresses.
  reporting.Recipients = "Jörg Müller <joerg@example.org>, \"Doe, Jim\" <jim@example.org>; bob@example.org";
  reporting.Sender = "Palvero Server <palvero@example.org>";
  reporting.AttachLog = true;
  EXPECT_TRUE(Send(reporting, "Sicherung Büro"));
  EXPECT_EQ(stat_.Action, "Send an e-mail report to: " + reporting.Recipients);
  // A report that goes out adds no error of its own.
  EXPECT_EQ(stat_.Errors, 1);  // only the one of the run

  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  const test::ReceivedMail& mail = mails[0];
  EXPECT_EQ(mail.Field("defects"), "");
  EXPECT_EQ(mail.Field("envelope_from"), "palvero@example.org");
  EXPECT_EQ(mail.Lines("envelope_to"),
            (std::vector<std::string>{"joerg@example.org", "jim@example.org", "bob@example.org"}));
  // The harness gives a name and its address joined by a tab. An address without a name, such as
  // bob's below, has an empty name before the tab.
  EXPECT_EQ(mail.Field("from"), "Palvero Server\tpalvero@example.org");
  EXPECT_EQ(mail.Field("reply_to"), "Palvero Server\tpalvero@example.org");
  EXPECT_EQ(mail.Lines("to"), (std::vector<std::string>{"Jörg Müller\tjoerg@example.org",
                                                        "Doe, Jim\tjim@example.org", "\tbob@example.org"}));
  // The subject is the job name followed by the error and warning counts, with singular nouns for
  // a count of one.
  EXPECT_EQ(mail.Field("subject"), "Sicherung Büro, 1 Error, 1 Warning");
  EXPECT_EQ(mail.Field("content_type"), "multipart/mixed");
  ExpectWellFormedLines(mail.Field("raw.eml"));

  EXPECT_EQ(mail.Field("part0.type"), "text/html");
  EXPECT_EQ(mail.Field("part0.charset"), "utf-8");
  // The body has non-ASCII text but only short lines, so 8bit is expected. The overlong-line test
  // expects quoted-printable instead.
  EXPECT_EQ(mail.Field("part0.encoding"), "8bit");
  // Each of <, >, &, " and ' in a file name must reach the HTML body as an entity. Error and
  // warning lines also gain their "Error: " or "Warning: " prefix.
  const std::vector<std::string> escaped = {
      "Error: Could not copy file: /data/&lt;b&gt;&amp;&quot;x&#39;.txt",
      "Warning: Skipped: /data/a&gt;b",
      TLogWriter::MakeBanner('-', "Summary"),
      "Job Name : Sicherung Büro",
  };
  std::vector<std::string> expected = kBodyHead;
  for (size_t i = 0; i < escaped.size(); ++i) {
    const std::string& line = log_->MailLines()[i];
    // Each mailed line keeps its own prefix, up to and including the first double space. That
    // prefix is taken from MailLines, and the escaped text follows it.
    expected.push_back(line.substr(0, line.find("  ") + 2) + escaped[i]);
  }
  expected.insert(expected.end(), kBodyTail.begin(), kBodyTail.end());
  // The whole body must be exactly the head, the four lines and the tail, with nothing else.
  EXPECT_EQ(BodyLines(mail.Field("part0.body")), expected);

  EXPECT_EQ(mail.Field("part1.type"), "application/zip");
  EXPECT_EQ(mail.Field("part1.encoding"), "base64");
  EXPECT_EQ(mail.Field("part1.filename"), "Nightly.log.zip");
  // The base64 part is decoded by the mail reader, so the body holds the raw archive bytes.
  const auto entries = ReadZip(mail.Field("part1.body"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Nightly.log");
  EXPECT_EQ(entries[0].Method, ZIP_CM_DEFLATE);
  // The archived entry must match the log file byte for byte.
  EXPECT_EQ(entries[0].Data, ReadFile(LogPath()));
  // The archive is made in memory: nothing is left beside the log.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("logs")), fs::directory_iterator()), 1);
}

TEST_F(MailReportTest, OccasionDecidesByTheRunsErrorsAndWarnings) {
  StartServer();
  OpenLog();
  // The log stays empty: whether a mail is sent rests only on the error and warning counts set in
  // each case.
  log_->Close();
  struct Case {
    TMailOccasion Occasion;
    int Errors;
    int Warnings;
    bool Mailed;
  };
  // moErrors mails only when there are errors, and moWarnings when there is an error or a warning.
  // moEachRun always mails. moNoErrors mails when there are no errors, and moNoErrorsAndWarnings
  // only when both counts are zero.
  const Case cases[] = {
      {moErrors, 0, 0, false},
      {moErrors, 1, 0, true},
      {moErrors, 0, 1, false},
      {moWarnings, 0, 0, false},
      {moWarnings, 0, 1, true},
      {moWarnings, 1, 0, true},
      {moEachRun, 0, 0, true},
      {moEachRun, 2, 3, true},
      {moNoErrors, 0, 0, true},
      {moNoErrors, 0, 1, true},
      {moNoErrors, 1, 0, false},
      {moNoErrorsAndWarnings, 0, 0, true},
      {moNoErrorsAndWarnings, 0, 1, false},
      {moNoErrorsAndWarnings, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "occasion " << c.Occasion << ", errors " << c.Errors << ", warnings "
                                    << c.Warnings);
    stat_.Errors = c.Errors;
    stat_.Warnings = c.Warnings;
    const size_t before = MailCount();
    EXPECT_EQ(Send(Reporting(c.Occasion)), c.Mailed);
    EXPECT_EQ(MailCount(), before + (c.Mailed ? 1 : 0));
    // Whether it mails or not, the report leaves the run's counts as they were.
    EXPECT_EQ(stat_.Errors, c.Errors);
    EXPECT_EQ(stat_.Warnings, c.Warnings);
  }

  TReportingOption off = Reporting(moEachRun);
  // Disabled reporting sends nothing and returns false, even with moEachRun.
  off.Enabled = false;
  const size_t before = MailCount();
  EXPECT_FALSE(Send(off));
  EXPECT_EQ(MailCount(), before);
}

TEST_F(MailReportTest, StoppedAbortedAndTimedOutRunsSendNothing) {
  StartServer();
  OpenLog();
  log_->Close();
  struct Case {
    int StopReason;
    bool StopRequested;
    bool Mailed;
  };
  const Case cases[] = {
      {srFinish, false, true},
      {srCanceled, true, false},
      {srAbort, true, false},
      {srTimeLimit, true, false},
      // A stop that comes in after the summary was written.
      {srFinish, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stop reason " << c.StopReason << ", requested " << c.StopRequested);
    // A new context per case, so the stop requested in the previous case does not carry over.
    NewRun();
    stat_.StopReason = c.StopReason;
    // The last case shows it is the stop request on the run that blocks the mail, even when the
    // stop reason is still srFinish.
    if (c.StopRequested) run_->RequestStop(c.StopReason);
    const size_t before = MailCount();
    EXPECT_EQ(Send(Reporting(moEachRun)), c.Mailed);
    EXPECT_EQ(MailCount(), before + (c.Mailed ? 1 : 0));
    // A report held back by a stop adds neither a warning nor an error.
    EXPECT_EQ(stat_.Errors + stat_.Warnings, 0);
  }
}

TEST_F(MailReportTest, SubjectsOfAnyTextArriveAsWritten) {
  StartServer();
  OpenLog();
  log_->Close();
  struct Case {
    std::string JobName;
    std::string Subject;  // as a mail reader shows it
  };
  // A plain ASCII name too long to fit on one header line together with "Subject: ". The
  // 1200-character name below is even longer than the 998-octet line limit. Both must read back
  // whole while every raw line stays within the limit.
  const std::string longAscii =
      "Weekly synchronization of the department share with the archive server in the basement room";
  const Case cases[] = {
      {"Nightly", "Nightly, OK"},
      {"Sicherung Büro", "Sicherung Büro, OK"},
      {"同期ジョブ " + std::string(30, 'u') + " ÄÖÜäöüß€",
       "同期ジョブ " + std::string(30, 'u') + " ÄÖÜäöüß€, OK"},
      {longAscii, longAscii + ", OK"},
      {std::string(1200, 'x'), std::string(1200, 'x') + ", OK"},
      // Looks like an encoded word but is the job's real name.
      {"Copy =?UTF-8?B?SGk=?= now", "Copy =?UTF-8?B?SGk=?= now, OK"},
      // Line breaks in a name must not start a header of their own.
      {"Nightly\r\nBcc: eve@example.org", "Nightly  Bcc: eve@example.org, OK"},
      {"Tab\there", "Tab here, OK"},
  };
  for (const Case& c : cases) {
    // The trace shows only the first 60 bytes of the subject, to keep it short.
    SCOPED_TRACE(c.Subject.substr(0, 60));
    const size_t before = MailCount();
    ASSERT_TRUE(Send(Reporting(), c.JobName));
    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), before + 1);
    const test::ReceivedMail& mail = mails.back();
    EXPECT_EQ(mail.Field("subject"), c.Subject);
    EXPECT_EQ(mail.Field("defects"), "");
    EXPECT_EQ(mail.Lines("envelope_to"), std::vector<std::string>{"ann@example.org"});
    const std::string raw = mail.Field("raw.eml");
    // No line of the raw message may start with "Bcc:".
    EXPECT_EQ(raw.find("\nBcc:"), std::string::npos);
    ExpectWellFormedLines(raw);
  }
}

TEST_F(MailReportTest, DisplayNameWithLineBreakCannotAddAHeader) {
  StartServer();
  OpenLog();
  log_->Close();
  TReportingOption reporting = Reporting();
  // A quoted display name that holds CR LF and a header-like text.
  reporting.Sender = "\"Palvero\r\nBcc: eve@example.org\" <palvero@example.org>";
  ASSERT_TRUE(Send(reporting));
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  // The line break reads back as two spaces inside the name, and the address is unchanged.
  EXPECT_EQ(mails[0].Field("from"), "Palvero  Bcc: eve@example.org\tpalvero@example.org");
  EXPECT_EQ(mails[0].Field("defects"), "");
  EXPECT_EQ(mails[0].Lines("envelope_to"), std::vector<std::string>{"ann@example.org"});
  EXPECT_EQ(mails[0].Field("raw.eml").find("\nBcc:"), std::string::npos);
}

TEST_F(MailReportTest, OverlongLogLineTravelsIntact) {
  StartServer();
  OpenLog();
  // The 1500-character folder name makes the mailed line longer than 998 octets, so 8bit cannot
  // carry it. The test expects quoted-printable, whose soft breaks keep raw lines short while the
  // decoded line stays whole.
  const std::string path = "/data/" + std::string(1500, 'a') + "/Übersicht <1>.txt";
  log_->WriteError("Could not copy file: " + path);
  log_->Close();
  ASSERT_TRUE(Send(Reporting()));
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Field("part0.encoding"), "quoted-printable");
  ExpectWellFormedLines(mails[0].Field("raw.eml"));
  const std::vector<std::string> lines = BodyLines(mails[0].Field("part0.body"));
  // Exactly one log line must sit between the head and the tail.
  ASSERT_EQ(lines.size(), kBodyHead.size() + 1 + kBodyTail.size());
  const std::string& line = log_->MailLines()[0];
  EXPECT_EQ(lines[kBodyHead.size()], line.substr(0, line.find("  ") + 2) +
                                         "Error: Could not copy file: /data/" + std::string(1500, 'a') +
                                         "/Übersicht &lt;1&gt;.txt");
}

TEST_F(MailReportTest, AttachLogWithoutLogFileSendsTheBodyOnly) {
  StartServer();
  // The writer has no file, so there is nothing to zip, even though AttachLog is set.
  OpenLog(false);
  log_->WriteError("Could not copy file: /data/a.txt");
  TReportingOption reporting = Reporting(moErrors);
  reporting.AttachLog = true;
  ASSERT_TRUE(Send(reporting));
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Field("part0.type"), "text/html");
  // There is no second part at all, not an empty attachment.
  EXPECT_FALSE(mails[0].Has("part1.type"));
}

TEST_F(MailReportTest, MissingServerIsAWarning) {
  OpenLog();
  log_->Close();
  // An empty server name and one of spaces only both count as not specified.
  for (const std::string server : {"", "  "}) {
    SCOPED_TRACE("server '" + server + "'");
    // Reset for each case, so each case must add exactly one warning.
    stat_.Warnings = 0;
    TMailReportingOption options;
    options.Server = server;
    EXPECT_FALSE(SendMailReport(*run_, "Nightly", Reporting(), options));
    EXPECT_EQ(stat_.Warnings, 1);
    EXPECT_EQ(Messages(emWarning).back(), "Could not send an e-mail report (SMTP Server not specified)");
  }
  // A missing server is only ever a warning, never an error.
  EXPECT_EQ(stat_.Errors, 0);
}

TEST_F(MailReportTest, FailuresBecomeErrorsWithoutThePassword) {
  OpenLog();
  log_->Close();
  const test::TRefusingLoopbackPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  TMailReportingOption options;
  options.Server = "127.0.0.1";
  options.Port = refusing.Port();
  options.Authenticate = true;
  options.UserName = "palvero";
  options.Password = "Very$ecret-42";
  // The send to the refusing port must fail.
  EXPECT_FALSE(SendMailReport(*run_, "Nightly", Reporting(), options));

  TReportingOption badAddress = Reporting();
  badAddress.Recipients = "ann@example.org, not an address";
  // This and the next send reuse the same failing options. Their messages below show the address
  // problems that are reported for them.
  EXPECT_FALSE(SendMailReport(*run_, "Nightly", badAddress, options));
  TReportingOption noSender = Reporting();
  noSender.Sender = "";
  EXPECT_FALSE(SendMailReport(*run_, "Nightly", noSender, options));

  const std::vector<std::string> errors = Messages(emError);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(stat_.Errors, 3);
  const std::string action = ") Send an e-mail report to: ";
  // The reason for the connection failure is not fixed text, so only its bracketed form and its
  // action are checked.
  EXPECT_EQ(errors[0].front(), '(');
  EXPECT_NE(errors[0].find(action + "ann@example.org"), std::string::npos) << errors[0];
  // Errors read "(reason) Send an e-mail report to: recipients". For an invalid address, the
  // action quotes the whole recipients string.
  EXPECT_EQ(errors[1], "(Invalid e-mail address: not an address" + action + badAddress.Recipients);
  EXPECT_EQ(errors[2], "(No sender address" + action + "ann@example.org");
  // The password must not appear in any error text.
  for (const std::string& error : errors) EXPECT_EQ(error.find("Very$ecret"), std::string::npos) << error;
}

TEST_F(MailReportTest, MailThatTheServerDoesNotTakeIsAnError) {
  OpenLog();
  log_->Close();
  struct Case {
    std::string What;
    test::SmtpServerOptions Options;
    std::string ServerSaw;  // in the server's session
  };
  // Each case starts its own server, with files in smtp0, smtp1 or smtp2.
  std::vector<Case> cases(3);
  cases[0] = {"recipient refused", {}, "RCPT bob@example.org refused"};
  cases[0].Options.RefusedRecipient = "bob@example.org";
  cases[1] = {"message refused", {}, "DATA refused"};
  cases[1].Options.DataReply = "554 5.6.0 Message refused";
  cases[2] = {"connection closed during the message", {}, "DATA closed"};
  cases[2].Options.CloseDuringData = true;
  TReportingOption reporting = Reporting();
  // Two recipients, so the first case refuses one of them while ann is accepted.
  reporting.Recipients = "ann@example.org, bob@example.org";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.What);
    StartServer(c.Options, "smtp" + std::to_string(i));
    const int errors = stat_.Errors;
    EXPECT_FALSE(Send(reporting));
    EXPECT_EQ(stat_.Errors, errors + 1);
    const std::vector<std::string> messages = Messages(emError);
    ASSERT_FALSE(messages.empty());
    const std::string& error = messages.back();
    const std::string action = ") Send an e-mail report to: " + reporting.Recipients;
    EXPECT_EQ(error.front(), '(') << error;
    // The brackets must contain some reason, not only "()".
    ASSERT_GT(error.size(), action.size() + 2) << error;  // a reason in the brackets
    EXPECT_EQ(error.substr(error.size() - action.size()), action);
    // No case leaves a delivered mail, not even the refused-recipient case, where ann was
    // accepted.
    EXPECT_TRUE(server_->Mails().empty());
    const auto session = server_->Session();
    // The server's session record shows the step at which it refused the mail or the connection
    // closed.
    EXPECT_NE(std::find(session.begin(), session.end(), c.ServerSaw), session.end());
  }
  // Every failure in these cases is counted as an error, and none as a warning.
  EXPECT_EQ(stat_.Warnings, 0);
}

class ZipLogFileTest : public test::Sandbox {};

TEST_F(ZipLogFileTest, HoldsTheLogUnderItsOwnUtf8Name) {
  std::string content;
  // 2000 near-identical lines compress well. This lets the check below require an archive under a
  // quarter of the text's size.
  for (int i = 0; i < 2000; ++i)
    content += "03/05/2024 14:07:09  Added file: /data/file" + std::to_string(i) + "\r\n";
  const std::string log = WriteFile("Protokoll Übersicht.log", content).string();
  std::string archive;
  std::string error;
  ASSERT_TRUE(ZipLogFile(log, archive, error)) << error;
  EXPECT_LT(archive.size(), content.size() / 4);
  // The local header's general purpose flags (offset 6) mark the name as
  // UTF-8, so that other archivers show it right.
  ASSERT_GT(archive.size(), 8u);
  // The archive must start with the signature of a local file header.
  EXPECT_EQ(archive.substr(0, 4), std::string("PK\x03\x04", 4));
  // The flags are a little-endian 16-bit field at offsets 6 and 7. Bit 0x08 of byte 7 is bit 11,
  // the ZIP flag that marks the name as UTF-8.
  EXPECT_NE(static_cast<unsigned char>(archive[7]) & 0x08, 0);
  const auto entries = ReadZip(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "Protokoll Übersicht.log");
  EXPECT_EQ(entries[0].Data, content);
}

TEST_F(ZipLogFileTest, MissingLogFails) {
  std::string archive;
  std::string error;
  // Zipping a file that does not exist fails, and the error text must say something.
  EXPECT_FALSE(ZipLogFile(Path("missing.log").string(), archive, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace palvero
