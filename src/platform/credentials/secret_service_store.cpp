// Items carry two attributes, `service` and `account`, so that
// `secret-tool lookup service <service> account <entry>` finds them.
//
// "Missing" is answered only when the service says for sure that no such item exists: an item
// found in a locked collection, or no item while the default collection is locked, is an error
// (the service is asked to unlock first; with no prompt available, that fails). Storing into a
// service that has no default collection yet (a fresh gnome-keyring) asks the service to create
// one, and the service asks the person for the new keyring's password through its own prompt.
// A prompt the person cannot have seen (dismissed at once: the service could not show it, as a
// keyring daemon started without the display) and a prompt cancelled are told apart in the error.
// The connection is the store's own: after the service went away (a restarted keyring daemon), the
// next call reconnects and tries once more. A service that does not answer costs each call the
// D-Bus timeout and is not retried. The D-Bus path calls (creating a collection and telling a
// dismissed prompt apart from a failure) are in the part of libsecret's API that it marks as
// subject to change.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/credentials/system_credential_store.h"

namespace tessarin::platform {
namespace {

// How long a password prompt may stay open before the call gives up.
constexpr std::chrono::seconds kPromptTimeout{120};
// gnome-keyring shows its prompts through this bus name (gcr-prompter, or the desktop shell).
constexpr const char* kKeyringPrompter = "org.gnome.keyring.SystemPrompter";
// Elsewhere, a prompt dismissed sooner than this was never answered by a person: the service
// could not show it (nobody closes a password dialog within a second of its opening).
constexpr std::chrono::milliseconds kUnseenPrompt{1000};
// The label of the default collection the service is asked to create.
constexpr const char* kNewCollectionLabel = "Default keyring";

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

bool no_service(const GError* error) {
  return error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                                           error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

Failure take_error(GError* error) {
  Failure failure;
  if (error == nullptr) {
    failure.text = "unknown error";
    return failure;
  }
  g_dbus_error_strip_remote_error(error);
  failure.text = error->message != nullptr ? error->message : "unknown error";
  if (no_service(error)) {
    failure.text = "no Secret Service is running on the session bus (" + failure.text + ")";
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    failure.text = "the keyring's password prompt got no answer in time";
  }
  failure.reconnect = connection_lost(error);
  g_error_free(error);
  return failure;
}

using Clock = std::chrono::steady_clock;

// Calls a method of the bus itself; nullptr when it fails.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters,
                  const GVariantType* reply) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, parameters, reply,
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

bool bus_offers(GDBusConnection* bus, const char* name) {
  GVariant* names = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (names == nullptr) return false;
  GVariant* list = g_variant_get_child_value(names, 0);
  const gchar** all = g_variant_get_strv(list, nullptr);
  bool offered = false;
  for (const gchar** at = all; at != nullptr && *at != nullptr; ++at) {
    offered = offered || g_strcmp0(*at, name) == 0;
  }
  g_free(static_cast<gpointer>(all));
  g_variant_unref(list);
  g_variant_unref(names);
  return offered;
}

bool bus_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
  if (owned == nullptr) return false;
  gboolean has = FALSE;
  g_variant_get(owned, "(b)", &has);
  g_variant_unref(owned);
  return has != FALSE;
}

// Whether a prompt that was dismissed had been shown to the person. gnome-keyring's prompter
// that could not start (no display) has left no owner of its name behind; one that showed
// stays a while after its prompt closed.
bool prompt_was_shown(SecretService* service, Clock::duration open_for) {
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  if (bus_has_owner(bus, kKeyringPrompter)) return true;
  if (bus_offers(bus, kKeyringPrompter)) return false;
  return open_for >= kUnseenPrompt;
}

// What a prompt that ended without doing its work means.
std::string prompt_refused(SecretService* service, Clock::duration open_for,
                           const std::string& what) {
  if (!prompt_was_shown(service, open_for)) {
    return "the keyring could not ask for a password " + what + " (its prompt could not be shown)";
  }
  return "the keyring's password prompt " + what + " was cancelled";
}

Failure locked_failure(SecretService* service, const std::string& what, Clock::duration open_for) {
  return Failure{what + " is locked: " + prompt_refused(service, open_for, "to unlock it"), false};
}

// Runs a call that may show the service's prompt, cancelling it when the prompt stays open too
// long; answers how long it took.
Clock::duration with_prompt_timeout(const std::function<void(GCancellable*)>& call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    if (!answered.wait_for(lock, kPromptTimeout, [&] { return done; })) {
      g_cancellable_cancel(cancellable);
    }
  });
  const auto started = Clock::now();
  call(cancellable);
  const auto took = Clock::now() - started;
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  answered.notify_all();
  timer.join();
  g_object_unref(cancellable);
  return took;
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
// unlocked afterwards is for the caller to look up again; the answer is how long it took.
Outcome<Clock::duration> ask_to_unlock(SecretService* service, GList* objects) {
  GError* error = nullptr;
  GList* unlocked = nullptr;
  const auto took = with_prompt_timeout([&](GCancellable* cancellable) {
    secret_service_unlock_sync(service, objects, cancellable, &unlocked, &error);
  });
  g_list_free_full(unlocked, g_object_unref);
  if (error != nullptr) return fail(take_error(error));
  return took;
}

// Asks the service to create the default collection; the service asks the person for its
// password through its own prompt.
Outcome<bool> create_default_collection(SecretService* service) {
  GHashTable* properties = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                                 reinterpret_cast<GDestroyNotify>(g_variant_unref));
  g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                      g_variant_ref_sink(g_variant_new_string(kNewCollectionLabel)));
  GError* error = nullptr;
  gchar* path = nullptr;
  const auto took = with_prompt_timeout([&](GCancellable* cancellable) {
    path = secret_service_create_collection_dbus_path_sync(
        service, properties, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, cancellable,
        &error);
  });
  g_hash_table_unref(properties);
  const bool created = path != nullptr && std::strcmp(path, "/") != 0;
  g_free(path);
  if (error != nullptr) return fail(take_error(error));
  if (!created) return fail(Failure{prompt_refused(service, took, "for a new keyring"), false});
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
  auto asked = ask_to_unlock(service, found->items);
  if (!asked.ok()) return fail(asked.error());
  auto again = search(service, attributes);
  if (!again.ok()) return again;
  if (any_locked(*again)) {
    return fail(locked_failure(service, "the collection holding the entry", *asked));
  }
  return again;
}

enum class Missing { kFine, kCreate };

// Makes sure the default collection, where entries are created, is not locked. No default
// collection at all is fine for reading (nothing can be hidden in it); for storing, the service
// is asked to create one.
Outcome<bool> default_collection_unlocked(SecretService* service, Missing missing) {
  Clock::duration asked_for{};
  for (int attempt = 0; attempt < 2; ++attempt) {
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error != nullptr) return fail(take_error(error));
    if (collection == nullptr) {
      if (missing == Missing::kFine) return true;
      return create_default_collection(service);
    }
    const bool locked = secret_collection_get_locked(collection);
    if (!locked) {
      g_object_unref(collection);
      return true;
    }
    if (attempt == 1) {
      std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
      g_object_unref(collection);
      return fail(locked_failure(service, "collection " + path, asked_for));
    }
    GList objects = {collection, nullptr, nullptr};
    auto asked = ask_to_unlock(service, &objects);
    g_object_unref(collection);
    if (!asked.ok()) return fail(asked.error());
    asked_for = *asked;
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
            auto open = default_collection_unlocked(secret_service, Missing::kFine);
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
      auto open = default_collection_unlocked(secret_service, Missing::kCreate);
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
