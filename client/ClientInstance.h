// One client per user. The first start holds the lock file "client.lock"
// and listens on the socket "client.sock", both in the client's private
// runtime folder; a later start hands its command line over that socket
// and ends. The socket is the user's alone, and the first instance also
// checks each peer's user id: no other user can make it run or stop jobs.
//
// A message is "PLV1", a 32-bit length (network order) and the arguments
// in UTF-8, each ended by a NUL; at most 64 KiB. The first instance
// answers one byte once it has taken the command line in.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace palvero {

inline constexpr int kInstanceMessageLimit = 64 * 1024;
// How long a later start waits for the first instance to answer; a first
// instance whose lock is held but whose socket stays silent this long is
// taken for gone.
inline constexpr int kInstanceAnswerMs = 2000;

class TClientInstance : public QObject {
  Q_OBJECT

 public:
  enum class TClaim {
    First,       // this process is the client; Received tells of later starts
    HandedOver,  // the running client took the command line: end with status 0
    Failed       // neither (the reason in Claim's error)
  };

  explicit TClientInstance(QObject* parent = nullptr);
  ~TClientInstance() override;

  TClaim Claim(const QStringList& args, QString* error);
  QString Directory() const { return directory_; }

 signals:
  // A later start's command line (the first instance only).
  void Received(const QStringList& args);

 private:
  bool Listen(QString* error);
  bool HandOver(const QStringList& args) const;
  void Accept();
  void ReadFrom(QLocalSocket* socket);

  QString directory_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

// The message of a command line, and back; nullopt-like empty result with
// `ok` false for anything malformed.
QByteArray EncodeInstanceMessage(const QStringList& args);
QStringList DecodeInstanceMessage(const QByteArray& message, bool* ok);

}  // namespace palvero
