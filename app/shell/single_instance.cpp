#include "app/shell/single_instance.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace tarnwell {
namespace {

constexpr char kReceived = '1';

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::defaultSocketPath() {
  // Without $XDG_RUNTIME_DIR, Qt makes a folder of the user's own (mode 0700) in the temporary
  // directory: in a shared one, another user could take the name and answer in our place.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return {};
  return runtime + QStringLiteral("/halvane.socket");
}

bool SingleInstance::handOver(const QStringList& arguments,
                              std::chrono::milliseconds timeout) const {
  if (socketPath_.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  const int waitMs = static_cast<int>(timeout.count());
  if (!socket.waitForConnected(waitMs)) return false;
  QByteArray message;
  QDataStream messageStream(&message, QIODevice::WriteOnly);
  messageStream << arguments;
  QByteArray framed;
  QDataStream framedStream(&framed, QIODevice::WriteOnly);
  framedStream << message;
  socket.write(framed);
  if (!socket.waitForBytesWritten(waitMs)) return false;
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(waitMs)) return false;
  }
  return socket.read(1) == QByteArray(1, kReceived);
}

bool SingleInstance::listen() {
  if (socketPath_.isEmpty()) return false;
  // Two processes starting together take turns here, so only one of them listens.
  QLockFile lock(socketPath_ + QStringLiteral(".lock"));
  if (!lock.tryLock(2000)) return false;
  QLocalSocket probe;
  probe.connectToServer(socketPath_);
  if (probe.waitForConnected(500)) return false;  // the running Halvane answers there
  QLocalServer::removeServer(socketPath_);
  return server_->listen(socketPath_);
}

void SingleInstance::stopListening() { server_->close(); }

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessageBytes + 4) {
        socket->abort();
        return;
      }
      QDataStream in(socket);
      in.startTransaction();
      QByteArray message;
      in >> message;
      if (!in.commitTransaction()) return;  // more bytes to come
      QStringList arguments;
      QDataStream messageStream(message);
      messageStream >> arguments;
      socket->write(QByteArray(1, kReceived));
      socket->flush();
      socket->disconnectFromServer();
      emit argumentsReceived(arguments);
    });
  }
}

}  // namespace tarnwell
