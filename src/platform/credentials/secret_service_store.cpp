// Items carry two attributes, `service` and `account`, so that
// `secret-tool lookup service <service> account <entry>` finds them.
#include <libsecret/secret.h>

#include <string>

#include "platform/credentials/system_credential_store.h"

namespace tessarin::platform {
namespace {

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

std::string take_error(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<SecureString>> get(std::string_view service,
                                          std::string_view entry) override {
    GError* error = nullptr;
    std::string s(service), e(entry);
    gchar* secret = secret_password_lookup_sync(tessarin_schema(), nullptr, &error, "service",
                                                s.c_str(), "account", e.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error));
    if (secret == nullptr) return std::optional<SecureString>{};
    SecureString out{std::string(secret)};
    secret_password_free(secret);
    return std::optional<SecureString>{std::move(out)};
  }

  Status set(std::string_view service, std::string_view entry,
             const SecureString& secret) override {
    GError* error = nullptr;
    std::string s(service), e(entry);
    std::string label = s + " " + e;
    gboolean ok = secret_password_store_sync(tessarin_schema(), SECRET_COLLECTION_DEFAULT,
                                             label.c_str(), secret.str().c_str(), nullptr, &error,
                                             "service", s.c_str(), "account", e.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error));
    if (!ok) return fail(std::string("the secret service refused to store the item"));
    return {};
  }

  Status remove(std::string_view service, std::string_view entry) override {
    GError* error = nullptr;
    std::string s(service), e(entry);
    secret_password_clear_sync(tessarin_schema(), nullptr, &error, "service", s.c_str(), "account",
                               e.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error));
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_system_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace tessarin::platform
