/*
 * Keeps a list of accounts in a JSON file and their secrets in the credential store, the two tied
 * together by the key that credentialKey builds. Reads go through load, which parses the file, and
 * listed, which picks out the valid entries of one type. Changes edit the parsed JSON itself and
 * hand it to save, so entries that listed would skip stay in the file. Nothing is cached or locked
 * between calls, so two changes must not overlap, or the later save drops the earlier one.
 */
#include "platform/social/account_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/security/credential_store.h"

namespace social {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccountsFile = "accounts.json";
constexpr size_t kMaxTokenIdLength = 64;
constexpr size_t kMaxUsernameLength = 64;

// The result is both the list's name in the file and the prefix of the credential key, so changing
// a string here cuts off accounts already saved.
const char* typeKey(AccountType type) {
    switch (type) {
        case AccountType::Twitter:
            return "twitter";
    }
    return "";
}

// The length counts bytes, not characters. Bytes are read as unsigned so that those of UTF-8
// letters (0x80 and up) pass; as signed chars they would be negative and fall below 0x20.
bool isValidUsername(const std::string& name) {
    if (name.empty() || name.size() > kMaxUsernameLength) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The file's content: an object, or nothing when it exists but cannot be read as one. A
// missing file is an empty object.
std::optional<nlohmann::json> load(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return nlohmann::json::object();
    std::ifstream in(path);
    // With exceptions off, bad JSON or an empty file gives a discarded value instead of a throw,
    // so one test below covers every kind of failure.
    nlohmann::json content = nlohmann::json::parse(in, nullptr, false);
    if (!in.is_open() || content.is_discarded() || !content.is_object()) {
        foundation::log("The account list %s cannot be read", path.c_str());
        return std::nullopt;
    }
    return content;
}

// Writes atomically: a temporary file beside it, flushed to disk, renamed over the old one.
bool save(const fs::path& path, const nlohmann::json& content) {
    std::error_code ec;
    // The error code keeps this from throwing; if the folder could not be made, the open below
    // fails and logs the cause.
    fs::create_directories(path.parent_path(), ec);
    // Kept in the same folder so that the rename stays within one file system, where it can
    // replace the old file in a single step.
    fs::path temporary = path;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        foundation::log("Couldn't write %s: %s", temporary.c_str(), std::strerror(errno));
        return false;
    }
    std::string text = content.dump(2) + "\n";
    // The flush comes before the rename, so that the final name is not given to a file whose text
    // has yet to reach the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; the other way round, && would
    // skip it and leak the descriptor.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        foundation::log("Couldn't write %s: %s", path.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::vector<Account> listed(const nlohmann::json& content, AccountType type, const fs::path& path) {
    std::vector<Account> result;
    auto it = content.find(typeKey(type));
    if (it == content.end()) return result;
    if (!it->is_array()) {
        foundation::log("The account list %s has no list under \"%s\"", path.c_str(),
                        typeKey(type));
        return result;
    }
    for (const auto& entry : *it) {
        Account account;
        account.type = type;
        // An entry of the wrong shape leaves both strings empty, which the check below refuses
        // together with bad values: {"username": "alice"} without a tokenId is skipped.
        if (entry.is_object() && entry.contains("username") && entry["username"].is_string() &&
            entry.contains("tokenId") && entry["tokenId"].is_string()) {
            account.username = entry["username"].get<std::string>();
            account.tokenId = entry["tokenId"].get<std::string>();
        }
        if (!isValidUsername(account.username) || !AccountStore::isValidTokenId(account.tokenId)) {
            foundation::log("Skipping an entry of %s without a valid username and tokenId",
                            path.c_str());
            continue;
        }
        result.push_back(std::move(account));
    }
    return result;
}

}  // namespace

AccountStore::AccountStore()
    : AccountStore(foundation::configDirectory() / kAccountsFile,
                   security::CredentialStore::shared()) {}

// The credential store is kept by address and must outlive this object.
AccountStore::AccountStore(fs::path file, security::CredentialStore& credentials)
    : path_(std::move(file)), credentials_(&credentials) {}

bool AccountStore::isValidTokenId(const std::string& tokenId) {
    if (tokenId.empty() || tokenId.size() > kMaxTokenIdLength) return false;
    for (char c : tokenId) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The username takes no part, so an account can be renamed without losing its secrets, and
// removeAccount can build the key without knowing the name.
std::string AccountStore::credentialKey(const Account& account) {
    return std::string(typeKey(account.type)) + "." + account.tokenId;
}

std::vector<Account> AccountStore::accounts(AccountType type) const {
    auto content = load(path_);
    if (!content) return {};
    return listed(*content, type, path_);
}

void AccountStore::requestAccessToAccounts(AccountType type, AccessCompletion completion) const {
    // The worker gets copies and does not touch this object, which may be gone before the work
    // runs.
    fs::path path = path_;
    security::CredentialStore* credentials = credentials_;
    dispatch::Queue::global().async([path, credentials, type, completion] {
        bool granted = false;
        std::optional<foundation::Error> error;
        auto content = load(path);
        if (!content) {
            error = foundation::Error(kAccountErrorDomain, 1,
                                      "The account list " + path.string() + " cannot be read");
        } else {
            auto list = listed(*content, type, path);
            // Reading the first account's secrets tells whether the store answers (and lets a
            // locked keyring ask to be unlocked now rather than at the first upload).
            if (!list.empty()) credentials->read(credentialKey(list.front()));
            // isAvailable tells whether the service answered, not whether secrets were found, so
            // an account with none saved is still granted access here. An empty list needs no
            // secrets and does not ask the store at all.
            if (list.empty() || credentials->isAvailable()) {
                granted = true;
            } else {
                error = foundation::Error(kAccountErrorDomain, 2,
                                          "The secure credential store is not available");
            }
        }
        dispatch::Queue::main().async([completion, granted, error] {
            if (completion) completion(granted, error);
        });
    });
}

std::optional<oauth::Credentials> AccountStore::credentialsFor(const Account& account) const {
    if (!isValidTokenId(account.tokenId)) return std::nullopt;
    auto text = credentials_->read(credentialKey(account));
    if (!text) return std::nullopt;
    // Text that is not JSON gives a discarded value, which fails is_object below. Past the loop
    // all four values are known to be strings, so the conversions in the return cannot throw.
    nlohmann::json secrets = nlohmann::json::parse(*text, nullptr, false);
    const char* names[] = {"consumer_key", "consumer_secret", "token", "token_secret"};
    for (const char* n : names) {
        if (!secrets.is_object() || !secrets.contains(n) || !secrets[n].is_string()) {
            foundation::log("The saved secrets of the account %s are incomplete",
                            account.username.c_str());
            return std::nullopt;
        }
    }
    return oauth::Credentials{secrets["consumer_key"], secrets["consumer_secret"], secrets["token"],
                              secrets["token_secret"]};
}

// The order matters: an unreadable list stops before any secret is stored, and the secrets are
// stored before the account is listed, so that the file does not name an account whose secrets
// were refused.
bool AccountStore::addAccount(const Account& account, const oauth::Credentials& credentials) {
    if (!isValidUsername(account.username) || !isValidTokenId(account.tokenId)) return false;
    auto content = load(path_);
    if (!content) return false;
    nlohmann::json secrets = {{"consumer_key", credentials.consumerKey},
                              {"consumer_secret", credentials.consumerSecret},
                              {"token", credentials.token},
                              {"token_secret", credentials.tokenSecret}};
    if (!credentials_->write(credentialKey(account), secrets.dump())) return false;

    // A missing type is added here as null and turned into an array on the next line. The
    // reference points into content, so the edits below are what save writes.
    nlohmann::json& list = (*content)[typeKey(account.type)];
    if (!list.is_array()) list = nlohmann::json::array();
    nlohmann::json entry = {{"username", account.username}, {"tokenId", account.tokenId}};
    bool replaced = false;
    for (auto& e : list) {
        if (e.is_object() && e.value("tokenId", "") == account.tokenId) {
            e = entry;
            replaced = true;
        }
    }
    if (!replaced) list.push_back(entry);
    return save(path_, *content);
}

// The file goes first: if it cannot be saved, the account stays listed with its secrets intact.
// False can also mean that the entry is gone but its secrets are not; calling again retries their
// removal.
bool AccountStore::removeAccount(AccountType type, const std::string& tokenId) {
    auto content = load(path_);
    if (!content) return false;
    nlohmann::json& list = (*content)[typeKey(type)];
    if (list.is_array()) {
        nlohmann::json kept = nlohmann::json::array();
        for (auto& e : list) {
            // Entries that are not objects are kept, as they cannot be the account meant.
            if (!(e.is_object() && e.value("tokenId", "") == tokenId)) kept.push_back(e);
        }
        list = kept;
    }
    if (!save(path_, *content)) return false;
    Account account{type, "", tokenId};
    return credentials_->remove(credentialKey(account));
}

}  // namespace social
