// One analyser per user: the first start listens on a local socket named
// after the main window class and the user; a later start hands over to it
// (the first window comes to the front, maximised) and ends. Other programs
// send the remote capture requests through the same socket.
//
// Requests are lines of UTF-8 text, each answered "ok" when taken:
//   raise          a second start: show the first window in front
//   start TEXT     Start, then TEXT shown in a message box (request 2560)
//   stop           Stop and Display (request 2004)
// The socket lives in a folder only the user can enter (common/InstanceSocket.h);
// a connection from another user is closed unread, an idle one after a few
// seconds. A request is read and answered in the socket's handler; its signal
// comes afterwards, from the event loop, so that whatever it runs (a modal
// box, Stop and Display) never runs inside the handler of a socket that may
// go meanwhile.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace tramlet {

inline constexpr int kRemoteStartRequest = 2560;
inline constexpr int kRemoteStopRequest = 2004;

// This user's socket ("TramletClass-USER" in the private folder); empty when
// no trustworthy place exists (InstanceSocketProblem says why).
QString InstanceSocketName();
QString InstanceSocketProblem();

// Sends one request line to a running analyser; true only when an analyser of
// this user took it.
bool SendInstanceRequest(const QString& request, const QString& socketName = InstanceSocketName());

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket at `socketName` (a path); by default this user's.
  explicit SingleInstance(QObject* parent = nullptr);
  explicit SingleInstance(QString socketName, QObject* parent = nullptr);

  // Starts listening, unless another analyser of this user answers on the
  // socket (then false: this start hands over and ends). A socket left by a
  // crashed run, or one that is not this user's, is replaced; when no socket
  // can serve, the program runs without one and Problem() says why.
  bool Listen();
  const QString& SocketName() const { return name_; }
  // Why this run has no socket or replaced one ("" when all went well).
  const QString& Problem() const { return problem_; }

 signals:
  void RaiseRequested();
  void StartRequested(const QString& text);
  void StopRequested();

 private:
  void OnConnection();
  void OnReadyRead(QLocalSocket* socket);
  bool TakeLine(const QByteArray& line);

  QString name_;
  QString problem_;
  QLocalServer* server_ = nullptr;  // owned by this object
};

}  // namespace tramlet
