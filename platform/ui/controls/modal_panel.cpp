/*
 * Takes a button panel from its list of titles to a single answer. Titles collect in titles_
 * first; makeButtons() then turns them into buttons, and a button's position in buttons_ is also
 * its tag and the index it answers with. present() marks the panel shown, adds it to the window,
 * lays it out, sets the focus and animates, and the focus needs the buttons that layout made.
 * Clicks and answering keys meet in dismissWithClickedButtonIndex(), where shown_ and answered_
 * let one answer through.
 */
#include "platform/ui/controls/modal_panel.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

constexpr double kButtonRadius = 6.0;
constexpr double kButtonTitleSize = 18.0;
constexpr double kFocusRingWidth = 2.5;
constexpr Color kFocusRing{1.0f, 0.85f, 0.25f, 1.0f};
constexpr Color kDim{0.0f, 0.0f, 0.0f, 0.45f};

struct ButtonLook {
    Color top, bottom, border, title;
};

constexpr ButtonLook kPlainLook{{0.93f, 0.94f, 0.96f, 1},
                                {0.78f, 0.8f, 0.84f, 1},
                                {0.35f, 0.37f, 0.42f, 1},
                                {0.1f, 0.1f, 0.12f, 1}};
constexpr ButtonLook kCancelLook{
    {0.38f, 0.4f, 0.46f, 1}, {0.17f, 0.19f, 0.24f, 1}, {0.08f, 0.09f, 0.12f, 1}, {1, 1, 1, 1}};
constexpr ButtonLook kDestructiveLook{
    {0.93f, 0.3f, 0.27f, 1}, {0.72f, 0.08f, 0.07f, 1}, {0.4f, 0.03f, 0.03f, 1}, {1, 1, 1, 1}};

// A panel button: a rounded, shaded key with its title, darker while pressed, with a ring
// while it has the keyboard focus.
class PanelButton : public Button {
  public:
    explicit PanelButton(const ButtonLook& look) : Button(Type::Custom), look_(look) {
        setTitleFont(Font::boldSystem(kButtonTitleSize));
        setTitleColor(look.title);
        setTitleLineBreak(LineBreak::TruncateMiddle);
    }
    std::string className() const override { return "Button"; }
    // setFocus() calls this on each button in turn, so the early return limits redrawing to the
    // buttons whose ring appears or goes.
    void setFocused(bool focused) {
        if (focused == focused_) return;
        focused_ = focused;
        setNeedsDisplay();
    }
    bool isFocused() const { return focused_; }
    void draw(cairo_t* cr, const Rect& b) override {
        // The key leaves room for the ring on all sides whether or not it is focused, so focus
        // never changes its size: a 100 x 44 button draws a 95 x 39 key.
        Rect r = b.insetBy(kFocusRingWidth, kFocusRingWidth);
        // Pressing scales red, green and blue but not alpha, so the key gets darker without
        // becoming see-through.
        float k = isHighlighted() ? 0.75f : 1.0f;
        addRoundedRect(cr, r, kButtonRadius);
        // The border stroke below adds no path of its own; it needs the rounded path to outlast
        // this fill.
        fillVerticalGradient(
            cr, r.minY(), r.maxY(),
            {look_.top.r * k, look_.top.g * k, look_.top.b * k, look_.top.a},
            {look_.bottom.r * k, look_.bottom.g * k, look_.bottom.b * k, look_.bottom.a}, true);
        setSourceColor(cr, look_.border);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        if (focused_) {
            // A stroke is centred on its path, so insetting by half the ring's width (1.25) makes
            // the ring cover exactly the 2.5 points left around the key. The radius grows by the
            // same 1.25, to 7.25, which keeps both corners concentric.
            addRoundedRect(cr, b.insetBy(kFocusRingWidth / 2, kFocusRingWidth / 2),
                           kButtonRadius + kFocusRingWidth / 2);
            setSourceColor(cr, kFocusRing);
            cairo_set_line_width(cr, kFocusRingWidth);
            cairo_stroke(cr);
        }
        TextStyle style;
        style.font = titleFont();
        style.color = currentTitleColor();
        style.alignment = TextAlignment::Center;
        style.lineBreak = LineBreak::TruncateMiddle;
        drawText(cr, currentTitle(), r.insetBy(6, 0), style, true);
    }
    void describe(nlohmann::json& out) const override {
        Button::describe(out);
        out["focused"] = focused_;
    }

  private:
    ButtonLook look_;
    bool focused_ = false;
};

}  // namespace

ModalPanel::ModalPanel() : View(Rect()) {
    setOpaque(false);
    setBackgroundColor(kDim);
    setAutoresizingMask(FlexibleSize);
}

std::string ModalPanel::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return std::string();
    return titles_[index];
}

// Add titles before the panel is laid out, because makeButtons() goes through the list once.
int ModalPanel::addButtonWithTitle(const std::string& title) {
    titles_.push_back(title);
    return numberOfButtons() - 1;
}

void ModalPanel::setCancelButtonIndex(int index) {
    // An index without a title becomes -1 (no cancel button), so the button has to be added before
    // it is named here: with two titles, 1 is kept and 2 gives -1.
    cancelIndex_ = (index >= 0 && index < numberOfButtons()) ? index : -1;
}

Button::Ptr ModalPanel::buttonAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[index];
}

// Destructive is not answered here; a subclass that wants that look overrides this.
ModalPanel::ButtonKind ModalPanel::kindOf(int index) const {
    return index == cancelIndex_ ? ButtonKind::Cancel : ButtonKind::Plain;
}

void ModalPanel::makeButtons(const View::Ptr& box) {
    // Makes repeated calls from layoutBox() harmless, since that runs again on later layout
    // passes.
    if (!buttons_.empty()) return;
    for (int i = 0; i < numberOfButtons(); ++i) {
        // The look is picked once, so the cancel index must be set before the buttons are made.
        ButtonKind kind = kindOf(i);
        const ButtonLook& look = kind == ButtonKind::Cancel        ? kCancelLook
                                 : kind == ButtonKind::Destructive ? kDestructiveLook
                                                                   : kPlainLook;
        auto button = std::make_shared<PanelButton>(look);
        button->setTitle(titles_[i]);
        // Scripts and tests find a panel's buttons by their titles.
        button->setName(titles_[i]);
        button->setTag(i);
        // The panel owns the button and the button owns its action; a strong pointer here would
        // close that circle and keep the panel alive for good.
        std::weak_ptr<View> weak = shared_from_this();
        button->addAction(ControlEventTouchUpInside, [weak, i](Control&) {
            if (auto self = weak.lock())
                static_cast<ModalPanel&>(*self).dismissWithClickedButtonIndex(i, true);
        });
        buttons_.push_back(button);
        box->addSubview(button);
    }
}

// An index without a button leaves the present focus alone. Otherwise every button is told its
// state, so at most one has the ring.
void ModalPanel::setFocus(int index) {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return;
    focused_ = index;
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        static_cast<PanelButton&>(*buttons_[i]).setFocused(i == index);
}

bool ModalPanel::present(Window* window) {
    // shown_ is not reset after an answer, so a later call also returns here and does not bring
    // the panel back.
    if (shown_) return true;
    if (!window) {
        auto key = Application::shared().keyWindow();
        window = key.get();
    }
    if (!window) {
        foundation::log("ui: cannot show a %s: there is no window", className().c_str());
        return false;
    }
    // Set before addOverlay(), so that a layout pass during that call already lays out the box.
    shown_ = true;
    window_ = window->shared_from_this();
    window->addOverlay(shared_from_this());
    layoutBox();
    std::vector<int> order = displayOrder();
    // Falls back from the cancel button to the first one displayed, which need not be index 0;
    // with no buttons, -1 makes setFocus() do nothing.
    int first = cancelIndex_ >= 0 ? cancelIndex_ : (order.empty() ? -1 : order.front());
    setFocus(first);
    animateIn();
    return true;
}

void ModalPanel::dismissWithClickedButtonIndex(int index, bool) {
    if (!shown_ || answered_) return;
    // Set before the notifications, so that a delegate that dismisses the panel again from inside
    // its callback is turned away by the check above.
    answered_ = true;
    // Removal may drop the last other reference to the panel; this one keeps it alive for
    // notifyDismissed().
    auto self = shared_from_this();
    notifyClicked(index);
    if (auto window = std::static_pointer_cast<Window>(window_.lock())) {
        window->removeOverlay(self);
    } else {
        removeFromSuperview();
    }
    notifyDismissed(index);
}

void ModalPanel::layoutSubviews() {
    View::layoutSubviews();
    // Before present() there is no box to place, so layout passes are ignored until then.
    if (shown_) layoutBox();
}

bool ModalPanel::keyPressed(const KeyEvent& event) {
    if (!isVisible()) return false;
    std::vector<int> order = displayOrder();
    auto position = std::find(order.begin(), order.end(), focused_);
    // Movement follows the displayed order, not the index order. With order {1, 2, 0} and focus on
    // 0, at is 2, and Down gives (2 + 1) % 3 = 0, which is button 1. A focus not found in the
    // order counts as place 0.
    int at = position == order.end() ? 0 : static_cast<int>(position - order.begin());
    const int n = static_cast<int>(order.size());
    switch (event.key) {
        case Key::Escape:
            if (cancelIndex_ >= 0) {
                dismissWithClickedButtonIndex(cancelIndex_, true);
            } else if (numberOfButtons() == 1) {
                dismissWithClickedButtonIndex(0, true);
            }
            return true;
        case Key::Return:
        case Key::Space:
            if (focused_ >= 0) dismissWithClickedButtonIndex(focused_, true);
            return true;
        case Key::Left:
        case Key::Up:
            // Adding n before the modulo keeps the value from going negative at the first button:
            // with n = 3 and at = 0 it gives 2, the last one.
            if (n > 0) setFocus(order[(at + n - 1) % n]);
            return true;
        case Key::Right:
        case Key::Down:
        case Key::Tab:
            if (n > 0) {
                // A step of n - 1 around the ring equals one step back, so Shift+Tab shares the
                // forward formula.
                int step = (event.key == Key::Tab && event.shift) ? n - 1 : 1;
                setFocus(order[(at + step) % n]);
            }
            return true;
        case Key::PlayPause:
        case Key::NextTrack:
        case Key::PreviousTrack:
        case Key::Stop:
            return false;
        default:
            return true;
    }
}

void ModalPanel::describe(nlohmann::json& out) const {
    View::describe(out);
    nlohmann::json buttons = nlohmann::json::array();
    // Taken from titles_ rather than buttons_, so the list is complete even before the buttons
    // exist.
    for (const auto& t : titles_) buttons.push_back(t);
    out["buttons"] = buttons;
    out["cancelButtonIndex"] = cancelIndex_;
    out["focusedButtonIndex"] = focused_;
}

}  // namespace ui
