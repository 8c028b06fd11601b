// One analyser per user: the first start listens on a local socket named
// after the main window class and the user; a later start hands over to it
// (the first window comes to the front, maximised) and ends. Other programs
// send the remote capture requests through the same socket.
//
// Requests are lines of UTF-8 text:
//   raise          a second start: show the first window in front
//   start TEXT     Start, then TEXT shown in a message box (request 2560)
//   stop           Stop and Display (request 2004)
// Only the same user can connect (the socket file is private to its owner).
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tramlet {

inline constexpr int kRemoteStartRequest = 2560;
inline constexpr int kRemoteStopRequest = 2004;

// "TramletClass-USER": the socket of this user's analyser.
QString InstanceSocketName();

// Sends one request line to a running analyser; false when none answers.
bool SendInstanceRequest(const QString& request, const QString& socketName = InstanceSocketName());

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QString socketName = InstanceSocketName(), QObject* parent = nullptr);

  // Starts listening, unless another analyser answers on the socket (then
  // false: this start hands over and ends). A socket left by a crashed run
  // is removed first.
  bool Listen();
  const QString& SocketName() const { return name_; }

 signals:
  void RaiseRequested();
  void StartRequested(const QString& text);
  void StopRequested();

 private:
  void OnConnection();
  void OnLine(const QByteArray& line);

  QString name_;
  QLocalServer* server_ = nullptr;  // owned by this object
};

}  // namespace tramlet
