/*
 * Keeps the player's state behind one mutex and carries traffic between the main thread and the
 * GLib service thread. A setter changes the state under the lock, copies it, lets the lock go and
 * queues a signal that holds the copy. In the other direction the bus service calls the hooks on
 * its own thread; a desktop's command is posted to the main queue and judged again in deliver()
 * before it becomes an event. Setters store the state even before start(), so a desktop that
 * connects later still reads it, but signals and events need `started`.
 */
#include "platform/remote/media_controls.h"

#include <gio/gio.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/glib_service.h"
#include "platform/foundation/log.h"
#include "platform/remote/mpris_interface.h"
#include "platform/remote/mpris_service.h"
#include "platform/ui/core/application.h"

namespace remote {

using detail::Command;
using detail::PlayerState;

struct MediaControls::Impl {
    // Guards `state` and `busName`: the main thread writes the state, the service thread reads
    // it to answer the bus; the service thread writes the name.
    mutable std::mutex mutex;
    PlayerState state;
    std::string busName;
    // Main thread only.
    bool started = false;
    std::function<void()> raiseHandler;
    std::once_flag noBusLogged;
    // Declared last, so the mutex and the state its hooks use are constructed before it.
    detail::MprisService service;

    Impl() : service(hooks()) {}

    // The service calls these on its own thread, so whatever needs `started` or `raiseHandler` is
    // posted to the main queue instead of being read here.
    detail::MprisService::Hooks hooks() {
        detail::MprisService::Hooks h;
        h.state = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return state;
        };
        h.command = [this](Command command) {
            dispatch::Queue::main().async([this, command] { deliver(command); });
        };
        h.raise = [this] {
            dispatch::Queue::main().async([this] {
                // Both are read when the block runs, so a stop() or a new handler set since the
                // request counts.
                if (started && raiseHandler) raiseHandler();
            });
        };
        h.nameChanged = [this](const std::string& name) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                busName = name;
            }
            wakeMainThread();
        };
        h.busUnavailable = [this](const std::string& reason) {
            // The flag outlives stop() and start(), so repeated attempts without a bus log one
            // line.
            std::call_once(noBusLogged, [&] {
                foundation::log("No session bus (%s): the desktop's media controls are off",
                                reason.c_str());
            });
            wakeMainThread();
        };
        return h;
    }

    // Lets a main thread that waits for the bus's answer (runUntil) look again.
    static void wakeMainThread() {
        dispatch::Queue::main().async([] {});
    }

    // Main thread: a desktop's request becomes a remote-control event, if the player still
    // takes them now that the request has arrived here.
    void deliver(Command command) {
        PlayerState now;
        {
            // Copied out because the event's handlers may call the setters, which lock this same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(mutex);
            now = state;
        }
        if (!started || !now.canControl) return;
        ui::RemoteControlEvent event{ui::RemoteControl::TogglePlayPause};
        switch (command) {
            case Command::PlayPause:
                break;
            case Command::Next:
                event.subtype = ui::RemoteControl::NextTrack;
                break;
            case Command::Previous:
                event.subtype = ui::RemoteControl::PreviousTrack;
                break;
            case Command::Play:
                // The event is a toggle: sent while already Playing, it would pause.
                if (now.status == PlaybackStatus::Playing) return;
                break;
            case Command::Pause:
                // Stopped counts as well as Paused: a toggle there would start playback.
                if (now.status != PlaybackStatus::Playing) return;
                break;
        }
        ui::Application::shared().sendRemoteControlEvent(event);
    }

    // Tells the desktop about properties that changed; the values go as they are now, so the
    // signals arrive in the order of the changes.
    void emitChanged(std::vector<std::string> names, const PlayerState& copy) {
        if (!started) return;
        foundation::GlibService::shared().invoke(
            [this, names = std::move(names), copy] { service.emitPlayerChanged(names, copy); });
    }
};

std::string fileUrl(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (!uri) return "";
    std::string result(uri);
    g_free(uri);
    return result;
}

MediaControls& MediaControls::shared() {
    // Never destroyed: the service thread's callbacks may refer to it until the process ends.
    static MediaControls* controls = new MediaControls;
    return *controls;
}

MediaControls::MediaControls() : impl_(std::make_unique<Impl>()) {}
MediaControls::~MediaControls() = default;

void MediaControls::start() {
    if (impl_->started) return;
    impl_->started = true;
    // Signals queued before the bus answers are dropped by the service, which has no connection
    // yet; clients then read the current state through the state hook.
    foundation::GlibService::shared().invoke([impl = impl_.get()] { impl->service.connect(); });
}

void MediaControls::stop() {
    if (!impl_->started) return;
    impl_->started = false;
    // Don't hold the mutex here: disconnect() reports the lost name through nameChanged, which
    // locks it on the service thread while this thread waits.
    foundation::GlibService::shared().invokeAndWait(
        [impl = impl_.get()] { impl->service.disconnect(); });
}

std::string MediaControls::busName() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->busName;
}

void MediaControls::setPlaybackStatus(PlaybackStatus status) {
    PlayerState copy;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        PlayerState& s = impl_->state;
        if (s.status == status) return;
        const auto now = PlayerState::Clock::now();
        // Settled under the old status, before it is replaced, because positionAt() adds elapsed
        // time only while Playing. Set to 10 s and paused 5 s later, it stores 15, and resuming
        // after a minute still starts from 15.
        s.positionSeconds = status == PlaybackStatus::Stopped ? 0 : s.positionAt(now);
        s.positionTime = now;
        s.status = status;
        copy = s;
    }
    impl_->emitChanged({"PlaybackStatus"}, copy);
}

void MediaControls::setNowPlaying(const std::optional<NowPlaying>& track) {
    PlayerState copy;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        PlayerState& s = impl_->state;
        if (s.track == track) return;
        // Another track starts at 0; the same track with, say, its length now known goes on.
        const bool sameTrack =
            s.track && track && s.track->trackId == track->trackId && s.track->url == track->url;
        if (!sameTrack) {
            // The time restarts too: with a positionTime 60 s old, a new track would read 60 s at
            // once while Playing.
            s.positionSeconds = 0;
            s.positionTime = PlayerState::Clock::now();
        }
        s.track = track;
        copy = s;
    }
    impl_->emitChanged({"Metadata"}, copy);
}

void MediaControls::setCanControl(bool canControl) {
    PlayerState copy;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->state.canControl == canControl) return;
        impl_->state.canControl = canControl;
        copy = impl_->state;
    }
    impl_->emitChanged(detail::controlProperties(), copy);
}

void MediaControls::setPosition(double seconds) {
    if (!std::isfinite(seconds)) return;
    double position = 0;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        PlayerState& s = impl_->state;
        const auto now = PlayerState::Clock::now();
        s.positionSeconds = std::max(0.0, seconds);
        s.positionTime = now;
        // Signals what a client would read: 250 in a 200 s track is sent as 200.
        position = s.positionAt(now);
    }
    if (!impl_->started) return;
    foundation::GlibService::shared().invoke(
        [impl = impl_.get(), position] { impl->service.emitSeeked(position); });
}

// Needs no lock, as the raise hook also reads the handler on the main thread.
void MediaControls::setRaiseHandler(std::function<void()> handler) {
    impl_->raiseHandler = std::move(handler);
}

}  // namespace remote
