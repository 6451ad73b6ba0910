// `rvplayer FILE` as a person would run it: the application starts on the video player screen,
// shows the picture and the advancing time, plays the sound (captured with SDL's disk audio
// driver), and Escape goes back to the main menu. Driven by an automation script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/social/settings.h"
#include "platform/ui/core/drawing.h"
#include "tests/support/app_run.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// 10 s of colour bars with a 440 Hz tone: longer than the script runs, so that the end of the
// file does not rewind it.
std::string movieFile() {
    return rvtest::fixture("screen_app_av.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10", "-f",
                            "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=10",
                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-b:a", "64k", "-shortest"})
        .string();
}

using rvtest::findView;
using rvtest::readJSON;

std::string textOf(const nlohmann::json& dump, const std::string& name) {
    const nlohmann::json* v = findView(dump, name);
    return v ? v->value("text", "") : "(no " + name + ")";
}

// "H:MM:SS" as seconds.
int seconds(const std::string& text) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return -1;
    return h * 3600 + m * 60 + s;
}

TEST(PlayerApplicationTest, RvplayerFileShowsThePictureAdvancesAndPlaysSound) {
    const std::string movie = movieFile();
    const fs::path root = rvtest::scratchDirectory("screen-app");
    // The login scheme's handler is registered, so that no "Setup Error" alert covers the
    // player.
    rvtest::makeApplicationHome(root);

    const fs::path shot = root / "player.png";
    const fs::path first = root / "first.json";
    const fs::path second = root / "second.json";
    const fs::path menu = root / "menu.json";
    const fs::path sound = root / "sound.raw";
    const fs::path script = root / "script.txt";
    std::ofstream(script) << "wait-value progressSlider 0 30000\n"
                          << "screenshot " << shot.string() << "\n"
                          << "dump " << first.string() << "\n"
                          << "wait 1500\n"
                          << "dump " << second.string() << "\n"
                          << "key Escape\n"
                          << "dump " << menu.string() << "\n"
                          << "quit\n";

    // A private desktop: no session bus, no desktop environment, folders of its own. One pixel
    // per point keeps the software GL's work small on a busy machine.
    std::string output;
    ASSERT_EQ(
        rvtest::runApplication(
            root, sound,
            {"--device", "phone", "--scale", "1", "--automation", script.string(), movie}, &output),
        0)
        << output;

    // The player is on top, playing: its bars show, time has passed and goes on passing.
    const nlohmann::json a = readJSON(first);
    const nlohmann::json b = readJSON(second);
    ASSERT_TRUE(findView(a, "topHUD")) << a.dump(1);
    ASSERT_TRUE(findView(a, "glView")) << "no picture surface";
    // The slider moves on between the two dumps; the labels tell the time of the 10 s file.
    const nlohmann::json* slider1 = findView(a, "progressSlider");
    const nlohmann::json* slider2 = findView(b, "progressSlider");
    ASSERT_TRUE(slider1 && slider2);
    const double v1 = slider1->value("value", -1.0), v2 = slider2->value("value", -1.0);
    EXPECT_GT(v1, 0.0);
    EXPECT_GT(v2, v1);
    for (const nlohmann::json* dump : {&a, &b}) {
        const std::string elapsed = textOf(*dump, "progressLabel");
        const std::string left = textOf(*dump, "leftLabel");
        ASSERT_EQ(left.substr(0, 1), "-") << left;
        const int t = seconds(elapsed), r = seconds(left.substr(1));
        // Whole seconds elapsed and remaining add up to 10, or 9 when both were cut down.
        EXPECT_TRUE(t + r == 9 || t + r == 10) << elapsed << " " << left;
    }
    // The picture: the colour bars fill the middle of the screen.
    std::string error;
    ui::Image::Ptr picture = ui::Image::fromFile(shot, &error);
    ASSERT_TRUE(picture) << error;
    std::set<uint32_t> colours;
    const int w = picture->pixelWidth(), h = picture->pixelHeight();
    for (int y = h / 3; y < 2 * h / 3; y += 4) {
        for (int x = 0; x < w; x += 4) {
            const ui::Color c = picture->pixel(x, y);
            colours.insert((uint32_t(c.r * 7) << 6) | (uint32_t(c.g * 7) << 3) | uint32_t(c.b * 7));
        }
    }
    EXPECT_GE(colours.size(), 6u);

    // Escape went back to the main menu.
    const nlohmann::json m = readJSON(menu);
    EXPECT_FALSE(findView(m, "topHUD")) << "the player is still shown";

    // The sound: the captured output is far from silent.
    std::ifstream in(sound, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44100u);
    // The output's samples are 32-bit floats; the tone peaks at 1/8.
    size_t loud = 0;
    float peak = 0;
    const size_t samples = bytes.size() / sizeof(float);
    for (size_t i = 0; i < samples; ++i) {
        float v;
        std::memcpy(&v, bytes.data() + i * sizeof(float), sizeof v);
        ASSERT_TRUE(std::isfinite(v)) << "sample " << i;
        peak = std::max(peak, std::fabs(v));
        if (std::fabs(v) > 0.01f) ++loud;
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(loud, samples / 50) << loud << " of " << samples << " samples are loud";
}

}  // namespace
