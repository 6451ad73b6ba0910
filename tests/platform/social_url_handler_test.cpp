// Registering the running program as the handler of the login URL scheme, in XDG folders made
// for each test: the desktop entry's values, the registration and what it leaves alone, and the
// entry run by the desktop's own launcher for program paths with spaces, "%" and quotes.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/foundation/run_loop.h"
#include "platform/social/settings.h"
#include "platform/social/url_scheme.h"
#include "platform/social/url_scheme_handler.h"
#include "tests/support/fixtures.h"
#include "tests/support/private_desktop.h"

namespace fs = std::filesystem;
using social::HandlerRegistration;

namespace {

const std::string kLoginURL = "fb123456789012345://authorize";
const std::string kScheme = "fb123456789012345";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) ::chmod(path.c_str(), 0755);
}

// A program that writes its arguments, one a line, to the file named by $RV_HANDLER_OUT.
const char* kRecordingProgram =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RV_HANDLER_OUT.new\"\n"
    "mv \"$RV_HANDLER_OUT.new\" \"$RV_HANDLER_OUT\"\n";

class HandlerRegistrationTest : public testing::Test {
  protected:
    void SetUp() override {
        root =
            rvtest::scratchDirectory(std::string("social_url_handler_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
        rvtest::usePrivateDesktopFolders(root);
        program = root / "bin/handler";
        writeFile(program, kRecordingProgram, true);
    }

    fs::path entryPath() const {
        return root / "data/applications" / social::kUserURLHandlerEntryId;
    }

    fs::path root;
    fs::path program;
};

// The value of `key` in a desktop entry's text.
std::string keyValue(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

// Launches the entry for `url` with GLib's launcher (what GNOME, browsers and `gio open` use)
// and answers the arguments the program received.
std::vector<std::string> launchEntry(const fs::path& entry, const std::string& url,
                                     const fs::path& out) {
    fs::remove(out);
    setenv("RV_HANDLER_OUT", out.c_str(), 1);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) return {"(GLib does not read the entry)"};
    GList* uris = g_list_append(nullptr, const_cast<char*>(url.c_str()));
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error);
    g_list_free(uris);
    g_object_unref(info);
    if (!launched) {
        std::string message = error ? error->message : "?";
        g_clear_error(&error);
        return {"(launch failed: " + message + ")"};
    }
    if (!foundation::RunLoop::main().runUntil([&] { return fs::exists(out); },
                                              std::chrono::seconds(20))) {
        return {"(the program did not run)"};
    }
    std::vector<std::string> args;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
}

}  // namespace

TEST(DesktopEntryValues, ExecArgumentsAreQuotedAndEscapedAsTheSpecificationSays) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/rvplayer", "/usr/bin/rvplayer"},
        {"/home/me/build-1.0/app/rvplayer", "/home/me/build-1.0/app/rvplayer"},
        // "%" is doubled so that it is not a field code; it needs no quotes.
        {"/tmp/100%/rvplayer", "/tmp/100%%/rvplayer"},
        {"/tmp/%u/rvplayer", "/tmp/%%u/rvplayer"},
        {"/home/me/my build/rvplayer", "\"/home/me/my build/rvplayer\""},
        // Inside the quotes ", `, $ and \ take a backslash, and each backslash of the result
        // is doubled by the value's own escaping.
        {"/tmp/say \"hi\"/rvplayer", "\"/tmp/say \\\\\"hi\\\\\"/rvplayer\""},
        {"/tmp/$HOME/rvplayer", "\"/tmp/\\\\$HOME/rvplayer\""},
        {"/tmp/a\\b/rvplayer", "\"/tmp/a\\\\\\\\b/rvplayer\""},
        {"/tmp/`x`/rvplayer", "\"/tmp/\\\\`x\\\\`/rvplayer\""},
        {"/tmp/it's/rvplayer", "\"/tmp/it's/rvplayer\""},
        {"/tmp/a;b&c|d/rvplayer", "\"/tmp/a;b&c|d/rvplayer\""},
        {"/tmp/(x)~*?#<>/rvplayer", "\"/tmp/(x)~*?#<>/rvplayer\""},
        {"/tmp/50% off/rvplayer", "\"/tmp/50%% off/rvplayer\""},
        {"/tmp/café/rvplayer", "/tmp/café/rvplayer"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(social::desktopExecArgument(path), std::optional<std::string>(expected)) << path;
    }
    // What no entry can hold.
    for (const std::string& bad :
         {std::string("/tmp/a\nb"), std::string("/tmp/a\tb"), std::string("/tmp/\x7f"),
          std::string("/tmp/\xff\xfe"), std::string("/tmp/a\0b", 8), std::string()}) {
        EXPECT_EQ(social::desktopExecArgument(bad), std::nullopt) << bad;
        if (!bad.empty()) {
            EXPECT_EQ(social::desktopStringValue(bad), std::nullopt) << bad;
        }
    }
    EXPECT_EQ(social::desktopStringValue("/tmp/a\\b c%"), "/tmp/a\\\\b c%");
}

TEST_F(HandlerRegistrationTest, WithNoHandlerTheRunningProgramIsRegistered) {
    ASSERT_FALSE(social::canOpenURL(kLoginURL));
    HandlerRegistration r = social::ensureURLSchemeHandler(kLoginURL, program);
    ASSERT_EQ(r.outcome, HandlerRegistration::Outcome::Registered) << r.error;
    EXPECT_EQ(r.handler, social::kUserURLHandlerEntryId);
    EXPECT_EQ(social::defaultHandlerForURL(kLoginURL), social::kUserURLHandlerEntryId);
    EXPECT_EQ(social::userApplicationsFolder(), root / "data/applications");

    const std::string entry = readFile(entryPath());
    EXPECT_EQ(keyValue(entry, "Exec"), program.string() + " --open-url %u");
    EXPECT_EQ(keyValue(entry, "TryExec"), program.string());
    EXPECT_EQ(keyValue(entry, "MimeType"), "x-scheme-handler/" + kScheme + ";");
    EXPECT_EQ(keyValue(entry, "NoDisplay"), "true");
    std::string output;
    EXPECT_EQ(rvtest::runProgram({"desktop-file-validate", entryPath().string()}, &output), 0)
        << output;
    // The default is recorded where the desktop keeps the person's choices.
    EXPECT_NE(readFile(root / "config/mimeapps.list")
                  .find("x-scheme-handler/" + kScheme + "=" + social::kUserURLHandlerEntryId),
              std::string::npos);

    // The desktop's launcher runs it with the URL.
    const std::string url = kLoginURL + "#access_token=abc&expires_in=60&state=s";
    EXPECT_EQ(launchEntry(entryPath(), url, root / "glib.out"),
              (std::vector<std::string>{"--open-url", url}));

    // The next launch finds it registered and changes nothing.
    const auto written = fs::last_write_time(entryPath());
    r = social::ensureURLSchemeHandler(kLoginURL, root / "bin/other");
    EXPECT_EQ(r.outcome, HandlerRegistration::Outcome::AlreadyRegistered);
    EXPECT_EQ(fs::last_write_time(entryPath()), written);
    EXPECT_EQ(keyValue(readFile(entryPath()), "TryExec"), program.string());
}

TEST_F(HandlerRegistrationTest, AnotherProgramsRegistrationIsLeftAlone) {
    writeFile(root / "sysdata/applications/other-login.desktop",
              "[Desktop Entry]\nType=Application\nName=o\nExec=true %u\n"
              "MimeType=x-scheme-handler/" +
                  kScheme + ";\n");
    const std::string choices =
        "[Default Applications]\nx-scheme-handler/" + kScheme + "=other-login.desktop;\n";
    writeFile(root / "config/mimeapps.list", choices);
    HandlerRegistration r = social::ensureURLSchemeHandler(kLoginURL, program);
    EXPECT_EQ(r.outcome, HandlerRegistration::Outcome::AlreadyRegistered);
    EXPECT_EQ(r.handler, "other-login.desktop");
    EXPECT_FALSE(fs::exists(entryPath()));
    EXPECT_EQ(readFile(root / "config/mimeapps.list"), choices);

    // Nor is an installed rvplayer's own entry replaced by a build's.
    fs::remove(root / "config/mimeapps.list");
    fs::remove(root / "sysdata/applications/other-login.desktop");
    writeFile(root / "sysdata/applications/rvplayer-url-handler.desktop",
              "[Desktop Entry]\nType=Application\nName=i\nExec=rvplayer --open-url %u\n"
              "MimeType=x-scheme-handler/" +
                  kScheme + ";\n");
    r = social::ensureURLSchemeHandler(kLoginURL, program);
    EXPECT_EQ(r.outcome, HandlerRegistration::Outcome::AlreadyRegistered);
    EXPECT_EQ(r.handler, "rvplayer-url-handler.desktop");
    EXPECT_FALSE(fs::exists(entryPath()));
}

TEST_F(HandlerRegistrationTest, OurOwnEntryWhoseProgramIsGoneIsWrittenAnew) {
    const fs::path gone = root / "removed-build/app/rvplayer";
    writeFile(gone, kRecordingProgram, true);
    ASSERT_EQ(social::ensureURLSchemeHandler(kLoginURL, gone).outcome,
              HandlerRegistration::Outcome::Registered);
    fs::remove_all(root / "removed-build");
    HandlerRegistration r = social::ensureURLSchemeHandler(kLoginURL, program);
    EXPECT_EQ(r.outcome, HandlerRegistration::Outcome::Registered) << r.error;
    EXPECT_EQ(keyValue(readFile(entryPath()), "TryExec"), program.string());

    // Likewise when the file the desktop names is gone altogether.
    fs::remove(entryPath());
    r = social::ensureURLSchemeHandler(kLoginURL, program);
    EXPECT_EQ(r.outcome, HandlerRegistration::Outcome::Registered) << r.error;
    EXPECT_TRUE(fs::exists(entryPath()));
}

TEST_F(HandlerRegistrationTest, AFailureIsReportedAndRegistersNothing) {
    // The applications folder cannot be made: XDG_DATA_HOME is a file.
    writeFile(root / "not-a-folder", "x");
    setenv("XDG_DATA_HOME", (root / "not-a-folder").c_str(), 1);
    HandlerRegistration r = social::ensureURLSchemeHandler(kLoginURL, program);
    EXPECT_EQ(r.outcome, HandlerRegistration::Outcome::Failed);
    EXPECT_NE(r.error.find("not-a-folder"), std::string::npos) << r.error;
    EXPECT_FALSE(social::canOpenURL(kLoginURL));
    EXPECT_FALSE(fs::exists(root / "config/mimeapps.list"));

    // A program the running one cannot name: nothing is registered.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    r = social::ensureURLSchemeHandler(kLoginURL, fs::path());
    EXPECT_EQ(r.outcome, HandlerRegistration::Outcome::Failed);
    EXPECT_FALSE(fs::exists(entryPath()));
    EXPECT_FALSE(social::canOpenURL(kLoginURL));
}

// Program paths with the characters that need quoting or escaping, and those an entry cannot
// name so that every launcher runs them ("%", a line break, bytes that are not UTF-8), which are
// reached through a link: the desktop's launcher runs exactly that program, with exactly the
// URL.
TEST_F(HandlerRegistrationTest, TheDesktopRunsTheProgramAtAnAwkwardPath) {
    const std::string url = kLoginURL + "#access_token=a%20b&state=x'y";
    const fs::path link = root / "data/rvplayer/url-handler";
    for (const char* folderName :
         {"with space", "100%", "%u %f", "say \"hi\"", "$HOME", "back\\slash", "tick`s`", "it's",
          "semi;colon & pipe|", "(paren) ~tilde *?#", "café", "line\nbreak", "latin1 \xe9"}) {
        const std::string folder = folderName;
        SCOPED_TRACE(folder);
        const fs::path awkward = root / folder / "handler";
        writeFile(awkward, kRecordingProgram, true);
        fs::remove(entryPath());
        fs::remove(root / "config/mimeapps.list");
        HandlerRegistration r = social::ensureURLSchemeHandler(kLoginURL, awkward);
        ASSERT_EQ(r.outcome, HandlerRegistration::Outcome::Registered) << r.error;
        std::string output;
        EXPECT_EQ(rvtest::runProgram({"desktop-file-validate", entryPath().string()}, &output), 0)
            << output;
        EXPECT_EQ(launchEntry(entryPath(), url, root / "run.out"),
                  (std::vector<std::string>{"--open-url", url}));
        // TryExec names the program the entry runs, so the desktop keeps the entry.
        const bool linked = folder.find_first_of("%\n\xe9") != std::string::npos;
        GKeyFile* file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(file, entryPath().c_str(), G_KEY_FILE_NONE, nullptr));
        gchar* tryExec = g_key_file_get_string(file, "Desktop Entry", "TryExec", nullptr);
        EXPECT_EQ(std::string(tryExec ? tryExec : ""), (linked ? link : awkward).string());
        g_free(tryExec);
        g_key_file_free(file);
        if (linked) {
            EXPECT_EQ(fs::read_symlink(link), awkward);
        }
    }
}

TEST_F(HandlerRegistrationTest, TheLaunchStepRegistersTheRunningProgram) {
    std::optional<bool> answer;
    social::setUpFacebookURLScheme([&](bool ok) { answer = ok; });
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return answer.has_value(); },
                                                     std::chrono::seconds(30)));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(keyValue(readFile(entryPath()), "TryExec"), social::runningExecutable().string());
    EXPECT_EQ(social::runningExecutable(), fs::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(social::facebookURLSchemeIsSetUp());
}
