// What the views, the compositor and the screen transitions share with the animation engine.
// Not for screens: they use animation.h.
#pragma once

#include <chrono>
#include <functional>

#include "platform/ui/core/animation.h"
#include "platform/ui/core/geometry.h"

namespace ui {

class View;

namespace detail {

enum class AnimatedProperty { Alpha, Center, Bounds, Rotation, ScaleX };

// The values the compositor draws a view with; a `has` flag is false where the model value
// stands.
struct Presentation {
    bool hasAlpha = false, hasCenter = false, hasBounds = false, hasRotation = false;
    double alpha = 1;
    Point center;
    Rect bounds;
    double rotation = 0;
    double scaleX = 1;  // transitions only; there is no model value
};

// While an animate() block runs, every setter of an animatable property calls this before it
// changes the value.
bool capturingAnimation();
void willChange(View& view, AnimatedProperty property);

// Fills `out` for `view`; answers false when nothing on the view is animating.
bool presentation(const View& view, Presentation& out);

// A presentation-only horizontal scale, for the flip transition.
void animateScaleX(View& view, double from, double to, double duration, AnimationCurve curve,
                   AnimationCompletion completion);

// Moves every animation to `now` and queues the completions of those that ended; answers
// whether any is still running.
bool stepAnimations(std::chrono::steady_clock::time_point now);

// A view is going away: its animations end (their groups finish without it).
void forgetView(const View* view);

}  // namespace detail
}  // namespace ui
