#include "client/GuiThread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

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

TServerConnection::TDispatcher MakeGuiDispatcher(QObject* receiver) {
  return [receiver](std::function<void()> unit) {
    // Queued calls to one receiver are delivered in the order they were made.
    QMetaObject::invokeMethod(receiver, std::move(unit), Qt::QueuedConnection);
  };
}

void TRequestQueue::Post(TRequest request) {
  queue_.push_back(std::move(request));
  Schedule();
}

void TRequestQueue::Schedule() {
  if (scheduled_ || running_ || queue_.empty()) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(this, &TRequestQueue::Pump, Qt::QueuedConnection);
}

void TRequestQueue::Pump() {
  scheduled_ = false;
  // A request's modal dialog runs an event loop: a request posted meanwhile
  // waits for this one to end.
  if (running_ || queue_.empty()) return;
  TRequest request = std::move(queue_.front());
  queue_.pop_front();
  running_ = true;
  request();
  running_ = false;
  Schedule();
}

}  // namespace palvero
