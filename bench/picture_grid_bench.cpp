// From the Pictures tap to the picture grid on screen, over a documents folder of 30 camera-sized
// photographs (4000 × 3000 JPEGs, generated with ffmpeg into build/fixtures at the first run),
// against the straightforward way: every picture decoded whole on the main thread and kept, each
// thumbnail scaled and cropped from the whole picture.
//
// Each way runs in a process of its own (this program starts itself again), so that the peak
// resident memory of one says nothing about the other; the two alternate for several rounds in
// the same run and the medians are compared. Printed: seconds from the tap to the grid shown
// (its transition ended) and to the grid presented (scan done), the peak RSS of each process, and
// the ratios straightforward ÷ ours. The targets: at least 4× faster, at most a fifth of the
// memory. Each run of ours starts with an empty thumbnail cache of its own (a first visit).
//
//   build/bench/picture_grid_bench            run both ways and compare
//   build/bench/picture_grid_bench --child ours|straightforward DIR   one measurement
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ViewController.h"
#include "app/device_class.h"
#include "library/pictures/CustomImagePicker.h"
#include "library/pictures/thumbnail.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/automation.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPictures = 30;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// Each way runs this many times, alternately.
constexpr int kRounds = 3;
constexpr double kTargetSpeedup = 4.0;
constexpr double kTargetMemory = 5.0;

// The photographs: smooth gradients with a sensor's grain, so that they cost to decode what
// camera pictures cost.
fs::path makePictures() {
    fs::path dir;
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "bench_picture_grid_" + std::to_string(i) + ".jpg";
        const fs::path p = rvtest::fixture(
            name, {"-f", "lavfi", "-i",
                   "gradients=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                       ":seed=" + std::to_string(i + 1) + ":n=6",
                   "-vf", "noise=alls=10:allf=u", "-frames:v", "1", "-q:v", "3"});
        // The documents folder holds these pictures and nothing else.
        dir = p.parent_path() / "bench_picture_grid";
        fs::create_directories(dir);
        std::error_code ec;
        if (!fs::exists(dir / name)) fs::create_hard_link(p, dir / name, ec);
        if (ec) fs::copy_file(p, dir / name, fs::copy_options::overwrite_existing);
    }
    return dir;
}

long peakRSSKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The menu's pictures action as the straightforward way does it: on the main thread, each
// picture decoded whole, its thumbnail scaled from it, and both handed to the grid.
void straightforwardPictButtonAction(ViewController& menu) {
    auto picker =
        std::make_shared<CustomImagePicker>(app::presentedLayoutName("CustomImagePicker"));
    const fs::path folder = foundation::documentsDirectory();
    const double s = picker->geometry().thumbSize;
    for (const std::string& name :
         foundation::documents::filteredListing(folder, app::pictureExtensions())) {
        const fs::path path = folder.string() + "/" + name;
        ui::Image::Ptr image = ui::Image::fromFile(path);
        if (!image) continue;
        ui::Image::Ptr thumb = pictures::imageByScalingAndCroppingForSize(
            *image, {s, s}, ui::Application::shared().screen().scale());
        if (thumb) picker->addImage({path, image, thumb});
    }
    menu.presentScreen(picker);
}

int runChild(const std::string& way, const fs::path& documents) {
    setenv("RVPLAYER_DOCUMENTS", documents.c_str(), 1);
    ui::Application& application = ui::Application::shared();
    ui::ApplicationOptions options;
    options.device = ui::DeviceClass::Phone;
    application.configure(options);
    application.startEventHandling();
    auto delegate = std::make_shared<AppDelegate>();
    delegate->setStartsURLRelay(false);
    if (!delegate->didFinishLaunching(application)) return 1;
    ui::Automation::settle();
    const std::shared_ptr<ViewController> menu = delegate->viewController();

    const long rssBefore = peakRSSKilobytes();
    const Clock::time_point tap = Clock::now();
    if (way == "ours") {
        menu->pictButtonAction();
    } else {
        straightforwardPictButtonAction(*menu);
    }
    Clock::time_point presented{};
    std::shared_ptr<CustomImagePicker> grid;
    const bool shown = foundation::RunLoop::main().runUntil(
        [&] {
            grid = std::dynamic_pointer_cast<CustomImagePicker>(menu->presentedViewController());
            if (grid && presented == Clock::time_point{}) presented = Clock::now();
            return grid && grid->isVisible();
        },
        std::chrono::minutes(5));
    const Clock::time_point end = Clock::now();
    if (!shown) {
        std::fprintf(stderr, "picture_grid_bench: the grid was not shown\n");
        return 1;
    }
    std::printf("%s %.4f %.4f %ld %ld %zu\n", way.c_str(),
                std::chrono::duration<double>(end - tap).count(),
                std::chrono::duration<double>(presented - tap).count(), peakRSSKilobytes(),
                rssBefore, grid->thumbs().size());
    std::fflush(stdout);
    // Leaving at once: tearing the application down is not part of the measurement.
    std::_Exit(0);
}

struct Sample {
    double shown = 0;
    double presented = 0;
    long peakKB = 0;
    long launchKB = 0;
    size_t thumbnails = 0;
};

bool measure(const std::string& self, const std::string& way, const fs::path& dir, Sample& out) {
    std::string output;
    // The desktop's thumbnail cache, empty: every run is a first visit.
    const fs::path cache = dir.parent_path() / "bench_picture_grid_cache";
    fs::remove_all(cache);
    fs::create_directories(cache);
    rvtest::ProgramOptions options;
    options.environment["XDG_CACHE_HOME"] = cache.string();
    const int status = rvtest::runProgram({self, "--child", way, dir.string()}, &output, options);
    char name[32] = {};
    if (status != 0 ||
        std::sscanf(output.c_str(), "%31s %lf %lf %ld %ld %zu", name, &out.shown, &out.presented,
                    &out.peakKB, &out.launchKB, &out.thumbnails) != 6) {
        std::fprintf(stderr, "picture_grid_bench: the %s run failed (status %d): %s\n", way.c_str(),
                     status, output.c_str());
        return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The measured processes run without a desktop: no keyring to ask, no window to show.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rvplayer-bench-bus", 1);
    if (!std::getenv("RVPLAYER_RESOURCES"))
        setenv("RVPLAYER_RESOURCES", RV_SOURCE_DIR "/resources", 1);
    if (argc == 4 && std::string(argv[1]) == "--child") {
        foundation::setLogSink([](const std::string&) {});
        return runChild(argv[2], argv[3]);
    }

    const fs::path dir = makePictures();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::printf(
        "picture_grid: %d pictures of %d x %d, %d rounds per way, each in its own process\n",
        kPictures, kWidth, kHeight, kRounds);
    std::vector<Sample> ours, plain;
    for (int round = 0; round < kRounds; ++round) {
        Sample a, b;
        if (!measure(self, "ours", dir, a) || !measure(self, "straightforward", dir, b)) return 1;
        ours.push_back(a);
        plain.push_back(b);
        std::printf(
            "  round %d: ours %.3f s (scan %.3f s) %ld MB peak | straightforward %.3f s "
            "(scan %.3f s) %ld MB peak\n",
            round + 1, a.shown, a.presented, a.peakKB / 1024, b.shown, b.presented,
            b.peakKB / 1024);
        if (a.thumbnails != static_cast<size_t>(kPictures) ||
            b.thumbnails != static_cast<size_t>(kPictures)) {
            std::fprintf(stderr, "picture_grid_bench: a grid misses pictures (%zu, %zu)\n",
                         a.thumbnails, b.thumbnails);
            return 1;
        }
    }
    auto field = [](const std::vector<Sample>& v, auto member) {
        std::vector<double> values;
        for (const Sample& s : v) values.push_back(static_cast<double>(s.*member));
        return median(values);
    };
    const double oursShown = field(ours, &Sample::shown), plainShown = field(plain, &Sample::shown);
    const double oursScan = field(ours, &Sample::presented);
    const double plainScan = field(plain, &Sample::presented);
    const double oursPeak = field(ours, &Sample::peakKB), plainPeak = field(plain, &Sample::peakKB);
    const double launch = field(ours, &Sample::launchKB);
    const double speedup = plainShown / oursShown;
    const double memory = plainPeak / oursPeak;
    std::printf(
        "tap to grid shown: ours %.3f s, straightforward %.3f s: %.1fx faster "
        "(target >= %.0fx) %s\n",
        oursShown, plainShown, speedup, kTargetSpeedup,
        speedup >= kTargetSpeedup ? "ok" : "MISSED");
    std::printf("tap to grid presented (the scan): ours %.3f s, straightforward %.3f s: %.1fx\n",
                oursScan, plainScan, plainScan / oursScan);
    std::printf(
        "peak RSS: ours %.0f MB, straightforward %.0f MB (%.0f MB after launch): "
        "ours uses 1/%.1f (target <= 1/%.0f) %s\n",
        oursPeak / 1024, plainPeak / 1024, launch / 1024, memory, kTargetMemory,
        memory >= kTargetMemory ? "ok" : "MISSED");
    return speedup >= kTargetSpeedup && memory >= kTargetMemory ? 0 : 2;
}
