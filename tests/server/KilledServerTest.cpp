// A real palvero-svr killed with SIGKILL in the middle of a run: the user's
// file holds its old or its new contents exactly, the jobs folder holds the
// job file as it was, a new server starts on the same folder, and its run of
// the job converges to an exact copy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/FolderPair.h"
#include "model/Job.h"
#include "model/JobOption.h"
#include "model/XmlHandler.h"
#include "platform/FileCopy.h"
#include "support/KillAtPoint.h"
#include "support/ProtocolClient.h"
#include "support/ServerFixture.h"

namespace palvero {
namespace {

namespace fs = std::filesystem;
using test::KillAtPoint;

constexpr auto kWaitLimit = std::chrono::seconds(60);

// Polls `done` until it holds; the limit only keeps a broken server from
// hanging the test.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Pattern(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 13 % 241);
  return data;
}

class KilledServerTest : public test::ServerFixture {
 protected:
  std::vector<std::string> ServerArguments() const {
    return {PALVERO_SVR_PROGRAM, "--port", "0", "--jobs-folder", JobsFolder()};
  }

  // The port of the "listening on port N," line the server writes to
  // `output` once its jobs are loaded.
  std::optional<std::uint16_t> ListeningPort(const fs::path& output) const {
    std::optional<std::uint16_t> port;
    Eventually([&] {
      const std::string text = fs::exists(output) ? ReadFile(output) : "";
      const std::string marker = "listening on port ";
      const size_t at = text.find(marker);
      const size_t end = at == std::string::npos ? at : text.find(',', at);
      if (end == std::string::npos) return false;
      port = static_cast<std::uint16_t>(std::stoi(text.substr(at + marker.size(), end - at - marker.size())));
      return true;
    });
    return port;
  }

  // Asks the server on `port` to run the job, as palvero-ctl would.
  static void RequestRun(std::uint16_t port) {
    test::ProtocolClient client(port);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.ReadUntil("Authenticated"));
    ASSERT_EQ(client.Send("Run", "\\Backup"), TNetStatus::Ok);
    client.Barrier();
  }

  std::set<std::string> Entries(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(KilledServerTest, ServerKilledDuringAnUpdateLeavesOldOrNewContentsAndTheJobIntact) {
  const std::string oldData = Pattern(512 * 1024, 'o');
  const std::string newData = Pattern(1024 * 1024 + 4321, 'n');
  WriteFile("dst/big.bin", oldData);
  WriteFile("src/big.bin", newData);
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(Path("dst/big.bin"), now - std::chrono::hours(48));
  fs::last_write_time(Path("src/big.bin"), now - std::chrono::hours(24));
  // Throttled, so that the copy is still going on when the kill comes.
  std::unique_ptr<TJob> job = MakeJob("Backup", Path("src").string(), Path("dst").string());
  job->Options->GetGroup<TPerformanceOption>().BandwidthThrottling = 2048;
  WriteJobFile("Backup", *job);
  const std::string jobFile = ReadFile(Path("Jobs/Backup.pvj"));

  {
    KillAtPoint server(ServerArguments(), "", Path("first.txt").string());
    ASSERT_TRUE(server.Started());
    const std::optional<std::uint16_t> port = ListeningPort(Path("first.txt"));
    ASSERT_TRUE(port) << ReadFile(Path("first.txt"));
    RequestRun(*port);
    ASSERT_EQ(server.KillWhen(test::FileInFolderReaches(Path("dst"), IsIntermediateFileName, 512 * 1024)),
              KillAtPoint::Outcome::Killed);
  }

  const std::string left = ReadFile(Path("dst/big.bin"));
  EXPECT_TRUE(left == oldData || left == newData) << "size " << left.size();
  EXPECT_EQ(ReadFile(Path("src/big.bin")), newData);
  // The job file is whole: the job as it was, with the start of the run
  // that was cut off (a run saves it at its start and at its end); nothing
  // but the job and its log is left in the jobs folder.
  TJob jobLeft;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(jobLeft, Path("Jobs/Backup.pvj").string()));
  EXPECT_TRUE(jobLeft.Statistics->IsRunning());
  TJob written;
  ASSERT_TRUE(TXmlHandler::LoadJobFromFile(written, WriteFile("written.pvj", jobFile).string()));
  jobLeft.Status = written.Status;
  jobLeft.Statistics->Assign(*written.Statistics);
  EXPECT_EQ(TXmlHandler::SaveObjectToText(jobLeft), TXmlHandler::SaveObjectToText(written));
  std::set<std::string> jobsFolder = Entries(Path("Jobs"));
  jobsFolder.erase("Backup.log");
  EXPECT_EQ(jobsFolder, std::set<std::string>{"Backup.pvj"});

  // A new server starts on the same folder (the killed one's lock is gone)
  // and its run of the job leaves an exact copy, without the killed run's
  // intermediate file.
  KillAtPoint again(ServerArguments(), "", Path("second.txt").string());
  ASSERT_TRUE(again.Started());
  const std::optional<std::uint16_t> port = ListeningPort(Path("second.txt"));
  ASSERT_TRUE(port) << ReadFile(Path("second.txt"));
  RequestRun(*port);
  EXPECT_TRUE(Eventually([&] {
    return ReadFile(Path("dst/big.bin")) == newData &&
           Entries(Path("dst")) == std::set<std::string>{"big.bin"};
  })) << "dst holds "
      << testing::PrintToString(Entries(Path("dst")));
}

}  // namespace
}  // namespace palvero
