/*
 * Reads and writes one password in the desktop Secret Service through libsecret; the item is
 * identified only by its service and account attributes. Each call connects, builds the attribute
 * table from service_ and account_, and runs one synchronous search or store. The unique_ptr
 * deleters below release every GLib object, including when fail throws. Every failure becomes a
 * SecretStoreError: classify picks its kind from the GError, and reasonFor turns that kind into a
 * short reason.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace tarnwell {
namespace {

// Items are matched by their attributes alone, so an item written under another schema name
// with the same service and account is still found.
const SecretSchema kSchema = {"veltrane.tarnwell.Password",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Each deleter calls the matching GLib or libsecret release function, so an early return or throw
// frees the object.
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
// Frees the list and unrefs each SecretItem in it, as the search result hands both to the caller.
struct GListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// The known kinds get a fixed sentence. other keeps the full description, such as "cannot store
// the secret: " followed by the GError message.
std::string reasonFor(SecretStoreFailure failure, const std::string& description) {
  switch (failure) {
    case SecretStoreFailure::unavailable:
      return "no Secret Service answers";
    case SecretStoreFailure::locked:
      return "the keyring is locked";
    case SecretStoreFailure::noKeyring:
      return "there is no default keyring";
    case SecretStoreFailure::cancelled:
      return "the keyring's prompt was cancelled";
    case SecretStoreFailure::other:
      break;
  }
  return description;
}

// A store into a default keyring that does not exist (its creation prompt was dismissed or
// could not be shown) ends with the alias's collection missing.
bool serviceUnreachable(const GError* error) {
  // Only a GIO timeout counts as unreachable. Other GIO errors, cancellation among them, fall
  // through so classify can tell them apart.
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_TIMED_OUT;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_FAILED:
      return true;
    default:
      return false;
  }
}

// gnome-keyring answers a store into a default keyring that does not exist (its creation was
// dismissed or could not be asked for) as an unknown method of the missing collection object.
bool missingObject(const GError* error) {
  // Either form of a missing object counts as no default keyring.
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  return error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_UNKNOWN_METHOD);
}

SecretStoreFailure classify(const GError* error, bool reachingService) {
  // The order of the checks decides the kind. Any error while connecting is unavailable, even a
  // cancellation; after that come locked, then a missing keyring, then cancelled. For example,
  // G_IO_ERROR_TIMED_OUT gives unavailable and G_IO_ERROR_CANCELLED gives cancelled.
  if (reachingService || serviceUnreachable(error)) return SecretStoreFailure::unavailable;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return SecretStoreFailure::locked;
  }
  if (missingObject(error)) return SecretStoreFailure::noKeyring;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return SecretStoreFailure::cancelled;
  }
  return SecretStoreFailure::other;
}

// Takes ownership of raw and frees it on the way out. Without a GError, only `what` describes the
// failure and the kind is other.
[[noreturn]] void fail(const char* what, GError* raw, bool reachingService = false) {
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!error) throw SecretStoreError(SecretStoreFailure::other, std::string(what));
  throw SecretStoreError(classify(error.get(), reachingService),
                         std::string(what) + ": " + error->message);
}

using ServicePointer = std::unique_ptr<SecretService, GObjectUnref>;

ServicePointer connect() {
  GError* error = nullptr;
  // The opened session is what lets secret values be transferred; no cancellable object is passed.
  ServicePointer service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) fail("cannot reach the secret service", error, true);
  return service;
}

}  // namespace

// reason_ is derived once here from the kind and the description.
SecretStoreError::SecretStoreError(SecretStoreFailure failure, const std::string& description)
    : std::runtime_error(description),
      failure_(failure),
      reason_(reasonFor(failure, description)) {}

SecretStore::SecretStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

SecretStore SecretStore::exporterPassword() { return SecretStore(kService, kExporterAccount); }

std::optional<std::string> SecretStore::read(Unlock unlock) const {
  const ServicePointer service = connect();
  std::unique_ptr<GHashTable, GHashTableUnref> attributes(secret_attributes_build(
      &kSchema, "service", service_.c_str(), "account", account_.c_str(), nullptr));
  // Without SECRET_SEARCH_UNLOCK a locked item comes back without its secret instead of
  // raising an unlock prompt.
  const auto flags = static_cast<SecretSearchFlags>(
      SECRET_SEARCH_LOAD_SECRETS | (unlock == Unlock::askUser ? SECRET_SEARCH_UNLOCK : 0));
  GError* error = nullptr;
  std::unique_ptr<GList, GListFree> items(secret_service_search_sync(
      service.get(), &kSchema, attributes.get(), flags, nullptr, &error));
  if (error) fail("cannot search the secret service", error);

  bool lockedItem = false;
  // The first item whose secret is text wins, and items without one are skipped. For example, if a
  // locked item without its secret comes first and an unlocked item with text second, the second's
  // text is returned and nothing is thrown.
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
    // Without a value, or with a value that yields no text, text is null and the item counts as
    // missing.
    const gchar* text = value ? secret_value_get_text(value.get()) : nullptr;
    if (text) return std::string(text);
    lockedItem = lockedItem || secret_item_get_locked(item);
  }
  // This is reached only when no item gave text. With no matches, or only unlocked items without
  // text, the result is nullopt rather than an error.
  if (lockedItem) {
    throw SecretStoreError(SecretStoreFailure::locked, "the password item is locked");
  }
  return std::nullopt;
}

void SecretStore::store(const std::string& secret) const {
  const ServicePointer service = connect();
  std::unique_ptr<GHashTable, GHashTableUnref> attributes(secret_attributes_build(
      &kSchema, "service", service_.c_str(), "account", account_.c_str(), nullptr));
  std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_value_new(secret.c_str(), -1, "text/plain"));
  const std::string label = "Tarnwell " + account_ + " password";
  GError* error = nullptr;
  // This stores into the default collection alias. An item there with the same attributes is
  // updated rather than duplicated.
  const gboolean stored = secret_service_store_sync(service.get(), &kSchema, attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                    value.get(), nullptr, &error);
  // A default keyring that does not exist surfaces here and is classified as noKeyring through
  // missingObject.
  if (!stored) fail("cannot store the secret", error);
}

}  // namespace tarnwell
