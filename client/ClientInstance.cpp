#include "client/ClientInstance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include "client/PrivateFolder.h"

namespace palvero {

namespace {

constexpr char kMagic[] = "PLV1";
constexpr int kHeaderSize = 8;

// The peer of a local socket runs as this user.
bool PeerIsThisUser(const QLocalSocket& socket) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  const int fd = static_cast<int>(socket.socketDescriptor());
  return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

}  // namespace

QByteArray EncodeInstanceMessage(const QStringList& args) {
  QByteArray body;
  for (const QString& arg : args) {
    body += arg.toUtf8();
    body += '\0';
  }
  QByteArray message(kMagic, 4);
  char length[4];
  qToBigEndian<quint32>(static_cast<quint32>(body.size()), length);
  message.append(length, 4);
  return message + body;
}

QStringList DecodeInstanceMessage(const QByteArray& message, bool* ok) {
  *ok = false;
  if (message.size() < kHeaderSize || !message.startsWith(QByteArray(kMagic, 4))) return {};
  const quint32 length = qFromBigEndian<quint32>(message.constData() + 4);
  if (length > static_cast<quint32>(kInstanceMessageLimit) ||
      message.size() != kHeaderSize + qsizetype(length))
    return {};
  const QByteArray body = message.mid(kHeaderSize);
  if (!body.isEmpty() && !body.endsWith('\0')) return {};
  QStringList args;
  qsizetype start = 0;
  for (qsizetype end = body.indexOf('\0'); end >= 0; end = body.indexOf('\0', start)) {
    args.append(QString::fromUtf8(body.mid(start, end - start)));
    start = end + 1;
  }
  *ok = true;
  return args;
}

TClientInstance::TClientInstance(QObject* parent) : QObject(parent) {}

TClientInstance::~TClientInstance() = default;

TClientInstance::TClaim TClientInstance::Claim(const QStringList& args, QString* error) {
  directory_ = ClientRuntimeDirectory("run", error);
  if (directory_.isEmpty()) return TClaim::Failed;
  lock_ = std::make_unique<QLockFile>(directory_ + "/client.lock");
  // A lock left by a client that crashed is taken over.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock()) return Listen(error) ? TClaim::First : TClaim::Failed;
  if (HandOver(args)) return TClaim::HandedOver;
  // The lock is held, but nobody answers: start all the same, without the
  // lock (a later start will find this one's socket).
  return Listen(error) ? TClaim::First : TClaim::Failed;
}

bool TClientInstance::HandOver(const QStringList& args) const {
  QLocalSocket socket;
  socket.connectToServer(directory_ + "/client.sock");
  if (!socket.waitForConnected(kInstanceAnswerMs)) return false;
  socket.write(EncodeInstanceMessage(args));
  if (!socket.waitForBytesWritten(kInstanceAnswerMs)) return false;
  // The first instance answers once it has taken the command line in.
  return socket.waitForReadyRead(kInstanceAnswerMs) && socket.read(1) == "1";
}

bool TClientInstance::Listen(QString* error) {
  const QString path = directory_ + "/client.sock";
  // A socket file left behind (or held by a silent first instance) is
  // replaced: the folder is ours alone.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    if (error) *error = QString("Could not listen on %1: %2").arg(path, server_->errorString());
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &TClientInstance::Accept);
  return true;
}

void TClientInstance::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(*socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
    // A peer that says nothing in time is let go.
    QTimer::singleShot(kInstanceAnswerMs, socket, [socket] { socket->abort(); });
    ReadFrom(socket);
  }
}

void TClientInstance::ReadFrom(QLocalSocket* socket) {
  if (socket->bytesAvailable() < kHeaderSize) return;
  const QByteArray header = socket->peek(kHeaderSize);
  const quint32 length = qFromBigEndian<quint32>(header.constData() + 4);
  if (!header.startsWith(QByteArray(kMagic, 4)) || length > static_cast<quint32>(kInstanceMessageLimit)) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < kHeaderSize + qint64(length)) return;
  bool ok = false;
  const QStringList args = DecodeInstanceMessage(socket->read(kHeaderSize + qint64(length)), &ok);
  if (!ok) {
    socket->abort();
    return;
  }
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  emit Received(args);
  socket->write("1");
  socket->flush();
  socket->disconnectFromServer();
}

}  // namespace palvero
