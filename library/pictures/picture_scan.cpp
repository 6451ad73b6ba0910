#include "library/pictures/picture_scan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"

namespace pictures {
namespace {

// One scan: the workers take the next file by index and put what they found in the same slot,
// so the order of the list survives whatever order the files finish in.
struct Scan {
    std::vector<std::filesystem::path> paths;
    std::shared_ptr<const GridThumbnails> thumbnails;
    size_t keepFirst = 0;
    ScanCompletion completion;
    std::vector<GridThumbnails::Result> results;
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    std::atomic<unsigned> workersLeft{0};

    void work() {
        for (size_t i = next++; i < paths.size(); i = next++) {
            // Pictures are kept for the first ones the grid shows; a file that failed before
            // this one moves the later ones up (counting the failures seen so far keeps a few
            // more than needed at most).
            const bool withPictures = i < keepFirst + failed.load();
            results[i] = thumbnails->make(paths[i], withPictures);
            if (!results[i].ok) {
                ++failed;
                foundation::log(
                    "Couldn't read the picture %s: %s",
                    foundation::documents::displayName(paths[i].filename().string()).c_str(),
                    results[i].error.c_str());
            }
        }
    }

    // On the main queue, once every worker is done.
    void finish() {
        std::vector<ScannedPicture> pictures;
        for (size_t i = 0; i < paths.size(); ++i) {
            GridThumbnails::Result& r = results[i];
            if (!r.ok) continue;
            ScannedPicture picture{paths[i], nullptr, nullptr};
            if (pictures.size() < keepFirst) {
                picture.image = std::move(r.picture);
                picture.thumbnail = std::move(r.thumbnail);
            }
            pictures.push_back(std::move(picture));
        }
        results.clear();
        if (completion) completion(std::move(pictures));
    }
};

}  // namespace

void scanGridPictures(std::vector<std::filesystem::path> paths,
                      std::shared_ptr<const GridThumbnails> thumbnails, size_t keepFirst,
                      ScanCompletion completion) {
    auto scan = std::make_shared<Scan>();
    scan->paths = std::move(paths);
    scan->thumbnails = std::move(thumbnails);
    scan->keepFirst = keepFirst;
    scan->completion = std::move(completion);
    scan->results.resize(scan->paths.size());
    if (scan->paths.empty()) {
        dispatch::Queue::main().async([scan] { scan->finish(); });
        return;
    }
    // One file per processor: more would only add memory for pictures in flight.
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
