/*
 * Builds a modal sheet of buttons and stacks them in a panel at the bottom of the screen. The
 * factory adds the buttons and records which index is destructive and which is cancel; those two
 * indexes then decide a button's kind and its place on screen. Layout makes the panel once but
 * works out the frames on each call, and the opening animation starts from the frame layout left.
 * Clicks and dismissals go to a weakly held delegate, clicks also to a callback.
 */
#include "platform/ui/controls/action_sheet.h"

#include <algorithm>

#include "platform/ui/core/animation.h"
#include "platform/ui/core/drawing.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

constexpr double kPadding = 12.0;
constexpr double kSideInset = 20.0;
constexpr double kGap = 8.0;
constexpr double kCancelGap = 12.0;
constexpr double kTitleSize = 14.0;
constexpr double kMinButtonHeight = 24.0;
constexpr Color kPanelTop{0.2f, 0.22f, 0.27f, 0.94f};
constexpr Color kPanelBottom{0.05f, 0.06f, 0.09f, 0.94f};
constexpr Color kPanelEdge{0.55f, 0.57f, 0.62f, 1.0f};
constexpr Color kTitleColor{0.82f, 0.84f, 0.88f, 1.0f};

class SheetPanel : public View {
  public:
    SheetPanel() {
        // The gradient's alpha is 0.94, so what lies under the panel shows through and it must not
        // count as opaque.
        setOpaque(false);
        setName("actionSheetPanel");
    }
    std::string className() const override { return "ActionSheetPanel"; }
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& b) override {
        cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
        fillVerticalGradient(cr, b.minY(), b.maxY(), kPanelTop, kPanelBottom);
        setSourceColor(cr, kPanelEdge);
        cairo_rectangle(cr, b.x(), b.y(), b.width(), 1.0);
        cairo_fill(cr);
    }
};

}  // namespace

ActionSheet::ActionSheet() {
    setName("actionSheet");
}

ActionSheet::Ptr ActionSheet::create(const std::string& title,
                                     std::weak_ptr<ActionSheetDelegate> delegate,
                                     const std::string& cancelButtonTitle,
                                     const std::string& destructiveButtonTitle,
                                     const std::vector<std::string>& otherButtonTitles) {
    auto sheet = std::make_shared<ActionSheet>();
    sheet->title_ = title;
    sheet->delegate_ = std::move(delegate);
    // The order of these calls fixes the indexes: destructive "Delete", others "A" and "B" and
    // cancel "Cancel" get 0, 1, 2 and 3. Without a destructive title the others begin at 0 and
    // destructiveIndex_ stays -1.
    if (!destructiveButtonTitle.empty())
        sheet->destructiveIndex_ = sheet->addButtonWithTitle(destructiveButtonTitle);
    for (const auto& t : otherButtonTitles) sheet->addButtonWithTitle(t);
    if (!cancelButtonTitle.empty())
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(cancelButtonTitle));
    return sheet;
}

int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != destructiveIndex_ && i != cancelIndex_) return i;
    return -1;
}

bool ActionSheet::showInView(const View::Ptr& view) {
    return present(view ? view->window() : nullptr);
}

ModalPanel::ButtonKind ActionSheet::kindOf(int index) const {
    if (index == destructiveIndex_) return ButtonKind::Destructive;
    return ModalPanel::kindOf(index);
}

// Lists button indexes from top to bottom, which is not index order when cancel isn't last: with
// buttons 0 to 2, cancel 1 and no destructive one, it gives 0, 2, 1.
std::vector<int> ActionSheet::displayOrder() const {
    std::vector<int> order;
    if (destructiveIndex_ >= 0) order.push_back(destructiveIndex_);
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != destructiveIndex_ && i != cancelIndex_) order.push_back(i);
    if (cancelIndex_ >= 0) order.push_back(cancelIndex_);
    return order;
}

void ActionSheet::layoutBox() {
    if (!panel_) {
        panel_ = std::make_shared<SheetPanel>();
        addSubview(panel_);
        titleLabel_ = Label::create();
        titleLabel_->setName("actionSheetTitle");
        titleLabel_->setFont(Font::system(kTitleSize));
        titleLabel_->setTextColor(kTitleColor);
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setLineBreakMode(LineBreak::WordWrap);
        titleLabel_->setNumberOfLines(0);
        panel_->addSubview(titleLabel_);
        makeButtons(panel_);
    }
    titleLabel_->setText(title_);
    const Rect screen = bounds();
    const double width = std::min(kMaxWidth, screen.width());
    const double inner = width - 2 * kSideInset;
    const std::vector<int> order = displayOrder();
    double titleHeight = 0;
    if (!title_.empty()) titleHeight = titleLabel_->sizeThatFits(Size(inner, 0)).height;
    // Buttons get smaller when a long list would not fit on the screen.
    const int n = static_cast<int>(order.size());
    const bool cancel = cancelIndex_ >= 0;
    // The height of all but the buttons, which must match the steps of y below. Three buttons with
    // cancel and no title need 24 + 16 + 4 = 44, so 176 at full size; on a screen 140 high each
    // shrinks to (140 - 44) / 3 = 32.
    double fixed = 2 * kPadding + (titleHeight > 0 ? titleHeight + kGap : 0) +
                   std::max(0, n - 1) * kGap + (cancel && n > 1 ? kCancelGap - kGap : 0);
    double buttonHeight = kButtonHeight;
    if (n > 0 && fixed + n * buttonHeight > screen.height())
        buttonHeight = std::max(kMinButtonHeight, (screen.height() - fixed) / n);
    double y = kPadding;
    if (titleHeight > 0) {
        titleLabel_->setFrame(Rect(kSideInset, y, inner, titleHeight));
        y += titleHeight + kGap;
    } else {
        titleLabel_->setFrame(Rect());
    }
    for (int i = 0; i < n; ++i) {
        int index = order[i];
        // A cancel button that stands alone gets no wider gap, as in the sum above.
        if (index == cancelIndex_ && i > 0) y += kCancelGap - kGap;
        buttons_[index]->setFrame(Rect(kSideInset, y, inner, buttonHeight));
        y += buttonHeight + (i + 1 < n ? kGap : 0);
    }
    y += kPadding;
    // By now y is the panel's whole height, so this rests its bottom edge on the screen's.
    panel_->setFrame(Rect(screen.midX() - width / 2, screen.maxY() - y, width, y));
}

void ActionSheet::animateIn() {
    // The panel rises from below the screen while the dimming fades in.
    Rect final = panel_->frame();
    // The final frame ends at the screen's bottom, so a shift by its own height is just enough to
    // hide it. layoutBox must have run before.
    panel_->setFrame(final.offsetBy(0, final.height()));
    setAlpha(0.0);
    ui::animate(kSlideSeconds, [this, final] {
        panel_->setFrame(final);
        setAlpha(1.0);
    });
}

Rect ActionSheet::panelFrame() const {
    return panel_ ? panel_->screenFrame() : Rect();
}

// The delegate hears first, then the callback; a delegate that is gone is skipped.
void ActionSheet::notifyClicked(int index) {
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, index);
    if (onClick_) onClick_(*this, index);
}

void ActionSheet::notifyDismissed(int index) {
    if (auto d = delegate_.lock()) d->didDismissWithButtonIndex(*this, index);
}

void ActionSheet::describe(nlohmann::json& out) const {
    ModalPanel::describe(out);
    out["title"] = title_;
    out["destructiveButtonIndex"] = destructiveIndex_;
}

}  // namespace ui
