#include "playback/RvMovieViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/ui/controls/gradient_view.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/screen.h"
#include "platform/ui/core/window.h"
#include "playback/RvMovieGLViewHost.h"
#include "playback/movie_info_panel.h"

namespace {

// Layout (points). The top bar spans the screen; the bottom panel sits above the bottom edge
// with a margin on each side; the transport buttons are centred in it.
constexpr double kTopBarHeight = 40;
// The progress slider follows playback in steps of at least this many pixels of its track.
constexpr double kSliderStepPixels = 1.0;
constexpr double kBottomPanelMargin = 30;
constexpr double kBottomPanelBottomOffset = 90;
constexpr double kBottomPanelHeight = 75;
constexpr double kTransportButtonSize = 40;
constexpr double kTransportButtonY = 5;
// The gap between two transport buttons; the play button stands in the middle.
constexpr double kTransportButtonGap = 5;
constexpr double kBarFontSize = 12;
// The info button stands at the right end of the top bar, after the remaining time.
constexpr double kInfoButtonRightInset = 2;

// The top bar's controls, left to right: the back button, the elapsed time, the progress
// slider (which takes what the others leave), the remaining time and the info button. The
// slider and the remaining time keep their distance from the right edge.
constexpr ui::Rect kDoneButtonFrame{0, 4, 50, 24};
constexpr ui::Rect kElapsedLabelFrame{48, 5, 45, 20};
constexpr double kProgressSliderX = 95;
constexpr double kProgressSliderY = 4;
constexpr double kProgressSliderRightInset = 80;
constexpr double kBarControlHeight = 20;
constexpr double kRemainingLabelRightOffset = 78;
constexpr double kRemainingLabelY = 5;
constexpr double kRemainingLabelWidth = 50;
// The info button is centred on this line of the bar.
constexpr double kBarControlsCenterY = 15;

// The volume slider spans the bottom panel below the transport buttons.
constexpr double kVolumeSliderInset = 5;
constexpr double kVolumeSliderY = 50;
constexpr double kVolumeSliderHeight = 20;

// The bottom panel's background: a glassy gradient with a thin border.
constexpr double kPanelCornerRadius = 5;
constexpr double kPanelBorderWidth = 1;
constexpr float kPanelGradientAlpha = 0.4f;

// The texts the labels show before the file is open.
constexpr const char* kInitialElapsedText = "0:00:00";
constexpr const char* kInitialRemainingText = "-99:59:59";

ui::Image::Ptr image(const char* name) {
    return ui::Image::named(name);
}

// A time label of the top bar: black system text on no background.
ui::Label::Ptr barLabel(const ui::Rect& frame, const char* name, const char* text,
                        ui::TextAlignment alignment) {
    auto label = ui::Label::create(frame);
    label->setName(name);
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    label->setAdjustsFontSizeToFitWidth(false);
    label->setTextAlignment(alignment);
    label->setTextColor(ui::Color::black());
    label->setText(text);
    label->setFont(ui::Font::system(kBarFontSize));
    return label;
}

// The bottom panel's glassy background, behind its controls.
ui::View::Ptr panelBackground(const ui::Rect& bounds) {
    auto gradient = ui::GradientView::create(bounds);
    gradient->setName("bottomHUDBackground");
    gradient->setOpaque(false);
    gradient->setUserInteractionEnabled(false);
    gradient->setCornerRadius(kPanelCornerRadius);
    gradient->setClipsToBounds(true);
    gradient->setBorderWidth(kPanelBorderWidth);
    gradient->setBorderColor(ui::Color::darkGray());
    gradient->setColors({ui::Color::whiteColor().withAlpha(kPanelGradientAlpha),
                         ui::Color::lightGray().withAlpha(kPanelGradientAlpha),
                         ui::Color::darkGray().withAlpha(kPanelGradientAlpha),
                         ui::Color::black().withAlpha(kPanelGradientAlpha)});
    gradient->setLocations({0, 0.1, 0.5, 0.9});
    return gradient;
}

}  // namespace

// --- Making the screen -----------------------------------------------------------------------

std::shared_ptr<RvMovieViewController> RvMovieViewController::movieViewControllerWithContentPath(
    const std::string& path) {
    // create() activates the audio session before anything opens, so the decoder makes its
    // sound for the output's real format.
    return RvMovieEngine::create<RvMovieViewController>(path);
}

RvMovieViewController::RvMovieViewController() {
    // The picture takes the whole screen, the status bar's strip included.
    setWantsFullScreenLayout(true);
}

RvMovieViewController::~RvMovieViewController() {
    stopObservingNotifications();
    // The engine's destructor pauses too, but by then this screen's hooks are gone; pausing
    // here also refreshes nothing, so only the audio output matters and the engine does it.
}

std::weak_ptr<RvMovieViewController> RvMovieViewController::weakSelf() {
    return std::static_pointer_cast<RvMovieViewController>(shared_from_this());
}

// --- Layout ----------------------------------------------------------------------------------

void RvMovieViewController::loadView() {
    const ui::Rect frame = ui::Application::shared().applicationFrame();

    auto root = ui::View::create(frame);
    root->setName("view");
    root->setBackgroundColor(ui::Color::black());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    _activityIndicatorView =
        ui::ActivityIndicator::create(ui::ActivityIndicator::Style::WhiteLarge);
    _activityIndicatorView->setName("activityIndicatorView");
    _activityIndicatorView->setCenter(root->bounds().center());
    _activityIndicatorView->setAutoresizingMask(ui::FlexibleMargins);
    root->addSubview(_activityIndicatorView);

    loadBottomPanel(frame.width(), frame.height());
    loadTopBar(frame.width());
    root->addSubview(_topHUD);
    root->addSubview(_bottomHUD);
    setView(root);

    if (_decoder) {
        setupPresentView();
    } else {
        // Only the bar and the back button show until the file is open.
        _bottomHUD->setHidden(true);
        _progressLabel->setHidden(true);
        _progressSlider->setHidden(true);
        _leftLabel->setHidden(true);
        _infoButton->setHidden(true);
    }
}

void RvMovieViewController::loadTopBar(double width) {
    // The idiom is asked of the device; every device here answers it.
    const bool pad = ui::Application::shared().idiom() == ui::Idiom::Pad;
    _topHUD = ui::ImageView::withImage(image(pad ? kTopBarImagePad : kTopBarImage));
    _topHUD->setName("topHUD");
    _topHUD->setUserInteractionEnabled(true);
    _topHUD->setOpaque(false);
    _topHUD->setFrame(ui::Rect(0, 0, width, kTopBarHeight));
    _topHUD->setAutoresizingMask(ui::FlexibleWidth);

    _doneButton = ui::Button::create(ui::Button::Type::Custom, kDoneButtonFrame);
    _doneButton->setName("doneButton");
    _doneButton->setBackgroundColor(ui::Color::clear());
    _doneButton->setOpaque(false);
    _doneButton->setImage(image(kBackImage), ui::ControlStateNormal);
    _doneButton->setImage(image(kBackPressedImage), ui::ControlStateHighlighted);
    _doneButton->setTitleFont(ui::Font::system(kBarFontSize));
    _doneButton->addAction(ui::ControlEventTouchUpInside, [this](ui::Control&) { doneDidTouch(); });

    _progressLabel = barLabel(kElapsedLabelFrame, "progressLabel", kInitialElapsedText,
                              ui::TextAlignment::Right);

    _progressSlider = ui::Slider::create(
        ui::Rect(kProgressSliderX, kProgressSliderY,
                 width - kProgressSliderX - kProgressSliderRightInset, kBarControlHeight));
    _progressSlider->setName("progressSlider");
    _progressSlider->setAutoresizingMask(ui::FlexibleWidth);
    _progressSlider->setMinimumTrackTintColor(ui::Color::black());
    _progressSlider->setMaximumTrackTintColor(ui::Color::gray());
    _progressSlider->setContinuous(false);
    _progressSlider->setValue(0);
    _progressSlider->addAction(ui::ControlEventValueChanged,
                               [this](ui::Control&) { progressDidChange(); });
    _progressSlider->setThumbImage(image(kSliderThumbImage), ui::ControlStateNormal);
    _progressSlider->setThumbImage(image(kSliderThumbImage), ui::ControlStateHighlighted);

    _leftLabel = barLabel(ui::Rect(width - kRemainingLabelRightOffset, kRemainingLabelY,
                                   kRemainingLabelWidth, kBarControlHeight),
                          "leftLabel", kInitialRemainingText, ui::TextAlignment::Left);
    _leftLabel->setAutoresizingMask(ui::FlexibleLeftMargin);

    // The info button: right of the remaining time, so that nothing else has to move.
    const double infoSize = MovieInfoButton::kSize;
    _infoButton = std::make_shared<MovieInfoButton>(
        ui::Rect(width - infoSize - kInfoButtonRightInset, kBarControlsCenterY - infoSize / 2,
                 infoSize, infoSize));
    _infoButton->setName("infoButton");
    _infoButton->setAutoresizingMask(ui::FlexibleLeftMargin);
    _infoButton->addAction(ui::ControlEventTouchUpInside, [this](ui::Control&) { infoDidTouch(); });

    _topHUD->addSubview(_doneButton);
    _topHUD->addSubview(_progressLabel);
    _topHUD->addSubview(_progressSlider);
    _topHUD->addSubview(_leftLabel);
    _topHUD->addSubview(_infoButton);
}

void RvMovieViewController::loadBottomPanel(double width, double height) {
    _bottomHUD = ui::View::create(ui::Rect(kBottomPanelMargin, height - kBottomPanelBottomOffset,
                                           width - 2 * kBottomPanelMargin, kBottomPanelHeight));
    _bottomHUD->setName("bottomHUD");
    _bottomHUD->setOpaque(false);
    _bottomHUD->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                    ui::FlexibleTopMargin);

    const double panelWidth = _bottomHUD->bounds().width();
    const double playX = panelWidth / 2 - kTransportButtonSize / 2;
    const double step = kTransportButtonSize + kTransportButtonGap;
    _rewindButton = makeTransportButton("rewindButton", playX - step, kRewindImage,
                                        &RvMovieViewController::rewindDidTouch);
    _playButton =
        makeTransportButton("playButton", playX, kPlayImage, &RvMovieViewController::playDidTouch);
    _forwardButton = makeTransportButton("forwardButton", playX + step, kForwardImage,
                                         &RvMovieViewController::forwardDidTouch);

    _volumeSlider = ui::VolumeSlider::create(ui::Rect(kVolumeSliderInset, kVolumeSliderY,
                                                      panelWidth - 2 * kVolumeSliderInset,
                                                      kVolumeSliderHeight));
    _volumeSlider->setName("volumeSlider");
    _volumeSlider->setAutoresizingMask(ui::FlexibleWidth);

    _bottomHUD->addSubview(_rewindButton);
    _bottomHUD->addSubview(_playButton);
    _bottomHUD->addSubview(_forwardButton);
    _bottomHUD->addSubview(_volumeSlider);
    _bottomHUD->insertSubviewAt(panelBackground(_bottomHUD->bounds()), 0);
}

ui::Button::Ptr RvMovieViewController::makeTransportButton(
    const char* name, double x, const char* imageName, void (RvMovieViewController::*action)()) {
    auto button = ui::Button::create(
        ui::Button::Type::Custom,
        ui::Rect(x, kTransportButtonY, kTransportButtonSize, kTransportButtonSize));
    button->setName(name);
    button->setBackgroundColor(ui::Color::clear());
    button->setOpaque(false);
    button->setShowsTouchWhenHighlighted(true);
    button->setImage(image(imageName), ui::ControlStateNormal);
    button->addAction(ui::ControlEventTouchUpInside,
                      [this, action](ui::Control&) { (this->*action)(); });
    return button;
}

void RvMovieViewController::revealHUDControls() {
    if (!isViewLoaded()) return;
    _bottomHUD->setHidden(false);
    _progressLabel->setHidden(false);
    _progressSlider->setHidden(false);
    _leftLabel->setHidden(false);
    _infoButton->setHidden(false);
    // Without a known length there is no whole for the slider to be a fraction of.
    _progressSlider->setEnabled(hasKnownDuration());
}

bool RvMovieViewController::hasKnownDuration() const {
    return _decoder && _decoder->duration() > 0;
}

// --- The frame view --------------------------------------------------------------------------

ui::View::Ptr RvMovieViewController::frameView() const {
    if (_glView) return _glView;
    return _imageView;
}

RvMovieGLView* RvMovieViewController::glView() {
    return _glView ? &_glView->surface() : nullptr;
}

void RvMovieViewController::setupPresentView() {
    if (!_decoder || frameView()) return;
    const ui::View::Ptr& root = view();
    const ui::Rect bounds = root->bounds();

    if (_decoder->validVideo()) _glView = RvMovieGLViewHost::create(bounds, _decoder);
    if (_glView) {
        std::weak_ptr<RvMovieViewController> weak = weakSelf();
        _glView->setPictureCounts([weak] {
            auto self = weak.lock();
            return self ? self->pictureCounts() : RvMovieEngine::PictureCounts{};
        });
    }
    if (!_glView) {
        fallbackToRGBFrames();
        _imageView = ui::ImageView::create(bounds);
        _imageView->setBackgroundColor(ui::Color::black());
        _imageView->setUserInteractionEnabled(false);
    }

    ui::View::Ptr frame = frameView();
    frame->setName(_glView ? "glView" : "imageView");
    frame->setContentMode(ui::ContentMode::AspectFit);
    frame->setAutoresizingMask(ui::FlexibleSize | ui::FlexibleMargins);
    root->insertSubviewAt(frame, 0);

    if (_decoder->validVideo()) {
        setupUserInteraction();
    } else {
        // A file without pictures shows the music icon at its own size in the middle.
        _imageView->setContentMode(ui::ContentMode::Center);
        _imageView->setImage(image(kMusicIconImage));
    }
    root->setBackgroundColor(ui::Color::clear());
}

void RvMovieViewController::showRGBFrame(const std::shared_ptr<RvVideoFrameRGB>& frame) {
    if (!_imageView || !frame || frame->width == 0 || frame->height == 0) return;
    if (frame->rgb.size() < size_t(frame->linesize) * frame->height) return;
    _imageView->setImage(ui::Image::fromRGBA(frame->rgb.data(), static_cast<int>(frame->width),
                                             static_cast<int>(frame->height),
                                             static_cast<int>(frame->linesize), false));
}

// --- Gestures --------------------------------------------------------------------------------

void RvMovieViewController::setupUserInteraction() {
    ui::View::Ptr frame = frameView();
    if (!frame) return;
    frame->setUserInteractionEnabled(true);

    auto onTap = [this](ui::GestureRecognizer& r) { handleTap(r); };
    _doubleTapGestureRecognizer = std::make_shared<ui::TapGestureRecognizer>(onTap, 2);
    _tapGestureRecognizer = std::make_shared<ui::TapGestureRecognizer>(onTap, 1);
    // A double tap must never also count as a single tap.
    _tapGestureRecognizer->requireToFail(_doubleTapGestureRecognizer);
    frame->addGestureRecognizer(_doubleTapGestureRecognizer);
    frame->addGestureRecognizer(_tapGestureRecognizer);

    _panGestureRecognizer = std::make_shared<ui::PanGestureRecognizer>(
        [this](ui::GestureRecognizer& r) { handlePan(r); });
    // Pans seek only while the bars are hidden (showHUD turns it on and off).
    _panGestureRecognizer->setEnabled(false);
    frame->addGestureRecognizer(_panGestureRecognizer);
}

void RvMovieViewController::handleTap(ui::GestureRecognizer& recognizer) {
    if (!recognizer.isRecognized()) return;
    if (&recognizer == _tapGestureRecognizer.get()) {
        showHUD(_hiddenHUD);
    } else if (&recognizer == _doubleTapGestureRecognizer.get()) {
        ui::View::Ptr frame = frameView();
        if (!frame) return;
        frame->setContentMode(frame->contentMode() == ui::ContentMode::AspectFit
                                  ? ui::ContentMode::AspectFill
                                  : ui::ContentMode::AspectFit);
    }
}

float RvMovieViewController::panSeekStep(double translationX, double velocityX) {
    // The faster the finger, the farther a point of travel seeks: a tenth of a second per
    // three points below 126 points per second, growing with the logarithm of the speed.
    const double k = std::log10(std::fabs(velocityX)) - 1.0;
    const float factor = k > 0.1 ? static_cast<float>(k) : 0.1f;
    const float amount = static_cast<float>(std::fabs(translationX) * 0.33 * factor);
    if (!(amount > 10.0f)) return 0.0f;
    const float step = std::min(amount, kMaxPanSeekSeconds);
    return translationX > 0 ? step : -step;
}

void RvMovieViewController::handlePan(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizer::State::Ended) return;
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    if (!pan) return;
    const ui::View* root = view().get();
    const float step = panSeekStep(pan->translationIn(root).x, pan->velocityIn(root).x);
    if (step != 0.0f) setMoviePosition(seekBasePosition() + step);
}

// --- Controls --------------------------------------------------------------------------------

void RvMovieViewController::doneDidTouch() {
    // The screen is always presented modally here; the presenter takes it away.
    dismissViewController(true);
}

void RvMovieViewController::playDidTouch() {
    if (playing()) {
        pause();
    } else {
        play();
    }
}

// Steps made while an earlier one still waits (a held arrow key repeats faster than a seek
// lands) add up from its target.
void RvMovieViewController::rewindDidTouch() {
    setMoviePosition(seekBasePosition() - kSeekStepSeconds);
}

void RvMovieViewController::forwardDidTouch() {
    setMoviePosition(seekBasePosition() + kSeekStepSeconds);
}

void RvMovieViewController::progressDidChange() {
    if (!hasKnownDuration()) return;
    setMoviePosition(_progressSlider->value() * _decoder->duration());
}

bool RvMovieViewController::keyPressed(const ui::KeyEvent& event) {
    if (event.ctrl || event.alt) return false;
    switch (event.key) {
        case ui::Key::Space:
            if (!event.repeat) playDidTouch();
            return true;
        case ui::Key::Left:
            rewindDidTouch();
            return true;
        case ui::Key::Right:
            forwardDidTouch();
            return true;
        case ui::Key::Escape:
            if (!event.repeat) doneDidTouch();
            return true;
        default:
            return false;
    }
}

// --- HUD -------------------------------------------------------------------------------------

std::string RvMovieViewController::timeText(const char* prefix, int seconds) {
    // At least two digits for minutes and seconds (the precision pads with zeros).
    return foundation::format("%s%d:%.2d:%.2d", prefix, seconds / 3600,
                              seconds / 60 - (seconds / 3600) * 60, seconds % 60);
}

void RvMovieViewController::updatePlayButton() {
    if (!_playButton) return;
    _playButton->setImage(image(playing() ? kPauseImage : kPlayImage), ui::ControlStateNormal);
}

void RvMovieViewController::refreshHUD() {
    if (!isViewLoaded() || !_decoder) return;
    const float duration = _decoder->duration();
    const float position = moviePosition();
    // A finger on the slider owns its value until it lets go.
    if (_progressSlider->state() == ui::ControlStateNormal && duration > 0) {
        // The slider is drawn again only when its thumb moves by a pixel or more: on a film
        // of an hour that is every few seconds, not every frame.
        const float value = std::clamp(position / duration, 0.0f, 1.0f);
        const double trackPixels = _progressSlider->bounds().width() * ui::Screen::main().scale();
        if (value == 0.0f || value == 1.0f ||
            std::fabs(value - _progressSlider->value()) * trackPixels >= kSliderStepPixels) {
            _progressSlider->setValue(value);
        }
    }
    _progressLabel->setText(timeText("", static_cast<int>(position)));
    showCaptions();
    // Nothing is known to remain of a file of unknown length.
    _leftLabel->setText(duration > 0 ? timeText("-", static_cast<int>(duration - position)) : "");
}

void RvMovieViewController::showHUD(bool show) {
    _hiddenHUD = !show;
    // A pan seeks far (up to ten minutes) into a file; without a known length it is off like
    // the slider, and only the ten-second steps move through the file.
    if (_panGestureRecognizer) _panGestureRecognizer->setEnabled(_hiddenHUD && hasKnownDuration());
    // The screen must not dim while somebody watches without the bars.
    ui::Application::shared().setIdleTimerDisabled(_hiddenHUD);
    if (!isViewLoaded()) return;
    const double alpha = _hiddenHUD ? 0 : 1;
    ui::animate(kHUDAnimationSeconds, [&] {
        _topHUD->setAlpha(alpha);
        _bottomHUD->setAlpha(alpha);
        placeCaptions();
    });
}

// --- Busy indicator, alert -------------------------------------------------------------------

bool RvMovieViewController::screenViewInWindow() const {
    // The top bar lives in the root view for the screen's whole life, so it is in a window
    // exactly when the root view is.
    return isViewLoaded() && _topHUD && _topHUD->window() != nullptr;
}

bool RvMovieViewController::busyIndicatorAnimating() const {
    return _activityIndicatorView && _activityIndicatorView->isAnimating();
}

void RvMovieViewController::stopBusyIndicator() {
    if (_activityIndicatorView) _activityIndicatorView->stopAnimating();
}

void RvMovieViewController::handleDecoderMovieError(const foundation::Error& error) {
    ui::Alert::Ptr alert =
        ui::Alert::create(foundation::localized("Failure"), error.localizedDescription, {},
                          foundation::localized("Ok"));
    if (alert->show()) _errorAlert = alert;
}

// --- Appearance ------------------------------------------------------------------------------

void RvMovieViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The bars take the top of the screen, where the status bar would cover the back button;
    // the status bar comes back when the screen goes.
    ui::Application& app = ui::Application::shared();
    if (!app.isStatusBarHidden()) {
        _restoreStatusBar = true;
        app.setStatusBarHidden(true);
    }
}

void RvMovieViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    showHUD(true);
    if (_infoMode) showInfoView(false, false);
    if (_decoder) {
        restorePlay();
    } else {
        _activityIndicatorView->startAnimating();
    }

    stopObservingNotifications();
    std::weak_ptr<RvMovieViewController> weak = weakSelf();
    _resignActiveToken = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::Application::kWillResignActiveNotification,
        [weak](const foundation::Notification& notification) {
            if (auto self = weak.lock()) self->applicationWillResignActive(notification);
        },
        &ui::Application::shared());
}

void RvMovieViewController::viewWillDisappear(bool animated) {
    stopObservingNotifications();
    ui::ViewController::viewWillDisappear(animated);
    _activityIndicatorView->stopAnimating();
    if (_decoder) leaveMovie();
    if (_hiddenHUD) ui::Application::shared().setIdleTimerDisabled(false);
    if (_restoreStatusBar) {
        _restoreStatusBar = false;
        ui::Application::shared().setStatusBarHidden(false);
    }
}

void RvMovieViewController::stopObservingNotifications() {
    if (_resignActiveToken == 0) return;
    foundation::NotificationCenter::defaultCenter().removeObserver(_resignActiveToken);
    _resignActiveToken = 0;
}

bool RvMovieViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const {
    return true;
}

// --- Information panel -----------------------------------------------------------------------

void RvMovieViewController::infoDidTouch() {
    showInfoView(!_infoMode, true);
}

void RvMovieViewController::showInfoView(bool show, bool animated) {
    if (!isViewLoaded()) return;
    const ui::View::Ptr& root = view();
    if (!_infoPanel) {
        if (!show || !_decoder) return;
        std::weak_ptr<RvMovieViewController> weak = weakSelf();
        _infoPanel = std::make_unique<MovieInfoPanel>(_decoder, root->bounds(), &_captions, [weak] {
            if (auto self = weak.lock()) self->captionsChosen();
        });
        ui::TableView::Ptr table = _infoPanel->tableView();
        table->setHidden(true);
        root->addSubview(table);
    }
    if (show) pause();

    const ui::TableView::Ptr& table = _infoPanel->tableView();
    const ui::Size size = root->bounds().size;
    const double top = _topHUD->frame().maxY();
    const ui::Rect shown(0, top, size.width, size.height - top);
    const ui::Rect below(0, size.height, size.width, size.height - top);
    _infoMode = show;

    if (show) {
        if (table->isHidden()) table->setFrame(below);
        table->setHidden(false);
        table->reloadData();
        if (animated) {
            ui::animate(kInfoAnimationSeconds, [&] { table->setFrame(shown); });
        } else {
            table->setFrame(shown);
        }
        return;
    }
    if (!animated) {
        table->setFrame(below);
        table->setHidden(true);
        return;
    }
    std::weak_ptr<RvMovieViewController> weak = weakSelf();
    ui::animate(
        kInfoAnimationSeconds, [&] { table->setFrame(below); },
        [weak](bool finished) {
            auto self = weak.lock();
            // A panel opened again meanwhile stays in sight.
            if (!self || !finished || self->_infoMode || !self->_infoPanel) return;
            self->_infoPanel->tableView()->setHidden(true);
        });
}

// --- Captions --------------------------------------------------------------------------------

void RvMovieViewController::setMovieDecoder(RvMovieDecoderPtr decoder,
                                            const foundation::Error* error) {
    // The stream is chosen before the arrival can start playback, so that no event is read past.
    _captions.attachDecoder(decoder && !error ? decoder : nullptr);
    RvMovieEngine::setMovieDecoder(std::move(decoder), error);
    if (_decoder) findSubtitleFile();
    showCaptions();
}

void RvMovieViewController::findSubtitleFile() {
    const std::string path = _decoder->path();
    if (path.empty() || _decoder->isNetwork()) return;
    std::weak_ptr<RvMovieViewController> weak = weakSelf();
    std::weak_ptr<RvMovieDecoder> decoder = _decoder;
    // A file is read off the main thread, however small it usually is.
    dispatch::Queue::global().async([weak, decoder, path] {
        const std::filesystem::path file = captions::subtitlePathBeside(path);
        std::optional<captions::SubtitleCues> cues = captions::loadSubtitleFile(file);
        if (!cues || cues->empty()) return;
        dispatch::Queue::main().async(
            [weak, decoder, name = file.filename().string(), cues = std::move(*cues)]() mutable {
                auto self = weak.lock();
                // Only for the file it was looked for.
                if (!self || !self->_decoder || self->_decoder != decoder.lock()) return;
                self->_captions.setSidecar(std::move(name), std::move(cues));
                self->showCaptions();
                if (self->_infoPanel && self->_infoMode)
                    self->_infoPanel->tableView()->reloadData();
            });
    });
}

void RvMovieViewController::captionsChosen() {
    showCaptions();
    // A stream chosen now has passed the event that shows at this moment; a seek to where the
    // picture is reads it (the decoder looks back for events at a seek's target).
    if (_captions.source() == MovieCaptions::Source::Stream) setMoviePosition(moviePosition());
}

void RvMovieViewController::showCaptions() {
    if (!isViewLoaded() || !_decoder) return;
    if (!_captions.firstLabel() && _captions.source() != MovieCaptions::Source::None) {
        // The lines are made once a file has captions to show: above the picture, which lies
        // beneath everything, and under the bars and the information panel.
        const ui::View::Ptr& root = view();
        const std::vector<ui::View::Ptr>& views = root->subviews();
        const auto picture = std::find(views.begin(), views.end(), frameView());
        const size_t index =
            picture == views.end() ? 0 : static_cast<size_t>(picture - views.begin()) + 1;
        _captions.addLines(root, index, ui::Application::shared().idiom() == ui::Idiom::Pad);
        placeCaptions();
    }
    _captions.show(moviePosition());
}

void RvMovieViewController::placeCaptions() {
    if (!isViewLoaded()) return;
    // Clear of the bottom panel while the bars show; the top bar is never near.
    const double height = view()->bounds().height();
    const double margin = _captions.bottomMargin();
    _captions.placeLines(_hiddenHUD ? height - margin : _bottomHUD->frame().minY() - margin);
}
