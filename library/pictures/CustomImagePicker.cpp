#include "library/pictures/CustomImagePicker.h"

#include <algorithm>
#include <cmath>

#include "library/pictures/GalleryViewController.h"
#include "platform/desktop/thumbnail_cache.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/ui/core/application.h"

namespace {

// Phone and tablet values of the grid (points).
constexpr double kPhoneThumb = 65, kPhoneGap = 13, kPhoneMargin = 13, kPhoneHeader = 50;
constexpr double kPadThumb = 130, kPadGap = 26, kPadMargin = 26, kPadHeader = 120;
// Thumbnails made at once on the global queue: enough to keep its workers busy, few enough
// that a quick scroll past many rows leaves little work behind.
constexpr unsigned kLoadsAtOnce = 4;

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

size_t CustomImagePicker::Geometry::rowsOnScreen() const {
    const double rows = std::ceil(scrollFrame().height() / thumbSize);
    return rows >= 1 ? static_cast<size_t>(rows) : 1;
}

CustomImagePicker::CustomImagePicker(std::string layoutName)
    : ui::ViewController(std::move(layoutName)) {
    const ui::Screen& screen = ui::Application::shared().screen();
    geometry_ = Geometry::forScreen(screen.idiom(), screen.bounds().size);
    // The grid is laid out for the whole screen: below the status bar there would be no
    // room for the last row.
    setWantsFullScreenLayout(true);
    thumbnails_ = std::make_shared<pictures::GridThumbnails>(desktop::ThumbnailCache::shared(),
                                                             geometry_.thumbSize, screen.scale());
    bindOutlet("back", _back);
    bindOutlet("info", _info);
    bindAction("cancel:", [this](ui::View&) { cancel(); });
    bindAction("infoButAction:", [this](ui::View&) { infoButAction(); });
}

std::shared_ptr<CustomImagePicker> CustomImagePicker::create() {
    return std::make_shared<CustomImagePicker>(pictures::layoutName("CustomImagePicker"));
}

void CustomImagePicker::addImage(pictures::ScannedPicture picture) {
    if (picture.path.empty()) return;
    const bool made = picture.image && picture.thumbnail;
    _urls.push_back(std::move(picture.path));
    _images.push_back(made ? std::move(picture.image) : nullptr);
    _thumbs.push_back(made ? std::move(picture.thumbnail) : nullptr);
    slots_.push_back(made ? Slot::Held : Slot::Empty);
    if (scrollView_) {
        scrollView_->setContentSize(geometry_.contentSize(_urls.size()));
        updateRows();
    }
}

size_t CustomImagePicker::picturesShownFirst() const {
    // The rows on screen at the top and the look-ahead below them (see updateRows()).
    return 2 * geometry_.rowsOnScreen() * static_cast<size_t>(geometry_.perRow);
}

void CustomImagePicker::viewDidLoad() {
    scrollView_ = ui::ScrollView::create(geometry_.scrollFrame());
    scrollView_->setName("scrollView");
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setContentSize(geometry_.contentSize(_urls.size()));
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    scrollView_->setOnScroll([weakSelf](ui::ScrollView&) {
        if (auto self = std::static_pointer_cast<CustomImagePicker>(weakSelf.lock()))
            self->updateRows();
    });
    view()->addSubview(scrollView_);
    // Whatever was handed over far from the top is let go at once.
    held_ = {0, _urls.size()};
    updateRows();
    // The buttons of the header stay in front of the grid when it is dragged under them.
    if (_back) view()->bringSubviewToFront(_back);
    if (_info) view()->bringSubviewToFront(_info);
}

CustomImagePicker::Range CustomImagePicker::rowsRange(double firstRow, double lastRow) const {
    const size_t perRow = static_cast<size_t>(geometry_.perRow);
    auto index = [&](double row) {
        return row <= 0 ? size_t{0} : std::min(_urls.size(), static_cast<size_t>(row) * perRow);
    };
    const size_t first = index(firstRow);
    return {first, std::max(first, index(lastRow))};
}

void CustomImagePicker::updateRows() {
    if (!scrollView_) return;
    buttons_.resize(_urls.size());
    const double s = geometry_.thumbSize;
    const double top = std::max(0.0, scrollView_->contentOffset().y);
    const double height = scrollView_->bounds().height();
    const double firstRow = std::floor(top / s);
    const double lastRow = std::ceil((top + height) / s);
    const double ahead = static_cast<double>(geometry_.rowsOnScreen());
    const Range onScreen = rowsRange(firstRow, lastRow);
    // Buttons a row beyond the screen each way (a new button's picture is drawn into a texture
    // of its own, so they are made just before they come into sight), thumbnails a screenful
    // beyond it, kept for one more.
    const Range shown = rowsRange(firstRow - 1, lastRow + 1);
    const Range loaded = rowsRange(firstRow - ahead, lastRow + ahead);
    const Range held = rowsRange(firstRow - 2 * ahead, lastRow + 2 * ahead);

    // The buttons of rows no longer near the screen are kept for others.
    for (size_t i = shown_.first; i < shown_.last && i < buttons_.size(); ++i) {
        if (shown.contains(i) || !buttons_[i]) continue;
        buttons_[i]->removeFromSuperview();
        spareButtons_.push_back(std::move(buttons_[i]));
        --buttonCount_;
    }
    // Pictures farther away are let go; they are made again when they come back.
    for (size_t i = held_.first; i < held_.last && i < slots_.size(); ++i) {
        if (held.contains(i) || slots_[i] != Slot::Held) continue;
        _images[i].reset();
        _thumbs[i].reset();
        slots_[i] = Slot::Empty;
    }
    onScreen_ = onScreen;
    shown_ = shown;
    loaded_ = loaded;
    held_ = held;
    for (size_t i = shown.first; i < shown.last; ++i)
        if (!buttons_[i]) showThumbnail(i);
    loadThumbnails();
}

ui::Button::Ptr CustomImagePicker::takeButton() {
    if (!spareButtons_.empty()) {
        ui::Button::Ptr button = std::move(spareButtons_.back());
        spareButtons_.pop_back();
        return button;
    }
    auto button = ui::Button::create(ui::Button::Type::Custom);
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    button->addAction(ui::ControlEventTouchUpInside, [weakSelf](ui::Control& sender) {
        if (auto self = std::static_pointer_cast<CustomImagePicker>(weakSelf.lock()))
            self->buttonClicked(sender.tag());
    });
    return button;
}

void CustomImagePicker::showThumbnail(size_t index) {
    ui::Button::Ptr button = takeButton();
    button->setFrame(geometry_.thumbnailFrame(index));
    button->setImage(_thumbs[index], ui::ControlStateNormal);
    button->setTag(static_cast<int>(index));
    button->setName("thumb" + std::to_string(index));
    scrollView_->addSubview(button);
    buttons_[index] = std::move(button);
    ++buttonCount_;
}

void CustomImagePicker::loadThumbnails() {
    if (!thumbnails_) return;
    // The rows on screen first, then the look-ahead below them, then above.
    auto next = [this]() -> size_t {
        for (size_t i = onScreen_.first; i < onScreen_.last; ++i)
            if (slots_[i] == Slot::Empty) return i;
        for (size_t i = onScreen_.last; i < loaded_.last; ++i)
            if (slots_[i] == Slot::Empty) return i;
        for (size_t i = std::min(onScreen_.first, loaded_.last); i > loaded_.first; --i)
            if (slots_[i - 1] == Slot::Empty) return i - 1;
        return slots_.size();
    };
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    while (loading_ < kLoadsAtOnce) {
        const size_t index = next();
        if (index >= slots_.size()) break;
        slots_[index] = Slot::Loading;
        ++loading_;
        dispatch::Queue::global().async([weakSelf, thumbnails = thumbnails_, path = _urls[index],
                                         index] {
            pictures::GridThumbnails::Result result = thumbnails->make(path, true);
            dispatch::Queue::main().async([weakSelf, index, result = std::move(result)]() mutable {
                if (auto self = std::static_pointer_cast<CustomImagePicker>(weakSelf.lock()))
                    self->thumbnailLoaded(index, std::move(result));
            });
        });
    }
}

void CustomImagePicker::thumbnailLoaded(size_t index, pictures::GridThumbnails::Result result) {
    --loading_;
    if (index < slots_.size() && slots_[index] == Slot::Loading) {
        if (!result.ok) {
            // Read by the scan, but not now (changed or removed since): the button stays empty.
            slots_[index] = Slot::Failed;
            foundation::log(
                "Couldn't read the picture %s: %s",
                foundation::documents::displayName(_urls[index].filename().string()).c_str(),
                result.error.c_str());
        } else if (held_.contains(index)) {
            _images[index] = std::move(result.picture);
            _thumbs[index] = std::move(result.thumbnail);
            slots_[index] = Slot::Held;
            if (buttons_[index]) buttons_[index]->setImage(_thumbs[index], ui::ControlStateNormal);
        } else {
            slots_[index] = Slot::Empty;
        }
    }
    loadThumbnails();
}

void CustomImagePicker::buttonClicked(int tag) {
    if (tag < 0 || static_cast<size_t>(tag) >= _urls.size()) return;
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
