// The bookkeeping of which gesture recognizers take part in the current touch sequence (the
// one finger), shared by the window and the recognizers. Internal to the user-interface layer.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/core/events.h"

namespace ui {

class GestureRecognizer;

class GestureArena {
  public:
    static GestureArena& shared();

    // A touch begins; `candidates` are the enabled recognizers of the touched view and its
    // superviews, nearest first.
    void began(const Touch& touch,
               const std::vector<std::shared_ptr<GestureRecognizer>>& candidates);
    void moved(const Touch& touch);
    void ended(const Touch& touch);
    void cancelled(const Touch& touch);

    // Whether, during the current touch, a recognizer that cancels touches in views has
    // recognized (or has seen its whole gesture and waits for another to fail).
    bool viewsCancelled() const { return cancelViews_; }
    // Whether a recognizer is still undecided after its touch ended.
    bool pending() const;
    // Whether `r` takes part in the current sequence.
    bool isActive(const GestureRecognizer* r) const;

    // Called by a recognizer after its state changed (or it parked).
    void stateChanged(GestureRecognizer& r);
    // A recognizer was disabled or detached.
    void remove(GestureRecognizer* r);

  private:
    void cleanup();
    std::vector<std::shared_ptr<GestureRecognizer>> live() const;

    std::vector<std::shared_ptr<GestureRecognizer>> participants_;
    bool touchActive_ = false;
    bool cancelViews_ = false;
};

}  // namespace ui
