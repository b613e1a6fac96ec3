#include "linux/credential_store_libsecret.hpp"

#include <string>

#include <libsecret/secret.h>

namespace korvi::shell {

namespace {

const SecretSchema* launcher_schema() {
    static const SecretSchema schema = {
        "net.drovanel.launcher.Credential",
        // Entries are known by service and user alone, as in other credential stores, so an entry made
        // by another tool (secret-tool store service ... user ...) is the same entry.
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

/// Takes a GError, returns the failure (the message is a D-Bus or keyring reason, never the secret).
base::Error keyring_error(GError* error, const char* what) {
    std::string detail = what;
    if (error) {
        detail += ": ";
        detail += error->message ? error->message : "unknown";
        g_error_free(error);
    }
    return base::Error::local("The keyring did not answer", detail);
}

}  // namespace

bool LibsecretCredentialStore::available() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error) g_error_free(error);
        return false;
    }
    // Opening a session is a real round trip: it fails when nobody owns the Secret Service name.
    bool ok = secret_service_ensure_session_sync(service, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(service);
    return ok;
}

base::Result<std::optional<base::SecretBuffer>> LibsecretCredentialStore::read(std::string_view service,
                                                                               std::string_view user) {
    const std::string s(service), u(user);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_nonpageable_sync(launcher_schema(), nullptr, &error, "service", s.c_str(),
                                                            "user", u.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        return keyring_error(error, "lookup");
    }
    if (!secret) return std::optional<base::SecretBuffer>{};
    std::optional<base::SecretBuffer> out{base::SecretBuffer{std::string_view(secret)}};
    secret_password_free(secret);  // wipes libsecret's copy
    return out;
}

base::Status LibsecretCredentialStore::write(std::string_view service, std::string_view user,
                                             const base::SecretBuffer& secret) {
    const std::string s(service), u(user);
    const std::string label = s + " " + u;
    SecretValue* value = secret_value_new(secret.view().data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(launcher_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value, nullptr, &error, "service", s.c_str(), "user",
                                                        u.c_str(), nullptr);
    secret_value_unref(value);  // its memory is wiped on release
    if (!stored || error) return keyring_error(error, "store");
    return {};
}

base::Status LibsecretCredentialStore::remove(std::string_view service, std::string_view user) {
    const std::string s(service), u(user);
    GError* error = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_password_clear_sync(launcher_schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    if (error) return keyring_error(error, "clear");
    return {};
}

}  // namespace korvi::shell
