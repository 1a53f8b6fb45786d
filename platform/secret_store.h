#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwell {

// Why the secret service did not do what was asked.
enum class SecretStoreFailure {
  unavailable,  // no secret service answers on the session bus
  locked,       // the item or its keyring is locked and was not unlocked
  noKeyring,    // there is no default keyring to store into (none was created)
  cancelled,    // the user dismissed the keyring's prompt
  other,
};

class SecretStoreError : public std::runtime_error {
 public:
  SecretStoreError(SecretStoreFailure failure, const std::string& description);

  [[nodiscard]] SecretStoreFailure failure() const { return failure_; }
  // The cause in a few words for a person, without the operation ("the keyring is locked").
  [[nodiscard]] const std::string& reason() const { return reason_; }

 private:
  SecretStoreFailure failure_;
  std::string reason_;
};

// One password item of the desktop's secret service, found by its service and account names.
// The calls are synchronous and may wait for the user to answer a keyring prompt: a window
// calls them off its GUI thread.
class SecretStore {
 public:
  static constexpr const char* kService = "veltrane.tarnwell";
  static constexpr const char* kExporterAccount = "prometheus";

  // Whether reading may ask the user to unlock the keyring.
  enum class Unlock { never, askUser };

  SecretStore(std::string service, std::string account);

  // The exporter password item shared by Halvane and kestrin.
  [[nodiscard]] static SecretStore exporterPassword();

  // The item's text, or nothing when there is no item. Throws SecretStoreError: `locked` when
  // only a locked item matches and it stays locked, `unavailable` when no service answers.
  [[nodiscard]] std::optional<std::string> read(Unlock unlock = Unlock::never) const;

  // Adds the item to the default keyring or replaces its secret; the keyring may prompt to be
  // created or unlocked. Throws SecretStoreError.
  void store(const std::string& secret) const;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace tarnwell
