// The scroll view: shows a part of a larger content (contentSize) through its bounds; the
// content offset is the bounds' origin. The finger drags the content (a pan gesture on the
// scroll view, so that a drag that starts on a button inside still scrolls, and the button's
// touch is cancelled); released with speed the content glides on and slows down; the wheel
// scrolls it by the wheel's amount. With bounces() the content follows the finger beyond its
// edges at half speed and springs back when released.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/core/motion.h"
#include "platform/ui/core/view.h"

namespace ui {

class PanGestureRecognizer;

class ScrollView : public View {
  public:
    using Ptr = std::shared_ptr<ScrollView>;

    // Speed lost per millisecond while gliding (the speed is multiplied by this each ms).
    static constexpr double kDecelerationRate = 0.998;
    // Below this speed (points per second) gliding stops.
    static constexpr double kMinimumGlideSpeed = 20.0;
    // Seconds for springing back from beyond an edge and for animated offset changes.
    static constexpr double kBounceSeconds = 0.35;
    static constexpr double kAnimatedScrollSeconds = 0.3;
    // How much of the finger's movement beyond an edge the content follows.
    static constexpr double kRubberBand = 0.5;

    explicit ScrollView(const Rect& frame = Rect());
    ~ScrollView() override;
    static Ptr create(const Rect& frame = Rect()) { return std::make_shared<ScrollView>(frame); }

    std::string className() const override { return "ScrollView"; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Sets the offset as given (no clamping); animated moves there over kAnimatedScrollSeconds.
    void setContentOffset(Point offset, bool animated = false);
    // The largest offset that keeps the content filling the view (0 when it is smaller).
    Point maximumContentOffset() const;
    // Scrolls (within the content) just enough to show `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);
    // Offset (0, 0), kept within the content.
    void scrollToTop(bool animated);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    // Let the content be dragged vertically (and bounce) even when it is not taller than the
    // view; tables do.
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    // Whether a tap on the status bar scrolls this view to the top (scrollToTop()).
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    // Whether the offset is moving without the finger (gliding, springing back or an
    // animated scroll).
    bool isScrollAnimating() const { return motion_.isRunning(); }

    // Called after every change of the content offset.
    void setOnScroll(std::function<void(ScrollView&)> callback) { onScroll_ = std::move(callback); }

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    bool scrollWheel(const WheelEvent& event) override;
    void describe(nlohmann::json& out) const override;

  protected:
    // Called after the content offset changed (before the onScroll callback).
    virtual void contentOffsetDidChange() {}
    // Asked when a drag begins with the finger's translation so far (in this view's
    // superview's coordinates): answers whether the scroll view takes it. A table takes a
    // leftward drag across a row for itself.
    virtual bool shouldBeginScrollDrag(Point translation);
    // The drag that shouldBeginScrollDrag() refused: the finger's movement and its end.
    virtual void otherDragChanged(Point /*translation*/) {}
    virtual void otherDragEnded(Point /*translation*/, Point /*velocity*/, bool /*cancelled*/) {}
    // Whether a touch that just began stopped a gliding content (such a touch is not a tap).
    bool touchStoppedScrolling() const { return touchStoppedScrolling_; }
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    // Stops gliding or an animated scroll where it is.
    void stopScrolling();

  private:
    void handlePan();
    void applyOffset(Point offset);
    Point clampedOffset(Point offset) const;
    void startGliding(Point velocity);
    void springBack();

    Size contentSize_;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool otherDrag_ = false;
    bool touchStoppedScrolling_ = false;
    Point dragStartOffset_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Motion motion_;
    std::function<void(ScrollView&)> onScroll_;
};

}  // namespace ui
