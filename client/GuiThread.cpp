#include "client/GuiThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <mutex>

namespace palvero {

bool WaitInEventLoop(const std::function<bool()>& done, int timeoutMs, int pollMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(pollMs);
  limit.start(timeoutMs);
  loop.exec();
  return done();
}

namespace {

// The units of one receiver, handed over under a mutex of our own. Qt's
// queued calls would carry each unit in an object that the posting thread
// may free after the GUI thread ran it, ordered only by an atomic count
// inside Qt, which ThreadSanitizer cannot see; here the posting thread
// posts an empty event per unit (so units keep Qt's order, nested event
// loops included), and each unit is taken, run and destroyed on the GUI
// thread.
class TGuiUnitQueue : public QObject {
 public:
  static constexpr const char* kName = "palvero-gui-units";
  explicit TGuiUnitQueue(QObject* parent) : QObject(parent) { setObjectName(kName); }

  // Any thread.
  void Post(std::function<void()> unit) {
    {
      std::lock_guard lock(mutex_);
      units_.push_back(std::move(unit));
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

 protected:
  void customEvent(QEvent*) override {
    std::function<void()> unit;
    {
      std::lock_guard lock(mutex_);
      if (units_.empty()) return;
      unit = std::move(units_.front());
      units_.pop_front();
    }
    unit();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> units_;
};

}  // namespace

TServerConnection::TDispatcher MakeGuiDispatcher(QObject* receiver) {
  // One queue per receiver, its child, so it lives exactly as long (on
  // the receiver's thread: here, while the dispatcher is being set up).
  QObject* found = receiver->findChild<QObject*>(TGuiUnitQueue::kName, Qt::FindDirectChildrenOnly);
  auto* queue = found ? static_cast<TGuiUnitQueue*>(found) : new TGuiUnitQueue(receiver);
  return [queue](std::function<void()> unit) { queue->Post(std::move(unit)); };
}

void TRequestQueue::Post(TRequest request) {
  queue_.push_back(std::move(request));
  Schedule();
}

void TRequestQueue::SetPaused(bool paused) {
  paused_ = paused;
  Schedule();
}

void TRequestQueue::Schedule() {
  if (scheduled_ || running_ || paused_ || queue_.empty()) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(this, &TRequestQueue::Pump, Qt::QueuedConnection);
}

void TRequestQueue::Pump() {
  scheduled_ = false;
  // A request's modal dialog runs an event loop: a request posted meanwhile
  // waits for this one to end.
  if (running_ || paused_ || queue_.empty()) return;
  TRequest request = std::move(queue_.front());
  queue_.pop_front();
  running_ = true;
  request();
  running_ = false;
  Schedule();
}

}  // namespace palvero
