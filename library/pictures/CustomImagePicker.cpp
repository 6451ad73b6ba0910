#include "library/pictures/CustomImagePicker.h"

#include <algorithm>
#include <cmath>

#include "library/pictures/GalleryViewController.h"
#include "library/pictures/thumbnail.h"
#include "platform/foundation/log.h"
#include "platform/ui/core/application.h"

namespace {

// Phone and tablet values of the grid (points).
constexpr double kPhoneThumb = 65, kPhoneGap = 13, kPhoneMargin = 13, kPhoneHeader = 50;
constexpr double kPadThumb = 130, kPadGap = 26, kPadMargin = 26, kPadHeader = 120;

}  // namespace

CustomImagePicker::Geometry CustomImagePicker::Geometry::forScreen(ui::Idiom idiom,
                                                                   ui::Size screenSize) {
    Geometry g;
    const bool pad = idiom == ui::Idiom::Pad;
    g.thumbSize = pad ? kPadThumb : kPhoneThumb;
    g.gap = pad ? kPadGap : kPhoneGap;
    g.margin = pad ? kPadMargin : kPhoneMargin;
    g.header = pad ? kPadHeader : kPhoneHeader;
    g.longSide = std::max(screenSize.width, screenSize.height);
    g.shortSide = std::min(screenSize.width, screenSize.height);
    // The last column must end within the long side: m + (n − 1)(s + g) + s ≤ long side.
    const double pitch = g.thumbSize + g.gap;
    const double room = g.longSide - g.margin - g.thumbSize;
    g.perRow = room < 0 ? 1 : 1 + static_cast<int>(std::floor(room / pitch));
    return g;
}

ui::Rect CustomImagePicker::Geometry::scrollFrame() const {
    return {0, header, longSide, shortSide - header};
}

ui::Rect CustomImagePicker::Geometry::thumbnailFrame(size_t index) const {
    const size_t column = index % static_cast<size_t>(perRow);
    const size_t row = index / static_cast<size_t>(perRow);
    return {margin + column * (thumbSize + gap), row * thumbSize, thumbSize, thumbSize};
}

ui::Size CustomImagePicker::Geometry::contentSize(size_t count) const {
    const size_t rowAfterLast = count / static_cast<size_t>(perRow);
    return {longSide, (rowAfterLast + 1) * thumbSize};
}

CustomImagePicker::CustomImagePicker(std::string layoutName)
    : ui::ViewController(std::move(layoutName)) {
    const ui::Screen& screen = ui::Application::shared().screen();
    geometry_ = Geometry::forScreen(screen.idiom(), screen.bounds().size);
    // The grid is laid out for the whole screen: below the status bar there would be no
    // room for the last row.
    setWantsFullScreenLayout(true);
    bindOutlet("back", _back);
    bindOutlet("info", _info);
    bindAction("cancel:", [this](ui::View&) { cancel(); });
    bindAction("infoButAction:", [this](ui::View&) { infoButAction(); });
}

std::shared_ptr<CustomImagePicker> CustomImagePicker::create() {
    return std::make_shared<CustomImagePicker>(pictures::layoutName("CustomImagePicker"));
}

void CustomImagePicker::addImage(ui::Image::Ptr picture, std::filesystem::path url) {
    if (!picture) return;
    const double s = geometry_.thumbSize;
    ui::Image::Ptr thumb = pictures::imageByScalingAndCroppingForSize(
        *picture, {s, s}, ui::Application::shared().screen().scale());
    if (!thumb) return;
    _images.push_back(std::move(picture));
    _thumbs.push_back(std::move(thumb));
    _urls.push_back(std::move(url));
}

void CustomImagePicker::viewDidLoad() {
    scrollView_ = ui::ScrollView::create(geometry_.scrollFrame());
    scrollView_->setName("scrollView");
    scrollView_->setBackgroundColor(ui::Color::clear());
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    for (size_t i = 0; i < _thumbs.size(); ++i) {
        auto button = ui::Button::create(ui::Button::Type::Custom, geometry_.thumbnailFrame(i));
        button->setImage(_thumbs[i], ui::ControlStateNormal);
        button->setTag(static_cast<int>(i));
        button->setName("thumb" + std::to_string(i));
        button->addAction(ui::ControlEventTouchUpInside, [weakSelf](ui::Control& sender) {
            if (auto self = std::static_pointer_cast<CustomImagePicker>(weakSelf.lock()))
                self->buttonClicked(sender.tag());
        });
        scrollView_->addSubview(button);
    }
    scrollView_->setContentSize(geometry_.contentSize(_thumbs.size()));
    view()->addSubview(scrollView_);
    // The buttons of the header stay in front of the grid when it is dragged under them.
    if (_back) view()->bringSubviewToFront(_back);
    if (_info) view()->bringSubviewToFront(_info);
}

void CustomImagePicker::buttonClicked(int tag) {
    if (tag < 0 || static_cast<size_t>(tag) >= _images.size()) return;
    // Only one screen can be shown over the grid; a second tap while the viewer comes in is
    // the same wish.
    if (presentedViewController() || isInTransition()) return;
    _selectedImage = _images[tag];
    auto viewer = GalleryViewController::create();
    viewer->setImage(_selectedImage);
    viewer->setAssetURL(_urls[tag]);
    viewer->setServices(services_);
    presentViewController(viewer, true);
}

void CustomImagePicker::cancel() {
    _selectedImage.reset();
    if (ui::ViewController::Ptr presenter = presentingViewController())
        presenter->dismissViewController(true);
}

void CustomImagePicker::infoButAction() {
    foundation::log("--");
    if (!services_.makeInfoScreen || presentedViewController() || isInTransition()) return;
    ui::ViewController::Ptr info = services_.makeInfoScreen(shared_from_this());
    if (!info) return;
    info->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    presentViewController(info, true);
}

bool CustomImagePicker::keyPressed(const ui::KeyEvent& event) {
    if (event.key == ui::Key::Escape && !event.ctrl && !event.alt) {
        if (!event.repeat && !isInTransition()) cancel();
        return true;
    }
    return false;
}
