/*
 * Keeps a mutex-guarded list of observers and calls the matching ones for each post. post()
 * collects the matches under the lock and calls them after releasing it, so an observer added
 * during a post first hears the next one.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name,
                                                          Observer observer, const void* sender) {
    std::lock_guard<std::mutex> lock(mutex_);
    Token token = next_++;
    entries_.push_back({token, name, sender, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const std::string& name, const void* sender,
                              nlohmann::json userInfo) {
    // Observers are called without the lock so that they may add or remove observers.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_) {
            // Senders are compared by address only; an entry with a sender does not match a post
            // without one.
            if (e.name == name && (e.sender == nullptr || e.sender == sender)) {
                // Sharing ownership keeps an observer alive, and still called this once, if it is
                // removed before its turn.
                targets.push_back(e.observer);
            }
        }
    }
    Notification n{name, sender, std::move(userInfo)};
    for (auto& o : targets) (*o)(n);
}

}  // namespace foundation
