// A notification centre: observers register for a name; posting delivers synchronously on
// the posting thread, in registration order.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

struct Notification {
    std::string name;
    const void* sender = nullptr;
    nlohmann::json userInfo;
};

class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;
    using Token = uint64_t;

    static NotificationCenter& defaultCenter();

    // `sender` filters: nullptr observes every sender.
    Token addObserver(const std::string& name, Observer observer, const void* sender = nullptr);
    void removeObserver(Token token);
    void post(const std::string& name, const void* sender = nullptr,
              nlohmann::json userInfo = nlohmann::json::object());

  private:
    struct Entry {
        Token token;
        std::string name;
        const void* sender;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace foundation
