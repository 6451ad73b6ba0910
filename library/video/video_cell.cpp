#include "library/video/video_cell.h"

#include <algorithm>
#include <limits>

#include "library/video/video_catalogue.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"

namespace video {

namespace {

// Cell widths by orientation (phone, tablet).
constexpr double kPortraitWidthPhone = 320;
constexpr double kPortraitWidthPad = 768;
constexpr double kLandscapeWidthPhone = 480;
constexpr double kLandscapeWidthPad = 1024;

// The labels: the name on top, the small ones on one line under it.
constexpr double kTextGap = 10;
constexpr double kNameTop = 10;
constexpr double kNameHeight = 20;
constexpr double kNameRightMargin = 30;
constexpr double kSmallLabelsTop = 50;

// The selected row's background: a warm yellow.
constexpr ui::Color kSelectedBackground{0.98f, 0.807f, 0.18f, 1.0f};
constexpr ui::Color kNameColor{0.04f, 0.04f, 0.04f, 1.0f};
constexpr const char* kSmallLabelFont = "Arial";

ui::Label::Ptr smallLabel(const char* name, const ui::Rect& frame, double textSize,
                          const std::string& text) {
    auto label = ui::Label::create(frame);
    label->setName(name);
    label->setText(text);
    label->setFont(ui::Font::named(kSmallLabelFont, textSize));
    label->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::gray());
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    label->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    return label;
}

}  // namespace

double cellWidth(ui::InterfaceOrientation orientation, bool pad) {
    if (ui::isPortrait(orientation)) return pad ? kPortraitWidthPad : kPortraitWidthPhone;
    return pad ? kLandscapeWidthPad : kLandscapeWidthPhone;
}

ui::Rect pictureBoxFrame(double rowHeight, ui::Size picture) {
    if (!(picture.width > 0) || !(picture.height > 0)) return {};
    const double s = std::min(rowHeight / picture.height, rowHeight / picture.width);
    return {kPictureMargin, (rowHeight - s * picture.height) / 2, s * picture.width,
            s * picture.height};
}

std::string cellIdentifier(int row) {
    return foundation::format("Cell%d", row);
}

void fitPicture(const ui::TableViewCell& cell, ui::ImageView& pictureBox,
                const ui::Image::Ptr& picture) {
    pictureBox.setImage(picture);
    if (picture) pictureBox.setFrame(pictureBoxFrame(cell.frame().height(), picture->size()));
}

VideoCellViews buildVideoCell(int row, const std::string& name,
                              ui::InterfaceOrientation orientation, bool pad) {
    VideoCellViews v;
    v.cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, cellIdentifier(row));
    ui::TableViewCell& cell = *v.cell;
    cell.setName(cellIdentifier(row));

    auto selected = ui::View::create();
    selected->setBackgroundColor(kSelectedBackground);
    cell.setSelectedBackgroundView(selected);

    const double W = cellWidth(orientation, pad);
    const ui::Rect current = cell.frame();
    cell.setFrame(ui::Rect(current.x(), current.y(), W, kRowHeight));

    v.pictureBox = ui::ImageView::create();
    v.pictureBox->setName("pictureBox");
    cell.addSubview(v.pictureBox);

    // H and W read back from the cell.
    const double H = cell.frame().height();
    const double cellW = cell.frame().width();
    const double d = pad ? kSmallTextPad : kSmallTextPhone;

    v.nameLabel = ui::Label::create(
        ui::Rect(H + 2 * kTextGap, kNameTop, cellW - H - kNameRightMargin, kNameHeight));
    v.nameLabel->setName("nameLabel");
    // A name that is not valid UTF-8 is shown with replacement characters.
    v.nameLabel->setText(foundation::documents::displayName(name));
    v.nameLabel->setFont(ui::Font::boldSystem(kNameFontSize));
    v.nameLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    v.nameLabel->setTextAlignment(ui::TextAlignment::Center);
    v.nameLabel->setTextColor(kNameColor);
    v.nameLabel->setBackgroundColor(ui::Color::clear());
    v.nameLabel->setOpaque(false);
    v.nameLabel->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleRightMargin);
    cell.addSubview(v.nameLabel);
    const double N = v.nameLabel->frame().width();

    // Until the platform has answered (on a worker), the row shows what a file without facts
    // shows: no picture, "(0x0)" and "0:00:00".
    const double x = H + 2 * kTextGap;
    v.pictureSizeLabel = smallLabel("pictureSizeLabel", ui::Rect(x, kSmallLabelsTop, N / 3, d), d,
                                    pictureSizeText(nullptr));
    cell.addSubview(v.pictureSizeLabel);
    v.durationLabel =
        smallLabel("durationLabel", ui::Rect(x + N / 3, kSmallLabelsTop, N / 3, d), d,
                   foundation::documents::durationText(std::numeric_limits<float>::quiet_NaN()));
    cell.addSubview(v.durationLabel);

    // The completions update the cell while it lives, out of sight too (the table keeps the
    // cells of rows that scrolled away a while, and hands them back unchanged). They do not keep
    // it: a cell the table has let go is never shown again (its row gets a new one), and the
    // facts of rows a fling passed must not hold every cell it made.
    std::weak_ptr<ui::TableViewCell> weakCell = v.cell;
    std::weak_ptr<ui::ImageView> weakBox = v.pictureBox;
    std::weak_ptr<ui::Label> weakSize = v.pictureSizeLabel;
    std::weak_ptr<ui::Label> weakDuration = v.durationLabel;
    platformFacts(name, [name, weakCell, weakBox, weakSize, weakDuration](float duration,
                                                                          ui::Image::Ptr picture) {
        const ui::TableViewCell::Ptr cell = weakCell.lock();
        const ui::ImageView::Ptr box = weakBox.lock();
        const ui::Label::Ptr sizeLabel = weakSize.lock();
        const ui::Label::Ptr durationLabel = weakDuration.lock();
        if (!cell || !box || !sizeLabel || !durationLabel) return;
        durationLabel->setText(foundation::documents::durationText(duration));
        if (picture) {
            fitPicture(*cell, *box, picture);
            sizeLabel->setText(pictureSizeText(picture));
            return;
        }
        // The platform cannot picture the file: the application's decoder tries.
        decodedThumbnail(name, [weakCell, weakBox, weakSize, weakDuration](ui::Image::Ptr decoded,
                                                                           float decodedDuration) {
            const ui::TableViewCell::Ptr cell = weakCell.lock();
            const ui::ImageView::Ptr box = weakBox.lock();
            const ui::Label::Ptr sizeLabel = weakSize.lock();
            const ui::Label::Ptr durationLabel = weakDuration.lock();
            if (!cell || !box || !sizeLabel || !durationLabel) return;
            fitPicture(*cell, *box, decoded);
            sizeLabel->setText(pictureSizeText(decoded));
            durationLabel->setText(foundation::documents::durationText(decodedDuration));
        });
    });

    if (const std::optional<double> bytes = foundation::documents::fileSize(name)) {
        v.sizeLabel = smallLabel("sizeLabel", ui::Rect(x + 2 * N / 3, kSmallLabelsTop, N / 3, d), d,
                                 foundation::documents::sizeText(*bytes));
        cell.addSubview(v.sizeLabel);
    }
    return v;
}

}  // namespace video
