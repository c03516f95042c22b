// The server's main object: start-up, shut-down, the message loop, the
// connection list and broadcasts, and the run callbacks; see ServerMain.h.
#include "server/ServerMain.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "model/CommonFunc.h"
#include "model/ExecStat.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/XmlHandler.h"
#include "net/Connection.h"
#include "net/Listener.h"
#include "net/ProtocolWords.h"
#include "platform/FileMeta.h"
#include "platform/FileSystem.h"
#include "server/ExceptionText.h"
#include "server/WaitTimeThread.h"

namespace palvero {
namespace {

// The descriptor limit, raised to its hard limit first: every connection
// holds one, and so does every file a run has open.
int DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur > static_cast<rlim_t>(1 << 30) ? 1 << 30 : static_cast<int>(limit.rlim_cur);
}

std::timespec SystemClock() {
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

// ---- Clients ------------------------------------------------------------------------

TClient::TClient(std::unique_ptr<TConnection> connection, TDropNotice onDrop)
    : connection_(std::move(connection)),
      outbox_(std::make_unique<TSendQueue>(*connection_, kMaxQueuedBytes, std::move(onDrop))) {}

TClient::~TClient() = default;

struct TServerMain::TClientSlot {
  std::shared_ptr<TClient> Client;
  std::chrono::steady_clock::time_point Accepted;
  std::thread Thread;
  // Set by the connection's thread when its handler has returned; the
  // thread is joined by the next accept or by the shut-down.
  std::atomic<bool> Finished{false};
};

// What the scheduler needs from the server.
class TServerMain::TSchedulerLink : public TSchedulerHost {
 public:
  explicit TSchedulerLink(TServerMain& server) : server_(server) {}

  std::timespec ClockNow() override { return server_.ClockNow(); }
  void ArmTimer(const std::timespec& due, bool wakeComputer) override {
    if (server_.waitThread_) server_.waitThread_->Arm(due, wakeComputer);
  }
  void CancelTimer() override {
    if (server_.waitThread_) server_.waitThread_->Cancel();
  }
  std::shared_ptr<TSyncThread> CreateRun(TJob& job) override { return server_.CreateRun(job); }
  void BroadcastJobChange(TJob& job) override {
    server_.BroadcastItem(words::kJobChange, job.GetTreePath(), job);
  }
  void PostScheduleCheck() override { server_.PostScheduleCheck(); }
  void Report(const std::string& line) override { server_.Report(line); }

 private:
  TServerMain& server_;
};

// ---- Life ---------------------------------------------------------------------------

TServerMain::TServerMain(TServerSetup setup)
    : setup_(std::move(setup)),
      options_(std::make_unique<TServerOptions>()),
      schedulerLink_(std::make_unique<TSchedulerLink>(*this)),
      scheduler_(std::make_unique<TScheduler>(*schedulerLink_)) {}

TServerMain::~TServerMain() {
  Shutdown();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  scheduler_->SetRoot(nullptr);
  jobRoot_.reset();
}

bool TServerMain::StartListening() {
  const int port = setup_.Start.ServerPort;
  listener_ = std::make_unique<TListener>();
  if (port < 0 || port > 65535) {
    exitCode_ = 1;
    return false;
  }
  const TNetStatus status = listener_->Open(static_cast<std::uint16_t>(port), setup_.Start.AllowRemoteAdmin);
  if (status == TNetStatus::Ok) return true;
  exitCode_ = status == TNetStatus::AddressInUse ? kExitPortInUse : 1;
  return false;
}

bool TServerMain::Start() {
  if (shutDown_ || jobRoot_) return false;
  if (!StartListening()) {
    PostStopServer();
    return false;
  }
  bool jobsLoaded = false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    jobsLoaded = LoadJobs();
  }
  if (!jobsLoaded) {
    listener_->Close();
    exitCode_ = kExitJobsFolderUnusable;
    PostStopServer();
    return false;
  }
  auto options = GetServerOptions();
  waitThread_ = std::make_unique<TWaitTimeThread>(queue_);
  if (!waitThread_->Start()) {
    Report("The schedule timer could not be started");
    waitThread_.reset();
    listener_->Close();
    exitCode_ = 1;
    PostStopServer();
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    options_ = std::move(options);
    scheduler_->SetServerLimit(options_->Performance().SimultaneousLimit);
    scheduler_->SetWakeComputer(options_->Performance().WakeComputer);
    scheduler_->SetRoot(jobRoot_.get());
    scheduler_->MarkCutOffRuns();
    scheduler_->RescheduleAll();
    scheduler_->ArmAfter(setup_.FirstCheckDelaySeconds);
  }
  connectionCap_ = std::max(1, std::min(setup_.Start.MaxConnections, DescriptorLimit() / 2));
  // Connections are taken only now, so no client sees a tree before it is
  // loaded; those that came earlier wait in the listen queue.
  acceptThread_ = std::thread(&TServerMain::AcceptLoop, this);
  return true;
}

// Lock held.
bool TServerMain::LoadJobs() {
  const std::string& folder = setup_.Start.JobFolder;
  bool loaded = false;
  std::unique_ptr<TJobLocation> root = LoadJobTree(folder, &loaded);
  int error = errno;
  if (loaded) {
    // Every change a client makes is written here at once: a folder that
    // takes no file would lose them all while reporting success.
    std::string probe = JoinFsPath(root->GetPath(), ".write-test.XXXXXX");
    TFd probeFile(::mkstemp(probe.data()));
    error = errno;
    loaded = probeFile.Valid();
    if (loaded) {
      probeFile.Reset();
      RemoveFile(probe);
    }
  }
  if (!loaded) {
    Report("The jobs folder \"" + folder + "\" cannot be used: " + std::strerror(error));
    return false;
  }
  std::vector<TSkippedEntry> skipped;
  root->ListSkipped(skipped);
  for (const TSkippedEntry& entry : skipped)
    Report("Left out of the job tree: \"" + entry.Path + "\": " + entry.Reason);
  jobRoot_ = std::move(root);
  return true;
}

int TServerMain::Run() {
  while (HandleMessage(queue_.Wait())) {
  }
  return ExitCode();
}

bool TServerMain::HandleMessage(int message) {
  if (message == ServerMessage::StopServer) return false;
  if (message == ServerMessage::ScheduleCheck) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!jobRoot_ || shutDown_) return true;
    try {
      scheduler_->LaunchDueJobs();
    } catch (...) {
      // A failed check must not end the server; the next one tries again.
      Report("The check for due jobs failed: " + CurrentExceptionText());
    }
  }
  return true;
}

void TServerMain::Shutdown() {
  if (shutDown_.exchange(true)) return;
  if (listener_) listener_->Close();
  if (acceptThread_.joinable()) acceptThread_.join();
  // Nobody logs in any more.
  CloseUnauthenticatedClients();
  StopTimerThread();
  if (jobRoot_) {
    StopAllJobs();
    WaitForAllJobs();
  }
  // The clients go last: they see every run's end, and a client that asked
  // for the stop learns from the connection's end that the runs are
  // written.
  CloseAllClients();
  // Every run has left the run list; wait until their threads have ended
  // too, since they refer to jobs of the tree.
  std::vector<std::shared_ptr<TSyncThread>> ended;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ended = scheduler_->TakeEndedRuns();
  }
  for (auto& run : ended) run->Wait();
}

std::uint16_t TServerMain::Port() const {
  return listener_ && listener_->IsOpen() ? listener_->Port() : 0;
}

void TServerMain::StopTimerThread() {
  if (!waitThread_) return;
  waitThread_->Terminate();
}

void TServerMain::StopAllJobs() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  scheduler_->StopAll();
}

void TServerMain::WaitForAllJobs() {
  // Each run ends through OnJobFinished, which needs the lock: the wait
  // gives it up while it sleeps. There is no time-out: a run always ends
  // once asked to stop, and its job file must be written before we go.
  std::unique_lock<std::recursive_mutex> lock(lock_);
  runEnded_.wait(lock, [this] { return scheduler_->RunList().empty(); });
}

// ---- Settings -------------------------------------------------------------------------

std::unique_ptr<TServerOptions> TServerMain::GetServerOptions() const {
  auto options = std::make_unique<TServerOptions>();
  options->LoadFromRegistry();
  return options;
}

bool TServerMain::SetServerOptions(const TServerOptions& options) {
  auto stored = GetServerOptions();
  auto fresh = Clone(&options);
  fresh->KeepMailPasswordFrom(*stored);
  // The remote access password is a start setting of its own.
  fresh->RemoteAccessPasswordHash.clear();
  fresh->RemoteAccessPasswordSalt.clear();
  fresh->SaveToRegistry();
  // The store reports no failure itself; reading back tells whether it
  // holds what was meant.
  bool written = TXmlHandler::SaveObjectToText(*GetServerOptions()) == TXmlHandler::SaveObjectToText(*fresh);
  if (!options.RemoteAccessPasswordHash.empty())
    written = ChangeRemoteAccessPassword(options.RemoteAccessPasswordHash) && written;
  options_ = std::move(fresh);
  scheduler_->SetServerLimit(options_->Performance().SimultaneousLimit);
  scheduler_->SetWakeComputer(options_->Performance().WakeComputer);
  if (jobRoot_ && !shutDown_) {
    // A higher limit lets waiting runs go now rather than when a run ends.
    scheduler_->AdmitWaitingJobs();
    scheduler_->LaunchDueJobs();
  }
  return written;
}

bool TServerMain::ChangeRemoteAccessPassword(const std::string& hash) {
  // The stored start settings, not the ones in effect: the command line's
  // overrides are for this process only.
  TStartOption stored;
  stored.LoadFromRegistry();
  if (!stored.SetRemoteAccessPasswordHash(hash)) {
    Report("A new remote access password was refused: what came is not a complete password hash");
    return false;
  }
  stored.SaveToRegistry();
  TStartOption check;
  check.LoadFromRegistry();
  if (check.RemoteAccessPasswordHash() != hash) {
    Report("The new remote access password could not be stored; the old one stays in effect");
    return false;
  }
  std::lock_guard<std::mutex> guard(passwordMutex_);
  setup_.Start.SetRemoteAccessPasswordHash(hash);
  Report("The remote access password was changed by a client");
  return true;
}

bool TServerMain::VerifyRemoteAccessPassword(std::string_view text) const {
  TStartOption current;
  {
    std::lock_guard<std::mutex> guard(passwordMutex_);
    current.Assign(setup_.Start);
  }
  return current.VerifyRemoteAccessPassword(text);
}

std::string TServerMain::RemoteAccessPasswordSalt() const {
  std::lock_guard<std::mutex> guard(passwordMutex_);
  return setup_.Start.RemoteAccessPasswordSalt();
}

void TServerMain::Report(const std::string& line) const {
  if (setup_.Diagnostic) {
    setup_.Diagnostic(line);
  } else {
    std::fprintf(stderr, "%s: %s\n", setup_.ProgramName.c_str(), line.c_str());
  }
}

bool TServerMain::SaveItem(const TJobItem& item) {
  return SaveJobItem(item, *schedulerLink_);
}

// ---- Tree, clock and runs ----------------------------------------------------------------

TJobItem* TServerMain::FindItem(std::string_view treePath) const {
  return jobRoot_ ? jobRoot_->FindItem(treePath) : nullptr;
}

TJob* TServerMain::FindJob(std::string_view treePath) const {
  return dynamic_cast<TJob*>(FindItem(treePath));
}

TJobLocation* TServerMain::FindLocation(std::string_view treePath) const {
  return jobRoot_ ? jobRoot_->FindLocation(treePath) : nullptr;
}

std::timespec TServerMain::ClockNow() const {
  return setup_.Clock ? setup_.Clock() : SystemClock();
}

TDateTime TServerMain::Now() const {
  return FromUnixTime(ClockNow());
}

const std::vector<TJob*>& TServerMain::RunList() const {
  return scheduler_->RunList();
}

bool TServerMain::StartJob(TJob& job, int startType, bool runAlone, bool simulate) {
  if (shutDown_) return false;
  return scheduler_->StartJob(job, startType, runAlone, simulate);
}

std::vector<TJob*> TServerMain::PauseItem(TJobItem& item) {
  return scheduler_->PauseWithin(item);
}

void TServerMain::StopItem(TJobItem& item) {
  scheduler_->StopWithin(item);
}

bool TServerMain::ApplyScheduleCommand(TJobItem& item, TScheduleCommand command) {
  return scheduler_->ApplyScheduleCommand(item, command);
}

bool TServerMain::AutoRun(TJob& job) {
  if (shutDown_) return false;
  return scheduler_->AutoRun(job);
}

void TServerMain::LaunchDueJobs() {
  if (jobRoot_ && !shutDown_) scheduler_->LaunchDueJobs();
}

std::shared_ptr<TSyncThread> TServerMain::CreateRun(TJob& job) {
  TSyncThreadSettings settings;
  settings.ProgramName = setup_.ProgramName;
  settings.Mail.Assign(options_->MailReporting());
  settings.MaxDeletePercent = GetMaxDeletePercent();
  auto onProgress = [this](TSyncThread& thread) { OnJobProgress(thread); };
  auto onFinished = [this](TSyncThread& thread) { OnJobFinished(thread); };
  if (setup_.CreateRun) return setup_.CreateRun(job, settings, onProgress, onFinished);
  return TSyncThread::Create(job, settings, onProgress, onFinished);
}

void TServerMain::OnJobProgress(TSyncThread& thread) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  try {
    TJob& job = thread.Job();
    if (job.RunThread != &thread) return;
    job.Statistics->Assign(thread.Statistics());
    BroadcastItem(words::kJobStat, job.GetTreePath(), *job.Statistics);
  } catch (...) {
    // A report that could not be sent changes nothing of the run.
    Report("A run's progress could not be sent: " + CurrentExceptionText());
  }
}

void TServerMain::OnJobFinished(TSyncThread& thread) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    try {
      scheduler_->OnRunFinished(thread);
    } catch (...) {
      Report("The end of a run could not be recorded: " + CurrentExceptionText());
    }
  }
  runEnded_.notify_all();
}

// ---- Connections ----------------------------------------------------------------------------

void TServerMain::AcceptLoop() {
  // The loop wakes up now and then to close connections that have not
  // authenticated in time.
  const int tick = std::clamp(setup_.AuthenticationTimeoutMs / 4, 10, 1000);
  for (;;) {
    TListener::TAccepted accepted = listener_->Accept(tick);
    if (accepted.Status == TNetStatus::LocalShutdown || !listener_->IsOpen()) return;
    ReapFinishedClients();
    CloseOverdueClients();
    if (accepted.Status == TNetStatus::TimedOut) continue;
    if (accepted.Status != TNetStatus::Ok || !accepted.Connection) {
      // For instance out of descriptors: retry without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    AdmitClient(std::move(accepted.Connection));
  }
}

void TServerMain::AdmitClient(std::unique_ptr<TConnection> connection) {
  connection->SetSendTimeout(setup_.SendTimeoutMs);
  std::lock_guard<std::mutex> guard(clientsMutex_);
  int live = 0;
  std::vector<TClientSlot*> waiting;  // not authenticated yet, oldest first
  for (const auto& slot : clients_) {
    // One shut down already is on its way out.
    if (slot->Finished.load() || slot->Client->Connection().IsShutdown()) continue;
    ++live;
    if (!slot->Client->Data.Authenticated.load()) waiting.push_back(slot.get());
  }
  // Beyond the cap the new connection is dropped unserved: the ones that
  // are in keep working.
  if (live >= connectionCap_) return;
  // Those that have not logged in make room for a newcomer, oldest first,
  // so that a flood of idle connections cannot lock everyone out.
  const std::size_t keep = static_cast<std::size_t>(std::max(0, setup_.MaxUnauthenticated - 1));
  for (std::size_t i = 0; i + keep < waiting.size(); ++i) waiting[i]->Client->Connection().Shutdown();
  auto slot = std::make_shared<TClientSlot>();
  const std::optional<TEndpoint> peer = connection->PeerEndpoint();
  const std::string peerText = peer ? peer->ToString() : "a client";
  slot->Client =
      std::make_shared<TClient>(std::move(connection), [this, peerText](const std::string& reason) {
        Report("The connection from " + peerText + " was closed because it stopped reading: " + reason);
      });
  slot->Accepted = std::chrono::steady_clock::now();
  clients_.push_back(slot);
  try {
    slot->Thread = std::thread(&TServerMain::ServeClient, this, slot);
  } catch (...) {
    clients_.pop_back();
    slot->Client->Connection().Shutdown();
    Report("A connection was closed unserved: " + CurrentExceptionText());
  }
}

void TServerMain::CloseOverdueClients() {
  const auto due =
      std::chrono::steady_clock::now() - std::chrono::milliseconds(setup_.AuthenticationTimeoutMs);
  std::lock_guard<std::mutex> guard(clientsMutex_);
  for (const auto& slot : clients_) {
    if (!slot->Finished.load() && !slot->Client->Data.Authenticated.load() && slot->Accepted < due)
      slot->Client->Connection().Shutdown();
  }
}

void TServerMain::ServeClient(std::shared_ptr<TClientSlot> slot) {
  try {
    if (setup_.ServeConnection) setup_.ServeConnection(*this, *slot->Client);
  } catch (...) {
    // A handler that fails ends its own connection, nothing else.
    Report("A connection ended on a failure: " + CurrentExceptionText());
  }
  // The last replies go out before the connection is closed.
  slot->Client->Outbox().Finish();
  slot->Client->Connection().Shutdown();
  slot->Finished.store(true);
}

void TServerMain::ReapFinishedClients() {
  std::list<std::shared_ptr<TClientSlot>> done;
  {
    std::lock_guard<std::mutex> guard(clientsMutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      auto next = std::next(it);
      if ((*it)->Finished.load()) done.splice(done.end(), clients_, it);
      it = next;
    }
  }
  for (auto& slot : done)
    if (slot->Thread.joinable()) slot->Thread.join();
}

void TServerMain::CloseUnauthenticatedClients() {
  std::lock_guard<std::mutex> guard(clientsMutex_);
  for (const auto& slot : clients_)
    if (!slot->Client->Data.Authenticated.load()) slot->Client->Connection().Shutdown();
}

void TServerMain::CloseAllClients() {
  std::list<std::shared_ptr<TClientSlot>> all;
  {
    std::lock_guard<std::mutex> guard(clientsMutex_);
    for (auto& slot : clients_) slot->Client->Connection().Shutdown();
    all.swap(clients_);
  }
  // Outside the list's lock: a handler on its way out may still broadcast.
  for (auto& slot : all)
    if (slot->Thread.joinable()) slot->Thread.join();
}

std::size_t TServerMain::ClientCount() const {
  std::lock_guard<std::mutex> guard(clientsMutex_);
  std::size_t count = 0;
  for (const auto& slot : clients_)
    if (!slot->Finished.load()) ++count;
  return count;
}

// ---- Broadcasts ------------------------------------------------------------------------------

void TServerMain::Broadcast(std::string_view word, std::string_view param,
                            std::optional<std::string_view> payload) {
  BroadcastExcept(nullptr, word, param, payload);
}

void TServerMain::BroadcastExcept(const TClient* except, std::string_view word, std::string_view param,
                                  std::optional<std::string_view> payload) {
  std::optional<TNetStatus> refused;
  {
    std::lock_guard<std::mutex> guard(clientsMutex_);
    for (const auto& slot : clients_) {
      const TClient& client = *slot->Client;
      if (&client == except || slot->Finished.load() || !client.Data.Authenticated.load()) continue;
      const TNetStatus status = client.Outbox().Post(word, param, payload);
      // A client on its way out (LocalShutdown) misses nothing it could use;
      // a notification the wire refuses is missed by every client alike.
      if (status != TNetStatus::Ok && status != TNetStatus::LocalShutdown) refused = status;
    }
  }
  if (refused)
    Report("The notification \"" + std::string(word) + "\" was not sent: " + NetStatusText(*refused));
}

void TServerMain::BroadcastItem(std::string_view word, std::string_view param, const TCloneable& item) {
  BroadcastItemExcept(nullptr, word, param, item);
}

void TServerMain::BroadcastItemExcept(const TClient* except, std::string_view word, std::string_view param,
                                      const TCloneable& item) {
  const std::optional<std::string> document = TXmlHandler::SaveObjectToText(item);
  if (!document) {
    Report("The notification \"" + std::string(word) + "\" for \"" + std::string(param) +
           "\" was not sent: it could not be written as XML");
    return;
  }
  BroadcastExcept(except, word, param, *document);
}

}  // namespace palvero
