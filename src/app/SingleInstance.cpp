#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "common/InstanceSocket.h"

namespace tramlet {
namespace {

constexpr qsizetype kLineLimit = 64 * 1024;

}  // namespace

QString InstanceSocketName() { return QString::fromStdString(FindInstanceSocket().path); }

QString InstanceSocketProblem() { return QString::fromStdString(FindInstanceSocket().problem); }

bool SendInstanceRequest(const QString& request, const QString& socketName) {
  if (socketName.isEmpty()) return false;
  return SendToInstance(request.toStdString(), socketName.toStdString()).reply == InstanceReply::Answered;
}

SingleInstance::SingleInstance(QObject* parent) : SingleInstance(InstanceSocketName(), parent) {
  if (name_.isEmpty()) problem_ = InstanceSocketProblem();
}

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), name_(std::move(socketName)), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

bool SingleInstance::Listen() {
  if (name_.isEmpty()) {
    problem_ = QStringLiteral("No single-instance socket: ") + problem_;
    return true;  // the program runs on, alone
  }
  const std::string path = name_.toStdString();
  std::string foreign;
  switch (InspectSocketFile(path, foreign)) {
    case SocketFileState::Missing:
      break;
    case SocketFileState::OwnSocket: {
      const InstanceRequestResult r = SendToInstance("raise", path);
      if (r.reply == InstanceReply::Answered) return false;
      if (r.reply == InstanceReply::NoAnswer) {
        // An analyser of this user holds the socket but is not answering:
        // its place is not taken from it.
        problem_ = QString::fromStdString(r.message) + QStringLiteral(" This start ends.");
        return false;
      }
      if (r.reply == InstanceReply::Untrusted)
        problem_ = QString::fromStdString(r.message) + QStringLiteral(" The socket is replaced.");
      break;  // nobody listens: a crashed run's socket
    }
    case SocketFileState::Foreign:
      problem_ = QString::fromStdString(foreign) + QStringLiteral(" The socket is replaced.");
      break;
  }
  QLocalServer::removeServer(name_);
  if (!server_->listen(name_)) {
    problem_ = QStringLiteral("No single-instance socket at %1: %2").arg(name_, server_->errorString());
    return true;
  }
  return true;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    std::string why;
    if (!PeerIsThisUser(int(socket->socketDescriptor()), why)) {
      socket->abort();  // another user's program: not read, not answered
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A connection that sends no whole request for a while is closed.
    auto* idle = new QTimer(socket);  // owned by the socket
    idle->setSingleShot(true);
    idle->setInterval(kInstanceIdleMs);
    connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
      idle->start();
      OnReadyRead(socket);
    });
    idle->start();
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void SingleInstance::OnReadyRead(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    const bool taken = TakeLine(socket->readLine(kLineLimit).trimmed());
    socket->write(taken ? "ok\n" : "refused\n");
  }
  socket->flush();
  if (socket->bytesAvailable() >= kLineLimit) socket->abort();  // no line ends: refused
}

// Answers whether the request is known; its signal is queued, so it is acted
// on after this handler has returned.
bool SingleInstance::TakeLine(const QByteArray& line) {
  if (line == "raise") {
    QMetaObject::invokeMethod(this, [this] { emit RaiseRequested(); }, Qt::QueuedConnection);
  } else if (line == "stop") {
    QMetaObject::invokeMethod(this, [this] { emit StopRequested(); }, Qt::QueuedConnection);
  } else if (line == "start" || line.startsWith("start ")) {
    const QString text = QString::fromUtf8(line.mid(6));
    QMetaObject::invokeMethod(this, [this, text] { emit StartRequested(text); }, Qt::QueuedConnection);
  } else {
    return false;
  }
  return true;
}

}  // namespace tramlet
