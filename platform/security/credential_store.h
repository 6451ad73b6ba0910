// The secure credential store: small secrets (access tokens and their companions) kept by
// the desktop's Secret Service through libsecret, never in a file of ours.
//
// Every entry belongs to the application's schema and is found by its key, a plain name such
// as "FBAccessTokenKey". When no Secret Service is running, nothing is stored, reads find
// nothing, and the store says so once on the console; the caller carries on without saved
// credentials. Secrets never reach the console.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace dispatch {
class Queue;
}

namespace security {

class CredentialStore {
  public:
    // The process-wide store over the user's default keyring.
    static CredentialStore& shared();

    // The value saved under `key`, or nothing when there is none or the store cannot be
    // reached. Blocks until the Secret Service answers; call it from any thread except the
    // store's own (it is never handed to callers).
    std::optional<std::string> read(const std::string& key);

    // Saves `secret` under `key`, replacing an earlier value. Answers false when nothing was
    // stored (no Secret Service, a locked keyring that stayed locked, an error).
    bool write(const std::string& key, const std::string& secret);

    // Removes the entry; answers true when it is gone afterwards (also when there was none).
    bool remove(const std::string& key);

    // Answers whether a Secret Service answered the last call (true before the first one).
    bool isAvailable() const;

    // The label under which the desktop's keyring manager lists an entry.
    static std::string labelFor(const std::string& key);

    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;
    ~CredentialStore();

  private:
    CredentialStore();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace security
