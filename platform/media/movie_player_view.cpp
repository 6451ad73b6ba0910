/*
 * Builds the player's controls once, places them by plain arithmetic, and turns touches into
 * callbacks for the owner. Playback state comes in through setPlaying() and setTimes(); the
 * controls report requests through onDone, onPlayPause and onSeek and leave acting on them to the
 * owner. playing_ and controlsVisible_ together decide whether the single hide timer may run, so
 * the methods that change either one also start or cancel it. Views have to come from create(),
 * because build() makes the subviews that the other methods use without checking, and the timer
 * needs a weak pointer to an owned view.
 */
#include "platform/media/movie_player_view.h"

#include <cairo.h>

#include <cmath>

#include "platform/foundation/log.h"
#include "platform/foundation/timer.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "platform/ui/core/screen.h"

namespace media::detail {

namespace {

constexpr double kDoneWidth = 56.0;
constexpr double kDoneHeight = 30.0;
constexpr double kTimeWidth = 52.0;
constexpr double kPlayPauseSize = 44.0;
constexpr double kIconSize = 22.0;
constexpr double kMargin = 6.0;
constexpr double kTimeFontSize = 12.0;
constexpr double kDoneFontSize = 13.0;
constexpr double kMessageFontSize = 15.0;
constexpr ui::Color kBarColor{0.0f, 0.0f, 0.0f, 0.55f};

// A picture drawn in code at the screen's scale; `name` is what the automation dump shows.
ui::Image::Ptr drawnImage(double width, double height, const std::string& name,
                          const std::function<void(cairo_t*)>& paint) {
    const double scale = ui::Screen::main().scale();
    // The pixel size is rounded up so a fractional scale does not cut off the last row or column:
    // 22 units at scale 1.25 are 27.5 pixels, so the surface gets 28. The cairo_scale below lets
    // `paint` keep working in unscaled units.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * scale)),
                                   static_cast<int>(std::ceil(height * scale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    paint(cr);
    cairo_destroy(cr);
    ui::Image::Ptr image = ui::Image::fromSurface(surface, scale, name);
    cairo_surface_destroy(surface);
    return image;
}

ui::Image::Ptr playImage() {
    return drawnImage(kIconSize, kIconSize, "moviePlayerPlay", [](cairo_t* cr) {
        cairo_move_to(cr, 5, 2);
        cairo_line_to(cr, 20, 11);
        cairo_line_to(cr, 5, 20);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
    });
}

ui::Image::Ptr pauseImage() {
    return drawnImage(kIconSize, kIconSize, "moviePlayerPause", [](cairo_t* cr) {
        cairo_rectangle(cr, 4, 2, 5, 18);
        cairo_rectangle(cr, 13, 2, 5, 18);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
    });
}

ui::Image::Ptr doneBackground(bool pressed) {
    return drawnImage(
        kDoneWidth, kDoneHeight, pressed ? "moviePlayerDonePressed" : "moviePlayerDone",
        [pressed](cairo_t* cr) {
            ui::addRoundedRect(cr, ui::Rect(0.5, 0.5, kDoneWidth - 1, kDoneHeight - 1), 5);
            const double fill = pressed ? 0.45 : 0.2;
            cairo_set_source_rgba(cr, fill, fill, fill, 0.9);
            // The path is kept, since the stroke below outlines the same rectangle.
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        });
}

ui::Label::Ptr timeLabel(const std::string& name, ui::TextAlignment alignment) {
    auto label = ui::Label::create();
    label->setName(name);
    label->setFont(ui::Font::boldSystem(kTimeFontSize));
    label->setTextColor(ui::Color::whiteColor());
    label->setTextAlignment(alignment);
    label->setBackgroundColor(ui::Color::clear());
    label->setOpaque(false);
    label->setUserInteractionEnabled(false);
    return label;
}

}  // namespace

std::shared_ptr<MoviePlayerView> MoviePlayerView::create(const ui::Rect& frame) {
    auto view = std::make_shared<MoviePlayerView>(frame);
    // Done after construction, when a shared_ptr already owns the view; a constructor cannot rely
    // on that.
    view->build();
    return view;
}

MoviePlayerView::MoviePlayerView(const ui::Rect& frame) : ui::View(frame) {
    setName("moviePlayerView");
    setBackgroundColor(ui::Color::black());
    setClipsToBounds(true);
    // layoutSubviews() computes each subview's frame itself, so automatic resizing would only
    // compete with it.
    setAutoresizesSubviews(false);
}

void MoviePlayerView::build() {
    picture_ = std::make_shared<MoviePictureView>(bounds());
    addSubview(picture_);
    // The recognizer sits on the picture, not on the whole view, so it is the picture's taps that
    // toggle the bars. The actions here capture plain `this`: a shared_ptr would form a cycle, as
    // the view owns the controls that hold them.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) {
        if (controlsVisible_) {
            hideControls(true);
        } else {
            noteInteraction();
        }
    });
    picture_->addGestureRecognizer(tap);

    message_ = ui::Label::create();
    message_->setName("moviePlayerMessage");
    message_->setFont(ui::Font::system(kMessageFontSize));
    message_->setTextColor(ui::Color::whiteColor());
    message_->setTextAlignment(ui::TextAlignment::Center);
    message_->setNumberOfLines(0);
    message_->setBackgroundColor(ui::Color::clear());
    message_->setOpaque(false);
    // The message lies over the middle of the picture and must not take the taps meant for it.
    message_->setUserInteractionEnabled(false);
    message_->setHidden(true);
    addSubview(message_);

    topBar_ = ui::View::create();
    topBar_->setName("moviePlayerTopBar");
    topBar_->setBackgroundColor(kBarColor);
    topBar_->setOpaque(false);
    topBar_->setAutoresizesSubviews(false);
    addSubview(topBar_);

    done_ = ui::Button::create(ui::Button::Type::Custom);
    done_->setName("doneButton");
    done_->setTitle("Done");
    done_->setTitleFont(ui::Font::boldSystem(kDoneFontSize));
    done_->setTitleColor(ui::Color::whiteColor());
    done_->setBackgroundImage(doneBackground(false));
    done_->setBackgroundImage(doneBackground(true), ui::ControlStateHighlighted);
    done_->addAction(ui::ControlEventTouchUpInside, [this](ui::Control&) {
        if (onDone) onDone();
    });
    topBar_->addSubview(done_);

    elapsed_ = timeLabel("elapsedTimeLabel", ui::TextAlignment::Right);
    remaining_ = timeLabel("remainingTimeLabel", ui::TextAlignment::Left);
    topBar_->addSubview(elapsed_);
    topBar_->addSubview(remaining_);

    seek_ = ui::Slider::create();
    seek_->setName("seekSlider");
    seek_->setMinimumValue(0);
    seek_->setMaximumValue(0);
    seek_->setContinuous(true);
    // The labels are written here because setTimes() leaves them alone during a drag. With a
    // duration of 90 and the thumb at 30.5 they read "0:30" and "-0:59", both rounded down.
    seek_->addAction(ui::ControlEventValueChanged, [this](ui::Control&) {
        noteInteraction();
        const double value = seek_->value();
        elapsed_->setText(timeText(value, duration_));
        remaining_->setText("-" + timeText(duration_ - value, duration_));
        if (onSeek) onSeek(value, false);
    });
    // The finger may have slid off the bar before lifting, so both endings report the final
    // position with `finished` true.
    seek_->addAction(ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside,
                     [this](ui::Control&) {
                         if (onSeek) onSeek(seek_->value(), true);
                     });
    topBar_->addSubview(seek_);

    bottomBar_ = ui::View::create();
    bottomBar_->setName("moviePlayerBottomBar");
    bottomBar_->setBackgroundColor(kBarColor);
    bottomBar_->setOpaque(false);
    bottomBar_->setAutoresizesSubviews(false);
    addSubview(bottomBar_);

    playPause_ = ui::Button::create(ui::Button::Type::Custom);
    playPause_->setName("playPauseButton");
    playPause_->setImage(playImage());
    // The symbol follows the selected state, which setPlaying() sets; a tap only asks, and does
    // not change the symbol itself.
    playPause_->setImage(pauseImage(), ui::ControlStateSelected);
    playPause_->setShowsTouchWhenHighlighted(true);
    playPause_->addAction(ui::ControlEventTouchUpInside, [this](ui::Control&) {
        noteInteraction();
        if (onPlayPause) onPlayPause();
    });
    bottomBar_->addSubview(playPause_);

    volume_ = ui::VolumeSlider::create();
    volume_->setName("volumeSlider");
    volume_->addAction(ui::ControlEventValueChanged, [this](ui::Control&) { noteInteraction(); });
    bottomBar_->addSubview(volume_);

    // Starts with unknown times: both labels show "--:--" and the seek bar is disabled until a
    // duration above zero arrives.
    setTimes(std::nan(""), std::nan(""));
    layoutSubviews();
}

MoviePlayerView::~MoviePlayerView() {
    cancelHide();
}

void MoviePlayerView::layoutSubviews() {
    const double w = bounds().width();
    const double h = bounds().height();
    picture_->setFrame(bounds());
    message_->setFrame(ui::Rect(kMargin, h / 2 - 30, std::max(0.0, w - 2 * kMargin), 60));

    topBar_->setFrame(ui::Rect(0, 0, w, kTopBarHeight));
    // x runs along the left group. In a view 480 wide, Done starts at 6, the elapsed time at 68
    // and the seek bar at 126; the remaining time starts at 422, so the bar is 290 wide and ends 6
    // before it. Without Done the group moves left by 62 and the seek bar grows by as much.
    double x = kMargin;
    done_->setHidden(!showsDone_);
    if (showsDone_) {
        done_->setFrame(ui::Rect(x, (kTopBarHeight - kDoneHeight) / 2, kDoneWidth, kDoneHeight));
        x += kDoneWidth + kMargin;
    }
    elapsed_->setFrame(ui::Rect(x, 0, kTimeWidth, kTopBarHeight));
    x += kTimeWidth + kMargin;
    remaining_->setFrame(ui::Rect(w - kTimeWidth - kMargin, 0, kTimeWidth, kTopBarHeight));
    // The width is held at zero in views too narrow for the fixed parts (under 190 with Done
    // shown), including the empty default frame.
    seek_->setFrame(ui::Rect(x, 0, std::max(0.0, w - kTimeWidth - 2 * kMargin - x), kTopBarHeight));

    bottomBar_->setFrame(ui::Rect(0, h - kBottomBarHeight, w, kBottomBarHeight));
    playPause_->setFrame(
        ui::Rect(kMargin, (kBottomBarHeight - kPlayPauseSize) / 2, kPlayPauseSize, kPlayPauseSize));
    const double volumeX = kMargin + kPlayPauseSize + 2 * kMargin;
    volume_->setFrame(
        ui::Rect(volumeX, 0, std::max(0.0, w - volumeX - 3 * kMargin), kBottomBarHeight));
}

std::string MoviePlayerView::timeText(double seconds, double longest) {
    if (!std::isfinite(seconds)) return "--:--";
    // Rounds down and turns negative times into zero, so a second shows only once it has fully
    // passed: 3725.9 gives 3725, shown as "1:02:05".
    const long total = std::lround(std::max(0.0, std::floor(seconds)));
    const long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    // `longest` keeps the format steady through a long movie: 65 seconds of a 7200 second one is
    // "0:01:05", not "1:05". An unknown length is ignored.
    if (h > 0 || (std::isfinite(longest) && longest >= 3600)) {
        return foundation::format("%ld:%02ld:%02ld", h, m, s);
    }
    return foundation::format("%ld:%02ld", m, s);
}

void MoviePlayerView::setPlaying(bool playing) {
    // Set before the calls below, because scheduleHide() reads it.
    playing_ = playing;
    playPause_->setSelected(playing);
    if (playing) {
        scheduleHide();
    } else {
        // A paused or finished movie keeps its controls on screen.
        cancelHide();
        if (!controlsVisible_) showControls();
    }
}

void MoviePlayerView::setTimes(double position, double duration) {
    // Updated even during a drag, since the seek bar's action computes the remaining time from it.
    // An unknown duration is stored as 0, which also disables the bar below.
    duration_ = std::isfinite(duration) ? duration : 0;
    if (seek_->isTracking()) return;
    seek_->setMaximumValue(static_cast<float>(duration_));
    seek_->setValue(std::isfinite(position) ? static_cast<float>(position) : 0.0f);
    seek_->setEnabled(duration_ > 0);
    // Passes the duration as given, not duration_, so an unknown one stays distinct from zero; the
    // remaining time needs both values known. A position slightly past the end shows "-0:00".
    elapsed_->setText(timeText(position, duration));
    remaining_->setText(std::isfinite(duration) && std::isfinite(position)
                            ? "-" + timeText(std::max(0.0, duration - position), duration)
                            : "--:--");
}

void MoviePlayerView::setShowsDoneButton(bool shows) {
    if (showsDone_ == shows) return;
    showsDone_ = shows;
    layoutSubviews();
}

void MoviePlayerView::setMessage(const std::string& message) {
    message_->setText(message);
    message_->setHidden(message.empty());
}

void MoviePlayerView::showControls() {
    // Set before scheduleHide(), which starts no timer while the bars count as hidden.
    controlsVisible_ = true;
    ui::animate(kFadeSeconds, [&] {
        topBar_->setAlpha(1);
        bottomBar_->setAlpha(1);
    });
    scheduleHide();
}

void MoviePlayerView::hideControls(bool animated) {
    // Changes at once, not when the fade ends, so a tap during the fade already brings the bars
    // back.
    controlsVisible_ = false;
    cancelHide();
    ui::animate(animated ? kFadeSeconds : 0, [&] {
        topBar_->setAlpha(0);
        bottomBar_->setAlpha(0);
    });
}

// Both branches end in scheduleHide(); the fade in is run only when the bars were hidden.
void MoviePlayerView::noteInteraction() {
    if (!controlsVisible_) {
        showControls();
    } else {
        scheduleHide();
    }
}

void MoviePlayerView::scheduleHide() {
    // Dropping the earlier timer keeps at most one pending and restarts the full delay: touches at
    // 0 and 3 seconds hide the bars at 8, not at 5.
    cancelHide();
    if (!playing_ || !controlsVisible_) return;
    // Weak, so a pending timer does not keep a closed player's view alive; the callback holds a
    // strong pointer only while it runs.
    std::weak_ptr<ui::View> weak = weak_from_this();
    hideTimer_ =
        foundation::Timer::scheduled(kControlsHideSeconds, false, [weak](foundation::Timer&) {
            auto self = std::static_pointer_cast<MoviePlayerView>(weak.lock());
            if (!self) return;
            self->hideTimer_.reset();
            // Not while a finger holds the seek bar or the volume.
            if (self->seek_->isTracking() || self->volume_->isTracking()) {
                self->scheduleHide();
                return;
            }
            if (self->playing_) self->hideControls(true);
        });
}

void MoviePlayerView::cancelHide() {
    if (hideTimer_) hideTimer_->invalidate();
    hideTimer_.reset();
}

}  // namespace media::detail
