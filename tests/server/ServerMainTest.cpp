// The server main object with real parts: a real listener on 127.0.0.1, job
// files in the sandbox, real run threads copying real files, and client
// connections served by a small stand-in for the protocol.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/ExecStat.h"
#include "model/Freq.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Schedule2.h"
#include "model/XmlHandler.h"
#include "net/Client.h"
#include "net/Connection.h"
#include "net/Listener.h"
#include "support/ServerFixture.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::ServerFixture;

// Polls for a file made by a process outside the server (bounded only to keep
// a broken run from hanging the test).
bool WaitForFile(const fs::path& path) {
  // The deadline is taken once from the steady clock, so changes to the wall clock cannot shorten
  // or stretch the 60 seconds. The file is polled every 10 ms, and the function gives false only
  // after the deadline has passed with the file still absent.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The ASCII characters of a UTF-16LE log file.
std::string ReadLogText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text;
  // Dropping every NUL byte keeps the low byte of each UTF-16LE code unit, so "J\0o\0b\0" becomes
  // "Job". Characters outside ASCII come through as stray bytes, so only ASCII searches such as
  // "Job End" are reliable.
  for (char c : bytes.str())
    if (c != '\0') text += c;
  return text;
}

// An IPv4 address of this machine other than loopback; empty when it has
// none.
std::string NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  // A failing getifaddrs gives the same empty result as a machine with only loopback, so the
  // caller skips the test rather than failing it.
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  // Because found.empty() is part of the loop condition, the walk stops at the first usable
  // address.
  for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
    // Entries without an address, and entries of other families such as IPv6, are passed over.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    // INET_ADDRSTRLEN has room for the longest dotted form plus its terminator. If inet_ntop
    // fails, found stays empty and the walk goes on to the next entry.
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

// A stand-in for the protocol: "auth" authenticates the connection and is
// answered "ok"; the handler ends when the peer goes.
void TestHandler(TServerMain&, TClient& client) {
  std::string line;
  // Any status other than Ok ends the handler, whether the peer closed or an error occurred. Lines
  // other than "auth" get no reply.
  while (client.Connection().ReadLine(line) == TNetStatus::Ok) {
    if (line == "auth") {
      // The flag is set before "ok" is written, so a client that has read "ok" is already marked
      // authenticated and will receive later broadcasts.
      client.Data.Authenticated = true;
      client.Connection().WriteLine("ok");
    }
  }
}

class ServerMainTest : public ServerFixture {
 protected:
  // A job copying a few files; with `blocking`, its pre-sync process first
  // makes "<name>.started" and then waits until "<name>.release" exists, so
  // the run is under way for as long as the test wants.
  std::unique_ptr<TJob> MakeCopyJob(const std::string& name, bool blocking) {
    // Each job gets its own source and target under data/<name>, so the tests can tell from one
    // job's target alone whether that run copied anything.
    auto job =
        MakeJob(name, Path("data/" + name + "/source").string(), Path("data/" + name + "/target").string());
    WriteFile("data/" + name + "/source/a.txt", "alpha");
    WriteFile("data/" + name + "/source/sub/b.txt", "beta");
    // The run log goes to data/<name>.log, which ReadLogText later searches.
    auto& log = job->Options->GetGroup<TLogOption>();
    log.SetFile(Path("data/" + name + ".log").string());
    log.SetEnabled(true);
    if (blocking) {
      TProcess& pre = job->Options->GetGroup<TProcessOption>().PreProcess();
      // The loop also ends when the sandbox goes, so no process outlives the
      // test (the run releases its processes without killing them).
      pre.SetCommandLine("/bin/sh -c \"touch " + Started(name).string() + "; while [ ! -e " +
                         Release(name).string() + " ] && [ -d " + Path("data").string() +
                         " ]; do sleep 0.05; done\"");
      // Together with WaitUntilEnd and MaxWaitTime, this keeps the run held until the release file
      // appears. The tests confirm it by finding nothing copied while a run is blocked.
      pre.SetEnabled(true);
      pre.WaitUntilEnd = true;
      pre.MaxWaitTime = 0;
    }
    return job;
  }
  fs::path Started(const std::string& name) const { return Path("data/" + name + ".started"); }
  fs::path Release(const std::string& name) const { return Path("data/" + name + ".release"); }
  // The content does not matter; the shell loop only tests that the file exists.
  void ReleaseRun(const std::string& name) const { WriteFile("data/" + name + ".release", ""); }

  // Each .started marker is paired with a .release file before the base TearDown runs, so every
  // blocked process ends its loop by itself. Errors from the directory walk land in ec_, so a
  // missing data folder just means nothing is released.
  void TearDown() override {
    // Lets every waiting pre-sync process end, whatever the test did.
    for (const auto& entry : fs::directory_iterator(Path("data"), ec_))
      if (entry.path().extension() == ".started") {
        fs::path release = entry.path();
        release.replace_extension(".release");
        std::ofstream(release).put('\n');
      }
    ServerFixture::TearDown();
  }

  // The server lock is recursive, so this also works when the caller already holds it. stOnDemand
  // is the start type that later appears in the saved statistics.
  bool Start(TJob& job) {
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    return Server().StartJob(job, stOnDemand, false, false);
  }
  // Throwing instead of returning null makes a missing job fail the test with the path named,
  // rather than crash on a null dereference.
  TJob& Job(const std::string& path) const {
    TJob* job = Server().FindJob(path);
    if (!job) throw std::runtime_error("no job " + path);
    return *job;
  }
  // The job is read back from Jobs/<relative>.pvj, so tests check what the server wrote to disk,
  // not its in-memory copy. A failed load is recorded, but the possibly empty job is still
  // returned.
  std::unique_ptr<TJob> ReadJobFile(const std::string& relative) const {
    auto job = std::make_unique<TJob>();
    EXPECT_TRUE(TXmlHandler::LoadJobFromFile(*job, Path("Jobs/" + relative + ".pvj").string()));
    return job;
  }
  // The options object is new and only its simultaneous limit is set. A later test shows that 0
  // here means no limit at all.
  void SetServerLimit(int limit) {
    TServerOptions options;
    options.Performance().SimultaneousLimit = limit;
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    EXPECT_TRUE(Server().SetServerOptions(options));
  }

  std::error_code ec_;
};

TEST_F(ServerMainTest, StartUpLoadsEveryJobAsNormalComputesLaunchesAndArmsTheFirstCheck) {
  auto daily = MakeJob("Daily", Path("d/s").string(), Path("d/t").string());
  daily->Schedule->Enabled = true;
  daily->Schedule->StartTime = EncodeDateTime(2020, 1, 1, 8, 0, 0);
  daily->Schedule->ReplaceFrequency(std::make_unique<TDailyFreq>());
  daily->Schedule->NextLaunch = EncodeDateTime(2020, 1, 1, 8, 0, 0);
  // A server that ended in the middle of a run left this state behind.
  daily->Status = jsRunning;
  WriteJobFile("Daily", *daily);
  WriteJobFile("Folder/Plain", *MakeJob("Plain", Path("p/s").string(), Path("p/t").string()));

  // The start is bracketed by two realtime readings, so the armed time can be bounded from both
  // sides.
  std::timespec before{};
  ::clock_gettime(CLOCK_REALTIME, &before);
  TServerMain& server = StartServer(TestHandler);
  std::timespec after{};
  ::clock_gettime(CLOCK_REALTIME, &after);

  EXPECT_GT(server.Port(), 0);
  std::lock_guard<std::recursive_mutex> lock(server.Lock());
  ASSERT_NE(server.JobRoot(), nullptr);
  EXPECT_EQ(server.JobRoot()->JobCount(), 2);
  // The job was written as "Daily" but is found as "\\daily", so this lookup passes only if paths
  // match regardless of case.
  TJob& loaded = Job("\\daily");
  EXPECT_EQ(loaded.Status, jsNormal);
  ASSERT_TRUE(loaded.Schedule->Enabled);
  // The stale 2020 launch time was recomputed. For a daily frequency, the next launch falls after
  // now and at most one day later.
  EXPECT_GT(loaded.Schedule->NextLaunch, server.Now());
  EXPECT_LE(loaded.Schedule->NextLaunch, IncDay(server.Now(), 1));
  EXPECT_EQ(Job("\\Folder\\Plain").Status, jsNormal);
  // The jsRunning status read from disk made the job normal again; it did not start a run.
  EXPECT_TRUE(server.RunList().empty());
  auto armed = server.Scheduler().ArmedFor();
  ASSERT_TRUE(armed.has_value());
  // The first check is armed 3 seconds after start. If the readings were 1000 s and 1001 s, the
  // armed second must lie between 1003 and 1004.
  EXPECT_GE(armed->tv_sec, before.tv_sec + 3);
  EXPECT_LE(armed->tv_sec, after.tv_sec + 3);
}

TEST_F(ServerMainTest, APortInUseEndsWithExitCode100AndLoadsNoJobs) {
  TListener blocker;
  // Port 0 lets the system pick a free port. The blocker keeps it bound for the whole test, so the
  // server's listener cannot open it.
  ASSERT_EQ(blocker.Open(0, false), TNetStatus::Ok);
  WriteJobFile("Job", *MakeJob("Job", Path("s").string(), Path("t").string()));
  TServerSetup setup;
  setup.Start.JobFolder = JobsFolder();
  setup.Start.ServerPort = blocker.Port();
  TServerMain server(std::move(setup));
  EXPECT_FALSE(server.Start());
  EXPECT_EQ(server.ExitCode(), kExitPortInUse);
  // The job file exists, so a null root shows loading never happened after the listen failure.
  EXPECT_EQ(server.JobRoot(), nullptr);
  EXPECT_EQ(server.Port(), 0);
  // The failed start has posted StopServer: the loop ends at once.
  EXPECT_EQ(server.Run(), kExitPortInUse);
}

TEST_F(ServerMainTest, WithoutRemoteAdministrationOnlyLoopbackConnectionsAreAccepted) {
  const std::string address = NonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  // Each setting gets its own server, started here and stopped at the end of the pass.
  for (bool allowRemote : {false, true}) {
    SCOPED_TRACE(allowRemote);
    StartServer(TestHandler, [&](TServerSetup& setup) { setup.Start.AllowRemoteAdmin = allowRemote; });
    TConnector connector;
    // The connection goes to the non-loopback address, which the server should refuse unless
    // remote administration is allowed.
    const TNetStatus status = connector.Connect(address, Port(), 5000).Status;
    if (allowRemote)
      EXPECT_EQ(status, TNetStatus::Ok);
    else
      EXPECT_EQ(status, TNetStatus::ConnectFailed);
    // Loopback connections are accepted in both modes.
    EXPECT_NE(Connect(), nullptr);
    StopServer();
  }
}

TEST_F(ServerMainTest, ShutDownStopsARunningJobAndWaitsUntilItsLogAndJobFileAreWritten) {
  WriteJobFile("Busy", *MakeCopyJob("Busy", true));
  StartServer(TestHandler);
  ASSERT_TRUE(Start(Job("\\Busy")));
  // Waiting for the marker makes sure the run has reached its blocked pre-sync process before the
  // server is stopped.
  ASSERT_TRUE(WaitForFile(Started("Busy")));
  {
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    EXPECT_EQ(Job("\\Busy").Status, jsRunning);
  }

  EXPECT_EQ(StopServer(), 0);

  // Nothing is left running, and all of it was written before the stop
  // returned.
  EXPECT_TRUE(Server().RunList().empty());
  EXPECT_EQ(Job("\\Busy").Status, jsNormal);
  auto saved = ReadJobFile("Busy");
  // The statistics saved to the job file show the stop ended the run as canceled, with a stop time
  // no earlier than its start.
  EXPECT_EQ(saved->Statistics->StopReason, srCanceled);
  EXPECT_EQ(saved->Statistics->StartType, stOnDemand);
  EXPECT_GE(saved->Statistics->Stop, saved->Statistics->Start);
  const std::string log = ReadLogText(Path("data/Busy.log"));
  EXPECT_NE(log.find("Job End"), std::string::npos) << log;
  // The pre-sync process held the run up, so no file was copied.
  EXPECT_FALSE(fs::exists(Path("data/Busy/target/a.txt")));
}

TEST_F(ServerMainTest, ShutDownAlsoEndsRunsThatAreWaitingOrPaused) {
  WriteJobFile("Busy", *MakeCopyJob("Busy", true));
  WriteJobFile("Queued", *MakeCopyJob("Queued", false));
  WriteJobFile("Held", *MakeCopyJob("Held", true));
  StartServer(TestHandler);
  // With a limit of 1, Busy takes the only slot, so Queued can only wait. Held is blocking too, so
  // it never gets past its pre-sync step.
  SetServerLimit(1);
  ASSERT_TRUE(Start(Job("\\Busy")));
  ASSERT_TRUE(WaitForFile(Started("Busy")));
  {
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    ASSERT_TRUE(Server().StartJob(Job("\\Held"), stOnDemand, false, false));
    // Pausing gives back one affected item, and the job's status becomes jsPaused.
    ASSERT_EQ(Server().PauseItem(Job("\\Held")).size(), 1u);
    ASSERT_TRUE(Server().StartJob(Job("\\Queued"), stOnDemand, false, false));
    EXPECT_EQ(Job("\\Held").Status, jsPaused);
    EXPECT_EQ(Job("\\Queued").Status, jsWaiting);
  }
  EXPECT_EQ(StopServer(), 0);
  for (const char* name : {"Busy", "Held", "Queued"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadJobFile(name)->Statistics->StopReason, srCanceled);
    EXPECT_EQ(Job(std::string("\\") + name).Status, jsNormal);
  }
  // The queued run was ended before it ever copied anything.
  EXPECT_FALSE(fs::exists(Path("data/Queued/target/a.txt")));
}

TEST_F(ServerMainTest, TheServerLimitHoldsARealRunBackUntilTheOtherEndsOrTheLimitIsRaised) {
  WriteJobFile("First", *MakeCopyJob("First", true));
  WriteJobFile("Second", *MakeCopyJob("Second", true));
  WriteJobFile("Third", *MakeCopyJob("Third", false));
  StartServer(TestHandler);
  SetServerLimit(1);
  // All three are started under a limit of 1, so only First should reach its pre-sync step.
  ASSERT_TRUE(Start(Job("\\First")));
  ASSERT_TRUE(Start(Job("\\Second")));
  ASSERT_TRUE(Start(Job("\\Third")));
  ASSERT_TRUE(WaitForFile(Started("First")));
  {
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    EXPECT_EQ(Job("\\Second").Status, jsWaiting);
    EXPECT_EQ(Job("\\Third").Status, jsWaiting);
    EXPECT_FALSE(fs::exists(Started("Second")));
  }
  // A higher limit lets the next waiting run go at once.
  SetServerLimit(2);
  {
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    // Raising the limit starts Second before SetServerLimit returns, so its status is already
    // jsRunning under the lock.
    EXPECT_EQ(Job("\\Second").Status, jsRunning);
    EXPECT_EQ(Job("\\Third").Status, jsWaiting);
  }
  ASSERT_TRUE(WaitForFile(Started("Second")));
  // Held back: it has copied nothing while the two others run.
  EXPECT_FALSE(fs::exists(Path("data/Third/target/a.txt")));
  // Ending First frees one of the two slots while Second still holds the other, so Third, the only
  // run waiting, takes it.
  ReleaseRun("First");
  // The third runs once the first has ended, and copies its files.
  ASSERT_TRUE(
      WaitUntil([&] { return Job("\\Third").Status == jsNormal && Job("\\First").Status == jsNormal; }));
  EXPECT_EQ(ReadJobFile("Third")->Statistics->StopReason, srFinish);
  EXPECT_EQ(ReadJobFile("First")->Statistics->StopReason, srFinish);
  EXPECT_EQ(ReadFile(Path("data/Third/target/sub/b.txt")), "beta");
  // Second is released last so the run list can empty and the test ends with nothing running.
  ReleaseRun("Second");
  ASSERT_TRUE(WaitUntil([&] { return Server().RunList().empty(); }));
}

TEST_F(ServerMainTest, RunReportsReachAuthenticatedClientsOnlyAndTheEndIsSaved) {
  WriteJobFile("Copy", *MakeCopyJob("Copy", false));
  StartServer(TestHandler);
  // The unauthenticated client connects first, so every broadcast has
  // passed it before the authenticated one receives it.
  auto stranger = Connect();
  auto member = Connect();
  ASSERT_TRUE(stranger && member);
  std::string line;
  ASSERT_EQ(member->WriteLine("auth"), TNetStatus::Ok);
  ASSERT_EQ(member->ReadLine(line, 10000), TNetStatus::Ok);
  ASSERT_EQ(line, "ok");
  // Both clients must be registered before the run starts, or the first broadcasts could miss one
  // of them.
  ASSERT_TRUE(WaitUntil([&] { return Server().ClientCount() == 2; }));

  ASSERT_TRUE(Start(Job("\\Copy")));
  int stats = 0;
  std::string payload;
  // Each message is a line followed by a payload. JobStat messages are counted until the JobChange
  // that reports the run's end; any other line fails the test.
  for (;;) {
    ASSERT_EQ(member->ReadLine(line, 60000), TNetStatus::Ok);
    ASSERT_EQ(member->ReadPayload(payload, 10000), TNetStatus::Ok);
    if (line == "JobStat \\Copy") {
      TExecStat stat;
      EXPECT_TRUE(TXmlHandler::LoadObjectFromText(stat, payload));
      EXPECT_EQ(stat.StartType, stOnDemand);
      ++stats;
      continue;
    }
    ASSERT_EQ(line, "JobChange \\Copy");
    break;
  }
  EXPECT_GE(stats, 1);
  TJob ended;
  // The JobChange payload is the job's XML, and here it carries the final status and stop reason.
  ASSERT_TRUE(TXmlHandler::LoadObjectFromText(ended, payload));
  EXPECT_EQ(ended.Status, jsNormal);
  EXPECT_EQ(ended.Statistics->StopReason, srFinish);
  EXPECT_EQ(ReadJobFile("Copy")->Statistics->StopReason, srFinish);
  EXPECT_EQ(ReadFile(Path("data/Copy/target/a.txt")), "alpha");

  // Once the stranger authenticates, the first thing it hears is what is
  // sent from then on.
  ASSERT_EQ(stranger->WriteLine("auth"), TNetStatus::Ok);
  ASSERT_EQ(stranger->ReadLine(line, 10000), TNetStatus::Ok);
  EXPECT_EQ(line, "ok");
  {
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    Server().Broadcast("Ping", "");
  }
  // The stranger's first line is the Ping, so none of the earlier run messages were sent to it
  // while it was unauthenticated.
  ASSERT_EQ(stranger->ReadLine(line, 10000), TNetStatus::Ok);
  EXPECT_EQ(line, "Ping");
}

TEST_F(ServerMainTest, APostedScheduleCheckLaunchesTheDueJobOnTheServersClock) {
  auto job = MakeCopyJob("Nightly", false);
  job->Schedule->Enabled = true;
  job->Schedule->StartTime = EncodeDateTime(2030, 6, 1, 2, 0, 0);
  job->Schedule->ReplaceFrequency(std::make_unique<TDailyFreq>());
  WriteJobFile("Nightly", *job);
  // The injected clock reads this atomic, so the test can move the server's time from its own
  // thread. It starts at 01:00, one hour before the scheduled start.
  std::atomic<time_t> now{ToUnixTime(EncodeDateTime(2030, 6, 1, 1, 0, 0)).tv_sec};
  StartServer(TestHandler, [&](TServerSetup& setup) {
    setup.Clock = [&] { return std::timespec{now.load(), 0}; };
  });
  {
    std::lock_guard<std::recursive_mutex> lock(Server().Lock());
    EXPECT_DOUBLE_EQ(Job("\\Nightly").Schedule->NextLaunch, EncodeDateTime(2030, 6, 1, 2, 0, 0));
  }
  // At 01:00 the job is not due, so the check only arms the timer for 02:00 and the saved start
  // type stays stNotRun.
  Server().PostScheduleCheck();
  ASSERT_TRUE(WaitUntil([&] {
    auto armed = Server().Scheduler().ArmedFor();
    return armed && armed->tv_sec == ToUnixTime(EncodeDateTime(2030, 6, 1, 2, 0, 0)).tv_sec;
  }));
  EXPECT_EQ(ReadJobFile("Nightly")->Statistics->StartType, stNotRun);

  // Moving the clock to exactly 02:00 makes the job due at the next check.
  now = ToUnixTime(EncodeDateTime(2030, 6, 1, 2, 0, 0)).tv_sec;
  Server().PostScheduleCheck();
  ASSERT_TRUE(WaitUntil([&] { return Job("\\Nightly").Statistics->StartType == stOnSchedule; }));
  ASSERT_TRUE(WaitUntil([&] { return Server().RunList().empty(); }));
  auto saved = ReadJobFile("Nightly");
  EXPECT_EQ(saved->Statistics->StartType, stOnSchedule);
  EXPECT_EQ(saved->Statistics->StopReason, srFinish);
  // After the scheduled run, the next launch moves forward by one day under the daily frequency.
  EXPECT_DOUBLE_EQ(saved->Schedule->NextLaunch, EncodeDateTime(2030, 6, 2, 2, 0, 0));
}

TEST_F(ServerMainTest, SetOptionsStoresThemAndKeepsTheMailPasswordAClientSendsBlank) {
  StartServer(TestHandler);
  TServerOptions first;
  first.MailReporting().Server = "mail.example.org";
  first.MailReporting().Authenticate = true;
  first.MailReporting().UserName = "robot";
  first.MailReporting().Password = "s3cret";
  first.Performance().SimultaneousLimit = 3;
  std::lock_guard<std::recursive_mutex> lock(Server().Lock());
  ASSERT_TRUE(Server().SetServerOptions(first));

  TServerOptions second;
  // The second options copy the mail settings but with a blank password. The stored password
  // survives, so a blank password leaves the old one in place.
  second.ReplaceMailReporting(Clone(&first.MailReporting()));
  second.MailReporting().Password.clear();
  // A limit of 0 shows up in the scheduler as INT_MAX, that is, no limit.
  second.Performance().SimultaneousLimit = 0;
  second.Performance().WakeComputer = true;
  ASSERT_TRUE(Server().SetServerOptions(second));

  auto stored = Server().GetServerOptions();
  EXPECT_EQ(stored->MailReporting().Password, "s3cret");
  EXPECT_EQ(stored->MailReporting().Server, "mail.example.org");
  // The other fields of the second options did replace the first, so only the blank password was
  // kept back.
  EXPECT_TRUE(stored->Performance().WakeComputer);
  EXPECT_EQ(Server().Scheduler().ServerLimit(), INT_MAX);
}

TEST_F(ServerMainTest, ShutDownClosesClientConnections) {
  StartServer(TestHandler);
  auto client = Connect();
  ASSERT_TRUE(client);
  std::string line;
  ASSERT_EQ(client->WriteLine("auth"), TNetStatus::Ok);
  ASSERT_EQ(client->ReadLine(line, 10000), TNetStatus::Ok);
  EXPECT_EQ(StopServer(), 0);
  EXPECT_EQ(Server().ClientCount(), 0u);
  // After the stop, the server has dropped its side of the connection, so the client's read can no
  // longer return Ok.
  EXPECT_NE(client->ReadLine(line, 10000), TNetStatus::Ok);
  EXPECT_EQ(Server().Port(), 0);
}

}  // namespace
}  // namespace palvero
