// palvero-client-bench: how the desktop client holds up with many servers
// and busy ones. It starts real palvero-svr processes on free loopback
// ports, each with its own generated jobs folder, opens the real main
// window (offscreen) connected to all of them, and reports:
//   - load: wall time until every tree has arrived, the client's CPU time
//     for it, and the longest pause of the event loop meanwhile;
//   - following a run of every job of one server: the client's CPU time,
//     per tree notification, and the longest event-loop pause; once with
//     the client core alone (as palvero-ctl follows a run) and once with
//     the window.
// Not a test: the figures depend on the machine and what else it does.
//
//   palvero-client-bench --server PATH [--servers 20] [--jobs 1000] [--dir DIR]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/ClientContext.h"
#include "client/MainWindow.h"
#include "clientcore/ConnectionManager.h"
#include "model/Job.h"
#include "net/Listener.h"

namespace fs = std::filesystem;
using namespace palvero;

namespace {

struct Options {
  std::string Server;
  int Servers = 20;
  int Jobs = 1000;
  fs::path Dir = fs::temp_directory_path() / "palvero-client-bench";
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::uint16_t FreePort() {
  TListener listener;
  listener.Open(0, false);
  const std::uint16_t port = listener.Port();
  listener.Close();
  return port;
}

// Job files of jobs that copy an empty folder: a run is all notification.
void WriteJobs(const fs::path& jobs, const fs::path& data, int count) {
  fs::create_directories(jobs);
  fs::create_directories(data / "source");
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Job %04d", i);
    std::ofstream out(jobs / (std::string(name) + ".pvj"));
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Palvero Version=\"3.0\"><Job Name=\"" << name
        << "\"><FolderPairs><FolderPair Enabled=\"1\" IncludeSubFolders=\"1\"><Source><Folder>"
        << (data / "source").string() << "</Folder></Source><Target><Folder>" << (data / name).string()
        << "</Folder></Target></FolderPair></FolderPairs><Policy Mode=\"Oneway\"><Details><AddSingle/>"
           "</Details></Policy></Job></Palvero>\n";
  }
}

struct Server {
  pid_t Pid = 0;
  std::uint16_t Port = 0;
};

Server StartServer(const Options& options, const fs::path& root) {
  Server server;
  server.Port = FreePort();
  const std::string home = (root / "home").string();
  const std::string jobs = (root / "Jobs").string();
  const std::string port = std::to_string(server.Port);
  server.Pid = fork();
  if (server.Pid == 0) {
    setenv("PALVERO_HOME", home.c_str(), 1);
    execl(options.Server.c_str(), options.Server.c_str(), "--port", port.c_str(), "--jobs-folder",
          jobs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return server;
}

// Runs the event loop until `done`, recording the longest gap between the
// ticks of a 1 ms timer: how long the GUI thread was busy at a stretch.
double RunUntil(const std::function<bool()>& done, double& longestPauseMs, int limitMs = 600000) {
  QEventLoop loop;
  QTimer tick;
  QElapsedTimer sinceTick, total;
  sinceTick.start();
  total.start();
  longestPauseMs = 0;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    longestPauseMs = std::max(longestPauseMs, sinceTick.nsecsElapsed() / 1e6);
    sinceTick.restart();
    if (done() || total.elapsed() > limitMs) loop.quit();
  });
  tick.start(1);
  loop.exec();
  return total.nsecsElapsed() / 1e9;
}

class Counter : public TServerListener {
 public:
  void OnTreeChange(TServerConnection&, const TTreeChange& change) override {
    ++Notifications;
    if (change.Kind == TTreeEvent::JobChange) ++JobChanges;
  }
  std::atomic<long> Notifications{0};
  std::atomic<long> JobChanges{0};
};

// Starts every job of the mirror's root, as palvero-ctl does for a folder:
// the server runs jobs, not folders.
void RunAll(TServerConnection& connection, const TJobLocation& root) {
  for (const auto& item : root.Items) connection.SendCommand("Run", item->GetTreePath());
}

bool AllEnded(const TJobLocation& root, int jobs) {
  int ended = 0;
  for (const auto& item : root.Items) {
    const auto& job = static_cast<const TJob&>(*item);
    if (job.Status == jsNormal && job.Statistics->HasStarted() && !job.Statistics->IsRunning()) ++ended;
  }
  return ended >= jobs;
}

void FollowWithCore(std::uint16_t port, int jobs) {
  TServerConnection connection;
  Counter counter;
  connection.AddListener(&counter);
  connection.Connect("127.0.0.1", port);
  connection.WaitFor([&] { return connection.TreeReceived(); }, 60000);
  const double cpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  {
    const auto lock = connection.Lock();
    RunAll(connection, connection.Mirror().Root());
  }
  connection.WaitFor([&] { return AllEnded(connection.Mirror().Root(), jobs); }, 600000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu0;
  std::printf(
      "follow a run, client core alone: %d jobs, %ld notifications, %.2f s wall, %.3f s CPU, %.1f us CPU "
      "each\n",
      jobs, counter.Notifications.load(), wall, cpu, cpu * 1e6 / std::max(1L, counter.Notifications.load()));
  connection.Close();
  connection.WaitForLinkEnd(5000);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--server")
      options.Server = argv[i + 1];
    else if (flag == "--servers")
      options.Servers = std::atoi(argv[i + 1]);
    else if (flag == "--jobs")
      options.Jobs = std::atoi(argv[i + 1]);
    else if (flag == "--dir")
      options.Dir = argv[i + 1];
  }
  if (options.Server.empty()) {
    std::fprintf(stderr, "usage: palvero-client-bench --server PATH [--servers N] [--jobs N] [--dir DIR]\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fs::remove_all(options.Dir);
  std::vector<Server> servers;
  for (int s = 0; s < options.Servers; ++s) {
    const fs::path root = options.Dir / ("server" + std::to_string(s));
    WriteJobs(root / "Jobs", root / "data", options.Jobs);
    servers.push_back(StartServer(options, root));
  }
  setenv("PALVERO_HOME", (options.Dir / "client").c_str(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the servers load their trees

  int status = 0;
  {
    QApplication app(argc, argv);
    TClientContext context;
    for (int s = 0; s < options.Servers; ++s) {
      auto entry = std::make_unique<TConnectionEntry>();
      entry->DisplayName = "Server " + std::to_string(s);
      entry->Address = "127.0.0.1";
      entry->Port = servers[static_cast<std::size_t>(s)].Port;
      context.Connections.Add(std::move(entry));
    }
    context.Connections.Save();
    TMainWindow window(context);
    window.IsLocalServerRunning = [] { return false; };
    window.show();
    Counter counter;
    for (int s = 0; s < options.Servers; ++s) context.Connections.At(s).Client().AddListener(&counter);

    double pause = 0;
    const double cpu0 = CpuSeconds();
    for (int s = 0; s < options.Servers; ++s) context.Connections.At(s).Connect();
    const double load = RunUntil(
        [&] {
          for (int s = 0; s < options.Servers; ++s)
            if (!context.Connections.At(s).TreeReceived()) return false;
          return true;
        },
        pause);
    std::printf("load: %d servers x %d jobs in %.2f s wall, %.2f s CPU, longest event-loop pause %.0f ms\n",
                options.Servers, options.Jobs, load, CpuSeconds() - cpu0, pause);

    TConnectionEntry& busy = context.Connections.At(0);
    const long before = counter.Notifications.load();
    const double cpu1 = CpuSeconds();
    RunAll(busy.Client(), busy.Root());
    const double wall = RunUntil([&] { return AllEnded(busy.Root(), options.Jobs); }, pause);
    const double cpu = CpuSeconds() - cpu1;
    const long notifications = counter.Notifications.load() - before;
    std::printf(
        "follow a run, window with %d servers: %d jobs, %ld notifications, %.2f s wall, %.3f s CPU, "
        "%.1f us CPU each, longest event-loop pause %.0f ms\n",
        options.Servers, options.Jobs, notifications, wall, cpu, cpu * 1e6 / std::max(1L, notifications),
        pause);
    if (!AllEnded(busy.Root(), options.Jobs)) status = 1;
    window.ExitNow();
  }
  FollowWithCore(servers[1 % servers.size()].Port, options.Jobs);

  for (const Server& server : servers) kill(server.Pid, SIGTERM);
  for (const Server& server : servers) waitpid(server.Pid, nullptr, 0);
  fs::remove_all(options.Dir);
  return status;
}
