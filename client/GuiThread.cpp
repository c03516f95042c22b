#include "client/GuiThread.h"

#include <QMetaObject>

namespace palvero {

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
