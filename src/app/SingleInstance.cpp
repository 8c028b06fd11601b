#include "app/SingleInstance.h"

#include <pwd.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace tramlet {
namespace {

constexpr int kConnectWaitMs = 1000;
constexpr qsizetype kLineLimit = 64 * 1024;

}  // namespace

QString InstanceSocketName() {
  const passwd* pw = getpwuid(getuid());
  const QString user = pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name)
                                         : QString::number(getuid());
  return QStringLiteral("TramletClass-") + user;
}

bool SendInstanceRequest(const QString& request, const QString& socketName) {
  QLocalSocket socket;
  socket.connectToServer(socketName);
  if (!socket.waitForConnected(kConnectWaitMs)) return false;
  QByteArray line = request.toUtf8();
  line.replace('\n', ' ');
  line.append('\n');
  socket.write(line);
  if (!socket.waitForBytesWritten(kConnectWaitMs)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectWaitMs);
  return true;
}

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), name_(std::move(socketName)), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

bool SingleInstance::Listen() {
  if (SendInstanceRequest(QStringLiteral("raise"), name_)) return false;
  // Nobody answers: a socket file left by a crashed run goes.
  QLocalServer::removeServer(name_);
  return server_->listen(name_);
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      while (socket->canReadLine()) OnLine(socket->readLine(kLineLimit).trimmed());
      if (socket->bytesAvailable() >= kLineLimit) socket->abort();  // no line ends: refused
    });
  }
}

void SingleInstance::OnLine(const QByteArray& line) {
  if (line == "raise") {
    emit RaiseRequested();
  } else if (line == "stop") {
    emit StopRequested();
  } else if (line == "start" || line.startsWith("start ")) {
    emit StartRequested(QString::fromUtf8(line.mid(6)));
  }
}

}  // namespace tramlet
