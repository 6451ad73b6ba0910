#include "library/audio/RvMovieViewController1.h"

#include <atomic>
#include <ctime>

#include "engine/RvAudioManager.h"
#include "library/audio/audio_track_choice.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/remote/media_controls.h"
#include "platform/ui/core/application.h"
#include "playback/RvMovieViewController.h"

namespace {

// Layout (points), phone / tablet. The bottom bar, the stripe behind the slider and the
// transport buttons hang from the bottom edge; the title, info and back buttons from the top.
struct Metrics {
    double backgroundSize;
    double bottomBarHeight;
    double stripeOffset, stripeHeight;  // stripe top is H − stripeOffset
    double titleWidth, titleHeight, topRowCentre;
    double tableTop, tableHeightLoss;
    double timeLabelTop;
    double transportSize, transportCentreOffset;  // centre y is H − transportCentreOffset
    double infoSize, infoCentreInset;             // centre x is W − infoCentreInset
    double backWidth, backHeight, backCentreX;
    double rowHeight;
    double waitIndicatorLift;  // the busy indicator stands this far above the table's centre
    double loadLabelHeight, loadLabelFontSize;
    // Rows.
    double nameTop, nameHeight, nameFontSize;
    double detailTop, detailHeight, detailFontSize;
};

constexpr Metrics kPhone{480, 52, 69, 17, 100, 22, 22, 46, 122, 110, 46, 24, 27, 34,
                         58,  29, 34, 50, 40,  14, 12, 5,  22,  20,  29, 16, 14};
constexpr Metrics kPad{1024, 105, 139, 34, 201, 42, 47, 109, 248, 238, 93, 52, 54, 53,
                       116,  58,  70,  80, 80,  22, 20, 10,  28,  26,  50, 22, 20};

// The background image's width spans the widest screen of the class; the bars take the same.
constexpr double kTimeLabelWidth = 60;
constexpr double kTimeLabelHeight = 20;
constexpr double kElapsedX = 33;
constexpr double kSliderX = 95;
constexpr double kSliderWidthLoss = 175;  // slider width is W − this
constexpr double kLeftLabelInset = 78;    // remaining label x is W − this
constexpr double kTimeFontSize = 12;
constexpr double kLoadLabelWidth = 100;
// Horizontal places of the transport buttons, as shares of the width.
constexpr double kPrevShare = 0.35;
constexpr double kNextShare = 0.65;
constexpr double kRandShare = 0.12;
// Rows: the name label's side margins, the detail labels' centres as shares of the width.
constexpr double kNameSideMargin = 20;
constexpr double kDurationShare = 0.33;
constexpr double kSizeShare = 0.66;

constexpr ui::Color kRowSelectedColour{0.98f, 0.807f, 0.18f, 1.0f};
constexpr ui::Color kNameColour{0.04f, 0.04f, 0.04f, 1.0f};
constexpr ui::Color kSeparatorColour = ui::Color::white(0.26f, 1.0f);

constexpr const char* kInitialElapsedText = "0:00:00";
constexpr const char* kInitialRemainingText = "-99:59:59";

// Object paths of the tracks the desktop's media controls are told about.
constexpr const char* kTrackIdPrefix = "/org/rvplayer/track/";

std::atomic<size_t> gLiveScreens{0};

// The audio screen that loaded its view last: the one that plays.
std::weak_ptr<RvMovieViewController1> gCurrentScreen;

// The audio screen whose state the desktop's media controls show (main thread).
const RvMovieViewController1* gRemotePublisher = nullptr;

// Whether the playlist is the folder's as it is now: not waiting for a rebuild, nor in one.
// Until then the list names the files as they were before the change, so play, next, previous
// and row taps start nothing from it.
bool listSettled(const AudioCatalogue& catalogue) {
    return catalogue.state() == AudioCatalogue::State::Idle;
}

ui::Image::Ptr image(const char* name) {
    return ui::Image::named(name);
}

const Metrics& metrics(bool pad) {
    return pad ? kPad : kPhone;
}

ui::Rect centred(double cx, double cy, double w, double h) {
    return ui::Rect(cx - w / 2, cy - h / 2, w, h);
}

}  // namespace

// --- Making, retiring ------------------------------------------------------------------------

std::shared_ptr<RvMovieViewController1> RvMovieViewController1::movieViewControllerWithContentPath(
    const std::string& /*path*/) {
    // Decoders make their sound for the output's format, so the output comes first. Opening
    // the device takes a while (a sound server to reach, a device to probe): a worker does it,
    // and whatever needs the output waits for it there (the track's open, the rebuild) or
    // finds it done (play). The path is not used: the screen starts with nothing loaded.
    dispatch::Queue::global().async([] { RvAudioManager::audioManager()->activateAudioSession(); });
    return RvMovieEngine::make<RvMovieViewController1>();
}

RvMovieViewController1::RvMovieViewController1() {
    ++gLiveScreens;
    AudioCatalogue::Options options;
    options.defaults = &foundation::UserDefaults::standard();
    catalogue_ = AudioCatalogue::create(std::move(options), this);
}

RvMovieViewController1::~RvMovieViewController1() {
    --gLiveScreens;
    withdrawRemoteState();
    catalogue_->stop();
    if (spisokTable_) {
        spisokTable_->setDataSource(nullptr);
        spisokTable_->setDelegate(nullptr);
    }
    foundation::log("192");
    pause();
}

size_t RvMovieViewController1::liveCount() {
    return gLiveScreens;
}

std::weak_ptr<RvMovieViewController1> RvMovieViewController1::weakSelf() {
    return std::static_pointer_cast<RvMovieViewController1>(shared_from_this());
}

void RvMovieViewController1::retireEarlierScreen() {
    std::shared_ptr<RvMovieViewController1> previous = gCurrentScreen.lock();
    gCurrentScreen = weakSelf();
    if (!previous || previous.get() == this) return;
    previous->retireScreen();
    // This screen owns the sound output from now on: the earlier one's fill callback (which
    // keeps that screen alive) comes off it, or screens would pile up visit after visit.
    RvMovieEngine::releaseAudioOutputOf(*previous);
}

void RvMovieViewController1::retireScreen() {
    if (retired_) return;
    withdrawRemoteState();
    retired_ = true;
    catalogue_->stop();
    loadingTrack_ = false;
    retire();
    releaseOpenHold();
}

void RvMovieViewController1::cancelPendingOpen() {
    if (!loadingTrack_) return;
    loadingTrack_ = false;
    // Leaving the engine's Opening state drops the open's result; the previous track's decoder
    // goes too, so that play finds nothing loaded and the next start loads its track.
    retire();
    releaseOpenHold();
}

void RvMovieViewController1::releaseOpenHold() {
    if (!openHold_) return;
    dispatch::Queue::main().async([hold = std::move(openHold_)] {});
}

// --- Layout ----------------------------------------------------------------------------------

void RvMovieViewController1::loadView() {
    random_.seed(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    // The stored shuffle switch comes with the cache (catalogueDidLoad): the user defaults are
    // read by a worker.
    isRand_ = false;
    nRealPlayMelody_ = -1;

    ui::Application& app = ui::Application::shared();
    const bool pad = app.idiom() == ui::Idiom::Pad;
    const Metrics& m = metrics(pad);
    const ui::Rect frame = app.applicationFrame();
    const double W = frame.width();
    const double H = frame.height();

    auto root = ui::View::create(frame);
    root->setName("view");
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    const ui::Rect bounds = root->bounds();

    fonView_ = ui::ImageView::create(ui::Rect(0, 0, m.backgroundSize, m.backgroundSize));
    fonView_->setName("fonView");
    fonView_->setImage(image(kBackgroundImage));
    root->addSubview(fonView_);

    bottomBar_ = ui::ImageView::create(
        ui::Rect(0, H - m.bottomBarHeight, m.backgroundSize, m.bottomBarHeight));
    bottomBar_->setName("bottomBar");
    bottomBar_->setAutoresizingMask(ui::FlexibleTopMargin);
    bottomBar_->setImage(image(kBottomBarImage));
    root->addSubview(bottomBar_);

    plashkaSl_ =
        ui::ImageView::create(ui::Rect(0, H - m.stripeOffset, m.backgroundSize, m.stripeHeight));
    plashkaSl_->setName("plashkaSl");
    plashkaSl_->setAutoresizingMask(ui::FlexibleTopMargin);
    plashkaSl_->setImage(image(kStripeImage));
    plashkaSl_->setHidden(true);
    root->addSubview(plashkaSl_);

    titleView_ = ui::ImageView::create(centred(W / 2, m.topRowCentre, m.titleWidth, m.titleHeight));
    titleView_->setName("titleView");
    titleView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    titleView_->setImage(image(kTitleImage));
    root->addSubview(titleView_);

    spisokTable_ = ui::TableView::create(
        ui::Rect(0, m.tableTop, bounds.width(), bounds.height() - m.tableHeightLoss),
        ui::TableViewStyle::Plain);
    spisokTable_->setName("spisokTable");
    spisokTable_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth |
                                      ui::FlexibleRightMargin | ui::FlexibleHeight);
    spisokTable_->setBackgroundColor(ui::Color::clear());
    spisokTable_->setOpaque(false);
    spisokTable_->setRowHeight(m.rowHeight);
    spisokTable_->setSeparatorColor(kSeparatorColour);
    spisokTable_->setDelegate(this);
    spisokTable_->setDataSource(this);
    root->addSubview(spisokTable_);

    // The time labels and the slider sit on the stripe, their centres level with its centre.
    const double stripeCentre = plashkaSl_->frame().midY();
    auto timeLabel = [&](const char* name, double x, const char* text, ui::TextAlignment align,
                         unsigned mask) {
        auto label =
            ui::Label::create(ui::Rect(x, m.timeLabelTop, kTimeLabelWidth, kTimeLabelHeight));
        label->setCenter(ui::Point(label->center().x, stripeCentre));
        label->setName(name);
        label->setAutoresizingMask(mask);
        label->setHidden(true);
        label->setText(text);
        label->setFont(ui::Font::system(kTimeFontSize));
        label->setTextColor(ui::Color::black());
        label->setTextAlignment(align);
        label->setBackgroundColor(ui::Color::clear());
        label->setOpaque(false);
        label->setAdjustsFontSizeToFitWidth(false);
        return label;
    };
    _progressLabel = timeLabel("progressLabel", kElapsedX, kInitialElapsedText,
                               ui::TextAlignment::Right, ui::FlexibleTopMargin);
    root->addSubview(_progressLabel);

    _progressSlider = ui::Slider::create(
        ui::Rect(kSliderX, m.timeLabelTop, W - kSliderWidthLoss, kTimeLabelHeight));
    _progressSlider->setCenter(ui::Point(_progressSlider->center().x, stripeCentre));
    _progressSlider->setName("progressSlider");
    _progressSlider->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    _progressSlider->setHidden(true);
    _progressSlider->setMinimumTrackTintColor(ui::Color::black());
    _progressSlider->setMaximumTrackTintColor(ui::Color::gray());
    _progressSlider->setContinuous(false);
    _progressSlider->setValue(0);
    _progressSlider->setThumbImage(image(kSliderThumbImage), ui::ControlStateNormal);
    _progressSlider->addAction(ui::ControlEventValueChanged,
                               [this](ui::Control&) { progressDidChange(); });
    root->addSubview(_progressSlider);

    _leftLabel = timeLabel("leftLabel", W - kLeftLabelInset, kInitialRemainingText,
                           ui::TextAlignment::Left, ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    root->addSubview(_leftLabel);

    auto button = [&](const char* name, ui::Rect rect, unsigned mask, const char* normal,
                      const char* pressed, void (RvMovieViewController1::*action)()) {
        auto b = ui::Button::create(ui::Button::Type::Custom, rect);
        b->setName(name);
        b->setAutoresizingMask(mask);
        b->setBackgroundColor(ui::Color::clear());
        b->setOpaque(false);
        b->setImage(image(normal), ui::ControlStateNormal);
        if (pressed) b->setImage(image(pressed), ui::ControlStateHighlighted);
        b->addAction(ui::ControlEventTouchUpInside,
                     [this, action](ui::Control&) { (this->*action)(); });
        root->addSubview(b);
        return b;
    };
    const unsigned transportMask =
        ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin;
    const double transportY = H - m.transportCentreOffset;
    playPauseButton_ = button(
        "playPauseButton", centred(W / 2, transportY, m.transportSize, m.transportSize),
        transportMask, kPlayImage, kPlayPressedImage, &RvMovieViewController1::playPauseSelector);
    prevButton_ =
        button("prevButton", centred(kPrevShare * W, transportY, m.transportSize, m.transportSize),
               transportMask, kPrevImage, kPrevPressedImage, &RvMovieViewController1::previous);
    nextButton_ =
        button("nextButton", centred(kNextShare * W, transportY, m.transportSize, m.transportSize),
               transportMask, kNextImage, kNextPressedImage, &RvMovieViewController1::next);
    infoButton_ =
        button("infoButton", centred(W - m.infoCentreInset, m.topRowCentre, m.infoSize, m.infoSize),
               ui::FlexibleLeftMargin | ui::FlexibleBottomMargin, kInfoImage, kInfoPressedImage,
               &RvMovieViewController1::infoSelector);
    backButton_ = button(
        "backButton", centred(m.backCentreX, m.topRowCentre, m.backWidth, m.backHeight),
        ui::FlexibleRightMargin | ui::FlexibleBottomMargin, pad ? kBackImagePad : kBackImage,
        pad ? kBackPressedImagePad : kBackPressedImage, &RvMovieViewController1::backSelector);
    randButton_ =
        button("randButton",
               centred(kRandShare * W, nextButton_->center().y, m.transportSize, m.transportSize),
               transportMask, kRandOffImage, nullptr, &RvMovieViewController1::randSelector);
    randButton_->setImage(image(kRandOnImage), ui::ControlStateSelected);
    randButton_->setSelected(isRand_);

    setView(root);
}

void RvMovieViewController1::viewDidLoad() {
    // The screen before this one stops before this one reads the cache, so that a rebuild
    // of the earlier screen cannot write it meanwhile.
    retireEarlierScreen();
    remote::MediaControls::shared().start();
    publishRemoteState();

    // The rows come once the cache is read.
    catalogue_->load();
    ui::ViewController::viewDidLoad();
}

bool RvMovieViewController1::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation) const {
    return true;
}

// --- Rows ------------------------------------------------------------------------------------

ui::TableViewCell::Ptr RvMovieViewController1::makeRow(double width, bool pad) const {
    const Metrics& m = metrics(pad);
    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kRowIdentifier);
    const ui::View::Ptr& content = cell->contentView();
    cell->setFrame(ui::Rect(0, 0, width, m.rowHeight));
    auto selected = ui::View::create(cell->bounds());
    selected->setBackgroundColor(kRowSelectedColour);
    cell->setSelectedBackgroundView(selected);

    const double nameWidth = width - 2 * kNameSideMargin;
    auto name = ui::Label::create(ui::Rect(kNameSideMargin, m.nameTop, nameWidth, m.nameHeight));
    name->setName("nameLabel");
    name->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleRightMargin);
    name->setAutoresizesSubviews(true);
    name->setFont(ui::Font::boldSystem(m.nameFontSize));
    name->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setTextColor(kNameColour);
    name->setBackgroundColor(ui::Color::clear());
    name->setOpaque(false);
    content->addSubview(name);

    auto detail = [&](const char* labelName, double share) {
        auto label = ui::Label::create(centred(share * width, m.detailTop + m.detailHeight / 2,
                                               nameWidth / 3, m.detailHeight));
        label->setName(labelName);
        label->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        label->setFont(ui::Font::named("Arial", m.detailFontSize));
        label->setLineBreakMode(ui::LineBreak::TruncateMiddle);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTextColor(ui::Color::gray());
        label->setBackgroundColor(ui::Color::clear());
        label->setOpaque(false);
        content->addSubview(label);
    };
    detail("durationLabel", kDurationShare);
    detail("sizeLabel", kSizeShare);
    return cell;
}

void RvMovieViewController1::fillRow(const ui::TableViewCell::Ptr& cell, size_t index) const {
    const ui::View::Ptr& content = cell->contentView();
    auto text = [&](const char* labelName, const std::string& value) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(content->findByName(labelName)))
            label->setText(value);
    };
    text("nameLabel", foundation::documents::displayName(catalogue_->spisokArray()[index]));
    text("durationLabel", catalogue_->duratArray()[index]);
    text("sizeLabel", catalogue_->sizeArray()[index]);
}

int RvMovieViewController1::numberOfRowsInSection(ui::TableView&, int) {
    return count();
}

ui::TableViewCell::Ptr RvMovieViewController1::cellForRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& path) {
    if (path.row < 0 || path.row >= count()) return nullptr;
    ui::TableViewCell::Ptr cell = table.dequeueReusableCellWithIdentifier(kRowIdentifier);
    if (!cell) {
        ui::Application& app = ui::Application::shared();
        cell = makeRow(app.applicationFrame().width(), app.idiom() == ui::Idiom::Pad);
    }
    fillRow(cell, static_cast<size_t>(path.row));
    return cell;
}

void RvMovieViewController1::selectRow(int32_t row, bool animated, bool scroll) {
    if (!spisokTable_ || row < 0 || row >= count()) return;
    spisokTable_->selectRowAtIndexPath(
        ui::IndexPath(0, row), animated,
        scroll ? ui::TableViewScrollPosition::Top : ui::TableViewScrollPosition::None);
}

std::optional<int32_t> RvMovieViewController1::selectedRow() const {
    if (!spisokTable_) return std::nullopt;
    std::optional<ui::IndexPath> path = spisokTable_->indexPathForSelectedRow();
    if (!path || path->row < 0 || path->row >= count()) return std::nullopt;
    return path->row;
}

// --- Transport -------------------------------------------------------------------------------

uint32_t RvMovieViewController1::randomValue() {
    if (randomSource_) return randomSource_();
    return static_cast<uint32_t>(random_());
}

void RvMovieViewController1::setPlayPauseImages(bool pauseShown) {
    if (!playPauseButton_) return;
    playPauseButton_->setImage(image(pauseShown ? kPauseImage : kPlayImage),
                               ui::ControlStateNormal);
    playPauseButton_->setImage(image(pauseShown ? kPausePressedImage : kPlayPressedImage),
                               ui::ControlStateHighlighted);
}

void RvMovieViewController1::showTrackControls(bool show) {
    if (!isViewLoaded()) return;
    plashkaSl_->setHidden(!show);
    _progressLabel->setHidden(!show);
    _progressSlider->setHidden(!show);
    _leftLabel->setHidden(!show);
}

void RvMovieViewController1::playNMelody(int32_t k) {
    // While the folder is being re-read the playlist names files as they were before the
    // change: an index into it may name a file that is gone or renamed, and would become a
    // current track that the rebuild then drops while it plays on.
    if (retired_ || !listSettled(*catalogue_) || k < 0 || k >= count()) return;
    // The loaded current track resumes where it is. One that has just played to its end (a
    // playlist of one, or shuffle picking it again) is loaded afresh: resuming it at its end
    // would stop it again at once.
    if (k == nRealPlayMelody_ && !isUpdateMelody_ && !endOfTrack_) {
        // A track still opening starts by itself when it arrives.
        if (!loadingTrack_) play();
        publishRemoteState();
        return;
    }
    isUpdateMelody_ = false;
    foundation::log("686");
    pause();
    loadingTrack_ = true;
    ++trackSerial_;
    // Between tracks nothing else holds a screen that was left: the play run holds it until
    // the track arrives.
    if (!retired_) openHold_ = std::static_pointer_cast<RvMovieViewController1>(shared_from_this());
    const std::string name = catalogue_->spisokArray()[static_cast<size_t>(k)];
    initWithContentPath(catalogue_->pathOf(name).string());
    // The desktop learns the title, artists and cover once a worker has read them.
    tags_.reset();
    std::weak_ptr<RvMovieViewController1> weak = weakSelf();
    catalogue_->readTags(name, [weak, serial = trackSerial_](const TrackTags& tags) {
        auto self = weak.lock();
        if (!self || self->trackSerial_ != serial) return;
        self->tags_ = tags;
        self->publishRemoteState();
    });
    nRealPlayMelody_ = k;
    isPlayingBool_ = true;
    publishRemoteState();
}

void RvMovieViewController1::playPauseSelector() {
    if (isPlayingBool_ && !isPauseBool_) {
        setPlayPauseImages(false);
        foundation::log("740");
        pause();
        isPauseBool_ = true;
        publishRemoteState();
        return;
    }
    // Nothing starts until the list is rebuilt: it is hidden and out of date meanwhile.
    if (count() == 0 || !listSettled(*catalogue_)) return;
    if (!selectedRow()) {
        const int32_t row = trackchoice::playWithoutSelection(nRealPlayMelody_, isUpdateMelody_,
                                                              static_cast<uint32_t>(count()),
                                                              isRand_, isRand_ ? randomValue() : 0);
        selectRow(row, true, true);
    }
    const std::optional<int32_t> row = selectedRow();
    if (!row) return;
    setPlayPauseImages(true);
    playNMelody(*row);
    isPlayingBool_ = true;
    isPauseBool_ = false;
    showTrackControls(true);
    publishRemoteState();
}

void RvMovieViewController1::skipToTrack(int32_t k) {
    playNMelody(k);
    selectRow(k, true, true);
    setPlayPauseImages(true);
    isPlayingBool_ = true;
    isPauseBool_ = false;
    publishRemoteState();
}

void RvMovieViewController1::next() {
    if (count() == 0 || !listSettled(*catalogue_)) return;
    const uint32_t n = static_cast<uint32_t>(count());
    if (isPlayingBool_) {
        foundation::log("577");
        pause();
        const int32_t k =
            trackchoice::nextOnceStarted(nRealPlayMelody_, n, isRand_, isRand_ ? randomValue() : 0);
        skipToTrack(k);
        return;
    }
    selectRow(trackchoice::nextBeforeStart(selectedRow(), n, isRand_, isRand_ ? randomValue() : 0),
              true, true);
}

void RvMovieViewController1::previous() {
    if (count() == 0 || !listSettled(*catalogue_)) return;
    const uint32_t n = static_cast<uint32_t>(count());
    if (isPlayingBool_) {
        foundation::log("635");
        pause();
        const int32_t k = trackchoice::previousOnceStarted(nRealPlayMelody_, n, isRand_,
                                                           isRand_ ? randomValue() : 0);
        skipToTrack(k);
        return;
    }
    selectRow(
        trackchoice::previousBeforeStart(selectedRow(), n, isRand_, isRand_ ? randomValue() : 0),
        true, true);
}

void RvMovieViewController1::randSelector() {
    if (!randButton_) return;
    randButton_->setSelected(!randButton_->isSelected());
    isRand_ = randButton_->isSelected();
    catalogue_->storeRand(isRand_);
}

void RvMovieViewController1::progressDidChange() {
    if (!_decoder) return;
    setMoviePosition(_progressSlider->value() * _decoder->duration());
}

void RvMovieViewController1::infoSelector() {
    if (!infoScreenMaker_) {
        foundation::log("The information page cannot be opened from here");
        return;
    }
    ui::ViewController::Ptr info = infoScreenMaker_(shared_from_this());
    if (!info) return;
    info->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    presentViewController(info, true);
}

void RvMovieViewController1::backSelector() {
    // Leaving does not pause: the music plays on, and the playlist goes on advancing.
    if (parentController_) {
        parentController_->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

// --- The engine's side -----------------------------------------------------------------------

void RvMovieViewController1::setMovieDecoder(RvMovieDecoderPtr decoder,
                                             const foundation::Error* error) {
    const bool ok = decoder && !error;
    loadingTrack_ = false;
    // The track is here: from now on its run holds the screen (the open's caller holds it
    // meanwhile).
    releaseOpenHold();
    RvMovieEngine::setMovieDecoder(std::move(decoder), error);
    if (retired_) return;
    if (ok) {
        // The track plays from its start, unless the person paused (or the folder changed)
        // while it was opening: then it waits at its start.
        if (isPlayingBool_ && !isPauseBool_) {
            updatePosition(0, true);
        } else {
            updateHUD();
        }
    }
    publishRemoteState();
}

void RvMovieViewController1::revealHUDControls() {
    // While the list is being rebuilt the stripe and the times stay hidden with it.
    if (catalogue_->state() != AudioCatalogue::State::Idle) return;
    showTrackControls(true);
}

void RvMovieViewController1::willStopAtEndOfFile() {
    foundation::log("1376");
}

void RvMovieViewController1::didStopAtEndOfFile() {
    endOfTrack_ = true;
    next();
    endOfTrack_ = false;
}

void RvMovieViewController1::willSeekTo(float target) {
    foundation::log("---- %f", static_cast<double>(target));
    if (!retired_) remote::MediaControls::shared().setPosition(target);
}

void RvMovieViewController1::refreshHUD() {
    if (!isViewLoaded() || !_decoder) return;
    const float duration = _decoder->duration();
    const float position = moviePosition();
    // A finger on the slider owns its value until it lets go.
    if (_progressSlider->state() == ui::ControlStateNormal && duration > 0) {
        _progressSlider->setValue(position / duration);
    }
    _progressLabel->setText(RvMovieViewController::timeText("", static_cast<int>(position)));
    _leftLabel->setText(
        RvMovieViewController::timeText("-", static_cast<int>(duration - position)));
}

bool RvMovieViewController1::screenViewInWindow() const {
    // The table lives in the root view for the screen's whole life.
    return isViewLoaded() && spisokTable_ && spisokTable_->window() != nullptr;
}

void RvMovieViewController1::handleDecoderMovieError(const foundation::Error& error) {
    ui::Alert::Ptr alert =
        ui::Alert::create(foundation::localized("Failure"), error.localizedDescription, {},
                          foundation::localized("Ok"));
    if (alert->show()) errorAlert_ = alert;
}

// --- Table actions ---------------------------------------------------------------------------

void RvMovieViewController1::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    if (path.row < 0 || path.row >= count() || !listSettled(*catalogue_)) return;
    if (isPlayingBool_) {
        foundation::log("1886");
        pause();
    }
    playNMelody(path.row);
    setPlayPauseImages(true);
    isPauseBool_ = false;
    showTrackControls(true);
    publishRemoteState();
}

void RvMovieViewController1::commitEditingStyle(ui::TableView& table,
                                                ui::TableViewCellEditingStyle style,
                                                const ui::IndexPath& path) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    const int32_t r = path.row;
    if (r < 0 || r >= count()) return;
    const uint32_t before = static_cast<uint32_t>(count());

    catalogue_->forgetListingEntry(static_cast<size_t>(r));
    const trackchoice::Deletion d = trackchoice::afterDeletion(r, nRealPlayMelody_, before);
    if (d.currentDeleted) {
        setPlayPauseImages(false);
        foundation::log("1912");
        pause();
        // The file is about to go: an open of it still under way would only fail.
        cancelPendingOpen();
        isPauseBool_ = true;
        isUpdateMelody_ = true;
        showTrackControls(false);
    }
    nRealPlayMelody_ = d.n;

    catalogue_->removeEntry(static_cast<size_t>(r));

    if (count() > 0 && nRealPlayMelody_ >= 0) selectRow(nRealPlayMelody_, false, false);
    table.deleteRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Right);
    publishRemoteState();
}

void RvMovieViewController1::didEndEditingRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    if (nRealPlayMelody_ >= 0 && count() > 0) selectRow(nRealPlayMelody_, false, false);
}

// --- The catalogue's visible parts -----------------------------------------------------------

void RvMovieViewController1::catalogueDidLoad() {
    // The store is in memory now; a switch the person turned meanwhile is the one stored.
    isRand_ = catalogue_->readRand();
    if (randButton_) randButton_->setSelected(isRand_);
    if (isViewLoaded()) spisokTable_->reloadData();
    publishRemoteState();
}

void RvMovieViewController1::catalogueDidSeeChange() {
    if (isPlayingBool_ && !isPauseBool_) playPauseSelector();
    // The track that opens may be the file that changed; the list no longer has a current one.
    cancelPendingOpen();
    nRealPlayMelody_ = -1;
    if (isViewLoaded()) {
        showTrackControls(false);
        spisokTable_->setHidden(true);
        const bool pad = ui::Application::shared().idiom() == ui::Idiom::Pad;
        if (_activityIndicatorView) _activityIndicatorView->removeFromSuperview();
        _activityIndicatorView =
            ui::ActivityIndicator::create(ui::ActivityIndicator::Style::WhiteLarge);
        _activityIndicatorView->setName("activityIndicatorView");
        const ui::Point c = spisokTable_->center();
        _activityIndicatorView->setCenter(ui::Point(c.x, c.y - metrics(pad).waitIndicatorLift));
        _activityIndicatorView->setAutoresizingMask(ui::FlexibleMargins);
        view()->addSubview(_activityIndicatorView);
        _activityIndicatorView->startAnimating();
    }
    publishRemoteState();
}

void RvMovieViewController1::catalogueWillRebuild() {
    if (!isViewLoaded()) return;
    const bool pad = ui::Application::shared().idiom() == ui::Idiom::Pad;
    const Metrics& m = metrics(pad);
    if (loadLabel_) loadLabel_->removeFromSuperview();
    loadLabel_ = ui::Label::create(ui::Rect(0, 0, kLoadLabelWidth, m.loadLabelHeight));
    loadLabel_->setName("loadLabel");
    loadLabel_->setText("0%");
    loadLabel_->setFont(ui::Font::system(m.loadLabelFontSize));
    loadLabel_->setBackgroundColor(ui::Color::clear());
    loadLabel_->setOpaque(false);
    loadLabel_->setCenter(spisokTable_->center());
    loadLabel_->setTextAlignment(ui::TextAlignment::Center);
    loadLabel_->setTextColor(ui::Color::whiteColor());
    loadLabel_->setAutoresizingMask(ui::FlexibleMargins);
    view()->addSubview(loadLabel_);
}

void RvMovieViewController1::catalogueProgress(const std::string& text) {
    if (loadLabel_) loadLabel_->setText(text);
}

void RvMovieViewController1::catalogueDidRebuild() {
    // After a rebuild no track is current; one that plays on is not in the new list's terms.
    nRealPlayMelody_ = -1;
    if (isViewLoaded()) {
        spisokTable_->reloadData();
        if (_activityIndicatorView) {
            _activityIndicatorView->stopAnimating();
            _activityIndicatorView->removeFromSuperview();
            _activityIndicatorView.reset();
        }
        if (loadLabel_) {
            loadLabel_->removeFromSuperview();
            loadLabel_.reset();
        }
        spisokTable_->setHidden(false);
    }
    publishRemoteState();
}

void RvMovieViewController1::catalogueEntryDidChange(size_t index) {
    // A row out of sight gets the new texts when it is made.
    if (!spisokTable_ || index >= catalogue_->spisokArray().size()) return;
    if (ui::TableViewCell::Ptr cell =
            spisokTable_->cellForRowAtIndexPath(ui::IndexPath(0, static_cast<int>(index))))
        fillRow(cell, index);
}

// --- Remote control and keys -----------------------------------------------------------------

void RvMovieViewController1::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    ui::Application::shared().beginReceivingRemoteControlEvents();
    becomeFirstResponder();
    remote::MediaControls::shared().setCanControl(true);
}

void RvMovieViewController1::viewWillDisappear(bool animated) {
    ui::Application::shared().endReceivingRemoteControlEvents();
    resignFirstResponder();
    remote::MediaControls::shared().setCanControl(false);
    ui::ViewController::viewWillDisappear(animated);
}

bool RvMovieViewController1::remoteControlReceived(const ui::RemoteControlEvent& event) {
    foundation::log("222222");
    switch (event.subtype) {
        case ui::RemoteControl::TogglePlayPause:
            playPauseSelector();
            return true;
        case ui::RemoteControl::NextTrack:
            next();
            return true;
        case ui::RemoteControl::PreviousTrack:
            previous();
            return true;
        default:
            return false;
    }
}

bool RvMovieViewController1::keyPressed(const ui::KeyEvent& event) {
    if (event.ctrl || event.alt) return false;
    switch (event.key) {
        case ui::Key::Space:
            if (!event.repeat) playPauseSelector();
            return true;
        case ui::Key::Down:
            next();
            return true;
        case ui::Key::Up:
            previous();
            return true;
        case ui::Key::Return:
            if (!event.repeat) {
                if (std::optional<int32_t> row = selectedRow()) {
                    didSelectRowAtIndexPath(*spisokTable_, ui::IndexPath(0, *row));
                } else {
                    playPauseSelector();
                }
            }
            return true;
        // A held key repeats faster than a seek lands: each step starts from the target of the
        // seek that still waits.
        case ui::Key::Left:
            if (_decoder) setMoviePosition(seekBasePosition() - kSeekStepSeconds);
            return true;
        case ui::Key::Right:
            if (_decoder) setMoviePosition(seekBasePosition() + kSeekStepSeconds);
            return true;
        case ui::Key::Escape:
            if (!event.repeat) backSelector();
            return true;
        default:
            return false;
    }
}

void RvMovieViewController1::publishRemoteState() {
    if (retired_) return;
    gRemotePublisher = this;
    remote::MediaControls& controls = remote::MediaControls::shared();
    // A track that is opening is the current one already: a desktop's "Play" meanwhile must not
    // be taken for a pause. After the current track was deleted, the decoder still loaded is
    // not the current index's.
    const bool current = nRealPlayMelody_ >= 0 && nRealPlayMelody_ < count();
    const bool loaded = current && (loadingTrack_ || (_decoder && !isUpdateMelody_));

    remote::PlaybackStatus status = remote::PlaybackStatus::Stopped;
    std::optional<remote::NowPlaying> track;
    if (loaded) {
        status = isPlayingBool_ && !isPauseBool_ ? remote::PlaybackStatus::Playing
                                                 : remote::PlaybackStatus::Paused;
        const std::string& name = catalogue_->spisokArray()[static_cast<size_t>(nRealPlayMelody_)];
        remote::NowPlaying now;
        now.trackId = kTrackIdPrefix + std::to_string(trackSerial_);
        now.title = foundation::documents::displayName(std::filesystem::path(name).stem().string());
        now.url = remote::fileUrl(catalogue_->pathOf(name).string());
        if (tags_) {
            if (!tags_->title.empty()) now.title = tags_->title;
            now.artists = tags_->artists;
            now.albumArtists = tags_->albumArtists;
            now.album = tags_->album;
            now.trackNumber = tags_->trackNumber;
            if (!tags_->cover.empty()) now.artUrl = remote::fileUrl(tags_->cover.string());
        }
        // The length is known once the track has arrived.
        now.lengthSeconds = loadingTrack_ ? 0 : _decoder->duration();
        track = now;
    }
    // The controls tell the desktop only what changed.
    controls.setNowPlaying(track);
    controls.setPlaybackStatus(status);
}

void RvMovieViewController1::withdrawRemoteState() {
    if (gRemotePublisher != this) return;
    gRemotePublisher = nullptr;
    remote::MediaControls& controls = remote::MediaControls::shared();
    controls.setNowPlaying(std::nullopt);
    controls.setPlaybackStatus(remote::PlaybackStatus::Stopped);
}
