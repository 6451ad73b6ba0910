#include "library/pictures/picture_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "library/pictures/picture_codec.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"

namespace pictures {
namespace {

// One scan: the workers take the next file by index and put its picture in the same slot, so
// the order of the list survives whatever order the decodes finish in.
struct Scan {
    std::vector<std::filesystem::path> paths;
    int minSidePixels = 0;
    ScanCompletion completion;
    std::vector<ui::Image::Ptr> images;
    std::atomic<size_t> next{0};
    std::atomic<unsigned> workersLeft{0};

    void work() {
        for (size_t i = next++; i < paths.size(); i = next++) {
            std::string error;
            images[i] = decodeReducedPicture(paths[i], minSidePixels, &error);
            if (!images[i]) {
                foundation::log(
                    "Couldn't read the picture %s: %s",
                    foundation::documents::displayName(paths[i].filename().string()).c_str(),
                    error.c_str());
            }
        }
    }

    // On the main queue, once every worker is done.
    void finish() {
        std::vector<ScannedPicture> pictures;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (images[i]) pictures.push_back({std::move(images[i]), paths[i]});
        }
        if (completion) completion(std::move(pictures));
    }
};

}  // namespace

void loadReducedPictures(std::vector<std::filesystem::path> paths, int minSidePixels,
                         ScanCompletion completion) {
    auto scan = std::make_shared<Scan>();
    scan->paths = std::move(paths);
    scan->minSidePixels = minSidePixels;
    scan->completion = std::move(completion);
    scan->images.resize(scan->paths.size());
    if (scan->paths.empty()) {
        dispatch::Queue::main().async([scan] { scan->finish(); });
        return;
    }
    // One decode per processor: more would only add memory for pictures in flight.
    const unsigned workers = static_cast<unsigned>(
        std::min<size_t>(scan->paths.size(), std::max(1u, std::thread::hardware_concurrency())));
    scan->workersLeft = workers;
    for (unsigned w = 0; w < workers; ++w) {
        dispatch::Queue::global().async([scan] {
            scan->work();
            if (--scan->workersLeft == 0) dispatch::Queue::main().async([scan] { scan->finish(); });
        });
    }
}

}  // namespace pictures
