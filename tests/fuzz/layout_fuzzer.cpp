// Layout files as the loader reads them: any bytes in resources/layouts/<name>.json. The loader
// either builds the whole view tree and binds it to its screen, or refuses with a message and
// binds nothing at all. A tree that was built is laid out at two sizes and drawn.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/core/layout.h"
#include "platform/ui/core/view_controller.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// Bounds of the work one input may ask for, so that a slow input is a finding, not the norm.
constexpr int kRows = 40;
constexpr int kDrawPixels = 64;

// A screen with outlets of several kinds, actions, and a table's data source and delegate.
class FuzzScreen : public ui::ViewController,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate {
  public:
    FuzzScreen() {
        bindOutlet("view", anyView);
        bindOutlet("label", label);
        bindOutlet("button", button);
        bindOutlet("table", table);
        bindAction("tap", [](ui::View&) {});
        bindAction("back:", [](ui::View&) {});
    }
    bool boundAnything() const { return anyView || label || button || table; }

    int numberOfRowsInSection(ui::TableView&, int) override { return kRows; }
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView& t,
                                                 const ui::IndexPath& path) override {
        auto cell = t.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("row " + std::to_string(path.row));
        return cell;
    }

    ui::View::Ptr anyView;
    ui::Label::Ptr label;
    ui::Button::Ptr button;
    ui::TableView::Ptr table;
};

fs::path gResources;

void layOutAndDraw(ui::View& view) {
    view.layoutIfNeeded();
    nlohmann::json description;
    view.describe(description);
    const ui::Rect bounds = view.bounds();
    if (view.drawsContent() && bounds.width() > 0 && bounds.height() > 0) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kDrawPixels, kDrawPixels);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, kDrawPixels / bounds.width(), kDrawPixels / bounds.height());
        cairo_translate(cr, -bounds.x(), -bounds.y());
        view.draw(cr, bounds);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    for (const auto& sub : view.subviews()) layOutAndDraw(*sub);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rvfuzz::useHeadlessEnvironment();
    // The loader reads layouts/<name>.json from the resources; the images stay the real ones.
    const fs::path real = std::getenv("RVPLAYER_RESOURCES");
    gResources = rvfuzz::scratchFolder("layout");
    fs::create_directories(gResources / "layouts");
    fs::create_directory_symlink(fs::absolute(real / "images"), gResources / "images");
    setenv("RVPLAYER_RESOURCES", gResources.c_str(), 1);
    foundation::RunLoop::main();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(gResources / "layouts/fuzz.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (bool withOwner : {true, false}) {
        auto screen = std::make_shared<FuzzScreen>();
        std::string error;
        ui::View::Ptr root =
            ui::LayoutLoader::load("fuzz", withOwner ? screen.get() : nullptr, &error);
        // A view and no error, or an error and nothing built or bound.
        FUZZ_CHECK((root == nullptr) == !error.empty());
        if (!root) {
            FUZZ_CHECK(!screen->boundAnything());
            continue;
        }
        root->setFrame(ui::Rect(0, 0, 320, 480));
        layOutAndDraw(*root);
        root->setFrame(ui::Rect(0, 0, 1024, 768));
        layOutAndDraw(*root);
    }
    foundation::RunLoop::main().runPending();
    return 0;
}
