// The launch sequence of the application delegate: the URL-scheme self-check with its
// "Setup Error" alert, the launch file, the menu actions that have no screen yet, and the
// menu's picture scan.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app/ViewController.h"
#include "library/pictures/CustomImagePicker.h"
#include "library/pictures/grid_thumbnails.h"
#include "platform/desktop/thumbnail_cache.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/social/settings.h"
#include "platform/social/url_scheme.h"
#include "platform/social/url_scheme_handler.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "playback/RvMovieViewController.h"
#include "tests/app/shell_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_desktop.h"

namespace fs = std::filesystem;

namespace {

using rvtest::LogCapture;

// Collects the alerts among the key window's overlays, in overlay order; with no key window the
// list is empty. The entries share ownership, so a caller that keeps the list also keeps its
// alerts alive.
std::vector<ui::Alert::Ptr> shownAlerts() {
    std::vector<ui::Alert::Ptr> alerts;
    auto window = ui::Application::shared().keyWindow();
    if (!window) return alerts;
    for (const auto& overlay : window->overlays())
        if (auto alert = std::dynamic_pointer_cast<ui::Alert>(overlay)) alerts.push_back(alert);
    return alerts;
}

// The data folder a launch registers its handler in, pointed at a file for the length of a
// test so that the registration fails.
class UnwritableDataFolder {
  public:
    // Precondition: XDG_DATA_HOME is already set, as a std::string cannot be built from the null
    // that getenv returns for an unset variable. The value is copied because setenv below may
    // invalidate the pointer.
    UnwritableDataFolder() : saved_(std::getenv("XDG_DATA_HOME")) {
        const fs::path file = shelltest::privateRoot() / "data-is-a-file";
        // A plain file where a folder is expected makes creating anything beneath it fail whatever
        // the user's permissions are, which a read-only folder would not do for root. The
        // temporary stream is closed at the end of this statement, before the variable points at
        // the file.
        std::ofstream(file) << "x";
        setenv("XDG_DATA_HOME", file.c_str(), 1);
    }
    // Only the variable goes back; the file stays in the private root and is overwritten by the
    // next use.
    ~UnwritableDataFolder() { setenv("XDG_DATA_HOME", saved_.c_str(), 1); }

  private:
    std::string saved_;
};

// Both ways to a working scheme are closed here: no handler is registered beforehand, and the
// launch's own attempt fails on the data folder. The folder guard is declared before the launch,
// so it holds until the test ends.
TEST(SetupError, ShownWhenNoHandlerIsRegisteredAndNoneCanBe) {
    shelltest::registerLoginSchemeHandler(false);
    UnwritableDataFolder unwritable;
    LogCapture log;
    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    // The information dictionary declares the scheme; the desktop cannot open it, and the
    // launch could not register itself.
    ASSERT_EQ(delegate->schemeCheck(), AppDelegate::SchemeCheck::NotSetUp);
    EXPECT_TRUE(log.contains("Couldn't register a handler of Facebook logins"));
    auto alerts = shownAlerts();
    // Fatal on purpose: the next line indexes the list.
    ASSERT_EQ(alerts.size(), 1u);
    const ui::Alert& alert = *alerts[0];
    EXPECT_EQ(alert.title(), "Setup Error");
    EXPECT_EQ(alert.message(),
              "Invalid or missing URL scheme. You cannot run the app until you set up a valid "
              "URL scheme in your .plist.");
    ASSERT_EQ(alert.numberOfButtons(), 1);
    EXPECT_EQ(alert.buttonTitleAtIndex(0), "OK");
    EXPECT_TRUE(alert.isVisible());
    // Compares pointers: the delegate must hand out the very alert that is on screen, not an equal
    // one.
    EXPECT_EQ(delegate->setupErrorAlert(), alerts[0]);
    // Drops this test's own references, so that they play no part in the checks for a closed alert
    // below. The reference `alert` must not be used from here on.
    alerts.clear();
    // The rest of the launch went on: the menu is there under the alert.
    EXPECT_TRUE(delegate->viewController()->isVisible());

    // OK closes it and the application keeps running with its menu.
    ui::Automation automation;
    std::string error;
    ASSERT_TRUE(automation.execute("key Return", &error)) << error;
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_EQ(delegate->setupErrorAlert(), nullptr);
    EXPECT_TRUE(delegate->viewController()->isVisible());
    // Tapping a menu button shows that the closed alert no longer stands between the user and the
    // menu: the tap has to present a screen.
    ASSERT_TRUE(automation.execute("tap-view setButton", &error)) << error;
    EXPECT_TRUE(delegate->viewController()->presentedViewController());
    shelltest::tearDown(delegate);
}

// Two launches in a row: the first has to write the desktop entry and make it the default, the
// second has to recognise that and touch nothing. The second half depends on the state the first
// leaves behind.
TEST(SetupError, WithNoHandlerTheLaunchRegistersItselfAndShowsNoAlert) {
    shelltest::registerLoginSchemeHandler(false);
    const fs::path entry =
        shelltest::privateRoot() / "data/applications" / social::kUserURLHandlerEntryId;
    LogCapture log;
    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->schemeCheck(), AppDelegate::SchemeCheck::SetUp);
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_TRUE(
        log.contains("Registered " + entry.string() + " as the handler of Facebook logins"));
    // The entry runs this very program with the URL, and the desktop names it.
    std::ifstream in(entry);
    // The empty braces stand for the end-of-stream iterator, so the whole entry is read.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The newlines at both ends make this match one complete line, so extra arguments would fail
    // it. The launch runs inside the test process, hence /proc/self/exe is the program the entry
    // has to name; %u is where the desktop puts the URL.
    EXPECT_NE(
        text.find("\nExec=" + fs::read_symlink("/proc/self/exe").string() + " --open-url %u\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(social::defaultHandlerForURL(social::facebookLoginURLString(social::facebookAppId())),
              social::kUserURLHandlerEntryId);
    shelltest::tearDown(delegate);

    // The next launch finds it and leaves it as it is, without starting xdg-mime: GLib's index
    // of the desktop entries (which sees the new default once it has noticed the change)
    // answers in-process.
    const std::string scheme = "fb" + social::facebookAppId();
    // GLib returns a reference the caller owns, or null when the scheme has no default; unique_ptr
    // skips its deleter for null. The id belongs to the info object and is copied before that is
    // released.
    auto indexedDefault = [&] {
        std::unique_ptr<GAppInfo, decltype(&g_object_unref)> info(
            g_app_info_get_default_for_uri_scheme(scheme.c_str()), g_object_unref);
        return info ? std::string(g_app_info_get_id(info.get())) : std::string();
    };
    // Without this wait the second launch could meet an index that does not know the new default
    // yet, and the checks below would depend on timing.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return indexedDefault() == social::kUserURLHandlerEntryId; },
        std::chrono::seconds(10)));
    const fs::path calls = shelltest::privateRoot() / "xdg-mime-calls.txt";
    // Removing a file that is not there is no error. A record left by an earlier run would
    // otherwise look like a call made by this launch.
    fs::remove(calls);
    std::optional<rvtest::FakeDesktopTools> tools(std::in_place,
                                                  shelltest::privateRoot() / "fake-bin");
    tools->add("xdg-mime", "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\nexit 1\n");
    const auto written = fs::last_write_time(entry);
    // The first launch logged a "Registered" line; left in the capture, it would fail the check
    // that the second launch logs none.
    log.clear();
    delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->schemeCheck(), AppDelegate::SchemeCheck::SetUp);
    EXPECT_FALSE(log.contains("Registered"));
    EXPECT_EQ(fs::last_write_time(entry), written);
    EXPECT_FALSE(fs::exists(calls)) << "xdg-mime was started";
    shelltest::tearDown(delegate);
    tools.reset();
    shelltest::registerLoginSchemeHandler(false);
}

// The same outcome as a launch that registers itself, but with the handler there from the start,
// and on a tablet instead of a phone.
TEST(SetupError, NotShownWhenAHandlerIsRegistered) {
    shelltest::registerLoginSchemeHandler(true);
    auto delegate = shelltest::launch(ui::DeviceClass::Tablet);
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->schemeCheck(), AppDelegate::SchemeCheck::SetUp);
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_EQ(delegate->setupErrorAlert(), nullptr);
    shelltest::tearDown(delegate);
    shelltest::registerLoginSchemeHandler(false);
}

// First a launch without a file as the baseline, then one with a file. The inner scope lets go of
// the first delegate before the second is made.
TEST(Launch, ALaunchFileIsOpenedOverTheMenu) {
    shelltest::registerLoginSchemeHandler(true);
    {
        auto delegate = shelltest::launch(ui::DeviceClass::Phone);
        ASSERT_TRUE(delegate);
        EXPECT_FALSE(delegate->launchFile());
        EXPECT_EQ(delegate->viewController()->presentedViewController(), nullptr);
        shelltest::tearDown(delegate);
    }
    const fs::path film = rvtest::fixture(
        "shell_launch.mkv", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1", "-c:v", "mpeg4"});
    // Built by hand instead of through shelltest::launch, because the file has to be set before
    // didFinishLaunching runs.
    auto delegate = std::make_shared<AppDelegate>();
    delegate->setStartsURLRelay(false);
    delegate->setLaunchFile(film);
    ASSERT_TRUE(delegate->didFinishLaunching(ui::Application::shared()));
    // The menu is the root screen in any case; the player comes up over it at once.
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->viewController());
    ASSERT_TRUE(delegate->launchFile());
    EXPECT_EQ(*delegate->launchFile(), film);
    auto player = std::dynamic_pointer_cast<RvMovieViewController>(
        delegate->viewController()->presentedViewController());
    ASSERT_TRUE(player);
    // The player is presented during the launch, but its decoder may only appear while the run
    // loop turns, so this has to be waited for.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return player->decoder() != nullptr; }));
    // Escape leaves the player; the menu is on top again.
    std::string error;
    ASSERT_TRUE(ui::Automation().execute("key escape", &error)) << error;
    // The key command may return before the player has gone, so the dismissal is waited for as
    // well.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return delegate->viewController()->presentedViewController() == nullptr; }));
    shelltest::tearDown(delegate);
    shelltest::registerLoginSchemeHandler(false);
}

// Follows a login URL from app::sendURLToRunningInstance through the relay to the client: first
// one whose state matches no login, which must change nothing, then one that carries the state of
// a login just started.
TEST(Launch, TheURLRelayHandsLoginURLsToTheFacebookClient) {
    shelltest::registerLoginSchemeHandler(true);
    auto delegate = shelltest::launch(ui::DeviceClass::Phone, true);
    ASSERT_TRUE(delegate);
    ASSERT_EQ(delegate->urlRelayState(), app::UrlRelay::StartResult::Listening);
    // A second instance of the same user does not take the relay over and keeps running.
    {
        LogCapture log;
        auto second = std::make_shared<AppDelegate>();
        // The relay setting is left at its default here, and this launch does try to start one. It
        // still returns true, so an occupied relay does not stop a launch.
        ASSERT_TRUE(second->didFinishLaunching(ui::Application::shared()));
        EXPECT_EQ(second->urlRelayState(), app::UrlRelay::StartResult::AlreadyRunning);
        EXPECT_TRUE(log.contains("Another rvplayer is running"));
        shelltest::tearDown(second);
    }
    // A login return that answers no login of ours changes nothing.
    const std::string url = "fb" + social::facebookAppId() +
                            "://authorize#access_token=abc&expires_in=3600&state=forged";
    // Delivered only says that the URL reached the running instance, not that the login was
    // accepted; that is checked separately below.
    EXPECT_EQ(app::sendURLToRunningInstance(url), app::RelayResult::Delivered);
    // The condition is never true, so the loop runs for the full 200 ms. A refused URL changes
    // nothing that could be waited for, and checking at once might pass merely because the URL had
    // not been handled yet.
    foundation::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(delegate->handleOpenURL(url));
    EXPECT_EQ(delegate->facebook()->accessToken(), "");
    EXPECT_FALSE(delegate->facebook()->isSessionValid());
    // A login of ours comes back through the relay with its state and is taken.
    std::string loginURL;
    // Captures the login page's address instead of opening a browser, and reports success. The
    // lambda writes to a local by reference, so it must not be called after this test returns.
    delegate->facebook()->setURLOpener([&](const std::string& u) {
        loginURL = u;
        return true;
    });
    delegate->facebook()->authorize({"publish_stream"});
    const size_t at = loginURL.find("state=");
    ASSERT_NE(at, std::string::npos) << loginURL;
    // Skips the six characters of "state=" and cuts at the next '&': "state=ab12&x=1" gives
    // "ab12". If the state comes last, find returns npos and substr keeps the rest. The value is
    // sent back exactly as it was written in the URL.
    std::string state = loginURL.substr(at + 6);
    state = state.substr(0, state.find('&'));
    const std::string answer = "fb" + social::facebookAppId() +
                               "://authorize#access_token=token123&expires_in=3600&state=" + state;
    ASSERT_EQ(app::sendURLToRunningInstance(answer), app::RelayResult::Delivered);
    EXPECT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return delegate->facebook()->accessToken() == "token123"; },
        std::chrono::seconds(5)));
    EXPECT_TRUE(delegate->facebook()->isSessionValid());
    shelltest::tearDown(delegate);
    foundation::RunLoop::main().runPending();
    shelltest::registerLoginSchemeHandler(false);
}

// --- The picture scan -----------------------------------------------------------------------

void writeFile(const fs::path& path, const std::string& bytes) {
    // Replaces an existing file. Zero bytes inside the string are written too, which the icon
    // files need.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Low byte first, whatever the machine's own order: 0x1234 becomes 34 12. The braces build the
// string from two chars, so a zero byte is kept rather than ending it; bits above the 16th are
// dropped.
std::string le16(unsigned v) {
    return {char(v & 0xff), char((v >> 8) & 0xff)};
}
std::string le32(unsigned v) {
    // The low half goes first, so 22 becomes 16 00 00 00.
    return le16(v & 0xffff) + le16(v >> 16);
}

// A 2×2 icon (type 1) or cursor (type 2) with one 32-bit picture.
std::string iconFile(unsigned type) {
    const unsigned w = 2, h = 2;
    // A 40-byte bitmap header: 16 bytes of filled fields and six zero ones of 4 bytes. The height
    // is doubled because in an icon it counts the colour rows and the mask rows together, here 4
    // for a picture 2 high.
    std::string dib = le32(40) + le32(w) + le32(h * 2) + le16(1) + le16(32) + le32(0) + le32(0) +
                      le32(0) + le32(0) + le32(0) + le32(0);
    // Four pixels of 4 bytes in the order blue, green, red, alpha; the alpha of 0xff makes them
    // opaque.
    for (unsigned i = 0; i < w * h; ++i) dib += std::string("\x20\x40\xc0\xff", 4);
    // Each mask row needs 2 bits but takes 4 bytes, so 8 bytes are added and the bitmap comes to
    // 40 + 16 + 8 = 64.
    dib += std::string(h * 4, '\0');  // the transparency mask, rows padded to 4 bytes
    std::string file = le16(0) + le16(type) + le16(1);
    file += std::string{char(w), char(h), 0, 0};
    // These two fields depend on the type: a cursor holds its hotspot here, at (1, 1), an icon its
    // colour planes and bits per pixel.
    file += type == 2 ? le16(1) + le16(1) : le16(1) + le16(32);
    // The size of the bitmap, 64, and its offset in the file, 22: the 6-byte file header plus this
    // one 16-byte entry. A second picture would need another entry and move the offset.
    file += le32(unsigned(dib.size())) + le32(6 + 16);
    return file + dib;
}

// An XBM picture is C source text. One byte holds a row of 8 pixels, so two bytes make the 8×2
// picture.
const char* kXbm =
    "#define mask_width 8\n#define mask_height 2\n"
    "static unsigned char mask_bits[] = {\n   0xff, 0x81 };\n";

TEST(PictureScan, ExtensionsAreComparedExactly) {
    // Only all-lowercase and all-uppercase spellings count, so "a.Png" is refused, and the part
    // after the last dot decides. ".png" is accepted although std::filesystem sees no extension in
    // such a name.
    const std::pair<const char*, bool> cases[] = {
        {"a.png", true},  {"a.PNG", true},      {"a.Png", false},    {"a.jpg", true},
        {"a.JPG", true},  {"a.jpeg", true},     {"a.JPEG", true},    {"a.Jpeg", false},
        {"a.tiff", true}, {"a.TIFF", true},     {"scan.tif", false}, {"a.gif", true},
        {"a.GIF", true},  {"a.bmp", true},      {"a.BMP", true},     {"a.ico", true},
        {"a.ICO", true},  {"a.bmpf", true},     {"a.BMPF", true},    {"a.cur", true},
        {"a.CUR", true},  {"a.xbm", true},      {"a.XBM", true},     {"a.webp", false},
        {"png", false},   {"a.png.txt", false}, {"a.txt.png", true}, {".png", true},
        {"a.", false},    {"a.pngx", false},
    };
    for (const auto& [name, accepted] : cases)
        EXPECT_EQ(app::hasPictureExtension(name), accepted) << name;
    // Ten extensions in two spellings each; adding one to the scan changes this number and should
    // bring new rows above.
    EXPECT_EQ(app::pictureExtensions().size(), 20u);
}

TEST(PictureScan, OffersThePicturesOfTheFolderThatDecode) {
    const fs::path dir = rvtest::scratchDirectory("shell_picture_scan");
    const fs::path png = rvtest::fixture(
        "shell_picture.png", {"-f", "lavfi", "-i", "color=c=red:s=16x8", "-frames:v", "1"});
    // This file and scan.tif hold a valid picture, so only their names can keep them out.
    fs::copy_file(png, dir / "photo.Png");
    fs::copy_file(png, dir / "scan.tif");
    fs::copy_file(png, dir / "holiday.png");
    // Needs a file system that tells case apart; on any other, this copy would throw because
    // holiday.png already exists.
    fs::copy_file(png, dir / "HOLIDAY.PNG");
    writeFile(dir / "icon.ico", iconFile(1));
    writeFile(dir / "pointer.cur", iconFile(2));
    writeFile(dir / "mask.xbm", kXbm);
    // The opposite case: the extension is accepted and the contents are not.
    writeFile(dir / "broken.jpg", "not a picture");
    // A folder with a picture's name must not be offered, and the picture in "sub" must not be
    // found, as the scan does not go into subfolders.
    fs::create_directories(dir / "album.png");
    fs::create_directories(dir / "sub");
    fs::copy_file(png, dir / "sub/deep.png");

    LogCapture log;
    std::optional<std::vector<app::ScannedPicture>> scanned;
    // Every picture found comes with its picture.
    const auto thumbnails =
        std::make_shared<pictures::GridThumbnails>(desktop::ThumbnailCache::shared(), 65, 2);
    // The result arrives through the callback while the run loop turns. The optional tells "no
    // answer yet" from "answered with no pictures".
    app::scanPictures(dir, thumbnails, 100,
                      [&](std::vector<app::ScannedPicture> found) { scanned = found; });
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return scanned.has_value(); }));
    const std::vector<app::ScannedPicture>& pictures = *scanned;
    std::set<std::string> names;
    for (const auto& p : pictures) {
        names.insert(p.path.filename().string());
        ASSERT_TRUE(p.image) << p.path;
        // Compared as strings because path equality ignores repeated separators; a doubled slash
        // would go unnoticed.
        EXPECT_EQ(p.path.string(), dir.string() + "/" + p.path.filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"holiday.png", "HOLIDAY.PNG", "icon.ico", "pointer.cur",
                                            "mask.xbm"}));
    // The set would swallow a picture reported twice; equal sizes rule that out.
    EXPECT_EQ(pictures.size(), names.size());
    for (const auto& p : pictures) {
        const std::string name = p.path.filename().string();
        // The fixture is 16 pixels wide. The smaller pictures keep their own widths, so a
        // thumbnail that had been enlarged would fail here.
        int expectedWidth = 16;
        if (name == "icon.ico" || name == "pointer.cur") expectedWidth = 2;
        if (name == "mask.xbm") expectedWidth = 8;
        EXPECT_EQ(p.image->pixelWidth(), expectedWidth) << name;
    }
    // What cannot be decoded is left out with a line on the console.
    EXPECT_TRUE(log.contains("broken.jpg"));

    // A folder that cannot be listed has no pictures.
    scanned.reset();
    // The optional was emptied first, since the earlier result would end the wait at once.
    // `pictures` refers to that earlier result and is not used any more.
    app::scanPictures(dir / "missing", thumbnails, 100,
                      [&](std::vector<app::ScannedPicture> found) { scanned = found; });
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return scanned.has_value(); }));
    EXPECT_TRUE(scanned->empty());
}

TEST(PictureScan, ThePicturesButtonScansTheDocumentsFolder) {
    shelltest::registerLoginSchemeHandler(true);
    const fs::path docs = shelltest::documentsFolder();
    const fs::path png = rvtest::fixture(
        "shell_picture.png", {"-f", "lavfi", "-i", "color=c=red:s=16x8", "-frames:v", "1"});
    // Overwriting lets the test run again after one that stopped before its clean-up; copy_file
    // would otherwise throw on the existing file.
    fs::copy_file(png, docs / "one.png", fs::copy_options::overwrite_existing);
    fs::copy_file(png, docs / "two.Png", fs::copy_options::overwrite_existing);
    writeFile(docs / "three.xbm", kXbm);
    auto delegate = shelltest::launch(ui::DeviceClass::Phone);
    ASSERT_TRUE(delegate);
    EXPECT_EQ(foundation::documentsDirectory(), docs);
    delegate->viewController()->pictButtonAction();
    // The action returns before the scan is done; the flag falls when it has ended, and the grid
    // is expected on screen by then.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return !delegate->viewController()->isScanningPictures(); }));
    auto grid = std::dynamic_pointer_cast<CustomImagePicker>(
        delegate->viewController()->presentedViewController());
    ASSERT_TRUE(grid);
    // two.Png is a valid picture but its mixed-case extension keeps it out. The count is fatal
    // because the next lines index the list.
    ASSERT_EQ(grid->urls().size(), 2u);
    EXPECT_EQ(grid->urls()[0], docs / "one.png");
    EXPECT_EQ(grid->urls()[1], docs / "three.xbm");
    shelltest::tearDown(delegate);
    // The documents folder is not a scratch folder of this test, so its pictures are removed
    // before another test can find them there.
    for (const char* name : {"one.png", "two.Png", "three.xbm"}) fs::remove(docs / name);
    shelltest::registerLoginSchemeHandler(false);
}

}  // namespace
