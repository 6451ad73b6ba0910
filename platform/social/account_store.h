// The account store: the person's accounts with other services (Twitter), listed by name and
// token id in $XDG_CONFIG_HOME/rvplayer/accounts.json, their secrets (the OAuth consumer key
// and secret, token and token secret) in the secure credential store under "twitter.<token
// id>". The list file holds no secret.
//
// The file looks like
//   {"twitter": [{"username": "alice", "tokenId": "alice-main"}, ...]}
// A file that cannot be read lists no account and is never overwritten.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/social/oauth.h"

namespace security {
class CredentialStore;
}

namespace social {

enum class AccountType { Twitter };

struct Account {
    AccountType type = AccountType::Twitter;
    std::string username;
    std::string tokenId;  // letters, digits, "_", "-" and "."; names the secrets
};

// The error domain of the account store's failures.
inline constexpr const char* kAccountErrorDomain = "social.accounts";

class AccountStore {
  public:
    using AccessCompletion =
        std::function<void(bool granted, const std::optional<foundation::Error>& error)>;

    // The person's store: the accounts file in the configuration folder and the shared
    // credential store.
    AccountStore();
    AccountStore(std::filesystem::path file, security::CredentialStore& credentials);

    const std::filesystem::path& path() const { return path_; }

    // The accounts of the type, in the file's order. Reads the file each time.
    std::vector<Account> accounts(AccountType type) const;

    // Checks on a worker that the accounts can be used (the list can be read, and when it
    // names accounts, the credential store answers) and calls `completion` on the main queue.
    // Access is refused with an error otherwise.
    void requestAccessToAccounts(AccountType type, AccessCompletion completion) const;

    // The account's secrets, or nothing. Blocks on the credential store: call it off the main
    // thread.
    std::optional<oauth::Credentials> credentialsFor(const Account& account) const;

    // Adds an account (or replaces the one with the same token id): its secrets go to the
    // credential store, its name and token id to the file. Answers false and changes nothing
    // in the file when the secrets could not be stored or the file cannot be read or written.
    bool addAccount(const Account& account, const oauth::Credentials& credentials);
    // Removes the account from the file and its secrets from the credential store.
    bool removeAccount(AccountType type, const std::string& tokenId);

    static bool isValidTokenId(const std::string& tokenId);
    static std::string credentialKey(const Account& account);

  private:
    std::filesystem::path path_;
    security::CredentialStore* credentials_;
};

}  // namespace social
