// The common part of alerts and action sheets: a panel of buttons shown over everything on
// the screen (a window overlay that dims what lies below and takes every touch and key until
// it is answered), answered once by a click on a button or by the keyboard.
//
// Keyboard: the focused button is drawn with a ring. Focus starts on the cancel button when
// there is one, else on the first button shown. Tab, the arrow keys move the focus; Return
// and Space answer the focused button; Escape answers the cancel button (an alert with a
// single button takes Escape as that button; without a cancel button Escape does nothing).
// Every other key is swallowed while the panel is shown, except the media keys.
//
// Answering calls the subclass's delegate with the clicked index, removes the panel and then
// tells the delegate it is gone. A panel is shown at most once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/core/view.h"

namespace ui {

class Window;

class ModalPanel : public View {
  public:
    // Seconds of the appearance animation.
    static constexpr double kAppearSeconds = 0.2;

    // Index 0 is the first button added.
    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    // Adds a button; answers its index.
    int addButtonWithTitle(const std::string& title);
    // -1 when there is none.
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index);

    bool isVisible() const { return shown_ && !answered_; }
    // The index of the focused button (-1 before the panel is shown).
    int focusedButtonIndex() const { return focused_; }
    // The button drawn for an index (nullptr before the panel is shown).
    Button::Ptr buttonAtIndex(int index) const;

    // Answers as if the button had been clicked (the delegate hears it). Does nothing when
    // the panel is not shown or already answered.
    void dismissWithClickedButtonIndex(int index, bool animated);

    bool keyPressed(const KeyEvent& event) override;
    void layoutSubviews() override;
    void describe(nlohmann::json& out) const override;

  protected:
    ModalPanel();

    // Puts the panel over `window` (the key window when nullptr); answers false with a log
    // line when there is no window.
    bool present(Window* window);
    // The order the buttons are shown in (top to bottom, left to right), as indexes.
    virtual std::vector<int> displayOrder() const = 0;
    // Builds and places the box and its contents in the panel's bounds (the whole screen).
    virtual void layoutBox() = 0;
    // How the panel comes into sight (after its first layout).
    virtual void animateIn() = 0;
    virtual void notifyClicked(int index) = 0;
    virtual void notifyDismissed(int index) = 0;

    // Makes the buttons (once) and adds them to `box`.
    void makeButtons(const View::Ptr& box);
    // The style a button gets: the cancel button, a destructive one, or a plain one.
    enum class ButtonKind { Plain, Cancel, Destructive };
    virtual ButtonKind kindOf(int index) const;
    void setFocus(int index);

    std::vector<std::string> titles_;
    std::vector<Button::Ptr> buttons_;
    int cancelIndex_ = -1;
    int focused_ = -1;
    bool shown_ = false;
    bool answered_ = false;
    std::weak_ptr<View> window_;
};

}  // namespace ui
