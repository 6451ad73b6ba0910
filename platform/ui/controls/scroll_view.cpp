/*
 * Scrolls by moving the origin of the view's own bounds, which leaves the subviews' frames as they
 * are. Drags, the wheel, direct changes and animation steps go through applyOffset(), which
 * informs the subclass and then the callback. One motion_ drives animated scrolls, glides and
 * spring-backs, so it is stopped before a new drag or offset change takes over, and decelerating_
 * marks the glide among them. A drag measures from dragStartOffset_ and ends in startGliding() or
 * springBack().
 */
#include "platform/ui/controls/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/gesture_recognizer.h"

namespace ui {

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
    // Captures a plain this: shared_from_this() cannot be used in a constructor, and a strong
    // pointer would make the view and its recognizer own each other.
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { handlePan(); });
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView() = default;

void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    // A drag or running motion is not pulled aside midway. At rest, with a height of 400 and an
    // offset of 600, shrinking the content from 1000 to 700 moves the offset to 300.
    if (!dragging_ && !motion_.isRunning()) {
        // Content that became shorter does not leave the view looking past its end.
        Point clamped = clampedOffset(contentOffset());
        if (clamped != contentOffset()) applyOffset(clamped);
    }
}

Point ScrollView::maximumContentOffset() const {
    Size b = bounds().size;
    return {std::max(0.0, contentSize_.width - b.width),
            std::max(0.0, contentSize_.height - b.height)};
}

Point ScrollView::clampedOffset(Point p) const {
    Point m = maximumContentOffset();
    return {std::clamp(p.x, 0.0, m.x), std::clamp(p.y, 0.0, m.y)};
}

bool ScrollView::canScrollHorizontally() const {
    return contentSize_.width > bounds().width();
}

// With alwaysBounceVertical_, content shorter than the view can be dragged too; its range is 0 to
// 0, so the movement is all overshoot.
bool ScrollView::canScrollVertically() const {
    return contentSize_.height > bounds().height() || alwaysBounceVertical_;
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    // This stops drags only; scrollWheel() checks scrollEnabled_ itself, and setContentOffset()
    // works either way.
    pan_->setEnabled(enabled);
}

void ScrollView::applyOffset(Point offset) {
    if (offset == contentOffset()) return;
    // The bounds change first, so contentOffset() already gives the new value in the hook and the
    // callback. An unchanged offset calls neither.
    setBounds(Rect(offset, bounds().size));
    contentOffsetDidChange();
    if (onScroll_) onScroll_(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    // A motion left running would overwrite the new offset at its next step.
    stopScrolling();
    if (!animated) {
        applyOffset(offset);
        return;
    }
    Point from = contentOffset();
    if (from == offset) return;
    motion_.run(0.0, 1.0, kAnimatedScrollSeconds, [this, from, offset](double t) {
        applyOffset({from.x + (offset.x - from.x) * t, from.y + (offset.y - from.y) * t});
    });
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Point o = contentOffset();
    Size b = bounds().size;
    // The far edge is handled before the near one, so a rect larger than the view ends up showing
    // its start. With a height of 100 at offset 0, a rect from 50 to 250 first gives 150, then 50.
    if (r.maxX() > o.x + b.width) o.x = r.maxX() - b.width;
    if (r.minX() < o.x) o.x = r.minX();
    if (r.maxY() > o.y + b.height) o.y = r.maxY() - b.height;
    if (r.minY() < o.y) o.y = r.minY();
    setContentOffset(clampedOffset(o), animated);
}

void ScrollView::scrollToTop(bool animated) {
    setContentOffset(clampedOffset({contentOffset().x, 0}), animated);
}

void ScrollView::stopScrolling() {
    motion_.stop();
    decelerating_ = false;
}

bool ScrollView::shouldBeginScrollDrag(Point) {
    return true;
}

void ScrollView::handlePan() {
    using S = GestureRecognizer::State;
    // Measured in the superview because this view's own coordinates shift as it scrolls, which
    // would feed the scrolling back into the translation.
    const View* reference = superview().get();
    Point t = pan_->translationIn(reference);
    switch (pan_->state()) {
        case S::Began:
            // Decided once per drag; otherDrag_ then sends the later changes and the end to the
            // subclass.
            otherDrag_ = !shouldBeginScrollDrag(t);
            if (otherDrag_) {
                otherDragChanged(t);
                return;
            }
            stopScrolling();
            dragging_ = true;
            // The content starts moving from here; the first 10 points of the finger went
            // into recognizing the drag and are not made up for with a jump.
            pan_->setTranslation(Point(), reference);
            t = Point();
            // Read after stopScrolling(), so the drag starts from where a moving content came to
            // rest.
            dragStartOffset_ = contentOffset();
            [[fallthrough]];
        case S::Changed: {
            if (otherDrag_) {
                otherDragChanged(t);
                return;
            }
            // Worked out from the start of the drag rather than the last offset, so overshoot is
            // not halved again on each change. The offset runs against the finger: 30 points up
            // adds 30.
            Point raw = dragStartOffset_;
            if (canScrollHorizontally()) raw.x -= t.x;
            if (canScrollVertically()) raw.y -= t.y;
            Point clamped = clampedOffset(raw);
            Point offset = clamped;
            if (bounces_) {
                // Only the part beyond the edge is scaled: a raw offset of -40 clamps to 0 and
                // becomes -20.
                offset.x = clamped.x + (raw.x - clamped.x) * kRubberBand;
                offset.y = clamped.y + (raw.y - clamped.y) * kRubberBand;
            }
            applyOffset(offset);
            break;
        }
        case S::Ended:
        case S::Cancelled: {
            bool cancelled = pan_->state() == S::Cancelled;
            Point v = pan_->velocityIn(reference);
            if (otherDrag_) {
                otherDrag_ = false;
                otherDragEnded(t, v, cancelled);
                return;
            }
            dragging_ = false;
            // Negated like the translation, and zero on an axis that cannot scroll, so sideways
            // speed neither moves the content nor counts towards the threshold.
            Point glide{canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0};
            if (!cancelled && std::hypot(glide.x, glide.y) > kMinimumGlideSpeed) {
                startGliding(glide);
            } else {
                springBack();
            }
            break;
        }
        default:
            break;
    }
}

void ScrollView::startGliding(Point velocity) {
    decelerating_ = true;
    // The speed has to last from one step to the next, so the closure holds it through a pointer.
    auto v = std::make_shared<Point>(velocity);
    motion_.runSteps(
        [this, v](double dt) {
            // Raising the rate to the elapsed milliseconds makes the slowing independent of the
            // frame rate. A 16 ms step keeps about 0.968 of the speed, so 1000 points per second
            // becomes 968 and moves the content about 15.5 points.
            double k = std::pow(kDecelerationRate, dt * 1000.0);
            v->x *= k;
            v->y *= k;
            Point next{contentOffset().x + v->x * dt, contentOffset().y + v->y * dt};
            Point clamped = clampedOffset(next);
            // Clamping changed the point, so this step crosses an edge. With a maximum of 600, a
            // next of 620 stops at 600 without bouncing, or at 610 with it.
            if (clamped != next) {
                if (!bounces_) {
                    applyOffset(clamped);
                    return false;
                }
                // Past an edge the glide ends and the content springs back (below, in done).
                applyOffset(clamped + (next - clamped) * kRubberBand);
                return false;
            }
            applyOffset(next);
            return std::hypot(v->x, v->y) > kMinimumGlideSpeed;
        },
        [this](bool finished) {
            // Cleared before springBack(), so a touch during the bounce is not taken for one that
            // stopped a glide.
            decelerating_ = false;
            if (finished) springBack();
        });
}

void ScrollView::springBack() {
    Point from = contentOffset();
    Point to = clampedOffset(from);
    if (to == from) return;
    motion_.run(0.0, 1.0, kBounceSeconds, [this, from, to](double t) {
        applyOffset({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    });
}

void ScrollView::touchesBegan(const Touch& touch) {
    // A finger that lands on gliding content stops it, and that touch is no tap.
    touchStoppedScrolling_ = motion_.isRunning() && decelerating_;
    if (touchStoppedScrolling_) {
        stopScrolling();
        // Does nothing unless the content was stopped beyond an edge.
        springBack();
        return;
    }
    View::touchesBegan(touch);
}

void ScrollView::touchesMoved(const Touch& touch) {
    if (!touchStoppedScrolling_) View::touchesMoved(touch);
}

void ScrollView::touchesEnded(const Touch& touch) {
    if (!touchStoppedScrolling_) View::touchesEnded(touch);
    // The flag is cleared here, so a subclass that needs touchStoppedScrolling() has to read it
    // before calling this.
    touchStoppedScrolling_ = false;
}

void ScrollView::touchesCancelled(const Touch& touch) {
    if (!touchStoppedScrolling_) View::touchesCancelled(touch);
    touchStoppedScrolling_ = false;
}

bool ScrollView::scrollWheel(const WheelEvent& event) {
    if (!scrollEnabled_) return View::scrollWheel(event);
    Point o = contentOffset();
    Point target = o;
    if (canScrollHorizontally()) target.x += event.dx;
    if (canScrollVertically()) target.y += event.dy;
    target = clampedOffset(target);
    // At an edge the event goes to the base class instead of being used up. The check comes before
    // stopScrolling(), so a wheel turn that moves nothing does not interrupt a running motion.
    if (target == o) return View::scrollWheel(event);
    stopScrolling();
    applyOffset(target);
    return true;
}

void ScrollView::describe(nlohmann::json& out) const {
    View::describe(out);
    out["contentSize"] = {contentSize_.width, contentSize_.height};
    out["contentOffset"] = {contentOffset().x, contentOffset().y};
}

}  // namespace ui
