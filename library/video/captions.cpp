#include "library/video/captions.h"

#include <utility>

#include "platform/foundation/documents.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/window.h"

namespace fs = std::filesystem;

namespace video {

namespace {

constexpr double kPi = 3.1415927;

bool isPad() {
    return ui::Application::shared().idiom() == ui::Idiom::Pad;
}

}  // namespace

fs::path subtitlePathForVideo(const std::string& videoName) {
    return foundation::documents::fullPath(captions::nameWithoutExtension(videoName) +
                                           captions::kSubtitleExtension);
}

CaptionLayout captionLayoutTable(ui::InterfaceOrientation orientation, bool pad) {
    using O = ui::InterfaceOrientation;
    switch (orientation) {
        case O::Portrait:
            return pad ? CaptionLayout{0, {0, 946, 768, 30}, {0, 986, 768, 30}}
                       : CaptionLayout{0, {0, 435, 320, 15}, {0, 455, 320, 15}};
        case O::PortraitUpsideDown:
            return pad ? CaptionLayout{kPi, {0, 48, 768, 30}, {0, 8, 768, 30}}
                       : CaptionLayout{kPi, {0, 30, 320, 15}, {0, 10, 320, 15}};
        case O::LandscapeLeft:
            return pad ? CaptionLayout{4.712389, {690, 0, 30, 1024}, {730, 0, 30, 1024}}
                       : CaptionLayout{4.712389, {275, 0, 15, 480}, {295, 0, 15, 480}};
        case O::LandscapeRight:
            return pad ? CaptionLayout{1.5707964, {48, 0, 30, 1024}, {8, 0, 30, 1024}}
                       : CaptionLayout{1.5707964, {30, 0, 15, 480}, {10, 0, 15, 480}};
    }
    return {};
}

ui::Rect captionFrameInWindow(const ui::Rect& f, ui::InterfaceOrientation orientation,
                              ui::Size portrait) {
    // How a point (x, y) of the portrait window appears in the window turned to `orientation`.
    // Landscape left (home button on the left) has the device's right edge at the bottom;
    // landscape right has its left edge there.
    using O = ui::InterfaceOrientation;
    const double W = portrait.width, H = portrait.height;
    switch (orientation) {
        case O::Portrait:
            return f;
        case O::PortraitUpsideDown:
            return {W - f.x() - f.width(), H - f.y() - f.height(), f.width(), f.height()};
        case O::LandscapeLeft:
            return {H - f.y() - f.height(), f.x(), f.height(), f.width()};
        case O::LandscapeRight:
            return {f.y(), W - f.x() - f.width(), f.height(), f.width()};
    }
    return f;
}

VideoCaptions::~VideoCaptions() {
    teardown();
}

bool VideoCaptions::loadSubtitles(const std::string& videoName, TimeSource time) {
    std::optional<SubtitleCues> cues = captions::loadSubtitleFile(subtitlePathForVideo(videoName));
    // No file (or one that cannot be read): nothing changes and no timer starts.
    if (!cues) return false;
    return startRun(std::move(*cues), std::move(time));
}

bool VideoCaptions::startRun(SubtitleCues cues, TimeSource time) {
    cues_ = std::move(cues);
    if (cues_.empty()) return false;
    oldIndx_ = -1;
    isCreateLabel_ = false;
    time_ = std::move(time);
    // A run that was never torn down would leave its labels in the window and its timer
    // ticking on the run loop for ever.
    teardown();
    timerTitre_ = foundation::Timer::scheduled(
        kCaptionTimerInterval, true, [this](foundation::Timer&) { obrabotchikTimerTitres(); });
    return true;
}

void VideoCaptions::obrabotchikTimerTitres() {
    // One reading of the clock serves every cue looked at: within a tick they all mean the same
    // instant.
    const double t = time_ ? time_() : 0.0;
    const int index = captions::cueIndexAt(cues_, t);
    if (index == oldIndx_) return;
    if (oldIndx_ == -1 && !isCreateLabel_) {
        isCreateLabel_ = true;
        createLabels();
    }
    oldIndx_ = index;
    if (!firstLabel_ || !secondLabel_) return;
    if (index == -1) {
        firstLabel_->setText(std::string());
        secondLabel_->setText(std::string());
    } else {
        firstLabel_->setText(cues_.firstStroka[static_cast<size_t>(index)]);
        secondLabel_->setText(cues_.secondStroka[static_cast<size_t>(index)]);
    }
}

void VideoCaptions::createLabels() {
    const bool pad = isPad();
    firstLabel_ = captions::captionLabel("firstLabel", pad);
    secondLabel_ = captions::captionLabel("secondLabel", pad);
    layoutLabels();
    // The application's first window, above the player.
    if (std::shared_ptr<ui::Window> window = ui::Application::shared().keyWindow()) {
        window->addSubview(firstLabel_);
        window->addSubview(secondLabel_);
    }
}

void VideoCaptions::layoutLabels() {
    if (!firstLabel_ || !secondLabel_) return;
    const ui::Application& app = ui::Application::shared();
    const ui::InterfaceOrientation orientation = app.interfaceOrientation();
    const CaptionLayout layout = captionLayoutTable(orientation, isPad());
    const ui::Size portrait = ui::Screen::portraitSize(app.screen().deviceClass());
    firstLabel_->setRotation(0);
    secondLabel_->setRotation(0);
    firstLabel_->setFrame(captionFrameInWindow(layout.first, orientation, portrait));
    secondLabel_->setFrame(captionFrameInWindow(layout.second, orientation, portrait));
}

void VideoCaptions::willRotate() {
    if (!firstLabel_) return;
    firstLabel_->setHidden(true);
    if (secondLabel_) secondLabel_->setHidden(true);
}

void VideoCaptions::didRotate() {
    if (!firstLabel_) return;
    layoutLabels();
    firstLabel_->setHidden(false);
    if (secondLabel_) secondLabel_->setHidden(false);
}

void VideoCaptions::teardown() {
    if (firstLabel_) firstLabel_->removeFromSuperview();
    if (secondLabel_) secondLabel_->removeFromSuperview();
    firstLabel_.reset();
    secondLabel_.reset();
    stopTimer();
}

void VideoCaptions::stopTimer() {
    if (timerTitre_) timerTitre_->invalidate();
    timerTitre_.reset();
}

}  // namespace video
