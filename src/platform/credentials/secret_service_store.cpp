// Items carry two attributes, `service` and `account`, so that
// `secret-tool lookup service <service> account <entry>` finds them.
//
// "Missing" is answered only when the service says for sure that no such item exists: an item
// found in a locked collection, or no item while the default collection is locked, is an error
// (the service is asked to unlock first; with no prompt available, that fails). The connection
// is the store's own: after the service went away (a restarted keyring daemon), the next call
// reconnects and tries once more. A service that does not answer costs each call the D-Bus
// timeout and is not retried.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/credentials/system_credential_store.h"

namespace tessarin::platform {
namespace {

// How long an unlock prompt may stay open before the call gives up.
constexpr std::chrono::seconds kUnlockPromptTimeout{120};

const SecretSchema* tessarin_schema() {
  static const SecretSchema schema = {"app.tessarin.desktop.Credential",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// A failed call: the text for the caller, and whether a new connection may help.
struct Failure {
  std::string text;
  bool reconnect = false;
};

bool connection_lost(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    // A service that does not answer is not retried: each call costs one timeout.
    return error->code != G_DBUS_ERROR_NO_REPLY && error->code != G_DBUS_ERROR_TIMEOUT &&
           error->code != G_DBUS_ERROR_TIMED_OUT;
  }
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_CLOSED;
  // A secret session or an object that the service no longer knows.
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  return false;
}

Failure take_error(GError* error) {
  Failure failure;
  if (error == nullptr) {
    failure.text = "unknown error";
    return failure;
  }
  failure.text = error->message != nullptr ? error->message : "unknown error";
  failure.reconnect = connection_lost(error);
  g_error_free(error);
  return failure;
}

Failure locked_failure(const std::string& what) {
  return Failure{what + " is locked and could not be unlocked", false};
}

template <typename T>
using Outcome = Result<T, Failure>;

struct Attributes {
  explicit Attributes(const std::string& service, const std::string& entry)
      : table(secret_attributes_build(tessarin_schema(), "service", service.c_str(), "account",
                                      entry.c_str(), nullptr)) {}
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

struct ItemList {
  ItemList() = default;
  ItemList(ItemList&& other) noexcept : items(other.items) { other.items = nullptr; }
  ItemList& operator=(ItemList&& other) noexcept {
    std::swap(items, other.items);
    return *this;
  }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
  GList* items = nullptr;
};

// Asks the service to unlock the objects (a prompt, where one can be shown). Whether they are
// unlocked afterwards is for the caller to look up again.
Outcome<bool> ask_to_unlock(SecretService* service, GList* objects) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    if (!answered.wait_for(lock, kUnlockPromptTimeout, [&] { return done; })) {
      g_cancellable_cancel(cancellable);
    }
  });
  GError* error = nullptr;
  GList* unlocked = nullptr;
  secret_service_unlock_sync(service, objects, cancellable, &unlocked, &error);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  answered.notify_all();
  timer.join();
  g_list_free_full(unlocked, g_object_unref);
  g_object_unref(cancellable);
  if (error != nullptr) return fail(take_error(error));
  return true;
}

Outcome<ItemList> search(SecretService* service, const Attributes& attributes) {
  GError* error = nullptr;
  ItemList found;
  found.items = secret_service_search_sync(service, tessarin_schema(), attributes.table,
                                           SECRET_SEARCH_ALL, nullptr, &error);
  if (error != nullptr) return fail(take_error(error));
  return found;
}

bool any_locked(const ItemList& list) {
  for (GList* at = list.items; at != nullptr; at = at->next) {
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return true;
  }
  return false;
}

// The matching items, every one of them unlocked (the service is asked once when some are not).
Outcome<ItemList> unlocked_items(SecretService* service, const Attributes& attributes) {
  auto found = search(service, attributes);
  if (!found.ok() || !any_locked(*found)) return found;
  if (auto asked = ask_to_unlock(service, found->items); !asked.ok()) return fail(asked.error());
  auto again = search(service, attributes);
  if (!again.ok()) return again;
  if (any_locked(*again)) return fail(locked_failure("the collection holding the entry"));
  return again;
}

// Makes sure the default collection, where entries are created, is not locked. No default
// collection at all is fine: nothing can be hidden in it, and storing creates one.
Outcome<bool> default_collection_unlocked(SecretService* service) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error != nullptr) return fail(take_error(error));
    if (collection == nullptr) return true;
    const bool locked = secret_collection_get_locked(collection);
    if (!locked) {
      g_object_unref(collection);
      return true;
    }
    if (attempt == 1) {
      std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
      g_object_unref(collection);
      return fail(locked_failure("collection " + path));
    }
    GList objects = {collection, nullptr, nullptr};
    auto asked = ask_to_unlock(service, &objects);
    g_object_unref(collection);
    if (!asked.ok()) return fail(asked.error());
  }
  return true;
}

class SecretServiceStore final : public CredentialStore {
 public:
  ~SecretServiceStore() override { disconnect(); }

  Result<std::optional<SecureString>> get(std::string_view service,
                                          std::string_view entry) override {
    const std::string s(service), e(entry);
    return run<std::optional<SecureString>>(
        [&](SecretService* secret_service) -> Outcome<std::optional<SecureString>> {
          Attributes attributes(s, e);
          auto items = unlocked_items(secret_service, attributes);
          if (!items.ok()) return fail(items.error());
          if (items->items == nullptr) {
            // Only an unlocked default collection can tell for sure that nothing is there.
            auto open = default_collection_unlocked(secret_service);
            if (!open.ok()) return fail(open.error());
            return std::optional<SecureString>{};
          }
          SecretItem* item = SECRET_ITEM(items->items->data);
          GError* error = nullptr;
          if (!secret_item_load_secret_sync(item, nullptr, &error)) return fail(take_error(error));
          SecretValue* value = secret_item_get_secret(item);
          if (value == nullptr) return fail(Failure{"the service returned no secret", false});
          gsize length = 0;
          const gchar* bytes = secret_value_get(value, &length);
          SecureString out{std::string(bytes, length)};
          secret_value_unref(value);
          return std::optional<SecureString>{std::move(out)};
        });
  }

  Status set(std::string_view service, std::string_view entry,
             const SecureString& secret) override {
    const std::string s(service), e(entry);
    const std::string label = s + " " + e;
    auto stored = run<bool>([&](SecretService* secret_service) -> Outcome<bool> {
      auto open = default_collection_unlocked(secret_service);
      if (!open.ok()) return fail(open.error());
      Attributes attributes(s, e);
      SecretValue* value = secret_value_new(secret.str().data(),
                                            static_cast<gssize>(secret.str().size()), "text/plain");
      GError* error = nullptr;
      gboolean ok = secret_service_store_sync(secret_service, tessarin_schema(), attributes.table,
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                              nullptr, &error);
      secret_value_unref(value);
      if (error != nullptr) return fail(take_error(error));
      if (!ok) return fail(Failure{"the secret service refused to store the item", false});
      return true;
    });
    if (!stored.ok()) return fail(stored.error());
    return {};
  }

  Status remove(std::string_view service, std::string_view entry) override {
    const std::string s(service), e(entry);
    auto removed = run<bool>([&](SecretService* secret_service) -> Outcome<bool> {
      Attributes attributes(s, e);
      // A locked item would survive the deletion unseen.
      auto items = unlocked_items(secret_service, attributes);
      if (!items.ok()) return fail(items.error());
      if (items->items == nullptr) return true;
      GError* error = nullptr;
      secret_service_clear_sync(secret_service, tessarin_schema(), attributes.table, nullptr,
                                &error);
      if (error != nullptr) return fail(take_error(error));
      return true;
    });
    if (!removed.ok()) return fail(removed.error());
    return {};
  }

 private:
  // Runs the operation on the connection, reconnecting once when the service was lost.
  template <typename T>
  Result<T> run(const std::function<Outcome<T>(SecretService*)>& operation) {
    std::lock_guard lock(mutex_);
    for (int attempt = 0;; ++attempt) {
      if (service_ == nullptr) {
        GError* error = nullptr;
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                            nullptr, &error);
        if (service_ == nullptr) return fail(take_error(error).text);
      }
      Outcome<T> outcome = operation(service_);
      if (outcome.ok()) return std::move(outcome).value();
      if (!outcome.error().reconnect || attempt > 0) return fail(outcome.error().text);
      disconnect();
    }
  }

  void disconnect() {
    if (service_ != nullptr) g_object_unref(service_);
    service_ = nullptr;
  }

  std::mutex mutex_;
  SecretService* service_ = nullptr;
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace tessarin::platform
