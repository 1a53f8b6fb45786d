#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace tarnwell {
namespace {

// Items are matched by their attributes alone, so an item written under another schema name
// with the same service and account is still found.
const SecretSchema kSchema = {
    "veltrane.tarnwell.Password",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct GListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

[[noreturn]] void fail(const char* what, GError* raw) {
  std::unique_ptr<GError, GErrorFree> error(raw);
  throw SecretStoreError(std::string(what) + ": " +
                         (error ? error->message : "unknown secret service error"));
}

}  // namespace

SecretStore::SecretStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

SecretStore SecretStore::exporterPassword() { return SecretStore(kService, kExporterAccount); }

std::optional<std::string> SecretStore::read() const {
  GError* error = nullptr;
  std::unique_ptr<SecretService, GObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) fail("cannot reach the secret service", error);

  std::unique_ptr<GHashTable, GHashTableUnref> attributes(secret_attributes_build(
      &kSchema, "service", service_.c_str(), "account", account_.c_str(), nullptr));
  // Without SECRET_SEARCH_UNLOCK a locked item comes back without its secret instead of
  // raising an unlock prompt.
  std::unique_ptr<GList, GListFree> items(secret_service_search_sync(
      service.get(), &kSchema, attributes.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &error));
  if (error) fail("cannot search the secret service", error);

  for (GList* node = items.get(); node != nullptr; node = node->next) {
    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_item_get_secret(static_cast<SecretItem*>(node->data)));
    if (!value) continue;
    const gchar* text = secret_value_get_text(value.get());
    if (text) return std::string(text);
  }
  return std::nullopt;
}

void SecretStore::store(const std::string& secret) const {
  GError* error = nullptr;
  const std::string label = "Tarnwell " + account_ + " password";
  const gboolean stored = secret_password_store_sync(
      &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
      "service", service_.c_str(), "account", account_.c_str(), nullptr);
  if (!stored) fail("cannot store the secret", error);
}

}  // namespace tarnwell
