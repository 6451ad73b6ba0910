// CustomImagePicker: the picture grid. A landscape-only screen with a vertically scrolling grid
// of square thumbnails of the documents folder's pictures, under a header band that holds the
// back and info buttons. Tapping a thumbnail opens the picture viewer on that picture.
//
// The grid does not look for pictures itself: the main menu finds them, hands each over with
// addImage() (before the view loads; the grid is built once, from what it holds then) and
// presents the screen. What it is handed is the reduced picture the menu decoded for the
// thumbnail, with the file's path; the viewer loads the whole picture from that path.
//
// Keys: Escape goes back to the menu; the wheel and the finger scroll the grid.
//
// View names (automation): "scrollView", the thumbnails "thumb<i>" (i = tag = index in the
// lists), "back", "info".
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/pictures/picture_screens.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/scroll_view.h"
#include "platform/ui/core/drawing.h"
#include "platform/ui/core/view_controller.h"

class CustomImagePicker : public ui::ViewController {
  public:
    // Where the grid puts things, for one device class. Long and short side are the screen's
    // portrait height and width (its landscape width and height).
    struct Geometry {
        double thumbSize = 65;  // s: thumbnails are s × s points
        double gap = 13;        // g: between columns
        double margin = 13;     // m: left of the first column
        double header = 50;     // the band above the grid, left to the buttons
        double longSide = 480;
        double shortSide = 320;
        // Thumbnails per row: as many as fit entirely within the long side, so that every one
        // can be seen (the grid scrolls only vertically).
        int perRow = 6;

        // 65 / 13 / 13 / 50 on phones, 130 / 26 / 26 / 120 on the tablet.
        static Geometry forScreen(ui::Idiom idiom, ui::Size screenSize);
        // (0, header, long side, short side − header).
        ui::Rect scrollFrame() const;
        // Thumbnail `index`: column c, row r → (m + c × (s + g), r × s, s, s); rows touch.
        ui::Rect thumbnailFrame(size_t index) const;
        // (long side, (r + 1) × s) where r is the row after the last thumbnail: a row that has
        // just been filled adds an empty one, and an empty grid is one row high.
        ui::Size contentSize(size_t count) const;
    };

    explicit CustomImagePicker(std::string layoutName);
    // With the layout of the device class ("CustomImagePicker", "_5", "-ipad").
    static std::shared_ptr<CustomImagePicker> create();

    std::string className() const override { return "CustomImagePicker"; }

    void setServices(pictures::PictureScreenServices services) { services_ = std::move(services); }
    const pictures::PictureScreenServices& services() const { return services_; }

    // addImage: appends the picture, its s × s thumbnail and its path to the three lists. A
    // missing picture, or one whose thumbnail cannot be drawn, changes nothing.
    void addImage(ui::Image::Ptr picture, std::filesystem::path url);

    // The three parallel lists (index i describes one picture; i is its thumbnail's tag).
    const std::vector<ui::Image::Ptr>& images() const { return _images; }
    const std::vector<ui::Image::Ptr>& thumbs() const { return _thumbs; }
    const std::vector<std::filesystem::path>& urls() const { return _urls; }
    // The picture last tapped; cleared by the back action.
    const ui::Image::Ptr& selectedImage() const { return _selectedImage; }

    // Outlets and the grid.
    const ui::Button::Ptr& back() const { return _back; }
    const ui::Button::Ptr& info() const { return _info; }
    const ui::ScrollView::Ptr& scrollView() const { return scrollView_; }
    const Geometry& geometry() const { return geometry_; }

    // Actions.
    // Opens the viewer on picture number `tag`.
    void buttonClicked(int tag);
    // Back to the menu.
    void cancel();
    void infoButAction();

    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() const override {
        return ui::kOrientationMaskLandscape;
    }
    bool keyPressed(const ui::KeyEvent& event) override;

  private:
    std::vector<ui::Image::Ptr> _images;
    std::vector<ui::Image::Ptr> _thumbs;
    std::vector<std::filesystem::path> _urls;
    ui::Image::Ptr _selectedImage;
    ui::Button::Ptr _back;
    ui::Button::Ptr _info;
    ui::ScrollView::Ptr scrollView_;
    Geometry geometry_;
    pictures::PictureScreenServices services_;
};
