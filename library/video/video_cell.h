// One row of the video list: a cell with a picture box, the file's name, and under the name
// three small labels side by side (picture size, duration, file size), built from the video
// catalogue's row facts.
//
// Geometry (points): the row is H = 80 high; the cell is built 320 wide on a phone and 768 on
// a tablet in portrait, 480 and 1024 in landscape, whatever the table's width, and its labels
// follow their autoresizing masks when the table sizes the cell. The picture keeps its aspect
// ratio inside an H × H square 10 points from the left edge, centred vertically.
#pragma once

#include <string>

#include "library/video/video_catalogue.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/core/screen.h"

namespace video {

inline constexpr double kRowHeight = kRowPictureSide;
// The small labels' text size.
inline constexpr double kSmallTextPhone = 10;
inline constexpr double kSmallTextPad = 16;
inline constexpr double kNameFontSize = 20;
// The picture box's distance from the cell's left edge.
inline constexpr double kPictureMargin = 10;

// The width a cell is built with.
double cellWidth(ui::InterfaceOrientation orientation, bool pad);

// The picture box's frame for a picture of `picture` points in a cell `rowHeight` high; an
// empty rectangle for a picture without area.
ui::Rect pictureBoxFrame(double rowHeight, ui::Size picture);

// "Cell%d" with the row.
std::string cellIdentifier(int row);

// The cell's views, by the names they carry in the automation dump.
struct VideoCellViews {
    ui::TableViewCell::Ptr cell;
    ui::ImageView::Ptr pictureBox;    // "pictureBox"
    ui::Label::Ptr nameLabel;         // "nameLabel"
    ui::Label::Ptr pictureSizeLabel;  // "pictureSizeLabel"
    ui::Label::Ptr durationLabel;     // "durationLabel"
    ui::Label::Ptr sizeLabel;         // "sizeLabel"; absent when the size cannot be read
};

// Builds the cell of the documents folder's video `name` for `row` (new, with the identifier
// cellIdentifier(row)) and asks the platform for its duration and thumbnail (platformFacts):
// the cell shows them when they come (at once when they were found ahead), even if the row has
// scrolled away meanwhile. When the platform has no picture, the decoded thumbnail's completion
// fills the picture box, the picture size and the decoder's duration later. The completions do
// not keep the cell: one that nobody holds any more (the table let it go) is not filled, and no
// decoded thumbnail is started for it.
VideoCellViews buildVideoCell(int row, const std::string& name,
                              ui::InterfaceOrientation orientation, bool pad);

// Puts `picture` into the picture box and fits it to the cell's current height.
void fitPicture(const ui::TableViewCell& cell, ui::ImageView& pictureBox,
                const ui::Image::Ptr& picture);

}  // namespace video
