#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwell {

// The secret service could not be reached or refused the operation.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One password item of the desktop's secret service, found by its service and account names.
class SecretStore {
 public:
  static constexpr const char* kService = "veltrane.tarnwell";
  static constexpr const char* kExporterAccount = "prometheus";

  SecretStore(std::string service, std::string account);

  // The exporter password item shared by Halvane and kestrin.
  [[nodiscard]] static SecretStore exporterPassword();

  // The item's text, or nothing when there is no item or it is locked: reading never prompts
  // the user. Throws SecretStoreError when the service cannot be reached.
  [[nodiscard]] std::optional<std::string> read() const;

  // Adds the item or replaces its secret. Throws SecretStoreError.
  void store(const std::string& secret) const;

 private:
  std::string service_;
  std::string account_;
};

}  // namespace tarnwell
