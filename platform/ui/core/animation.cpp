/*
 * Animates view properties while the views themselves take their final values at once. animate()
 * runs the change block under a capture, in which willChange() records start values, then makes a
 * track from each start to the view's new value. stepAnimations() advances the tracks and
 * presentation() reports their current values. Tracks of one call share a group, whose completion
 * is posted when the last of them ends. The track and capture lists are shared without a lock, so
 * all calls must come from one thread.
 */
#include "platform/ui/core/animation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/ui/core/animation_internal.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/view.h"

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;
using detail::AnimatedProperty;

// Room for the largest property: bounds use all four numbers, the centre two, the others one.
// Unused places stay 0, so comparing all four is right for each property.
struct Value {
    double v[4] = {0, 0, 0, 0};
};

// One animate() call: its completion runs when its last track ends.
struct Group {
    AnimationCompletion completion;
    int remaining = 0;
    bool finished = true;
};

// key serves as an identity to compare and is not dereferenced; the weak pointer tells whether the
// view still exists.
struct Track {
    const View* key = nullptr;
    std::weak_ptr<View> view;
    AnimatedProperty property;
    Value from, to, current;
    Clock::time_point start;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::shared_ptr<Group> group;
};

struct Capture {
    // The start value of every property the block changed, in the order first changed.
    std::vector<std::pair<std::pair<const View*, AnimatedProperty>, Value>> starts;
    // Parallel to starts: views[i] belongs to starts[i].
    std::vector<std::weak_ptr<View>> views;
};

std::vector<Track>& tracks() {
    static std::vector<Track> t;
    return t;
}
// A stack, so that an animate() call inside another's change block records into its own capture.
std::vector<Capture>& captures() {
    static std::vector<Capture> c;
    return c;
}

Value modelValue(const View& v, AnimatedProperty p) {
    Value out;
    switch (p) {
        case AnimatedProperty::Alpha:
            out.v[0] = v.alpha();
            break;
        case AnimatedProperty::Center:
            out.v[0] = v.center().x;
            out.v[1] = v.center().y;
            break;
        case AnimatedProperty::Bounds: {
            Rect b = v.bounds();
            out.v[0] = b.x();
            out.v[1] = b.y();
            out.v[2] = b.width();
            out.v[3] = b.height();
            break;
        }
        case AnimatedProperty::Rotation:
            out.v[0] = v.rotation();
            break;
        // Views hold no such value of their own; unanimated, the scale is 1.
        case AnimatedProperty::ScaleX:
            out.v[0] = 1;
            break;
    }
    return out;
}

Track* findTrack(const View* v, AnimatedProperty p) {
    for (Track& t : tracks())
        if (t.key == v && t.property == p) return &t;
    return nullptr;
}

// The value shown now: the running track's, else the model's.
Value shownValue(const View& v, AnimatedProperty p) {
    if (Track* t = findTrack(&v, p)) return t->current;
    return modelValue(v, p);
}

void queueCompletion(const std::shared_ptr<Group>& group) {
    if (!group->completion) return;
    // Completions run on a later turn of the run loop, never inside a setter or a step, so
    // that they are free to start new animations or change the view tree.
    auto completion = std::move(group->completion);
    bool finished = group->finished;
    foundation::RunLoop::main().post([completion, finished] { completion(finished); });
}

// One replaced track marks the whole group unfinished: if one of three is replaced and two run to
// their end, the completion still comes once, after the last, with false.
void trackEnded(Track& t, bool finished) {
    if (!finished) t.group->finished = false;
    if (--t.group->remaining == 0) queueCompletion(t.group);
}

// Removes the running track of (view, property), ending its group unfinished.
void replaceTrack(const View* v, AnimatedProperty p) {
    auto& all = tracks();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->key == v && it->property == p) {
            // Taken out of the list before its group is told. Returning at once is enough, because
            // addTrack() keeps at most one track for each view and property, and erase() has
            // invalidated the iterator.
            Track old = std::move(*it);
            all.erase(it);
            trackEnded(old, false);
            return;
        }
    }
}

// Maps elapsed time to progress, both from 0 to 1. At t = 0.25 the results are 0.25 for Linear,
// 0.0625 for EaseIn, 0.4375 for EaseOut and about 0.156 for EaseInOut.
double ease(AnimationCurve curve, double t) {
    switch (curve) {
        case AnimationCurve::Linear:
            return t;
        case AnimationCurve::EaseIn:
            return t * t;
        case AnimationCurve::EaseOut:
            return 1 - (1 - t) * (1 - t);
        case AnimationCurve::EaseInOut:
            return t * t * (3 - 2 * t);
    }
    return t;
}

void addTrack(View& view, AnimatedProperty p, const Value& from, const Value& to, double duration,
              double delay, AnimationCurve curve, const std::shared_ptr<Group>& group) {
    // Must come before the new track is added, or it would remove that one.
    replaceTrack(&view, p);
    Track t;
    t.key = &view;
    t.view = view.weak_from_this();
    t.property = p;
    t.from = from;
    t.to = to;
    // Shown until the first step and throughout a delay, so the view does not flash its final
    // value.
    t.current = from;
    t.start = Clock::now() +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
    t.duration = duration;
    t.curve = curve;
    t.group = group;
    ++group->remaining;
    tracks().push_back(std::move(t));
    View::setNeedsComposite();
}

// The step driver lives in the application's idle handler; make sure it is installed even in
// programs that never open a window.
void ensureDriver() {
    Application::shared().startEventHandling();
}

}  // namespace

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion,
             AnimationOptions options) {
    captures().emplace_back();
    if (changes) changes();
    Capture capture = std::move(captures().back());
    captures().pop_back();

    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    if (duration > 0) {
        for (size_t i = 0; i < capture.starts.size(); ++i) {
            // A view may have been destroyed since it was recorded; it then gets no track.
            auto view = capture.views[i].lock();
            if (!view) continue;
            AnimatedProperty p = capture.starts[i].first.second;
            const Value& from = capture.starts[i].second;
            Value to = modelValue(*view, p);
            bool same = std::equal(std::begin(from.v), std::end(from.v), std::begin(to.v));
            if (same) {
                // Nothing moves, but a running animation of it towards another value stops.
                if (findTrack(view.get(), p)) replaceTrack(view.get(), p);
                continue;
            }
            addTrack(*view, p, from, to, duration, options.delay, options.curve, group);
        }
    } else {
        // Without a duration the new values must show now, and a track still running on them would
        // hide them. The pointers are only compared, so a view that is gone does no harm.
        for (size_t i = 0; i < capture.starts.size(); ++i)
            replaceTrack(capture.starts[i].first.first, capture.starts[i].first.second);
    }
    // Nothing to animate, as with an empty block or a zero duration: the completion is still
    // posted, with true.
    if (group->remaining == 0) {
        queueCompletion(group);
    } else {
        ensureDriver();
    }
}

bool animationsRunning() {
    return !tracks().empty();
}

// Emptying the list makes the views' own values show, which are the end values already.
// Completions get true, apart from groups that had lost a track earlier.
void finishAllAnimations() {
    std::vector<Track> all;
    all.swap(tracks());
    for (Track& t : all) trackEnded(t, true);
    View::setNeedsComposite();
}

namespace detail {

bool capturingAnimation() {
    return !captures().empty();
}

// Must be called before the property is set, and only while capturingAnimation() is true, since it
// uses the innermost capture. Only the first change counts: alpha set from 1 to 0.5 and then to 0
// animates from 1 to 0.
void willChange(View& view, AnimatedProperty property) {
    Capture& c = captures().back();
    auto key = std::make_pair(static_cast<const View*>(&view), property);
    for (const auto& s : c.starts)
        if (s.first == key) return;
    // Starting from the shown value avoids a jump: if a fade from 1 to 0 has reached 0.4, a new
    // animation to 1 starts at 0.4, though the view's alpha is already 0.
    c.starts.emplace_back(key, shownValue(view, property));
    c.views.push_back(view.weak_from_this());
}

bool presentation(const View& view, Presentation& out) {
    bool any = false;
    for (const Track& t : tracks()) {
        if (t.key != &view) continue;
        any = true;
        const double* v = t.current.v;
        switch (t.property) {
            case AnimatedProperty::Alpha:
                out.hasAlpha = true;
                out.alpha = v[0];
                break;
            case AnimatedProperty::Center:
                out.hasCenter = true;
                out.center = {v[0], v[1]};
                break;
            case AnimatedProperty::Bounds:
                out.hasBounds = true;
                out.bounds = {v[0], v[1], v[2], v[3]};
                break;
            case AnimatedProperty::Rotation:
                out.hasRotation = true;
                out.rotation = v[0];
                break;
            case AnimatedProperty::ScaleX:
                out.scaleX = v[0];
                break;
        }
    }
    return any;
}

// Takes both ends from the caller and bypasses the capture, because there is no view property to
// read them from.
void animateScaleX(View& view, double from, double to, double duration, AnimationCurve curve,
                   AnimationCompletion completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    Value f, t;
    f.v[0] = from;
    t.v[0] = to;
    addTrack(view, AnimatedProperty::ScaleX, f, t, duration, 0, curve, group);
    ensureDriver();
}

bool stepAnimations(Clock::time_point now) {
    auto& all = tracks();
    if (all.empty()) return false;
    std::vector<Track> ended;
    for (auto it = all.begin(); it != all.end();) {
        // For a track of 0.5 seconds begun 0.2 seconds ago, t is 0.4; EaseInOut makes that 0.352,
        // so an alpha going from 1 to 0 shows 0.648. During a delay elapsed is negative and t is
        // held at 0.
        double elapsed = std::chrono::duration<double>(now - it->start).count();
        double t = it->duration > 0 ? elapsed / it->duration : 1.0;
        if (elapsed < 0) t = 0;
        // The end value is not written to the track: once it is gone, the view's own value shows.
        // A track whose view has been destroyed ends here too and counts as finished.
        if (t >= 1.0 || it->view.expired()) {
            ended.push_back(std::move(*it));
            it = all.erase(it);
            continue;
        }
        double e = ease(it->curve, t);
        for (int i = 0; i < 4; ++i)
            it->current.v[i] = it->from.v[i] + (it->to.v[i] - it->from.v[i]) * e;
        ++it;
    }
    for (Track& t : ended) trackEnded(t, true);
    View::setNeedsComposite();
    return !all.empty();
}

// Drops the view's tracks by address, so that another view later allocated at the same address
// cannot pick them up. Their groups are still counted down, so completions are not lost.
void forgetView(const View* view) {
    auto& all = tracks();
    std::vector<Track> ended;
    for (auto it = all.begin(); it != all.end();) {
        if (it->key == view) {
            ended.push_back(std::move(*it));
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    for (Track& t : ended) trackEnded(t, true);
}

}  // namespace detail
}  // namespace ui
