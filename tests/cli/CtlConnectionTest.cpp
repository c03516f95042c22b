// palvero-ctl's connection: where the password comes from, refused
// passwords, servers of another version or none at all, a server that goes
// away in the middle of a command, and the command line itself.
#include <gtest/gtest.h>

#include <csignal>

#include "cli/CtlFixture.h"
#include "net/Listener.h"
#include "support/FakeServer.h"

namespace palvero::test {
namespace {

TEST_F(CtlTest, PasswordFromFileEnvironmentOrTerminalNeverTheCommandLine) {
  WriteCopyJob("Job", "s", "t");
  // The password makes every peer count as remote, so even this palvero-ctl on the loopback port
  // has to give it.
  StartProtocolServer("open sesame");
  WriteFile("right.txt", "open sesame\n");
  // The wrong file differs from the right one only in the case of one letter. In
  // FileBeforeEnvironment it is refused even though the environment holds the right password, so
  // the file is the source that is used.
  WriteFile("wrong.txt", "open Sesame\n");

  // Code is the expected exit status and Message a piece of the expected standard error. The
  // successful cases use an empty Message, which find locates at position 0 of any output.
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::map<std::string, std::string> Environment;
    int Code;
    const char* Message;
  };
  const Case cases[] = {
      {"FileRight", {"--password-file", Path("right.txt").string(), "list"}, {}, 0, ""},
      {"EnvironmentRight", {"list"}, {{"PALVERO_PASSWORD", "open sesame"}}, 0, ""},
      {"FileBeforeEnvironment",
       {"--password-file", Path("wrong.txt").string(), "list"},
       {{"PALVERO_PASSWORD", "open sesame"}},
       12,
       "password incorrect for server 127.0.0.1:"},
      {"EnvironmentWrong", {"list"}, {{"PALVERO_PASSWORD", "sesame"}}, 12, "password incorrect"},
      {"NoneWithoutTerminal",
       {"list"},
       {},
       12,
       "asks for a password: give it with --password-file FILE or PALVERO_PASSWORD"},
      // A long time-out: ending must not wait for a connection never made.
      {"FileMissing",
       {"--timeout", "3600", "--password-file", Path("none.txt").string(), "list"},
       {},
       17,
       "cannot read the password file"},
      {"OnTheCommandLine", {"--password=open sesame", "list"}, {}, 64, "never taken from the command line"},
  };
  // Each case is its own palvero-ctl run with only that case's environment added. A zero exit must
  // also have listed the job written above.
  for (const Case& c : cases) {
    ChildProcess::Options options;
    options.Environment = c.Environment;
    const ChildResult result = Ctl(c.Args, options);
    EXPECT_EQ(result.ExitCode, c.Code) << c.Name << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << c.Name << ": " << result.Err;
    if (c.Code == 0) {
      EXPECT_NE(result.Out.find("Job"), std::string::npos) << c.Name;
    }
  }
}

// With a terminal and no file or variable, palvero-ctl asks for the password at the prompt.
TEST_F(CtlTest, PasswordTypedOnTheTerminalIsNotEchoed) {
  WriteCopyJob("Job", "s", "t");
  StartProtocolServer("typed secret");
  ChildProcess::Options onTerminal;
  onTerminal.Terminal = true;
  auto ctl = StartCtl({"list"}, onTerminal);
  ASSERT_TRUE(ctl->WaitForOutput("Password for 127.0.0.1:" + std::to_string(Port()) + ": "));
  ctl->Write("typed secret\n");
  const ChildResult result = ctl->Finish();
  EXPECT_EQ(result.ExitCode, 0) << result.Out;
  // The typed password must not come back in the terminal's output, which shows the input is not
  // echoed.
  EXPECT_EQ(result.Out.find("typed secret"), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find("Job"), std::string::npos) << result.Out;
}

// Fake servers give the greetings, so each wrong greeting maps to its own exit status and message
// without a real server of another kind.
TEST(CtlHandshakeTest, OtherVersionsOtherServersAndNoServer) {
  struct Case {
    const char* Name;
    std::vector<std::string> Greeting;
    int Code;
    const char* Message;
  };
  const Case cases[] = {
      {"OtherVersion",
       {"Welcome to Palvero Server", "Version 3.1.0", "Authenticated"},
       11,
       "version mismatch: the server at 127.0.0.1:"},
      {"NotOurServer", {"SSH-2.0-OpenSSH_9.2"}, 10, "is not a Palvero server"},
  };
  for (const Case& c : cases) {
    FakeServer server([&](FakeServer& self, TConnection& connection) {
      for (const std::string& line : c.Greeting) {
        // Each greeting line is split at its first space into the two parts WriteLine takes.
        // "Version 3.1.0" becomes "Version" and "3.1.0", and "SSH-2.0-OpenSSH_9.2" has no space,
        // so its second part is empty.
        const auto space = line.find(' ');
        connection.WriteLine(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
      }
      self.ReadToEnd(connection);
    });
    const ChildResult result =
        ChildProcess(CtlProgram(), {"--port", std::to_string(server.Port()), "list"}, {}).Finish();
    server.Join();
    EXPECT_EQ(result.ExitCode, c.Code) << c.Name << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
    const std::vector<std::string> quit = {"Quit"};
    EXPECT_EQ(server.Received(), quit) << c.Name;
  }

  // A listener on port 0 takes a free port and is closed when the block ends, so nothing is
  // expected to listen there and the connection is refused.
  std::uint16_t port = 0;
  {
    TListener listener;
    ASSERT_EQ(listener.Open(0, false), TNetStatus::Ok);
    port = listener.Port();
  }
  const ChildResult refused =
      ChildProcess(CtlProgram(), {"--port", std::to_string(port), "list"}, {}).Finish();
  EXPECT_EQ(refused.ExitCode, 10) << refused.Err;
  EXPECT_NE(refused.Err.find("could not connect to the server 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << refused.Err;
  // The same refusal over IPv6 writes the address in brackets before the port.
  const ChildResult refusedIpv6 =
      ChildProcess(CtlProgram(), {"--host", "::1", "--port", std::to_string(port), "list"}, {}).Finish();
  EXPECT_EQ(refusedIpv6.ExitCode, 10) << refusedIpv6.Err;
  EXPECT_NE(refusedIpv6.Err.find("the server [::1]:" + std::to_string(port)), std::string::npos)
      << refusedIpv6.Err;
}

// The fake server greets, lists one job and ends once the log is asked for. This is a connection
// lost after a command was sent, not a failed connect.
TEST(CtlHandshakeTest, ServerGoingAwayInTheMiddleOfACommand) {
  FakeServer server([](FakeServer& self, TConnection& connection) {
    self.GreetAndList(connection, FakeServer::JobElement("Job"));
    // The log is asked for; the server ends instead of answering.
    self.ReadUntil(connection, "GetLog \\Job");
  });
  const ChildResult result =
      ChildProcess(CtlProgram(), {"--port", std::to_string(server.Port()), "log", "Job"}, {}).Finish();
  EXPECT_EQ(result.ExitCode, 15) << result.Err;
  EXPECT_NE(result.Err.find("the connection to the server 127.0.0.1:" + std::to_string(server.Port()) +
                            " was lost"),
            std::string::npos)
      << result.Err;
  // No part of the log reaches standard output when the answer never came.
  EXPECT_EQ(result.Out, "");
}

// A mkdir and a run made from other palvero-ctl processes produce the notifications watch must
// print. After SIGINT, watch ends with status 0.
TEST_F(CtlTest, WatchPrintsEveryNotificationUntilInterrupted) {
  WriteCopyJob("Job", "s", "t");
  StartProtocolServer();
  auto watch = StartCtl({"watch"});
  ASSERT_TRUE(watch->WaitForOutput("Watching 127.0.0.1:", true));
  ASSERT_EQ(Ctl({"mkdir", "New"}).ExitCode, 0);
  ASSERT_EQ(Ctl({"run", "Job", "--wait"}).ExitCode, 0);
  // The final Idle line is awaited before the signal, so every notification checked below has been
  // printed by then.
  ASSERT_TRUE(watch->WaitForOutput("Idle, last run: "));
  watch->Signal(SIGINT);
  const ChildResult result = watch->Finish();
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  // One line per notification, in the order the server sent them.
  const std::size_t added = result.Out.find(" AddFolder \\New  0 job(s), 0 folder(s)\n");
  const std::size_t running = result.Out.find(" JobChange \\Job  status: ");
  const std::size_t statistics = result.Out.find(" JobStat \\Job  [");
  const std::size_t ended = result.Out.find(" JobChange \\Job  status: Idle, last run: ");
  ASSERT_NE(added, std::string::npos) << result.Out;
  ASSERT_NE(running, std::string::npos) << result.Out;
  ASSERT_NE(statistics, std::string::npos) << result.Out;
  ASSERT_NE(ended, std::string::npos) << result.Out;
  // The positions found above must rise in the order the server sent the notifications.
  EXPECT_LT(added, running);
  EXPECT_LT(running, statistics);
  EXPECT_LT(statistics, ended);
}

// Stopping the server under a running watch ends it with the lost-connection status 15, the same
// as a lost single command.
TEST_F(CtlTest, WatchEndsWith15WhenTheServerGoesAway) {
  StartProtocolServer();
  auto watch = StartCtl({"watch"});
  ASSERT_TRUE(watch->WaitForOutput("Watching 127.0.0.1:", true));
  StopServer();
  const ChildResult result = watch->Finish();
  EXPECT_EQ(result.ExitCode, 15) << result.Err;
  EXPECT_NE(result.Err.find("was lost"), std::string::npos) << result.Err;
}

// Each case gets "--port 1" put in front of it, and it must fail with 64, write nothing to
// standard output and name the program on standard error.
TEST(CtlCommandLineTest, UsageErrorsEndWith64BeforeConnecting) {
  // No server listens on port 1: only a usage check can end these with 64.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"run"},
      {"run", "a", "b"},
      {"list", "--wait"},
      {"run", "Job", "--json"},
      {"--port", "70000", "list"},
      {"--port"},
      {"--timeout", "0", "list"},
      {"--bogus", "list"},
      {"list", "--json=yes"},
      {"options", "frob"},
      {"options", "get", "extra"},
      {"options", "set"},
      {"options", "unset", "Bad Key"},
      {"options", "set", "--xml", "A=1"},
      {"help", "frobnicate"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> full = {"--port", "1"};
    full.insert(full.end(), args.begin(), args.end());
    // "--port" alone must stay the last word.
    if (args == std::vector<std::string>{"--port"}) full = {"--port"};
    const ChildResult result = ChildProcess(CtlProgram(), full, {}).Finish();
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    EXPECT_EQ(result.ExitCode, 64) << joined << ": " << result.Err;
    EXPECT_EQ(result.Out, "") << joined;
    EXPECT_NE(result.Err.find("palvero-ctl: "), std::string::npos) << joined;
  }
}

// The general page must have its sections, and "help" alone prints the same text. Every command
// needs its own page, which is also reached with --help after the command.
TEST(CtlCommandLineTest, HelpForEveryCommand) {
  const ChildResult general = ChildProcess(CtlProgram(), {"--help"}, {}).Finish();
  ASSERT_EQ(general.ExitCode, 0);
  for (const char* section : {"NAME\n", "SYNOPSIS\n", "COMMANDS\n", "CONNECTION OPTIONS\n", "EXIT STATUS\n"})
    EXPECT_NE(general.Out.find(section), std::string::npos) << section;
  EXPECT_EQ(ChildProcess(CtlProgram(), {"help"}, {}).Finish().Out, general.Out);
  for (const char* command :
       {"list",   "show",    "run",      "run-alone",     "simulate",   "simulate-alone", "pause", "stop",
        "enable", "disable", "postpone", "bring-forward", "add",        "export",         "mkdir", "rename",
        "delete", "log",     "watch",    "options",       "stop-server"}) {
    // Each command is listed in the general page on a line indented four spaces and followed by a
    // space, for example "\n    list ".
    EXPECT_NE(general.Out.find(std::string("\n    ") + command + " "), std::string::npos) << command;
    const ChildResult page = ChildProcess(CtlProgram(), {"help", command}, {}).Finish();
    EXPECT_EQ(page.ExitCode, 0) << command;
    EXPECT_TRUE(page.Out.starts_with(std::string("NAME\n    palvero-ctl ") + command + " - ")) << page.Out;
    EXPECT_NE(page.Out.find("SYNOPSIS\n"), std::string::npos) << command;
    EXPECT_NE(page.Out.find("EXIT STATUS\n"), std::string::npos) << command;
    // The same page after the command, even with arguments that would
    // otherwise be wrong; nothing is connected to.
    const ChildResult after = ChildProcess(CtlProgram(), {"--port", "1", command, "--help"}, {}).Finish();
    EXPECT_EQ(after.ExitCode, 0) << command;
    EXPECT_EQ(after.Out, page.Out) << command;
  }
}

}  // namespace
}  // namespace palvero::test
