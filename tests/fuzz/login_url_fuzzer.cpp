// The URL a Facebook login returns through ("fb<appid>://authorize#access_token=...&state=..."),
// which any local program can make the desktop open. Each "@state@" in the input stands for the
// state of the login that is waiting, so that answers to it are reached too.
//
// The client takes a URL only as the answer to the waiting login: then it reports exactly one
// outcome and holds a usable token after a success. Anything else changes nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/social/facebook_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const std::string kAppId = "123456789012345";
const std::string kStatePlaceholder = "@state@";

struct Recorder : social::FacebookSessionDelegate {
    int logins = 0;
    int failures = 0;
    void didLogin() override { ++logins; }
    void didNotLogin(bool) override { ++failures; }
};

std::string stateOf(const std::string& loginURL) {
    size_t at = loginURL.find("state=");
    FUZZ_CHECK(at != std::string::npos);
    std::string state = loginURL.substr(at + 6);
    return state.substr(0, state.find('&'));
}

bool isVisibleASCII(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    foundation::RunLoop::main();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto recorder = std::make_shared<Recorder>();
    social::FacebookClient client(kAppId, recorder);
    std::string loginURL;
    client.setURLOpener([&](const std::string& url) {
        loginURL = url;
        return true;
    });
    client.authorize({"publish_stream"});
    FUZZ_CHECK(client.isLoginPending());
    const std::string state = stateOf(loginURL);

    std::string url(reinterpret_cast<const char*>(data), size);
    for (size_t at = url.find(kStatePlaceholder); at != std::string::npos;
         at = url.find(kStatePlaceholder, at + state.size())) {
        url.replace(at, kStatePlaceholder.size(), state);
    }

    const bool taken = client.handleOpenURL(url);
    if (!taken) {
        FUZZ_CHECK(recorder->logins == 0 && recorder->failures == 0);
        FUZZ_CHECK(client.isLoginPending());
        FUZZ_CHECK(client.accessToken().empty());
        return 0;
    }
    // The answer to our login: one outcome, and the login is no longer waiting.
    FUZZ_CHECK(recorder->logins + recorder->failures == 1);
    FUZZ_CHECK(!client.isLoginPending());
    FUZZ_CHECK(url.find(state) != std::string::npos);
    if (recorder->logins == 1) {
        FUZZ_CHECK(!client.accessToken().empty() && isVisibleASCII(client.accessToken()));
        FUZZ_CHECK(client.expirationDate().has_value());
        FUZZ_CHECK(client.isSessionValid());
    } else {
        FUZZ_CHECK(client.accessToken().empty());
    }
    // A second delivery of the same answer is refused.
    FUZZ_CHECK(!client.handleOpenURL(url));
    return 0;
}
