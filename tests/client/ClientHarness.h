// The harness of the client tests: a real server on a free loopback port
// with its jobs folder in the sandbox, the user's settings pointing the
// "Local Jobs" connection at it (the local server started by hand), and the
// real main window in this process. Waits are bounded event loops; modal
// boxes and dialogs are answered by an answerer that watches for them from
// inside their own event loops.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ClientContext.h"
#include "client/GuiThread.h"
#include "client/MainWindow.h"
#include "support/ServerFixture.h"

class QDialog;
class QMessageBox;

namespace palvero::test {

// Safety bound of every wait; no test depends on it.
inline constexpr int kGuiWaitMs = 20000;

// Runs the event loop until `done` holds; false when the bound passed first.
bool WaitGui(const std::function<bool()>& done, int timeoutMs = kGuiWaitMs);

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
std::uint16_t PortNobodyUses();
// Sends a key press and release to a widget, through its event filters.
void PressKey(QWidget& widget, int key);

// Answers the modal windows that open, in order: each answer is called with
// the modal widget once it is active and the window's own loop runs.
class ModalAnswerer {
 public:
  using Answer = std::function<void(QWidget& modal)>;
  ModalAnswerer();
  ~ModalAnswerer();
  void Expect(Answer answer);
  // A message box: its text is recorded, then `button` is pressed.
  void ExpectBox(int button);
  bool AllAnswered() const { return next_ >= answers_.size(); }
  // Texts of the boxes answered so far.
  const std::vector<QString>& Texts() const { return texts_; }

 private:
  void Poll();
  QTimer timer_;
  std::vector<Answer> answers_;
  std::size_t next_ = 0;
  QPointer<QWidget> answered_;
  std::vector<QString> texts_;
};

class ClientTest : public ServerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A server speaking the protocol on its free port; with a password every
  // peer counts as remote and must give it.
  void StartProtocolServer(const std::string& password = {});
  // Points "Local Jobs" at `port` (the local server started by hand); the
  // next window starts without stored connections.
  void UseLocalPort(std::uint16_t port);
  // Creates the client's context and main window as the program does, shows
  // it and lets the start-up requests run.
  TMainWindow& OpenWindow();
  // Ends the window as Exit would, and forgets it.
  void CloseWindow();
  TMainWindow& Window() { return *window_; }
  TClientContext& Context() { return *context_; }

  // The local entry, connected with its tree.
  TConnectionEntry& ConnectLocal();
  // The proxy row of a tree path of the local entry ("\" for the entry).
  QModelIndex RowOf(const std::string& treePath, int column = 0);
  // What a row shows: the delegate's text and image for each column.
  QString Shown(const QModelIndex& index);
  int ShownImage(const QModelIndex& index);

 private:
  std::unique_ptr<TClientContext> context_;
  std::unique_ptr<TMainWindow> window_;
};

}  // namespace palvero::test
