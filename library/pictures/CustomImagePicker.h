// CustomImagePicker: the picture grid. A landscape-only screen with a vertically scrolling grid
// of square thumbnails of the documents folder's pictures, under a header band that holds the
// back and info buttons. Tapping a thumbnail opens the picture viewer on that picture.
//
// The grid does not look for pictures itself: the main menu finds them, hands each over with
// addImage() (before the view loads; the grid's list is fixed from then on) and presents the
// screen. What it is handed is each file's path, and for the first pictures (the ones the grid
// shows when it opens, see picturesShownFirst()) the picture the menu's scan made the
// thumbnail from and the thumbnail itself (pictures::scanGridPictures, off the main thread).
// The viewer loads the whole picture from the path.
//
// However many pictures there are, the grid holds buttons for the rows on screen and one row
// above and below them (moved to other rows as the grid scrolls), thumbnails made for a
// screenful beyond them each way, and pictures and thumbnails kept for one screenful more:
// the others are made again, on the global queue, from the desktop's thumbnail cache
// (GridThumbnails) when they come near the screen. A thumbnail not made yet leaves its button
// empty.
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

#include "library/pictures/grid_thumbnails.h"
#include "library/pictures/picture_scan.h"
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
        // Rows the scroll view shows when scrolled to the top, ceil(height ÷ s) (at least
        // one): also how far the grid looks ahead each way.
        size_t rowsOnScreen() const;
    };

    explicit CustomImagePicker(std::string layoutName);
    // With the layout of the device class ("CustomImagePicker", "_5", "-ipad").
    static std::shared_ptr<CustomImagePicker> create();

    std::string className() const override { return "CustomImagePicker"; }

    void setServices(pictures::PictureScreenServices services) { services_ = std::move(services); }
    const pictures::PictureScreenServices& services() const { return services_; }

    // addImage: appends the file's path, and its picture and s × s thumbnail when they come
    // with it, to the three lists. Nothing is scaled here. Before the view loads.
    void addImage(pictures::ScannedPicture picture);

    // The three parallel lists (index i describes one picture; i is its thumbnail's tag). The
    // pictures and thumbnails not held now (far from the screen, or not made yet) are nullptr.
    const std::vector<ui::Image::Ptr>& images() const { return _images; }
    const std::vector<ui::Image::Ptr>& thumbs() const { return _thumbs; }
    const std::vector<std::filesystem::path>& urls() const { return _urls; }
    // The picture last tapped; cleared by the back action.
    const ui::Image::Ptr& selectedImage() const { return _selectedImage; }

    // How the grid's thumbnails are made (the desktop's thumbnail cache, the grid's squares at
    // the screen's scale); the menu's scan makes the first ones with it.
    const std::shared_ptr<const pictures::GridThumbnails>& thumbnails() const {
        return thumbnails_;
    }
    // How many pictures the grid makes thumbnails for, with its look-ahead, when it opens.
    size_t picturesShownFirst() const;
    // The thumbnail buttons there are now (in the scroll view).
    size_t thumbnailButtons() const { return buttonCount_; }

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
    // Where a picture's thumbnail is.
    enum class Slot : unsigned char { Empty, Loading, Held, Failed };
    // Indexes [first, last).
    struct Range {
        size_t first = 0;
        size_t last = 0;
        bool contains(size_t i) const { return i >= first && i < last; }
    };

    // The pictures of rows first to last (exclusive), within the list.
    Range rowsRange(double firstRow, double lastRow) const;
    // Buttons, thumbnails and loads for where the grid is scrolled now.
    void updateRows();
    ui::Button::Ptr takeButton();
    void showThumbnail(size_t index);
    void loadThumbnails();
    void thumbnailLoaded(size_t index, pictures::GridThumbnails::Result result);

    std::vector<ui::Image::Ptr> _images;
    std::vector<ui::Image::Ptr> _thumbs;
    std::vector<std::filesystem::path> _urls;
    ui::Image::Ptr _selectedImage;
    ui::Button::Ptr _back;
    ui::Button::Ptr _info;
    ui::ScrollView::Ptr scrollView_;
    Geometry geometry_;
    pictures::PictureScreenServices services_;
    std::shared_ptr<const pictures::GridThumbnails> thumbnails_;

    std::vector<Slot> slots_;
    std::vector<ui::Button::Ptr> buttons_;       // by index: the ones in the scroll view
    std::vector<ui::Button::Ptr> spareButtons_;  // taken out, to be used again
    size_t buttonCount_ = 0;
    Range onScreen_;
    Range shown_;   // with buttons
    Range loaded_;  // thumbnails made
    Range held_;    // thumbnails kept
    unsigned loading_ = 0;
};
