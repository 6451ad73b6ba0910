// The alert: a title, a message and one or more buttons in a box in the middle of the screen,
// modal over everything (see ModalPanel for the keyboard). Button indexes: the cancel button,
// when given, is 0 and the other buttons follow in order. With two buttons they stand side by
// side (cancel on the left); otherwise they are stacked, cancel at the bottom.
//
//     auto alert = ui::Alert::create(localized("Failure"), error.localizedDescription,
//                                    nullptr, localized("Ok"));
//     alert->show();
//
// The window keeps a shown alert alive until it is answered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/modal_panel.h"

namespace ui {

class Alert;

class AlertDelegate {
  public:
    virtual ~AlertDelegate() = default;
    // The user answered with the button at `index`; the alert is still shown.
    virtual void clickedButtonAtIndex(Alert&, int /*index*/) {}
    // The alert is gone.
    virtual void didDismissWithButtonIndex(Alert&, int /*index*/) {}
};

class Alert : public ModalPanel {
  public:
    using Ptr = std::shared_ptr<Alert>;
    using Callback = std::function<void(Alert&, int index)>;

    static constexpr double kWidth = 284.0;
    static constexpr double kButtonHeight = 44.0;

    // The delegate is held weakly (a screen that is gone hears nothing). An empty cancel
    // title gives no cancel button.
    static Ptr create(const std::string& title, const std::string& message,
                      std::weak_ptr<AlertDelegate> delegate = {},
                      const std::string& cancelButtonTitle = std::string(),
                      const std::vector<std::string>& otherButtonTitles = {});
    Alert();

    std::string className() const override { return "Alert"; }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    const std::string& message() const { return message_; }
    void setMessage(const std::string& message) { message_ = message; }
    void setDelegate(std::weak_ptr<AlertDelegate> delegate) { delegate_ = std::move(delegate); }
    // Runs after the delegate's clickedButtonAtIndex.
    void setOnClick(Callback callback) { onClick_ = std::move(callback); }

    // Shows the alert over the key window; answers false (with a log line) without one.
    bool show();

    // The box in the middle of the screen (screen points), for tests.
    Rect boxFrame() const;

    void describe(nlohmann::json& out) const override;

  protected:
    std::vector<int> displayOrder() const override;
    void layoutBox() override;
    void animateIn() override;
    void notifyClicked(int index) override;
    void notifyDismissed(int index) override;

  private:
    std::string title_;
    std::string message_;
    std::weak_ptr<AlertDelegate> delegate_;
    Callback onClick_;
    View::Ptr box_;
    Label::Ptr titleLabel_;
    Label::Ptr messageLabel_;
};

}  // namespace ui
