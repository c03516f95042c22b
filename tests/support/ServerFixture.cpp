// The real-server test fixture; see ServerFixture.h.
#include "support/ServerFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "model/FolderPair.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/XmlHandler.h"
#include "net/Client.h"

namespace palvero::test {

void ServerFixture::TearDown() {
  // A run stopped while it waited for its pre-sync process leaves that
  // process waiting on its FIFO: let it end.
  for (const std::string& fifo : fifos_) {
    // O_NONBLOCK makes this open fail at once when no process holds the read end; when cat does,
    // opening and closing gives it end of file so the blocked run can finish.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  // Stops the server before Sandbox::TearDown removes the tree the server's jobs folder and
  // settings live in.
  StopServer();
  server_.reset();
  Sandbox::TearDown();
}

void ServerFixture::WriteJobFile(const std::string& relative, const TJob& job) const {
  // For example "A/Name" gives <sandbox>/Jobs/A/Name followed by kJobFileExtension.
  const std::filesystem::path file = Path("Jobs/" + relative + kJobFileExtension);
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(TXmlHandler::SaveJobToFile(job, file.string())) << file;
}

std::unique_ptr<TJob> ServerFixture::MakeJob(const std::string& name, const std::string& source,
                                             const std::string& target) {
  std::filesystem::create_directories(source);
  std::filesystem::create_directories(target);
  auto job = std::make_unique<TJob>(name);
  job->FolderPairs->Add(std::make_unique<TFolderPair>(source, target));
  return job;
}

void ServerFixture::WriteBlockedJob(const std::string& relative) {
  const std::string name = std::filesystem::path(relative).filename().string();
  // The FIFO is named after the last path part only, so ReleaseBlockedJob can find it from the
  // bare job name.
  const std::string fifo = Path(name + ".fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fifos_.push_back(fifo);
  auto job = MakeJob(name, Path(name + "-src").string(), Path(name + "-dst").string());
  TProcess& process = job->Options->GetGroup<TProcessOption>().PreProcess();
  // Quoted: job names such as "Music Library" put a blank in the path.
  process.SetCommandLine("/bin/cat \"" + fifo + "\"");
  process.SetEnabled(true);
  process.WaitUntilEnd = true;
  process.MaxWaitTime = 0;
  WriteJobFile(relative, *job);
}

void ServerFixture::ReleaseBlockedJob(const std::string& name) const {
  // Without O_NONBLOCK this open blocks until cat has opened the read end; closing right away
  // gives cat end of file.
  const int fd = ::open(Path(name + ".fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
}

TServerMain& ServerFixture::StartServer(TConnectionHandler handler,
                                        const std::function<void(TServerSetup&)>& adjust) {
  TServerSetup setup;
  setup.Start.JobFolder = JobsFolder();
  // Port 0, so no fixed port has to be free; tests reach the server through Port().
  setup.Start.ServerPort = 0;
  setup.Start.AllowRemoteAdmin = false;
  setup.ProgramName = "Palvero Server";
  setup.ServeConnection = std::move(handler);
  if (adjust) adjust(setup);
  server_ = std::make_unique<TServerMain>(std::move(setup));
  EXPECT_TRUE(server_->Start()) << "exit code " << server_->ExitCode();
  // The loop runs on its own thread, which serves as the server's main thread; exitCode_ is
  // written there and read only after the join in StopServer.
  loop_ = std::thread([this] { exitCode_ = server_->Run(); });
  return *server_;
}

int ServerFixture::StopServer() {
  if (!server_) return exitCode_;
  // After the first join the thread is no longer joinable, so later calls skip posting and joining
  // and return the stored code.
  if (loop_.joinable()) {
    server_->PostStopServer();
    loop_.join();
  }
  server_->Shutdown();
  return exitCode_;
}

std::unique_ptr<TConnection> ServerFixture::Connect(int timeoutMs) const {
  TConnector connector;
  TConnector::TResult result = connector.Connect("127.0.0.1", Port(), timeoutMs);
  return std::move(result.Connection);
}

bool ServerFixture::WaitUntil(const std::function<bool()>& condition, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      // The server's recursive lock is held only while condition runs, so the check sees
      // consistent server state and the loop thread can progress while this one sleeps.
      std::lock_guard<std::recursive_mutex> lock(server_->Lock());
      if (condition()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // With the default 60000 ms and 10 ms pauses, the condition is checked about 6000 times at
    // most.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace palvero::test
