// Getting work onto the GUI thread, in order. A connection's units of work
// (each server line with what it does to the mirror and its listeners) are
// queued to the GUI thread by its dispatcher. Work that may open a dialog or
// wait - a password prompt, an error box, the job editor, the start-up
// connection - never runs inside a unit: it goes on the window's request
// queue and runs after the unit has returned, one request at a time.
#pragma once

#include <QObject>
#include <deque>
#include <functional>

#include "clientcore/ServerConnection.h"

namespace palvero {

// Runs the event loop, so that units and requests go on running, until
// `done` holds or `timeoutMs` has passed; whether `done` holds. For bounded
// waits on the GUI thread, never for the network alone.
bool WaitInEventLoop(const std::function<bool()>& done, int timeoutMs, int pollMs = 20);

// A dispatcher that queues each unit to `receiver`'s thread. Units of one
// connection keep their order. `receiver` must outlive every connection
// that uses the dispatcher.
TServerConnection::TDispatcher MakeGuiDispatcher(QObject* receiver);

class TRequestQueue : public QObject {
  Q_OBJECT

 public:
  using TRequest = std::function<void()>;
  explicit TRequestQueue(QObject* parent = nullptr) : QObject(parent) {}

  // Runs `request` after the current event has returned and after every
  // request posted before it has ended.
  void Post(TRequest request);
  bool Empty() const { return queue_.empty() && !running_; }
  // While paused (a wait for the local server runs the event loop) no
  // request starts; they run in order once it resumes.
  void SetPaused(bool paused);

 private:
  void Schedule();
  void Pump();

  std::deque<TRequest> queue_;
  bool running_ = false;
  bool scheduled_ = false;
  bool paused_ = false;
};

}  // namespace palvero
