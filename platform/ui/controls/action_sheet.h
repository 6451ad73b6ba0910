// The action sheet: a title over a column of buttons that slides up from the bottom of the
// screen, modal over everything (see ModalPanel for the keyboard). Button indexes: the
// destructive button (when given) is 0, the other buttons follow in order, the cancel button
// (when given) comes last. It is shown with a dark cancel button set apart at the bottom and
// a red destructive one at the top.
//
//     auto sheet = ui::ActionSheet::create(localized("Choose a service:"), self,
//                                          localized("Cancel"), "", {"Facebook", "Mail"});
//     sheet->setTag(0);
//     sheet->showInView(view());
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/modal_panel.h"

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int /*index*/) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, int /*index*/) {}
};

class ActionSheet : public ModalPanel {
  public:
    using Ptr = std::shared_ptr<ActionSheet>;
    using Callback = std::function<void(ActionSheet&, int index)>;

    static constexpr double kButtonHeight = 44.0;
    // The sheet is as wide as the screen up to this width, centred at the bottom.
    static constexpr double kMaxWidth = 400.0;
    static constexpr double kSlideSeconds = 0.3;

    // The delegate is held weakly. Empty titles give no cancel or destructive button.
    static Ptr create(const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                      const std::string& cancelButtonTitle = std::string(),
                      const std::string& destructiveButtonTitle = std::string(),
                      const std::vector<std::string>& otherButtonTitles = {});
    ActionSheet();

    std::string className() const override { return "ActionSheet"; }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
    void setOnClick(Callback callback) { onClick_ = std::move(callback); }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    // The first button that is neither destructive nor cancel (-1 when none).
    int firstOtherButtonIndex() const;

    // Shows the sheet over the window that holds `view` (the key window when it is in none).
    bool showInView(const View::Ptr& view);

    // The sheet's panel (screen points), for tests.
    Rect panelFrame() const;

    void describe(nlohmann::json& out) const override;

  protected:
    std::vector<int> displayOrder() const override;
    ButtonKind kindOf(int index) const override;
    void layoutBox() override;
    void animateIn() override;
    void notifyClicked(int index) override;
    void notifyDismissed(int index) override;

  private:
    std::string title_;
    int destructiveIndex_ = -1;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    Callback onClick_;
    View::Ptr panel_;
    Label::Ptr titleLabel_;
};

}  // namespace ui
