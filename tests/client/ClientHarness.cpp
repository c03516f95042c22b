/*
 * Helpers for the client tests: bounded event-loop waits, key presses, a free-port probe, an
 * answerer for modal windows, and the ClientTest fixture. The fixture starts a protocol server,
 * points the user's settings at it, and owns the client context and main window. OpenWindow builds
 * the context first and hands it to the window. CloseWindow releases the window before the
 * context, and TearDown calls it before the server fixture tears down. ModalAnswerer polls on a
 * timer, and Qt timers keep firing inside a modal's own event loop, so each newly active modal
 * gets the next queued answer while the code that opened it is still blocked.
 */
#include "client/ClientHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTreeView>
#include <filesystem>

#include "client/JobSortProxy.h"
#include "client/JobTreeDelegate.h"
#include "client/JobTreeModel.h"
#include "model/Job.h"
#include "model/JobLocation.h"
#include "model/JobOption.h"
#include "model/JobOptions.h"
#include "model/Option.h"
#include "net/Listener.h"
#include "platform/Settings.h"
#include "server/Protocol.h"

namespace palvero::test {

bool WaitGui(const std::function<bool()>& done, int timeoutMs) {
  return WaitInEventLoop(done, timeoutMs, 5);
}

// Opening on port 0 lets the system pick a free port. The listener is closed at once, so the port
// is only free as of this call.
std::uint16_t PortNobodyUses() {
  TListener listener;
  listener.Open(0, false);
  const std::uint16_t port = listener.Port();
  listener.Close();
  return port;
}

// sendEvent delivers both events synchronously, so the widget has handled the key by the time this
// returns.
void PressKey(QWidget& widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(&widget, &release);
}

ModalAnswerer::ModalAnswerer() {
  // The timer starts at construction and fires every 10 ms, so a modal opened by any later call is
  // seen.
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(10);
}

ModalAnswerer::~ModalAnswerer() {
  timer_.stop();
}

void ModalAnswerer::Expect(Answer answer) {
  answers_.push_back(std::move(answer));
}

// A modal that is not a message box is logged in Texts by its title and rejected. The test then
// fails on the text comparison instead of waiting on an open window.
void ModalAnswerer::ExpectBox(int button) {
  Expect([this, button](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    if (box == nullptr) {
      texts_.push_back("(not a message box: " + modal.windowTitle() + ")");
      static_cast<QDialog&>(modal).reject();
      return;
    }
    texts_.push_back(box->text());
    box->button(static_cast<QMessageBox::StandardButton>(button))->click();
  });
}

void ModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // answered_ is a QPointer, so a destroyed modal reads as null. Comparing with it keeps one modal
  // from taking two answers.
  if (modal == nullptr || modal == answered_ || !modal->isVisible() || next_ >= answers_.size()) return;
  // Marked before the answer runs: an answer that waits in a nested loop (WaitGui) polls again,
  // and must not answer the same modal a second time.
  answered_ = modal;
  // The answer is copied out, so it stays alive even if Expect grows answers_ while it runs.
  const Answer answer = answers_[next_++];
  answer(*modal);
}

void ClientTest::SetUp() {
  ServerFixture::SetUp();
}

void ClientTest::TearDown() {
  CloseWindow();
  ServerFixture::TearDown();
}

void ClientTest::StartProtocolServer(const std::string& password) {
  TProtocolSettings settings;
  // With a password, no peer gets a local uid, so every connection is handled as remote and must
  // authenticate.
  if (!password.empty())
    settings.FindLocalPeerUid = [](const TConnection&) { return std::optional<uid_t>(); };
  StartServer(MakeProtocolHandler(settings), [&](TServerSetup& setup) {
    if (!password.empty()) setup.Start.SetRemoteAccessPassword(password);
  });
  UseLocalPort(Port());
}

void ClientTest::UseLocalPort(std::uint16_t port) {
  // smDontRun keeps the client from starting a server of its own; ServerPort is where "Local Jobs"
  // connects.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerMode", smDontRun));
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyServer, "ServerPort", port));
  // The next window starts as on a first start: "Local Jobs" on this port.
  RegDeleteKey(TRegRoot::User, kRegKeyConnections);
  // The client window keeps its clock and tray out of the way.
  ASSERT_TRUE(RegWriteInt(TRegRoot::User, kRegKeyPalvero, "MinimizeOnClose", 0));
}

// The context loads the stored settings before the window is built on it. IsLocalServerRunning is
// stubbed to true because the server runs in this process.
TMainWindow& ClientTest::OpenWindow() {
  context_ = std::make_unique<TClientContext>();
  context_->Load();
  window_ = std::make_unique<TMainWindow>(*context_);
  window_->IsLocalServerRunning = [] { return true; };
  window_->show();
  // Returns only once the window's start-up requests have drained.
  WaitGui([&] { return window_->Requests().Empty(); });
  return *window_;
}

void ClientTest::CloseWindow() {
  if (window_) window_->ExitNow();
  // The window is released before the context it was built on.
  window_.reset();
  context_.reset();
}

TConnectionEntry& ClientTest::ConnectLocal() {
  TConnectionEntry* local = Context().Connections.FindLocal();
  EXPECT_NE(local, nullptr);
  // Connects only a disconnected entry, then waits for its job tree to arrive.
  if (local->State() == TConnectionState::Disconnected) local->Connect();
  EXPECT_TRUE(WaitGui([&] { return local->TreeReceived(); }));
  return *local;
}

QModelIndex ClientTest::RowOf(const std::string& treePath, int column) {
  TConnectionEntry* local = Context().Connections.FindLocal();
  const TJobItem* item = local->Client().Mirror().Find(treePath);
  // The model index comes from the mirror's item and is mapped through the proxy, because the view
  // shows the proxy's sorted rows.
  return Window().Proxy().mapFromSource(Window().Model().IndexOf(item, column));
}

QString ClientTest::Shown(const QModelIndex& index) {
  // Passes the row's expanded state as the delegate tracks it, the same input the view's painting
  // gets.
  return TJobTreeDelegate::DisplayedText(index, Window().Delegate().Expanded(index));
}

int ClientTest::ShownImage(const QModelIndex& index) {
  return TJobTreeDelegate::DisplayedImage(index, Window().Delegate().Expanded(index));
}

}  // namespace palvero::test
