// The launch's URL-scheme self-check: the information dictionary's declaration, and whether
// the desktop has a handler for the scheme (desktop entries and mimeapps.list in XDG folders
// made for the test).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/foundation/run_loop.h"
#include "platform/social/settings.h"
#include "platform/social/url_scheme.h"
#include "tests/support/fixtures.h"
#include "tests/support/private_desktop.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The id and the URL go together: the scheme is "fb" followed by the id, and a test below holds
// facebookLoginURLString to that. The launch's form of the check also requires the built-in id to
// equal this one, so a new id has to be changed here, in the dictionaries and in the desktop
// entries alike.
const std::string kAppId = "123456789012345";
const std::string kLoginURL = "fb123456789012345://authorize";

// The URL types go in as given, whatever their JSON type, so a case can pass a malformed value
// beside an otherwise ordinary entry.
json infoWith(json urlTypes) {
    return json{{"CFBundleName", "rvplayer"}, {"CFBundleURLTypes", urlTypes}};
}

// XDG folders of the test's own, so that the machine's handlers do not count.
class DesktopFolders : public testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the folder's name, so a desktop entry written by one test is
        // not found by another that expects no handler.
        root =
            rvtest::scratchDirectory(std::string("social_url_scheme_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
        rvtest::usePrivateDesktopFolders(root);
    }

    // The folders are made first because an ofstream does not create them. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before the desktop
    // is asked.
    void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    fs::path root;
};

}  // namespace

TEST(InfoDictionary, DeclaresTheSchemeOnlyInTheExpectedShape) {
    // The accepted path is the first scheme of the first URL type. Most cases break one step of
    // it; the two with the right scheme in second place show that later elements are not searched.
    const std::pair<const char*, json> cases[] = {
        {"no entry", json{{"CFBundleName", "x"}}},
        {"not an array", infoWith(json{{"CFBundleURLSchemes", {"fb123456789012345"}}})},
        {"empty array", infoWith(json::array())},
        {"first element not an object", infoWith(json::array({"fb123456789012345"}))},
        {"no schemes", infoWith(json::array({json{{"CFBundleURLName", "x"}}}))},
        {"schemes not an array",
         infoWith(json::array({json{{"CFBundleURLSchemes", "fb123456789012345"}}}))},
        {"empty schemes", infoWith(json::array({json{{"CFBundleURLSchemes", json::array()}}}))},
        {"scheme not a text", infoWith(json::array({json{{"CFBundleURLSchemes", {42}}}}))},
        {"another id",
         infoWith(json::array({json{{"CFBundleURLSchemes", {"fb999999999999999"}}}}))},
        {"right scheme only in the second type",
         infoWith(json::array({json{{"CFBundleURLSchemes", {"other"}}},
                               json{{"CFBundleURLSchemes", {"fb123456789012345"}}}}))},
        {"right scheme only second in the list",
         infoWith(json::array({json{{"CFBundleURLSchemes", {"other", "fb123456789012345"}}}}))},
        {"not an object", json::array()},
        {"null", json(nullptr)},
    };
    for (const auto& [name, info] : cases) {
        // A wrong type has to give false, not an exception: nlohmann's json throws when, say, the
        // number 42 is read as a string.
        EXPECT_FALSE(social::infoDictionaryDeclaresScheme(info, kLoginURL)) << name;
    }
    EXPECT_TRUE(social::infoDictionaryDeclaresScheme(
        infoWith(json::array({json{{"CFBundleURLSchemes", {"fb123456789012345"}}}})), kLoginURL));
}

TEST(InfoDictionary, TheApplicationsOwnDeclaresTheBuiltInScheme) {
    json info = social::mainInfoDictionary();
    ASSERT_TRUE(info.is_object());
    // Both the id and the dictionary are the application's own here, so changing one without the
    // other fails.
    EXPECT_TRUE(social::infoDictionaryDeclaresScheme(
        info, social::facebookLoginURLString(social::facebookAppId())));
    EXPECT_EQ(social::facebookLoginURLString(kAppId), kLoginURL);
}

// Each question to the desktop runs xdg-mime, which takes a moment: the cases below ask few.
TEST_F(DesktopFolders, NoHandlerMeansTheSchemeIsNotSetUp) {
    EXPECT_EQ(social::defaultHandlerForURL(kLoginURL), std::nullopt);
    // The application's dictionary is right, yet the check fails.
    EXPECT_FALSE(social::facebookURLSchemeIsSetUp(kAppId, social::mainInfoDictionary()));
}

TEST_F(DesktopFolders, ADesktopEntryForTheSchemeIsAHandler) {
    // The MimeType line alone ties this entry to the scheme, as no mimeapps.list is written. The
    // answer expected is the entry's file name, not its Name or Exec.
    write(root / "data/applications/rvplayer-url-handler.desktop",
          "[Desktop Entry]\nType=Application\nName=t\nExec=rvplayer --open-url %u\n"
          "NoDisplay=true\nMimeType=x-scheme-handler/fb123456789012345;\n");
    EXPECT_EQ(social::defaultHandlerForURL(kLoginURL), "rvplayer-url-handler.desktop");
    // Schemes are case-insensitive, so the capitals must still find the entry registered in small
    // letters.
    EXPECT_TRUE(social::canOpenURL("FB123456789012345://authorize#x=1"));
    // Another id's scheme has no handler.
    EXPECT_FALSE(social::canOpenURL("fb999999999999999://authorize"));
    // A wrong dictionary fails the check before the desktop is asked.
    EXPECT_FALSE(social::facebookURLSchemeIsSetUp(kAppId, json::object()));

    // The launch's form: the built-in id and the application's dictionary, answered on the
    // main queue.
    ASSERT_EQ(social::facebookAppId(), kAppId);
    // Empty means not answered yet, which a plain bool could not tell from a false answer.
    std::optional<bool> answer;
    bool onMain = false;
    social::checkFacebookURLScheme([&](bool ok) {
        answer = ok;
        onMain = foundation::RunLoop::main().isMainThread();
    });
    // The answer comes through the main queue, so the test has to turn the loop itself; the 30
    // seconds are only an upper limit.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return answer.has_value(); },
                                                     std::chrono::seconds(30)));
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(onMain);
}

TEST_F(DesktopFolders, ADefaultInMimeappsListIsAHandler) {
    // This entry has no MimeType line, so only the list written next can make it the handler.
    write(root / "sysdata/applications/other-login.desktop",
          "[Desktop Entry]\nType=Application\nName=o\nExec=true %u\n");
    write(root / "config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/fb123456789012345=other-login.desktop;\n");
    EXPECT_EQ(social::defaultHandlerForURL(kLoginURL), "other-login.desktop");
    EXPECT_TRUE(social::canOpenURL(kLoginURL));
}

TEST_F(DesktopFolders, OnlyValidSchemesAreAskedAbout) {
    // A scheme starts with a letter and goes on with letters, digits, "+", "-" or ".". Each text
    // here has no scheme, an empty one, a wrong first character, or a blank or semicolon inside.
    for (const char* url : {"", "://authorize", "1fb://x", "fb 1://x", "fb;rm -rf x://y",
                            "no-colon-at-all", "-fb://x"}) {
        EXPECT_FALSE(social::canOpenURL(url)) << url;
    }
}
