// RvMovieViewController1: the audio player screen. A playlist of the documents folder's
// audio-only files (AudioCatalogue) with play/pause, previous, next and shuffle buttons, a seek
// slider between the elapsed and the remaining time, swipe-to-delete, an info button and a
// back button. It plays one track at a time on its own playback engine and moves on to the
// next track by itself at the end of each, so the playlist repeats endlessly (or plays at
// random with shuffle on). Leaving the screen does not stop the music.
//
// The desktop's media controls (MPRIS2, media keys) reach the screen as remote-control events
// while it is on screen and first responder; the screen tells them what plays.
//
// Keys while the screen is on top: Space plays or pauses, Down and Up are next and previous
// (before the first start they only move the selection), Return plays the selected row, Left
// and Right seek 10 s back and forward (held, the steps add up), Escape goes back to the menu.
//
// The view is built in code from the application frame (one set of values for phones, one for
// the tablet) and follows rotation through autoresizing. Screens are owned by std::shared_ptr:
// make one with movieViewControllerWithContentPath(). Main thread only (the engine's own
// threads aside).
//
// Only one audio screen plays: when a new one loads its view, the one before it is retired
// (its poll, decoder and decode queue released) and the new one takes over the sound output.
//
// A screen that was left keeps playing: its play run holds it (the tick, the decode batches
// and the sound output while a track plays, the screen itself while the next track opens,
// however long that takes). A track still opening is given up when its file is deleted or the
// folder changes. The desktop's media controls follow the screen: a track that opens counts as
// playing, and a screen that is retired or goes away leaves "Stopped" and no track behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "library/audio/audio_catalogue.h"
#include "platform/remote/media_controls.h"
#include "platform/ui/controls/activity_indicator.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/slider.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/core/view_controller.h"
#include "playback/RvMovieEngine.h"

class RvMovieViewController1 : public RvMovieEngine,
                               public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               private AudioCatalogue::Listener {
  public:
    // Images (application resources). "play" / "play_n" show that pressing will play,
    // "pause" / "pause_n" that it will pause.
    static constexpr const char* kBackgroundImage = "fon.png";
    static constexpr const char* kBottomBarImage = "plashkaBut";
    static constexpr const char* kStripeImage = "poloska";
    static constexpr const char* kTitleImage = "audio.png";
    static constexpr const char* kPlayImage = "play.png";
    static constexpr const char* kPlayPressedImage = "play_n.png";
    static constexpr const char* kPauseImage = "pause.png";
    static constexpr const char* kPausePressedImage = "pause_n.png";
    static constexpr const char* kPrevImage = "prev.png";
    static constexpr const char* kPrevPressedImage = "prev_n.png";
    static constexpr const char* kNextImage = "next.png";
    static constexpr const char* kNextPressedImage = "next_n.png";
    static constexpr const char* kInfoImage = "info.png";
    static constexpr const char* kInfoPressedImage = "info_n.png";
    static constexpr const char* kBackImage = "back.png";
    static constexpr const char* kBackPressedImage = "back_n.png";
    static constexpr const char* kBackImagePad = "back@2x.png";
    static constexpr const char* kBackPressedImagePad = "back_n@2x.png";
    static constexpr const char* kRandOnImage = "rand_ON.png";
    static constexpr const char* kRandOffImage = "rand_OFF.png";
    static constexpr const char* kSliderThumbImage = "sliderthumb.png";

    // What Left and Right seek, in seconds.
    static constexpr float kSeekStepSeconds = 10.0f;

    // Makes the screen the menu presents for the information page (the page's class lives
    // above this library); the screen sets its parent and presents it.
    using InfoScreenMaker =
        std::function<ui::ViewController::Ptr(const ui::ViewController::Ptr& parent)>;

    // Starts activating the shared audio session on a worker, then makes a screen with nothing
    // loaded. The path is not used: the screen starts with no track, whatever it is given.
    static std::shared_ptr<RvMovieViewController1> movieViewControllerWithContentPath(
        const std::string& path);

    // Use movieViewControllerWithContentPath(); public only for std::make_shared.
    RvMovieViewController1();
    ~RvMovieViewController1() override;

    std::string className() const override { return "RvMovieViewController1"; }

    // The screen that presented this one; the back button asks it to dismiss this one.
    void setParentController(ui::ViewController::Ptr parent) {
        parentController_ = std::move(parent);
    }
    const ui::ViewController::Ptr& parentController() const { return parentController_; }
    void setInfoScreenMaker(InfoScreenMaker maker) { infoScreenMaker_ = std::move(maker); }

    // How many audio screens exist now (tests check that they do not pile up).
    static size_t liveCount();

    // --- The screen ---------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override { return ui::kOrientationMaskAll; }
    bool canBecomeFirstResponder() const override { return true; }
    bool remoteControlReceived(const ui::RemoteControlEvent& event) override;
    bool keyPressed(const ui::KeyEvent& event) override;

    // --- Transport (each is a button's action too) --------------------------------------------
    void playPauseSelector();
    void next();
    void previous();
    // Starts the track at `k` (resumes it when it is the loaded current track).
    void playNMelody(int32_t k);
    void randSelector();
    void progressDidChange();
    void infoSelector();
    void backSelector();

    // The engine's arrival of a track's decoder: the track plays from its start.
    void setMovieDecoder(RvMovieDecoderPtr decoder, const foundation::Error* error) override;

    // --- Table (data source and delegate) -----------------------------------------------------
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView& table,
                                                 const ui::IndexPath& path) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& path) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;
    void didEndEditingRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override;

    // The reuse identifier of the playlist's rows.
    static constexpr const char* kRowIdentifier = "audioRow";

    // --- State (tests and automation look at these) -------------------------------------------
    AudioCatalogue& catalogue() const { return *catalogue_; }
    const std::vector<std::string>& spisokArray() const { return catalogue_->spisokArray(); }
    int32_t nRealPlayMelody() const { return nRealPlayMelody_; }
    bool isPlayingBool() const { return isPlayingBool_; }
    bool isPauseBool() const { return isPauseBool_; }
    bool isUpdateMelody() const { return isUpdateMelody_; }
    bool isRand() const { return isRand_; }
    const ui::TableView::Ptr& spisokTable() const { return spisokTable_; }
    const ui::Button::Ptr& playPauseButton() const { return playPauseButton_; }
    const ui::Button::Ptr& prevButton() const { return prevButton_; }
    const ui::Button::Ptr& nextButton() const { return nextButton_; }
    const ui::Button::Ptr& randButton() const { return randButton_; }
    const ui::Button::Ptr& infoButton() const { return infoButton_; }
    const ui::Button::Ptr& backButton() const { return backButton_; }
    const ui::ImageView::Ptr& plashkaSl() const { return plashkaSl_; }
    const ui::Slider::Ptr& progressSlider() const { return _progressSlider; }
    const ui::Label::Ptr& progressLabel() const { return _progressLabel; }
    const ui::Label::Ptr& leftLabel() const { return _leftLabel; }
    const ui::Label::Ptr& loadLabel() const { return loadLabel_; }
    const ui::ActivityIndicator::Ptr& activityIndicatorView() const {
        return _activityIndicatorView;
    }
    // The "Failure" alert while it is shown.
    ui::Alert::Ptr errorAlert() const { return errorAlert_.lock(); }
    // Replaces the pseudo-random generator of the shuffle (tests).
    void setRandomSource(std::function<uint32_t()> source) { randomSource_ = std::move(source); }

  protected:
    // Engine hooks.
    void refreshHUD() override;
    void handleDecoderMovieError(const foundation::Error& error) override;
    bool screenViewLoaded() const override { return isViewLoaded(); }
    bool screenViewInWindow() const override;
    void revealHUDControls() override;
    void willStopAtEndOfFile() override;
    void didStopAtEndOfFile() override;
    void willSeekTo(float target) override;
    std::string resumeTableName() const override { return "RvMovieViewController1"; }

  private:
    // AudioCatalogue::Listener.
    void catalogueDidLoad() override;
    void catalogueDidSeeChange() override;
    void catalogueWillRebuild() override;
    void catalogueProgress(const std::string& text) override;
    void catalogueDidRebuild() override;
    void catalogueEntryDidChange(size_t index) override;

    std::weak_ptr<RvMovieViewController1> weakSelf();
    // A row for the table: made when no spare one can be reused, then given the texts of
    // playlist entry `index`. Only the rows in sight have one.
    ui::TableViewCell::Ptr makeRow(double width, bool pad) const;
    void fillRow(const ui::TableViewCell::Ptr& cell, size_t index) const;
    void setPlayPauseImages(bool pauseShown);
    void showTrackControls(bool show);
    void selectRow(int32_t row, bool animated, bool scroll);
    std::optional<int32_t> selectedRow() const;
    uint32_t randomValue();
    int32_t count() const { return static_cast<int32_t>(catalogue_->spisokArray().size()); }
    void retireEarlierScreen();
    void retireScreen();
    // Gives up a track that is still opening: its result is dropped when it comes, and nothing
    // is loaded afterwards.
    void cancelPendingOpen();
    // Lets go of the hold the screen keeps on itself while a track opens (on the next turn of
    // the main queue, so that a caller of this screen's own is never cut short).
    void releaseOpenHold();
    void publishRemoteState();
    // What the desktop was last told by this screen goes: "Stopped", no track.
    void withdrawRemoteState();
    // Next and previous while playing: plays track `k`, selects its row and shows it playing.
    void skipToTrack(int32_t k);

    std::shared_ptr<AudioCatalogue> catalogue_;

    ui::ImageView::Ptr fonView_;
    ui::ImageView::Ptr bottomBar_;
    ui::ImageView::Ptr plashkaSl_;
    ui::ImageView::Ptr titleView_;
    ui::TableView::Ptr spisokTable_;
    ui::Label::Ptr _progressLabel;
    ui::Slider::Ptr _progressSlider;
    ui::Label::Ptr _leftLabel;
    ui::Button::Ptr playPauseButton_;
    ui::Button::Ptr prevButton_;
    ui::Button::Ptr nextButton_;
    ui::Button::Ptr infoButton_;
    ui::Button::Ptr backButton_;
    ui::Button::Ptr randButton_;
    ui::Label::Ptr loadLabel_;
    ui::ActivityIndicator::Ptr _activityIndicatorView;
    std::weak_ptr<ui::Alert> errorAlert_;

    ui::ViewController::Ptr parentController_;
    InfoScreenMaker infoScreenMaker_;

    bool isPlayingBool_ = false;
    bool isPauseBool_ = false;
    int32_t nRealPlayMelody_ = -1;
    bool isUpdateMelody_ = false;
    bool isRand_ = false;
    bool retired_ = false;
    // A track is opening (its decoder has not arrived yet).
    bool loadingTrack_ = false;
    // The screen itself while a track opens: the open holds its engine only weakly, and a screen
    // that was left has nothing else to keep it (and its music) alive until the track arrives.
    std::shared_ptr<RvMovieViewController1> openHold_;
    // Set while the end-of-file stop moves on to the next track.
    bool endOfTrack_ = false;

    std::minstd_rand random_;
    std::function<uint32_t()> randomSource_;

    // Counts the tracks loaded; each load is another track for the desktop.
    uint64_t trackSerial_ = 0;
    // The tags of the track of trackSerial_, once a worker has read them.
    std::optional<TrackTags> tags_;
};
