#include "platform/security/credential_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <mutex>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

namespace security {
namespace {

// The schema every entry of the application carries; its name keeps our entries apart from
// other applications' ones that happen to use the same key names.
constexpr const char* kSchemaName = "org.rvplayer.Credential";
constexpr const char* kKeyAttribute = "key";

const SecretSchema* schema() {
    static const SecretSchema instance = [] {
        SecretSchema s{};
        s.name = kSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kKeyAttribute;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &instance;
}

// Errors of the bus itself (no session bus, nobody owning the Secret Service name) mean that
// there is no store to talk to; anything else is a failure of one call.
bool meansNoService(const GError* error) {
    return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
}

}  // namespace

struct CredentialStore::Impl {
    // libsecret is driven from one thread of its own, so that its GLib main contexts never
    // meet the run loop's thread or each other.
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::serial("security.credentials");
    std::atomic<bool> available{true};
    std::once_flag unavailableLogged;

    // Called on the store's thread after every call; takes ownership of `error`.
    void noteResult(GError* error, const char* action, const std::string& key) {
        if (!error) {
            available = true;
            return;
        }
        if (meansNoService(error)) {
            available = false;
            std::string message = error->message ? error->message : "";
            std::call_once(unavailableLogged, [&] {
                foundation::log("No Secret Service is running (%s); credentials are not saved",
                                message.c_str());
            });
        } else {
            available = true;
            foundation::log("Couldn't %s the credential %s: %s", action, key.c_str(),
                            error->message ? error->message : "unknown error");
        }
        g_error_free(error);
    }
};

CredentialStore& CredentialStore::shared() {
    static CredentialStore* instance = new CredentialStore();  // lives for the whole process
    return *instance;
}

CredentialStore::CredentialStore() : impl_(std::make_unique<Impl>()) {}
CredentialStore::~CredentialStore() = default;

std::string CredentialStore::labelFor(const std::string& key) {
    return "rvplayer: " + key;
}

bool CredentialStore::isAvailable() const {
    return impl_->available;
}

std::optional<std::string> CredentialStore::read(const std::string& key) {
    std::optional<std::string> result;
    impl_->queue->sync([&] {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, kKeyAttribute,
                                                   key.c_str(), nullptr);
        impl_->noteResult(error, "read", key);
        if (value) {
            result.emplace(value);
            secret_password_free(value);  // wipes the copy libsecret made
        }
    });
    return result;
}

bool CredentialStore::write(const std::string& key, const std::string& secret) {
    bool stored = false;
    impl_->queue->sync([&] {
        GError* error = nullptr;
        std::string label = labelFor(key);
        stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            secret.c_str(), nullptr, &error, kKeyAttribute,
                                            key.c_str(), nullptr);
        if (error) stored = false;
        impl_->noteResult(error, "save", key);
    });
    return stored;
}

bool CredentialStore::remove(const std::string& key) {
    bool gone = false;
    impl_->queue->sync([&] {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, kKeyAttribute, key.c_str(), nullptr);
        gone = error == nullptr;
        impl_->noteResult(error, "remove", key);
    });
    return gone;
}

}  // namespace security
