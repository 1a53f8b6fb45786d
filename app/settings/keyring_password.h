#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/observable_value.h"
#include "platform/secret_store.h"

namespace tarnwell {

// Where the exporter password stands with the keyring, as the Monitoring tab shows it.
struct KeyringStatus {
  enum class Phase {
    ready,     // the keyring holds what the password field shows
    reading,   // a read runs; the keyring may be prompting the user meanwhile
    saving,    // a store runs; likewise
    notRead,   // the last read failed: what the keyring holds is unknown
    notSaved,  // the last store failed: the field's text is stored nowhere
  };
  Phase phase = Phase::ready;
  QString reason;  // for notRead and notSaved

  [[nodiscard]] bool waiting() const { return phase == Phase::reading || phase == Phase::saving; }

  bool operator==(const KeyringStatus&) const = default;
};

// The exporter password item, read and stored on a worker thread because the keyring may
// prompt the user for as long as the user likes. One call runs at a time, in the order asked;
// a store asked for while another waits replaces it, since only the newest text matters.
class KeyringPassword : public QObject {
  Q_OBJECT

 public:
  struct Reading {
    std::optional<std::string> secret;  // nothing when the keyring holds no item
  };
  using ReadDone = std::function<void(const Reading&)>;

  explicit KeyringPassword(SecretStore store, QObject* parent = nullptr);

  // Reads the item, asking the user to unlock the keyring if need be. When there is no item
  // and `legacy` has a text, that text is stored as the item. `done` runs on the GUI thread
  // once the read succeeded.
  void read(std::optional<std::string> legacy, ReadDone done);
  // Stores `secret` as the item; `stored` runs on the GUI thread once it is in the keyring.
  void store(std::string secret, std::function<void()> stored = {});

  ObservableValue<KeyringStatus> status;

 private:
  struct Job {
    bool isRead = false;
    std::optional<std::string> text;  // the legacy text of a read, the secret of a store
    ReadDone readDone;
    std::vector<std::function<void()>> stored;
  };
  struct Outcome {
    Reading reading;
    std::optional<SecretStoreError> readError;
    std::optional<SecretStoreError> storeError;
  };

  static Outcome run(const SecretStore& store, const Job& job);
  void startNext();
  void finish(const Job& job, const Outcome& outcome);

  SecretStore store_;
  std::deque<Job> queue_;
  bool running_ = false;
  KeyringStatus settled_;  // the status once nothing runs
};

}  // namespace tarnwell
