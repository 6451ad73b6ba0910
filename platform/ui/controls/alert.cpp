/*
 * Builds a modal message box and passes its answers on. create() stores the texts and registers
 * the buttons, and show() hands over to the base class's present(). layoutBox() makes the views on
 * its first run, then places title, message and buttons from top to bottom with a running y that
 * ends as the box height. displayOrder() decides where each button goes, while clicks and
 * dismissals are reported by button index, not by position.
 */
#include "platform/ui/controls/alert.h"

#include <algorithm>

#include "platform/ui/core/animation.h"
#include "platform/ui/core/drawing.h"

namespace ui {

namespace {

constexpr double kPadding = 16.0;
constexpr double kTextInset = 12.0;
constexpr double kButtonInset = 11.0;
constexpr double kGap = 8.0;
constexpr double kTitleSize = 18.0;
constexpr double kMessageSize = 16.0;
constexpr double kCornerRadius = 10.0;
constexpr double kScreenMargin = 10.0;
constexpr Color kBoxTop{0.16f, 0.23f, 0.45f, 0.94f};
constexpr Color kBoxBottom{0.04f, 0.08f, 0.24f, 0.94f};
constexpr Color kBoxBorder{0.92f, 0.93f, 0.96f, 1.0f};

// The rounded, shaded box the alert's texts and buttons sit in.
class AlertBox : public View {
  public:
    AlertBox() {
        // The rounded corners leave parts of the bounds unpainted and the fill has an alpha of
        // 0.94, so what lies behind shows through.
        setOpaque(false);
        setName("alertBox");
    }
    std::string className() const override { return "AlertBox"; }
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& b) override {
        // A 2-point line is centred on its path, so an inset of 1 keeps the whole border inside
        // the bounds.
        Rect r = b.insetBy(1, 1);
        addRoundedRect(cr, r, kCornerRadius);
        // The stroke below uses the same path, so the fill has to leave it in place.
        fillVerticalGradient(cr, r.minY(), r.maxY(), kBoxTop, kBoxBottom, true);
        setSourceColor(cr, kBoxBorder);
        cairo_set_line_width(cr, 2.0);
        cairo_stroke(cr);
    }
};

Label::Ptr makeTextLabel(double size, bool bold, const std::string& name) {
    auto label = Label::create();
    label->setName(name);
    label->setFont(bold ? Font::boldSystem(size) : Font::system(size));
    label->setTextColor(Color::whiteColor());
    label->setTextAlignment(TextAlignment::Center);
    label->setLineBreakMode(LineBreak::WordWrap);
    label->setNumberOfLines(0);
    label->setShadowColor(Color::black().withAlpha(0.5f));
    return label;
}

}  // namespace

Alert::Alert() {
    setName("alert");
}

Alert::Ptr Alert::create(const std::string& title, const std::string& message,
                         std::weak_ptr<AlertDelegate> delegate,
                         const std::string& cancelButtonTitle,
                         const std::vector<std::string>& otherButtonTitles) {
    auto alert = std::make_shared<Alert>();
    alert->title_ = title;
    alert->message_ = message;
    alert->delegate_ = std::move(delegate);
    if (!cancelButtonTitle.empty()) {
        // Cancel is added before the others so that it gets index 0: "No" with others "A" and "B"
        // gives No 0, A 1, B 2.
        alert->setCancelButtonIndex(alert->addButtonWithTitle(cancelButtonTitle));
    }
    for (const auto& t : otherButtonTitles) alert->addButtonWithTitle(t);
    return alert;
}

bool Alert::show() {
    return present(nullptr);
}

// Lists button indexes from left to right for two buttons, otherwise from top to bottom. Three
// buttons with cancel at 0 give {1, 2, 0}. A negative cancelIndex_ means no cancel button, and
// index order is kept.
std::vector<int> Alert::displayOrder() const {
    std::vector<int> order;
    const int n = numberOfButtons();
    if (n == 2) {
        // Side by side: the cancel button on the left.
        int other = cancelIndex_ == 0 ? 1 : 0;
        if (cancelIndex_ >= 0)
            order = {cancelIndex_, other};
        else
            order = {0, 1};
        return order;
    }
    for (int i = 0; i < n; ++i)
        if (i != cancelIndex_) order.push_back(i);
    if (cancelIndex_ >= 0) order.push_back(cancelIndex_);
    return order;
}

void Alert::layoutBox() {
    // The views are made once and reused. The code below indexes buttons_ with the values from
    // displayOrder(), so makeButtons() must supply an entry for each.
    if (!box_) {
        box_ = std::make_shared<AlertBox>();
        addSubview(box_);
        titleLabel_ = makeTextLabel(kTitleSize, true, "alertTitle");
        messageLabel_ = makeTextLabel(kMessageSize, false, "alertMessage");
        box_->addSubview(titleLabel_);
        box_->addSubview(messageLabel_);
        makeButtons(box_);
    }
    titleLabel_->setText(title_);
    messageLabel_->setText(message_);
    const Rect screen = bounds();
    const double width = std::min(kWidth, screen.width() - 2 * kScreenMargin);
    const double textWidth = width - 2 * kTextInset;
    double y = kPadding;
    if (!title_.empty()) {
        double h = titleLabel_->sizeThatFits(Size(textWidth, 0)).height;
        titleLabel_->setFrame(Rect(kTextInset, y, textWidth, h));
        y += h + kGap;
    } else {
        titleLabel_->setFrame(Rect());
    }
    // A long message keeps room for the title and the buttons on the screen.
    const std::vector<int> order = displayOrder();
    const bool sideBySide = order.size() == 2;
    // Three stacked buttons take 3 * 44 + 2 * 8 = 148 points. The empty case comes first because
    // size() - 1 would wrap round at zero.
    const double buttonsHeight = order.empty() ? 0
                                 : sideBySide
                                     ? kButtonHeight
                                     : order.size() * kButtonHeight + (order.size() - 1) * kGap;
    if (!message_.empty()) {
        // The last term covers what follows the message: two gaps of 8 and the bottom padding of
        // 16. With a 480-point screen, y at 46 and three buttons, room is 480 - 20 - 46 - 148 - 32
        // = 234, and the finished box is 460 high, just inside the margins.
        double room = screen.height() - 2 * kScreenMargin - y - buttonsHeight - 2 * kPadding;
        double wanted = messageLabel_->sizeThatFits(Size(textWidth, 0)).height;
        double h = std::min(wanted, std::max(0.0, room));
        messageLabel_->setFrame(Rect(kTextInset, y, textWidth, h));
        // A message too long for the screen ends in an ellipsis on the last line that fits.
        messageLabel_->setLineBreakMode(wanted > h ? LineBreak::TruncateTail : LineBreak::WordWrap);
        y += h + kGap;
    } else {
        messageLabel_->setFrame(Rect());
    }
    y += kGap;
    const double buttonWidth = width - 2 * kButtonInset;
    if (sideBySide) {
        // At the full width of 284 the row is 262 wide and each half 127; the second button starts
        // at 146 and ends 11 short of the edge.
        double half = (buttonWidth - kGap) / 2;
        buttons_[order[0]]->setFrame(Rect(kButtonInset, y, half, kButtonHeight));
        buttons_[order[1]]->setFrame(Rect(kButtonInset + half + kGap, y, half, kButtonHeight));
        y += kButtonHeight;
    } else {
        for (size_t i = 0; i < order.size(); ++i) {
            buttons_[order[i]]->setFrame(Rect(kButtonInset, y, buttonWidth, kButtonHeight));
            y += kButtonHeight + (i + 1 < order.size() ? kGap : 0);
        }
    }
    y += kPadding;
    box_->setFrame(Rect(screen.midX() - width / 2, screen.midY() - y / 2, width, y));
}

void Alert::animateIn() {
    setAlpha(0.0);
    ui::animate(kAppearSeconds, [this] { setAlpha(1.0); });
}

Rect Alert::boxFrame() const {
    return box_ ? box_->screenFrame() : Rect();
}

void Alert::notifyClicked(int index) {
    // lock() holds the delegate for the length of the call; an expired one is skipped and the
    // callback still runs.
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, index);
    if (onClick_) onClick_(*this, index);
}

void Alert::notifyDismissed(int index) {
    if (auto d = delegate_.lock()) d->didDismissWithButtonIndex(*this, index);
}

void Alert::describe(nlohmann::json& out) const {
    ModalPanel::describe(out);
    out["title"] = title_;
    out["text"] = message_;
}

}  // namespace ui
