/*
 * Turns key names into Key values, gives touch positions in a view's coordinates, and keeps the
 * process-wide first responder. That one pointer is set by becomeFirstResponder and cleared by
 * resignFirstResponder or the destructor; a new holder replaces the old one without calling it.
 */
#include "platform/ui/core/events.h"

#include <strings.h>

#include "platform/ui/core/view.h"

namespace ui {

namespace {

// The one first responder of the process (the application has one key window).
Responder* gFirstResponder = nullptr;

}  // namespace

Point Touch::locationIn(const View* v) const {
    return v ? v->convertPointFrom(location, nullptr) : location;
}

Point Touch::previousLocationIn(const View* v) const {
    return v ? v->convertPointFrom(previousLocation, nullptr) : previousLocation;
}

// Matching ignores case, so "escape" gives Key::Escape. "Return" and "Enter" share one key, and an
// unknown or empty name gives Key::Other.
Key keyFromName(const std::string& name) {
    static const std::pair<const char*, Key> table[] = {
        {"Escape", Key::Escape},
        {"Space", Key::Space},
        {"Return", Key::Return},
        {"Enter", Key::Return},
        {"Left", Key::Left},
        {"Right", Key::Right},
        {"Up", Key::Up},
        {"Down", Key::Down},
        {"Tab", Key::Tab},
        {"Backspace", Key::Backspace},
        {"AudioPlay", Key::PlayPause},
        {"AudioNext", Key::NextTrack},
        {"AudioPrev", Key::PreviousTrack},
        {"AudioStop", Key::Stop},
    };
    for (const auto& entry : table)
        if (strcasecmp(entry.first, name.c_str()) == 0) return entry.second;
    return Key::Other;
}

Responder::~Responder() {
    // The pointer does not own its target, so a dying holder must clear it or firstResponder()
    // would return a dangling pointer.
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

bool Responder::becomeFirstResponder() {
    if (gFirstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    gFirstResponder = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

bool Responder::isFirstResponder() const {
    return gFirstResponder == this;
}

Responder* Responder::firstResponder() {
    return gFirstResponder;
}

}  // namespace ui
