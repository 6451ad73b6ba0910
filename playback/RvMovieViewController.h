// RvMovieViewController: the full-screen video player screen around the playback engine. The
// picture fills the screen; a top bar carries the back button, the elapsed time, a seek slider,
// the remaining time and an info button; a bottom panel carries rewind, play/pause, forward and
// the volume slider. A single tap shows or hides both bars, a double tap switches the picture
// between fitting and filling the screen, and a horizontal pan seeks while the bars are hidden.
// The info button slides up a table about the file's streams (MovieInfoPanel).
//
// Captions (MovieCaptions): a SubRip file beside the file, else the text subtitle stream marked
// default, else the first, shown as two lines above the picture's bottom edge, raised above the
// bottom panel while the bars show; the information panel chooses another source or none.
//
// Keys while the screen is on top: Space plays or pauses, Left and Right seek 10 s back and
// forward, Escape leaves the screen.
//
// The view is built in code from the application frame at the moment it is loaded and
// follows rotation through autoresizing. Screens are owned by std::shared_ptr: make one with
// movieViewControllerWithContentPath(). Main thread only (the engine's own threads aside).
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/ui/controls/activity_indicator.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/slider.h"
#include "platform/ui/controls/volume_slider.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "platform/ui/core/view_controller.h"
#include "playback/RvMovieEngine.h"
#include "playback/movie_captions.h"

class RvMovieGLViewHost;
class MovieInfoPanel;

class RvMovieViewController : public RvMovieEngine, public ui::ViewController {
  public:
    // The name of this class's resume table.
    static constexpr const char* kResumeTableName = "RvMovieViewController";

    // Images (application resources).
    static constexpr const char* kTopBarImage = "plashka.png";
    static constexpr const char* kTopBarImagePad = "plashka@2x.png";
    static constexpr const char* kBackImage = "back2.png";
    static constexpr const char* kBackPressedImage = "back2_n.png";
    static constexpr const char* kSliderThumbImage = "sliderthumb.png";
    static constexpr const char* kRewindImage = "playback_rew.png";
    static constexpr const char* kPlayImage = "playback_play.png";
    static constexpr const char* kPauseImage = "playback_pause.png";
    static constexpr const char* kForwardImage = "playback_ff.png";
    static constexpr const char* kMusicIconImage = "rvmovie.bundle/music_icon.png";

    // Seconds of the bars' fade and of the information panel's slide.
    static constexpr double kHUDAnimationSeconds = 0.2;
    static constexpr double kInfoAnimationSeconds = 0.4;
    // What the rewind and forward buttons (and the arrow keys) move, in seconds.
    static constexpr float kSeekStepSeconds = 10.0f;
    // A pan never seeks farther than this many seconds.
    static constexpr float kMaxPanSeekSeconds = 600.0f;

    // Activates the shared audio session, then makes a screen that starts opening `path`.
    static std::shared_ptr<RvMovieViewController> movieViewControllerWithContentPath(
        const std::string& path);

    // Use movieViewControllerWithContentPath() (or RvMovieEngine::make() for a screen that
    // opens nothing); public only for std::make_shared.
    RvMovieViewController();
    ~RvMovieViewController() override;

    std::string className() const override { return "RvMovieViewController"; }

    // --- The screen ---------------------------------------------------------------------------
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override { return ui::kOrientationMaskAll; }
    bool keyPressed(const ui::KeyEvent& event) override;

    // The view the picture is shown in: the OpenGL surface's view when there is one, else the
    // image view (RGB frames as images, or the music icon); nullptr before the decoder came.
    ui::View::Ptr frameView() const;

    // --- Actions ------------------------------------------------------------------------------
    void handleTap(ui::GestureRecognizer& recognizer);
    void handlePan(ui::GestureRecognizer& recognizer);
    void doneDidTouch();
    void playDidTouch();
    void rewindDidTouch();
    void forwardDidTouch();
    void progressDidChange();
    // Opens the information panel when it is closed, closes it when it is open (animated).
    void infoDidTouch();

    // The decoder's arrival also chooses the captions (before the first batch reads anything),
    // and looks for the subtitle file beside the file on a worker.
    void setMovieDecoder(RvMovieDecoderPtr decoder, const foundation::Error* error) override;

    // --- HUD hooks of the engine --------------------------------------------------------------
    void updatePlayButton() override;
    void showHUD(bool show) override;
    void handleDecoderMovieError(const foundation::Error& error) override;
    void setupPresentView() override;

    // --- Rules, named so that they can be checked alone ---------------------------------------
    // The time text of the HUD: "<prefix>H:MM:SS" of whole seconds.
    static std::string timeText(const char* prefix, int seconds);
    // The seek a finished horizontal pan asks for: signed seconds (0 for none) from the
    // translation (points) and the speed (points per second) along x.
    static float panSeekStep(double translationX, double velocityX);

    // --- What the screen holds (tests and automation look at these) ---------------------------
    const ui::ImageView::Ptr& topHUD() const { return _topHUD; }
    const ui::View::Ptr& bottomHUD() const { return _bottomHUD; }
    const ui::Button::Ptr& doneButton() const { return _doneButton; }
    const ui::Button::Ptr& rewindButton() const { return _rewindButton; }
    const ui::Button::Ptr& playButton() const { return _playButton; }
    const ui::Button::Ptr& forwardButton() const { return _forwardButton; }
    const ui::Button::Ptr& infoButton() const { return _infoButton; }
    const ui::Slider::Ptr& progressSlider() const { return _progressSlider; }
    const ui::VolumeSlider::Ptr& volumeSlider() const { return _volumeSlider; }
    const ui::Label::Ptr& progressLabel() const { return _progressLabel; }
    const ui::Label::Ptr& leftLabel() const { return _leftLabel; }
    const ui::ActivityIndicator::Ptr& activityIndicatorView() const {
        return _activityIndicatorView;
    }
    const ui::ImageView::Ptr& imageView() const { return _imageView; }
    const std::shared_ptr<RvMovieGLViewHost>& glViewHost() const { return _glView; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGestureRecognizer() const {
        return _tapGestureRecognizer;
    }
    const std::shared_ptr<ui::TapGestureRecognizer>& doubleTapGestureRecognizer() const {
        return _doubleTapGestureRecognizer;
    }
    const std::shared_ptr<ui::PanGestureRecognizer>& panGestureRecognizer() const {
        return _panGestureRecognizer;
    }
    bool hiddenHUD() const { return _hiddenHUD; }
    bool infoMode() const { return _infoMode; }
    MovieInfoPanel* infoPanel() const { return _infoPanel.get(); }
    const MovieCaptions& captions() const { return _captions; }
    // The "Failure" alert while it is shown.
    ui::Alert::Ptr errorAlert() const { return _errorAlert.lock(); }

  protected:
    void refreshHUD() override;
    bool screenViewLoaded() const override { return isViewLoaded(); }
    bool screenViewInWindow() const override;
    void revealHUDControls() override;
    bool busyIndicatorAnimating() const override;
    void stopBusyIndicator() override;
    RvMovieGLView* glView() override;
    void showRGBFrame(const std::shared_ptr<RvVideoFrameRGB>& frame) override;
    std::string resumeTableName() const override { return kResumeTableName; }

  private:
    std::weak_ptr<RvMovieViewController> weakSelf();
    // The parts of the screen loadView puts together, for a screen `width` x `height`.
    void loadTopBar(double width);
    void loadBottomPanel(double width, double height);
    ui::Button::Ptr makeTransportButton(const char* name, double x, const char* imageName,
                                        void (RvMovieViewController::*action)());
    // Whether the open file knows its length (a container may not: duration 0).
    bool hasKnownDuration() const;
    void setupUserInteraction();
    void showInfoView(bool show, bool animated);
    void findSubtitleFile();
    // The caption lines above the bottom panel while the bars show, else near the bottom edge.
    void placeCaptions();
    void showCaptions();
    // A source chosen in the information panel.
    void captionsChosen();
    void stopObservingNotifications();

    std::shared_ptr<RvMovieGLViewHost> _glView;
    ui::ImageView::Ptr _imageView;
    ui::ImageView::Ptr _topHUD;
    ui::View::Ptr _bottomHUD;
    ui::Button::Ptr _doneButton;
    ui::Button::Ptr _rewindButton;
    ui::Button::Ptr _playButton;
    ui::Button::Ptr _forwardButton;
    ui::Button::Ptr _infoButton;
    ui::Slider::Ptr _progressSlider;
    ui::VolumeSlider::Ptr _volumeSlider;
    ui::Label::Ptr _progressLabel;
    ui::Label::Ptr _leftLabel;
    ui::ActivityIndicator::Ptr _activityIndicatorView;
    std::shared_ptr<ui::TapGestureRecognizer> _tapGestureRecognizer;
    std::shared_ptr<ui::TapGestureRecognizer> _doubleTapGestureRecognizer;
    std::shared_ptr<ui::PanGestureRecognizer> _panGestureRecognizer;
    bool _hiddenHUD = false;

    MovieCaptions _captions;

    // The information panel, made on first use.
    std::unique_ptr<MovieInfoPanel> _infoPanel;
    bool _infoMode = false;

    std::weak_ptr<ui::Alert> _errorAlert;
    // The will-resign-active observation while the screen is shown (0 when none).
    foundation::NotificationCenter::Token _resignActiveToken = 0;
    // Whether the status bar was shown before this screen hid it.
    bool _restoreStatusBar = false;
};
