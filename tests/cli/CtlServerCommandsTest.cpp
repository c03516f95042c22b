// palvero-ctl's server commands: the run log as text, the server options by
// key, and stopping a real palvero-svr process.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/CtlFixture.h"
#include "model/ExecStat.h"
#include "model/Option.h"
#include "model/XmlHandler.h"

namespace palvero::test {
namespace {

namespace fs = std::filesystem;

TEST_F(CtlTest, LogPrintsTheRunLogAsUtf8) {
  WriteCopyJob("Caf\xC3\xA9", "src", "dst");
  WriteFile("src/\xE2\x82\xAC.txt", "euro");
  StartProtocolServer();
  // A log request before the job has ever run ends with 16 and names the job by its backslash
  // path; the job is then run to completion so the server has a log to hand over.
  const ChildResult none = Ctl({"log", "Caf\xC3\xA9"});
  EXPECT_EQ(none.ExitCode, 16) << none.Err;
  EXPECT_NE(none.Err.find("the server has no log for \\Caf\xC3\xA9"), std::string::npos) << none.Err;

  ASSERT_EQ(Ctl({"run", "Caf\xC3\xA9", "--wait"}).ExitCode, 0);
  // The name is asked for with a lowercase first letter and still finds the job, so the server's
  // lookup of the name ignores case.
  const ChildResult log = Ctl({"log", "caf\xC3\xA9"});
  ASSERT_EQ(log.ExitCode, 0) << log.Err;
  // The file on the server is UTF-16 with a byte order mark; the text
  // printed is UTF-8 without one, non-ASCII names intact.
  const std::string raw = ReadFile(Path("Jobs/Caf\xC3\xA9.log"));
  ASSERT_TRUE(raw.starts_with("\xFF\xFE"));
  EXPECT_FALSE(log.Out.starts_with("\xEF\xBB\xBF"));
  EXPECT_NE(log.Out.find("Job Name : Caf\xC3\xA9"), std::string::npos) << log.Out;
  EXPECT_NE(log.Out.find("\xE2\x82\xAC.txt"), std::string::npos) << log.Out;
  // No zero byte reaches the printed text, so no two-byte UTF-16 unit is passed through
  // unconverted.
  EXPECT_EQ(log.Out.find('\0'), std::string::npos);
  // The printed text has as many newline bytes as the raw UTF-16 file, so the conversion neither
  // adds nor drops a line.
  EXPECT_EQ(std::count(log.Out.begin(), log.Out.end(), '\n'), std::count(raw.begin(), raw.end(), '\n'));
}

TEST_F(CtlTest, OptionsByKeyRoundTripThroughTheServer) {
  StartProtocolServer();
  const ChildResult initial = Ctl({"options", "get"});
  ASSERT_EQ(initial.ExitCode, 0) << initial.Err;
  // Before any change the server reports these four keys in this order, one key=value per line,
  // with the unset mail server as an empty value and the port as 25.
  EXPECT_EQ(initial.Out,
            "Performance/SimultaneousLimit=0\n"
            "Performance/WakeComputer=0\n"
            "EMailReporting/@Server=\n"
            "EMailReporting/@Port=25\n");

  // One call sets several keys; the user name lies below Authenticate, which is never named
  // itself.
  const ChildResult set =
      Ctl({"options", "set", "Performance/SimultaneousLimit=2", "EMailReporting/@Server=smtp.example.org",
           "EMailReporting/Authenticate/@UserName=mailer"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  // The password goes through a file, off the command line.
  WriteFile("mail.txt", "# mail secret\nEMailReporting/Authenticate/@Password=p|w d\n");
  // The file holds a comment line starting with # and a value with a bar and a space; the stored
  // password checked below shows the whole text after = is kept.
  ASSERT_EQ(Ctl({"options", "set", "--from-file", Path("mail.txt").string()}).ExitCode, 0);
  {
    // The server's lock is held while its options are read directly, and is released at the end of
    // the block before the next ctl call.
    std::lock_guard lock(Server().Lock());
    const std::unique_ptr<TServerOptions> stored = Server().GetServerOptions();
    EXPECT_EQ(stored->Performance().SimultaneousLimit, 2);
    EXPECT_EQ(stored->MailReporting().Server, "smtp.example.org");
    // Authenticate reads true although only keys below it were set.
    EXPECT_TRUE(stored->MailReporting().Authenticate);
    EXPECT_EQ(stored->MailReporting().UserName, "mailer");
    EXPECT_EQ(stored->MailReporting().Password, "p|w d");
  }
  const ChildResult after = Ctl({"options", "get"});
  EXPECT_NE(after.Out.find("EMailReporting/Authenticate/@UserName=mailer\n"), std::string::npos) << after.Out;
  // The password key is listed with an empty value even though a password is stored.
  EXPECT_NE(after.Out.find("EMailReporting/Authenticate/@Password=\n"), std::string::npos)
      << "the server never hands out the mail password";
  const ChildResult xml = Ctl({"options", "get", "--xml"});
  EXPECT_NE(xml.Out.find("<Options>"), std::string::npos) << xml.Out;

  // Changing something else keeps the stored mail password.
  ASSERT_EQ(Ctl({"options", "set", "Performance/WakeComputer=true"}).ExitCode, 0);
  // Keys and values the server does not keep are refused unsent.
  struct Refused {
    std::vector<std::string> Args;
    int Code;
  };
  // Each case pairs arguments with the exit code expected: an unknown key, a non-numeric value for
  // a number, a Start key the server does not take, and unsetting an unknown key each end with 64,
  // and an options file that does not exist ends with 17.
  const Refused refused[] = {
      {{"options", "set", "Performance/Nothing=1"}, 64},
      {{"options", "set", "Performance/SimultaneousLimit=many"}, 64},
      {{"options", "set", "Start/ServerPort=1"}, 64},
      {{"options", "unset", "Performance/Nothing"}, 64},
      {{"options", "set", "--from-file", Path("none.txt").string()}, 17},
  };
  // The second Ctl call in the stream runs only when the expectation fails, to show that run's
  // error text.
  for (const Refused& c : refused) EXPECT_EQ(Ctl(c.Args).ExitCode, c.Code) << c.Args[2] << Ctl(c.Args).Err;
  {
    std::lock_guard lock(Server().Lock());
    const std::unique_ptr<TServerOptions> stored = Server().GetServerOptions();
    // After the refusals the earlier values stand: the limit is still 2, the wake flag set just
    // before is on, and the password from the file survived that unrelated change.
    EXPECT_EQ(stored->Performance().SimultaneousLimit, 2);
    EXPECT_TRUE(stored->Performance().WakeComputer);
    EXPECT_EQ(stored->MailReporting().Password, "p|w d");
  }

  // Unsetting Authenticate turns it off; the lock taken next is held to the end of the test.
  ASSERT_EQ(Ctl({"options", "unset", "EMailReporting/Authenticate"}).ExitCode, 0);
  std::lock_guard lock(Server().Lock());
  EXPECT_FALSE(Server().GetServerOptions()->MailReporting().Authenticate);
}

TEST_F(CtlTest, SetPasswordSendsAHashAndTheNextLoginNeedsTheNewPassword) {
  WriteCopyJob("Job", "s", "t");
  // The server starts with a remote access password, and each ctl below logs in through
  // PALVERO_PASSWORD set by the helper lambda.
  StartProtocolServer("old pass");
  const auto withPassword = [](const std::string& password) {
    ChildProcess::Options options;
    options.Environment["PALVERO_PASSWORD"] = password;
    return options;
  };
  // Never from the command line; never empty; the key itself is not an option.
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Input;
    const char* Message;
  };
  // Each refused case ends with 64 and its message: a password given as an argument, an empty line
  // on standard input, and the hash key set directly, whose message points to options
  // set-password.
  const Case refused[] = {
      {"Argument", {"options", "set-password", "n3w pass"}, "", "takes no arguments"},
      {"EmptyInput", {"options", "set-password"}, "\n", "no password was given; nothing was changed"},
      {"ByKey", {"options", "set", "RemoteAccess/@PasswordHash=$y$x"}, "", "options set-password"},
  };
  for (const Case& c : refused) {
    auto child = StartCtl(c.Args, withPassword("old pass"));
    // Standard input is closed after the text so ctl sees its end instead of waiting for more.
    child->Write(c.Input);
    child->CloseInput();
    const ChildResult result = child->Finish();
    EXPECT_EQ(result.ExitCode, 64) << c.Name << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << c.Name << ": " << result.Err;
  }
  EXPECT_TRUE(Server().VerifyRemoteAccessPassword("old pass"));

  auto setting = StartCtl({"options", "set-password"}, withPassword("old pass"));
  // Off a terminal the new password is read as one line from standard input.
  setting->Write("n3w pass\n");
  setting->CloseInput();
  const ChildResult set = setting->Finish();
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  EXPECT_EQ(set.Out, "The remote access password of 127.0.0.1:" + std::to_string(Port()) + " is set\n");
  EXPECT_TRUE(Server().VerifyRemoteAccessPassword("n3w pass"));
  // The start options, loaded afresh from storage, accept the new password too, so the change was
  // stored and not only held by the running server.
  TStartOption stored;
  stored.LoadFromRegistry();
  EXPECT_TRUE(stored.VerifyRemoteAccessPassword("n3w pass"));

  EXPECT_EQ(Ctl({"list"}, withPassword("n3w pass")).ExitCode, 0);
  // Logging in with the old password now ends with 12.
  EXPECT_EQ(Ctl({"list"}, withPassword("old pass")).ExitCode, 12);
  const ChildResult got = Ctl({"options", "get"}, withPassword("n3w pass"));
  // The options listing carries the salt of the stored password, the same as the freshly loaded
  // start options hold.
  EXPECT_NE(got.Out.find("RemoteAccess/@PasswordSalt=" + stored.RemoteAccessPasswordSalt() + "\n"),
            std::string::npos)
      << got.Out;
}

TEST_F(CtlTest, SetPasswordOnATerminalIsTypedTwiceWithoutEcho) {
  StartProtocolServer();
  ChildProcess::Options onTerminal;
  onTerminal.Terminal = true;
  struct Case {
    const char* Name;
    const char* Again;
    int Code;
  };
  // The mistyped repeat differs by one capital letter and runs first, so the server does not yet
  // hold the typed password when the matching case runs.
  for (const Case& c : {Case{"Mistyped", "typed Secret\n", 64}, Case{"Same", "typed secret\n", 0}}) {
    SCOPED_TRACE(c.Name);
    auto ctl = StartCtl({"options", "set-password"}, onTerminal);
    // Input is written only once each prompt has shown up on the terminal.
    ASSERT_TRUE(ctl->WaitForOutput("New remote access password: "));
    ctl->Write("typed secret\n");
    ASSERT_TRUE(ctl->WaitForOutput("The same again: "));
    ctl->Write(c.Again);
    const ChildResult result = ctl->Finish();
    EXPECT_EQ(result.ExitCode, c.Code) << result.Out;
    // On a terminal the output carries everything, echo included; "ecret" matches both the typed
    // and the mistyped text, so its absence shows neither was echoed.
    EXPECT_EQ(result.Out.find("ecret"), std::string::npos) << result.Out;
    EXPECT_EQ(result.Out.find("the two passwords differ; nothing was changed") != std::string::npos,
              c.Code != 0)
        << result.Out;
    // Only the case whose two entries matched changed the server's password.
    EXPECT_EQ(Server().VerifyRemoteAccessPassword("typed secret"), c.Code == 0);
  }
}

#ifdef PALVERO_SVR_PROGRAM
TEST_F(CtlTest, StopServerEndsARealServerProcessOnceItsRunsAreWritten) {
  WriteBlockedJob("Busy");
  // Port 0 leaves the choice of port to the server, which is read back from what it prints on
  // standard error.
  ChildProcess server(PALVERO_SVR_PROGRAM, {"--port", "0", "--jobs-folder", JobsFolder()}, {});
  ASSERT_TRUE(server.WaitForOutput(" listening on port ", true)) << server.Collected().Err;
  // The line ends once the number is complete.
  ASSERT_TRUE(server.WaitForOutput(", jobs folder", true));
  std::smatch match;
  const std::string err = server.Collected().Err;
  ASSERT_TRUE(std::regex_search(err, match, std::regex("listening on port ([0-9]+)"))) << err;
  const std::string port = match[1];

  const ChildResult made = ChildProcess(CtlProgram(), {"--port", port, "mkdir", "Made"}, {}).Finish();
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_TRUE(fs::is_directory(Path("Jobs/Made")));
  // A run waits for its pre-sync process when the stop comes.
  const ChildResult started = ChildProcess(CtlProgram(), {"--port", port, "run", "Busy"}, {}).Finish();
  ASSERT_EQ(started.ExitCode, 0) << started.Err;

  const ChildResult stopped = ChildProcess(CtlProgram(), {"--port", port, "stop-server"}, {}).Finish();
  EXPECT_EQ(stopped.ExitCode, 0) << stopped.Err;
  EXPECT_EQ(stopped.Out, "Server 127.0.0.1:" + port + " stopped\n");
  // "stopped" came once the run had ended and its job file was written.
  TJob saved;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(saved, Path("Jobs/Busy.pvj").string()));
  // The run in progress ended as canceled.
  EXPECT_EQ(saved.Statistics->StopReason, srCanceled);
  // The stop leaves the pre-sync process alone; it holds the server's
  // output open until it ends.
  ReleaseBlockedJob("Busy");
  // Releasing the blocked job lets its process end, after which the server process exits with 0.
  EXPECT_EQ(server.Finish().ExitCode, 0);
  // Nothing listens any more.
  EXPECT_EQ(ChildProcess(CtlProgram(), {"--port", port, "list"}, {}).Finish().ExitCode, 10);
}
#endif

}  // namespace
}  // namespace palvero::test
