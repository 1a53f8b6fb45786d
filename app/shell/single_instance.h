#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

namespace tarnwell {

// One running Halvane per user session. The first process listens on a local socket in
// $XDG_RUNTIME_DIR (private to the user); a later one hands its arguments to it and ends.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Longest message accepted from a later process.
  static constexpr qint64 kMaxMessageBytes = qint64{64} * 1024;

  explicit SingleInstance(QString socketPath, QObject* parent = nullptr);

  // "halvane.socket" in $XDG_RUNTIME_DIR, else in a private folder in the temporary directory;
  // empty when no private folder can be had (no hand-over then).
  [[nodiscard]] static QString defaultSocketPath();

  // Gives `arguments` to the running process; true once it confirmed receiving them. Works
  // without an event loop.
  [[nodiscard]] bool handOver(const QStringList& arguments,
                              std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;

  // Starts taking hand-overs; a socket file left by a process that ended is replaced. False
  // when another process listens already or the socket cannot be made.
  [[nodiscard]] bool listen();
  // Stops taking hand-overs and frees the socket, so a launch during quitting starts afresh.
  void stopListening();

 signals:
  // Arguments a later process handed over; empty when it was started without any.
  void argumentsReceived(const QStringList& arguments);

 private:
  void accept();

  QString socketPath_;
  QLocalServer* server_;
};

}  // namespace tarnwell
