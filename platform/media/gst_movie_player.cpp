/*
 * Plays one movie file through a playbin pipeline and shows it in a view that can move into a
 * full-screen overlay and back. The pipeline is built by the first prepareToPlay() or play(),
 * survives stop() and the end of the movie, and is torn down by the destructor or before a new try
 * after a failure. Pictures and bus messages arrive on other threads and reach the player through
 * the main queue, which holds it weakly. state_ is what callers see, while atEnd_ and failed_
 * decide how the next play() begins. The player must be owned by a shared_ptr, because its
 * callbacks are built from self().
 */
#include "platform/media/gst_movie_player.h"

#include <gst/app/gstappsink.h>

#include <algorithm>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/glib_service.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/timer.h"
#include "platform/media/gst_runtime.h"
#include "platform/media/media_probe.h"
#include "platform/ui/controls/volume.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/window.h"

namespace media::detail {

namespace {

// Pictures in the form the picture view draws; playbin converts whatever the decoder gives.
constexpr const char* kPictureCaps = "video/x-raw,format=I420";
// Sound and pictures; no subtitles of the container (the video list draws captions itself)
// and no visualisation for sound-only files.
constexpr const char* kPlayFlags = "video+audio+soft-volume";
constexpr const char* kCannotPlayMessage = "This movie cannot be played.";

// The full-screen overlay: covers the window above every screen and takes the keys.
class FullscreenView : public ui::View {
  public:
    explicit FullscreenView(std::function<bool(const ui::KeyEvent&)> keys)
        : keys_(std::move(keys)) {
        setName("moviePlayerFullscreen");
        setBackgroundColor(ui::Color::black());
    }
    std::string className() const override { return "MoviePlayerFullscreenView"; }
    // Without a handler the key counts as unused.
    bool keyPressed(const ui::KeyEvent& event) override { return keys_ && keys_(event); }

  private:
    std::function<bool(const ui::KeyEvent&)> keys_;
};

// What the bus watch on the service thread knows of its player.
struct BusTarget {
    // Weak, so that the watch does not keep the player alive. The service thread copies it without
    // locking it, so the player's last reference is never dropped on that thread by the watch.
    std::weak_ptr<GstMoviePlayer> player;
};

}  // namespace

// The latest picture from the streaming thread, waiting for the main thread.
struct GstMoviePlayer::FrameMailbox {
    // Guards sample and posted, which the streaming thread and the main thread share.
    std::mutex mutex;
    // An owned reference, or null when no picture waits.
    GstSample* sample = nullptr;
    // True from the moment a hand-off is queued until it takes the picture, so at most one
    // hand-off per mailbox waits on the main queue.
    bool posted = false;
    // Not covered by the mutex: it is set before the sink gets its callbacks, and afterwards it is
    // read and cleared on the main thread alone.
    std::weak_ptr<GstMoviePlayer> owner;

    ~FrameMailbox() {
        if (sample) gst_sample_unref(sample);
    }

    // Streaming thread; takes the sample.
    static void deliver(const std::shared_ptr<FrameMailbox>& box, GstSample* sample) {
        GstSample* replaced = nullptr;
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            replaced = box->sample;
            box->sample = sample;
            // The mailbox already holds the picture; clearing the local pointer just marks that no
            // new hand-off is needed. If pictures A, B and C arrive before the main thread runs, A
            // queues the hand-off, B replaces A, C replaces B, and the main thread shows C.
            if (box->posted) sample = nullptr;
            box->posted = true;
        }
        // Released outside the lock, so that freeing a picture does not hold up the other thread.
        if (replaced) gst_sample_unref(replaced);
        if (!sample) return;  // a hand-off is on its way and will take the newest picture
        // The copied shared_ptr keeps the mailbox alive even if the pipeline is torn down before
        // this runs.
        dispatch::Queue::main().async([box] {
            GstSample* latest = nullptr;
            {
                std::lock_guard<std::mutex> lock(box->mutex);
                latest = box->sample;
                box->sample = nullptr;
                // Cleared in the same locked step that takes the picture: a picture delivered
                // after this point finds posted false and queues a hand-off of its own.
                box->posted = false;
            }
            if (!latest) return;
            // An empty or expired owner means that the pipeline or the player is gone; the picture
            // is then released unseen.
            if (auto owner = box->owner.lock()) owner->showFrame(latest);
            gst_sample_unref(latest);
        });
    }

    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
        if (GstSample* sample = gst_app_sink_pull_sample(sink))
            deliver(*static_cast<std::shared_ptr<FrameMailbox>*>(data), sample);
        // OK is answered even when no sample could be pulled, so a missing picture does not stop
        // the stream with an error.
        return GST_FLOW_OK;
    }
    static GstFlowReturn onNewPreroll(GstAppSink* sink, gpointer data) {
        if (GstSample* sample = gst_app_sink_pull_preroll(sink))
            deliver(*static_cast<std::shared_ptr<FrameMailbox>*>(data), sample);
        return GST_FLOW_OK;
    }
    // The sink's user data is a shared_ptr on the heap, not the mailbox itself. Deleting it gives
    // up the sink's share, and a queued hand-off may still hold the mailbox.
    static void release(gpointer data) { delete static_cast<std::shared_ptr<FrameMailbox>*>(data); }
};

namespace {

gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    // Drops the messages the player has no use for here on the service thread, so that they do not
    // wake the main thread. A type newly handled in handleBusMessage() must be listed here too.
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_STATE_CHANGED:
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_CLOCK_LOST:
            break;
        default:
            return G_SOURCE_CONTINUE;
    }
    std::weak_ptr<GstMoviePlayer> player = static_cast<BusTarget*>(data)->player;
    // The bus source gives up its reference once this callback returns, so the queued block needs
    // one of its own.
    std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
    dispatch::Queue::main().async([player, held] {
        if (auto p = player.lock()) p->handleBusMessage(held.get());
    });
    // Any other answer would remove the watch, and later errors or the end of the movie would go
    // unnoticed.
    return G_SOURCE_CONTINUE;
}

void deleteBusTarget(gpointer data) {
    delete static_cast<BusTarget*>(data);
}

}  // namespace

GstMoviePlayer::GstMoviePlayer(const std::filesystem::path& path) : MoviePlayer(path) {}

GstMoviePlayer::~GstMoviePlayer() {
    // Nothing below may call self(): the last shared_ptr is already gone, and shared_from_this()
    // would throw.
    stopProgressTimer();
    if (volumeListener_) ui::ApplicationVolume::shared()->removeListener(volumeListener_);
    if (fullscreenView_) {
        if (auto window = ui::Application::shared().keyWindow()) {
            window->removeOverlay(fullscreenView_);
        }
        fullscreenView_->removeFromSuperview();
    }
    if (view_) {
        // Callers of view() share its ownership, so it can outlive the player; its controls are
        // disconnected here.
        view_->onDone = nullptr;
        view_->onPlayPause = nullptr;
        view_->onSeek = nullptr;
    }
    teardownPipeline();
}

std::shared_ptr<GstMoviePlayer> GstMoviePlayer::self() {
    return std::static_pointer_cast<GstMoviePlayer>(shared_from_this());
}

// Needs no pipeline and does not move the playback position, since the probe gets just the path.
ui::Image::Ptr GstMoviePlayer::thumbnailImageAtTime(double seconds, TimeOption option) {
    return MediaProbe::shared().thumbnail(contentPath(), seconds, option);
}

ui::View::Ptr GstMoviePlayer::view() {
    if (!view_) {
        view_ = MoviePlayerView::create();
        view_->setAutoresizingMask(ui::FlexibleSize);
        view_->setShowsDoneButton(fullscreen_);
        // The player owns the view, so strong references in these callbacks would form a cycle and
        // neither would be freed.
        std::weak_ptr<GstMoviePlayer> weak = self();
        view_->onDone = [weak] {
            if (auto p = weak.lock()) p->setFullscreen(false, true);
        };
        view_->onPlayPause = [weak] {
            if (auto p = weak.lock()) p->togglePlayPause();
        };
        view_->onSeek = [weak](double seconds, bool finished) {
            if (auto p = weak.lock()) p->seek(seconds, finished);
        };
        updateProgress();
    }
    return view_;
}

// Returns true at once when a pipeline exists. Otherwise it makes and wires a new one, still in
// the NULL state; the caller starts it. On false, failed() has already logged the reason and set
// failed_.
bool GstMoviePlayer::buildPipeline() {
    if (playbin_) return true;
    if (!ensureGstreamer()) {
        failed("GStreamer is not available");
        return false;
    }
    // GStreamer opens the file itself and would wait on a named pipe for ever: the entry is
    // looked at first.
    const foundation::FileCheck check = foundation::checkRegularFile(contentPath());
    if (!check) {
        // The view is made first so that failed() has somewhere to show its message.
        view();
        failed(check.reason);
        return false;
    }
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstElement* flip = gst_element_factory_make("videoflip", nullptr);
    if (!playbin || !sink || !flip) {
        // A new element carries a floating reference. Sinking it and then dropping it frees those
        // elements that could be made when another is missing.
        for (GstElement* e : {playbin, sink, flip})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        failed("GStreamer's base and good plugins are missing");
        return false;
    }
    // The player's own reference, given back in teardownPipeline(). The sinks and the filter stay
    // floating, and playbin takes them over when they are set as its properties.
    playbin_ = GST_ELEMENT(gst_object_ref_sink(playbin));
    view();

    gchar* uri = gst_filename_to_uri(contentPath().c_str(), nullptr);
    g_object_set(playbin_, "uri", uri, nullptr);
    g_free(uri);
    // The flags are set from text because playbin's flag type is not in GStreamer's public
    // headers.
    gst_util_set_object_arg(G_OBJECT(playbin_), "flags", kPlayFlags);

    GstCaps* caps = gst_caps_from_string(kPictureCaps);
    // Pictures are shown when they are due (sync) and late ones are dropped upstream (qos).
    g_object_set(sink, "caps", caps, "sync", TRUE, "qos", TRUE, "max-buffers", 2, nullptr);
    gst_caps_unref(caps);
    mailbox_ = std::make_shared<FrameMailbox>();
    mailbox_->owner = self();
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = &FrameMailbox::onNewPreroll;
    callbacks.new_sample = &FrameMailbox::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
                               new std::shared_ptr<FrameMailbox>(mailbox_), &FrameMailbox::release);
    g_object_set(playbin_, "video-sink", sink, nullptr);
    // Pictures stored turned (phone videos) are shown upright.
    gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
    g_object_set(playbin_, "video-filter", flip, nullptr);
    g_object_set(playbin_, "audio-sink", makeAudioSink(), nullptr);

    applyVolume(ui::ApplicationVolume::shared()->volume());
    // The listener is added once and kept when the pipeline is rebuilt; 0 means none yet. Changes
    // made while there is no pipeline are not lost, since the current volume is applied just
    // above.
    if (!volumeListener_) {
        std::weak_ptr<GstMoviePlayer> weak = self();
        volumeListener_ = ui::ApplicationVolume::shared()->addListener([weak](float volume) {
            if (auto p = weak.lock()) p->applyVolume(volume);
        });
    }

    GstBus* bus = gst_element_get_bus(playbin_);
    busWatch_ = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    g_source_set_callback(busWatch_, G_SOURCE_FUNC(onBusMessage), new BusTarget{self()},
                          deleteBusTarget);
    // Attached last: from here on the service thread may call onBusMessage, which needs its target
    // in place.
    g_source_attach(busWatch_, foundation::GlibService::shared().context());

    failed_ = false;
    // NaN stands for a length not yet known and makes duration() ask the new pipeline.
    duration_ = std::nan("");
    return true;
}

void GstMoviePlayer::teardownPipeline() {
    if (playbin_) {
        // Going to NULL comes first: it stops the streaming threads, and GStreamer requires it
        // before an element's last reference is dropped.
        gst_element_set_state(playbin_, GST_STATE_NULL);
    }
    if (busWatch_) {
        g_source_destroy(busWatch_);
        g_source_unref(busWatch_);
        busWatch_ = nullptr;
    }
    if (playbin_) {
        gst_object_unref(playbin_);
        playbin_ = nullptr;
    }
    // Pictures still on their way belong to the pipeline that is gone.
    if (mailbox_) mailbox_->owner.reset();
    mailbox_.reset();
}

void GstMoviePlayer::applyVolume(float volume) {
    if (playbin_) g_object_set(playbin_, "volume", static_cast<double>(volume), nullptr);
}

void GstMoviePlayer::prepareToPlay() {
    // A failed pipeline is not reused. It is dropped here so that buildPipeline() starts afresh
    // and clears failed_.
    if (failed_) teardownPipeline();
    if (!buildPipeline()) return;
    if (autoplay_) {
        play();
    } else {
        // Paused on the first picture.
        gst_element_set_state(playbin_, GST_STATE_PAUSED);
        startProgressTimer();
    }
}

void GstMoviePlayer::play() {
    if (failed_) teardownPipeline();
    if (!buildPipeline()) return;
    // finishedPlaying() leaves the pipeline paused on the last picture, where playing on would end
    // at once, so it is sent back to the start first.
    if (atEnd_) {
        atEnd_ = false;
        gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH), 0);
        lastPosition_ = 0;
    }
    if (gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The bus tells why; the error handler stops the player.
        return;
    }
    // Set as soon as the change is accepted; the pipeline itself may reach PLAYING later.
    state_ = PlaybackState::Playing;
    if (view_) view_->setPlaying(true);
    startProgressTimer();
}

void GstMoviePlayer::pause() {
    if (!playbin_ || failed_) return;
    gst_element_set_state(playbin_, GST_STATE_PAUSED);
    // A player that is stopped stays Stopped; pausing changes the reported state just while
    // playing.
    if (state_ == PlaybackState::Playing) state_ = PlaybackState::Paused;
    if (view_) view_->setPlaying(false);
    updateProgress();
}

void GstMoviePlayer::stop() {
    // The pipeline is kept with its file and sinks, so play() can start it again from the
    // beginning without a rebuild.
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
    state_ = PlaybackState::Stopped;
    atEnd_ = false;
    // A pipeline in NULL answers no position query, so this is what currentPlaybackTime() reports
    // from now on.
    lastPosition_ = 0;
    stopProgressTimer();
    if (view_) {
        view_->setPlaying(false);
        updateProgress();
    }
}

void GstMoviePlayer::togglePlayPause() {
    if (state_ == PlaybackState::Playing) {
        pause();
    } else {
        play();
    }
}

double GstMoviePlayer::currentPlaybackTime() const {
    // At the end the length is reported, so the seek bar stands at its far end even if the last
    // position fell slightly short.
    if (atEnd_) return duration();
    gint64 position = -1;
    if (playbin_ && gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) &&
        position >= 0) {
        // Nanoseconds to seconds: 12500000000 becomes 12.5. When a query fails, as it can during a
        // seek, the last known value is returned; before any is known that is NaN.
        lastPosition_ = static_cast<double>(position) / GST_SECOND;
    }
    return lastPosition_;
}

double GstMoviePlayer::duration() const {
    // Asked again on each call until the pipeline knows the length, then kept until a duration
    // message resets it to NaN.
    if (std::isnan(duration_) && playbin_) {
        gint64 length = -1;
        if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length) && length >= 0)
            duration_ = static_cast<double>(length) / GST_SECOND;
    }
    return duration_;
}

void GstMoviePlayer::setCurrentPlaybackTime(double seconds) {
    seek(seconds, true);
}

void GstMoviePlayer::seek(double seconds, bool accurate) {
    // The finite check also covers an arrow key pressed before any position is known: NaN plus or
    // minus the step is still NaN.
    if (!playbin_ || failed_ || !std::isfinite(seconds)) return;
    GstState current = GST_STATE_NULL, pending = GST_STATE_NULL;
    // A timeout of 0 reads the state without blocking the main thread. A pipeline in NULL with no
    // change under way cannot seek, but one that is on its way up goes on.
    gst_element_get_state(playbin_, &current, &pending, 0);
    if (current == GST_STATE_NULL && pending == GST_STATE_VOID_PENDING) return;
    // Kept within the movie: 10 seconds back from 4 gives -6, which becomes 0, and 10 seconds on
    // from 85 in a movie of 90 becomes 90. With the length unknown there is no upper limit.
    double target = std::max(0.0, seconds);
    const double length = duration();
    if (std::isfinite(length)) target = std::min(target, length);
    if (atEnd_) {
        // Moving away from the end: the movie is paused where it was sent.
        atEnd_ = false;
        state_ = PlaybackState::Paused;
    }
    // While the seek bar is dragged, jumping to the nearest key frame is quick enough to follow
    // the hand. The final seek decodes up to the exact time asked for.
    const auto flags = static_cast<GstSeekFlags>(
        GST_SEEK_FLAG_FLUSH |
        (accurate ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST));
    if (gst_element_seek_simple(playbin_, GST_FORMAT_TIME, flags,
                                static_cast<gint64>(target * GST_SECOND))) {
        // The bar shows the target at once if the pipeline cannot yet answer a position query.
        lastPosition_ = target;
    }
    updateProgress();
}

void GstMoviePlayer::startProgressTimer() {
    // prepareToPlay() and play() both start the timer, often one after the other; a second one
    // would double the updates.
    if (progressTimer_) return;
    std::weak_ptr<GstMoviePlayer> weak = self();
    progressTimer_ =
        foundation::Timer::scheduled(kProgressInterval, true, [weak](foundation::Timer&) {
            if (auto p = weak.lock()) p->updateProgress();
        });
}

void GstMoviePlayer::stopProgressTimer() {
    if (progressTimer_) progressTimer_->invalidate();
    progressTimer_.reset();
}

void GstMoviePlayer::updateProgress() {
    if (view_) view_->setTimes(currentPlaybackTime(), duration());
}

void GstMoviePlayer::showFrame(GstSample* sample) {
    // The view gets the sample on loan: the mailbox drops its reference as soon as this returns.
    if (view_) view_->pictureView().showSample(sample);
}

void GstMoviePlayer::handleBusMessage(GstMessage* message) {
    // Messages of a pipeline that has been torn down since they were posted are stale.
    if (!playbin_ || !gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(playbin_)))
        return;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            failed(error ? error->message : "unknown error");
            g_clear_error(&error);
            break;
        }
        case GST_MESSAGE_EOS:
            finishedPlaying();
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            // Forgets the stored length so that updateProgress() asks for the new one.
            duration_ = std::nan("");
            updateProgress();
            break;
        case GST_MESSAGE_CLOCK_LOST:
            // The usual cure: pause and play again to pick a new clock.
            if (state_ == PlaybackState::Playing) {
                gst_element_set_state(playbin_, GST_STATE_PAUSED);
                gst_element_set_state(playbin_, GST_STATE_PLAYING);
            }
            break;
        default:
            // After a state change or a finished preroll or seek, the position and length may be
            // available for the first time.
            updateProgress();
            break;
    }
}

void GstMoviePlayer::finishedPlaying() {
    // Stopped at the end: the last picture stays, with the controls.
    atEnd_ = true;
    // Paused rather than NULL, so that seek() can still move back from the end. state_ says
    // Stopped all the same, which makes togglePlayPause() call play() and start over.
    gst_element_set_state(playbin_, GST_STATE_PAUSED);
    state_ = PlaybackState::Stopped;
    stopProgressTimer();
    if (view_) {
        view_->setPlaying(false);
        view_->showControls();
    }
    updateProgress();
}

void GstMoviePlayer::failed(const std::string& why) {
    failed_ = true;
    foundation::log("media: %s cannot be played: %s", contentPath().c_str(), why.c_str());
    // Stopped but not released: handleBusMessage() may be working on a message of this pipeline.
    // The next play() or prepareToPlay() tears it down.
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
    state_ = PlaybackState::Stopped;
    stopProgressTimer();
    if (view_) {
        view_->setPlaying(false);
        view_->setMessage(kCannotPlayMessage);
        view_->showControls();
    }
}

bool GstMoviePlayer::handleKey(const ui::KeyEvent& event) {
    bool used = true;
    switch (event.key) {
        case ui::Key::Space:
        case ui::Key::PlayPause:
            // Holding the key down must not flip between playing and paused, yet the repeats still
            // count as used. The arrow keys do act on repeats.
            if (!event.repeat) togglePlayPause();
            break;
        case ui::Key::Escape:
            if (!event.repeat) setFullscreen(false, true);
            // Returns without noteInteraction(), as the full-screen controls have just gone.
            return true;
        case ui::Key::Left:
            seek(currentPlaybackTime() - kSeekStepSeconds, true);
            break;
        case ui::Key::Right:
            seek(currentPlaybackTime() + kSeekStepSeconds, true);
            break;
        case ui::Key::Up:
        case ui::Key::Down: {
            // Changes the volume of the application, not of the pipeline; the listener added in
            // buildPipeline() passes it on to playbin.
            auto& volume = *ui::ApplicationVolume::shared();
            volume.setVolume(volume.volume() +
                             (event.key == ui::Key::Up ? kVolumeStep : -kVolumeStep));
            break;
        }
        default:
            used = false;
            break;
    }
    if (used && view_) view_->noteInteraction();
    return used;
}

void GstMoviePlayer::setFullscreen(bool fullscreen, bool animated) {
    if (fullscreen == fullscreen_) return;
    if (fullscreen) {
        enterFullscreen(animated);
    } else {
        exitFullscreen();
    }
}

void GstMoviePlayer::enterFullscreen(bool animated) {
    auto window = ui::Application::shared().keyWindow();
    if (!window) {
        foundation::log("media: no window to show the movie in");
        // fullscreen_ stays false, so a later call can try again.
        return;
    }
    ui::View::Ptr v = view();
    // The old place is noted before addSubview() moves the view, for exitFullscreen() to restore.
    // The superview is held weakly, as it may go away during full screen.
    embeddedSuperview_ = v->superview();
    embeddedFrame_ = v->frame();
    embeddedMask_ = v->autoresizingMask();
    std::weak_ptr<GstMoviePlayer> weak = self();
    // Weak again, because the player owns the overlay that holds this handler.
    fullscreenView_ = std::make_shared<FullscreenView>([weak](const ui::KeyEvent& event) {
        auto p = weak.lock();
        return p && p->handleKey(event);
    });
    window->addOverlay(fullscreenView_);
    v->setAutoresizingMask(ui::FlexibleSize);
    v->setFrame(fullscreenView_->bounds());
    fullscreenView_->addSubview(v);
    fullscreen_ = true;
    view_->setShowsDoneButton(true);
    view_->showControls();
    if (animated) {
        fullscreenView_->setAlpha(0);
        ui::animate(kFullscreenFadeSeconds, [&] { fullscreenView_->setAlpha(1); });
    }
}

void GstMoviePlayer::exitFullscreen() {
    // An observer may drop its last reference to the player while it is told.
    auto keepAlive = self();
    // Posted while the view is still in the overlay, so a receiver can move it elsewhere before it
    // is put back.
    foundation::NotificationCenter::defaultCenter().post(kMoviePlayerWillExitFullscreenNotification,
                                                         static_cast<const MoviePlayer*>(this));
    fullscreen_ = false;
    // A player whose view is gone must not keep sounding.
    stop();
    // Takes the overlay out of the member, so the player counts as having none, while container
    // keeps it alive until it has been removed.
    ui::View::Ptr container = std::move(fullscreenView_);
    if (view_) {
        view_->setShowsDoneButton(false);
        // A view that a receiver has moved elsewhere is left there, with its new frame and mask.
        if (container && view_->superview() == container) {
            view_->removeFromSuperview();
            view_->setAutoresizingMask(embeddedMask_);
            // If the old superview is gone, or there never was one, the view stays without a
            // parent until a caller places it.
            if (auto superview = embeddedSuperview_.lock()) {
                view_->setFrame(embeddedFrame_);
                superview->addSubview(view_);
            }
        }
    }
    if (container) {
        if (auto window = ui::Application::shared().keyWindow()) window->removeOverlay(container);
        container->removeFromSuperview();
    }
}

}  // namespace media::detail
