// View animation: alpha, frame, centre and rotation move from their current values to new
// ones over a duration, driven by the compositor's frames on the main run loop.
//
//     ui::animate(0.2, [&] { topHUD->setAlpha(0); bottomHUD->setAlpha(0); });
//
// The block sets the final values as usual, and the views answer them at once (layout,
// hit testing and the automation dump see the final state). What the screen shows moves from
// the old values to the new ones: every property the block changed on any view (including
// the subviews that autoresizing moved) is drawn from a presentation value that the animation
// moves frame by frame. A new animation of a property that is still moving starts from the
// value shown at that moment and replaces the old one, whose completion then runs with
// `finished` false. A duration of 0 (or less) changes nothing on screen gradually and runs the
// completion on the next turn of the run loop.
#pragma once

#include <functional>
#include <memory>

namespace ui {

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions {
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
};

using AnimationCompletion = std::function<void(bool finished)>;

void animate(double duration, const std::function<void()>& changes,
             AnimationCompletion completion = nullptr, AnimationOptions options = {});

// Whether any animation is running or waiting for its delay (automation waits for these to
// settle before screenshots).
bool animationsRunning();

// Ends every running animation at once at its final values (their completions run with
// `finished` true).
void finishAllAnimations();

}  // namespace ui
