#include "app/settings/keyring_password.h"

#include <QPointer>

#include "app/background_task.h"
#include "platform/log.h"
#include "platform/string_format.h"

namespace tarnwell {
namespace {

constexpr const char* kCategory = "Settings";

KeyringStatus failed(KeyringStatus::Phase phase, const SecretStoreError& error,
                     const char* logFormat) {
  Log::error(kCategory, strformat(logFormat, error.what()));
  return {phase, QString::fromStdString(error.reason())};
}

}  // namespace

KeyringPassword::KeyringPassword(SecretStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

void KeyringPassword::read(std::optional<std::string> legacy, ReadDone done) {
  queue_.push_back(Job{true, std::move(legacy), std::move(done), {}});
  startNext();
}

void KeyringPassword::store(std::string secret, std::function<void()> stored) {
  if (!queue_.empty() && !queue_.back().isRead) {
    queue_.back().text = std::move(secret);
  } else {
    queue_.push_back(Job{false, std::move(secret), {}, {}});
  }
  if (stored) queue_.back().stored.push_back(std::move(stored));
  startNext();
}

void KeyringPassword::startNext() {
  if (running_) return;
  if (queue_.empty()) {
    status.set(settled_);
    return;
  }
  running_ = true;
  Job job = std::move(queue_.front());
  queue_.pop_front();
  status.set({job.isRead ? KeyringStatus::Phase::reading : KeyringStatus::Phase::saving, {}});
  runInBackground([store = store_, work = job] { return run(store, work); },
                  [self = QPointer<KeyringPassword>(this), job](const Outcome& outcome) {
                    if (self) self->finish(job, outcome);
                  });
}

KeyringPassword::Outcome KeyringPassword::run(const SecretStore& store, const Job& job) {
  Outcome outcome;
  try {
    if (job.isRead) {
      outcome.reading.secret = store.read(SecretStore::Unlock::askUser);
    } else {
      store.store(*job.text);
    }
  } catch (const SecretStoreError& error) {
    (job.isRead ? outcome.readError : outcome.storeError) = error;
    return outcome;
  }
  if (job.isRead && !outcome.reading.secret && job.text) {
    try {
      store.store(*job.text);
      outcome.reading.secret = job.text;
    } catch (const SecretStoreError& error) {
      outcome.storeError = error;
    }
  }
  return outcome;
}

void KeyringPassword::finish(const Job& job, const Outcome& outcome) {
  running_ = false;
  if (outcome.readError) {
    settled_ = failed(KeyringStatus::Phase::notRead, *outcome.readError,
                      "Failed to read exporter password: %s");
  } else if (outcome.storeError) {
    settled_ = failed(KeyringStatus::Phase::notSaved, *outcome.storeError,
                      "Failed to store exporter password: %s");
  } else {
    settled_ = {};
  }
  // A read whose legacy text could not be stored still tells what the keyring holds: nothing.
  if (job.isRead && !outcome.readError && job.readDone) job.readDone(outcome.reading);
  if (!job.isRead && !outcome.storeError) {
    for (const auto& stored : job.stored) stored();
  }
  startNext();
}

}  // namespace tarnwell
