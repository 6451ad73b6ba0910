/*
 * Builds and arranges one table row: its labels, image, accessory, selection background, separator
 * and the Delete button that a swipe uncovers. Most subviews are made on first use, and from back
 * to front the order is separator, background, selected background, content view, with the
 * accessory and the Delete button on top. Selection and highlighting meet in one update step that
 * shows or removes the selected background and recolours the labels and images. A swipe moves the
 * origin of the cell's bounds instead of the subviews, so layout works in coordinates that don't
 * change while the row slides. Grouped rows paint their own part of the rounded box; plain rows
 * paint nothing themselves.
 */
#include "platform/ui/controls/table_view_cell.h"

#include <algorithm>

#include "platform/foundation/strings.h"
#include "platform/ui/controls/gradient_view.h"

namespace ui {

namespace {

constexpr double kHorizontalPadding = 10.0;
constexpr double kImageTextGap = 10.0;
constexpr double kSwipeSeconds = 0.25;
constexpr double kDeleteButtonPadding = 16.0;
constexpr double kGroupCornerRadius = 8.0;
constexpr double kDefaultTextSize = 20.0;
constexpr double kValueTextSize = 17.0;
constexpr double kSubtitleDetailSize = 14.0;
constexpr double kValue2TextSize = 12.0;
constexpr double kValue2LabelWidth = 67.0;
constexpr Color kDetailBlue{0.22f, 0.33f, 0.53f, 1.0f};
constexpr Color kCheckmarkColor{0.2f, 0.31f, 0.52f, 1.0f};
constexpr Color kChevronColor{0.5f, 0.5f, 0.5f, 1.0f};
constexpr Color kSelectedTop{0.02f, 0.55f, 0.96f, 1.0f};
constexpr Color kSelectedBottom{0.0f, 0.37f, 0.87f, 1.0f};
constexpr Color kSelectedGrayTop{0.85f, 0.85f, 0.85f, 1.0f};
constexpr Color kSelectedGrayBottom{0.7f, 0.7f, 0.7f, 1.0f};
constexpr Color kDeleteRed{0.87f, 0.12f, 0.11f, 1.0f};
constexpr Color kGroupBorder{0.67f, 0.67f, 0.69f, 1.0f};

// The check mark and the disclosure chevron at the right of a row.
class AccessoryView : public View {
  public:
    explicit AccessoryView(TableViewCellAccessory type) : type_(type) {
        setOpaque(false);
        // The mark takes no touches of its own.
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return "TableViewCellAccessory"; }
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& b) override {
        // Both marks are drawn around the centre at a fixed size, so a taller row moves them but
        // doesn't scale them.
        Point c = b.center();
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (type_ == TableViewCellAccessory::Checkmark) {
            cairo_set_line_width(cr, 2.5);
            cairo_move_to(cr, c.x - 6, c.y);
            cairo_line_to(cr, c.x - 2, c.y + 5);
            cairo_line_to(cr, c.x + 6, c.y - 6);
            setSourceColor(cr, kCheckmarkColor);
        } else {
            // Every type other than Checkmark gets the chevron; setAccessoryType() makes no view
            // for None.
            cairo_set_line_width(cr, 2.5);
            cairo_move_to(cr, c.x - 2, c.y - 6);
            cairo_line_to(cr, c.x + 3, c.y);
            cairo_line_to(cr, c.x - 2, c.y + 6);
            setSourceColor(cr, kChevronColor);
        }
        cairo_stroke(cr);
    }
    void describe(nlohmann::json& out) const override {
        View::describe(out);
        out["accessory"] =
            type_ == TableViewCellAccessory::Checkmark ? "checkmark" : "disclosureIndicator";
    }

  private:
    TableViewCellAccessory type_;
};

// Walks the whole tree below the view, so labels and images nested in a screen's own subviews
// switch too. The view itself is not switched, only what it contains.
void setHighlightedDeep(View& view, bool on) {
    for (const auto& sub : view.subviews()) {
        if (auto* label = dynamic_cast<Label*>(sub.get())) label->setHighlighted(on);
        if (auto* image = dynamic_cast<ImageView*>(sub.get())) image->setHighlighted(on);
        setHighlightedDeep(*sub, on);
    }
}

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, kDefaultHeight)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)) {
    // Cells are see-through: the table's background shows unless the screen colours them.
    setOpaque(false);
    setAutoresizingMask(FlexibleWidth);
    // The content view is made here but is not yet a subview; ensureContentView() attaches it on
    // first use or when the cell's superview changes.
    contentView_ = View::create(bounds());
    contentView_->setOpaque(false);
    contentView_->setAutoresizingMask(FlexibleSize);
    contentView_->setName("contentView");
}

// Answers the index where a background view belongs: 1 while the separator is attached, since it
// sits at index 0, otherwise 0. The other insertions count up from this number, so the separator
// has to stay the rearmost subview.
size_t TableViewCell::viewsBelowBackground() const {
    return separatorView_ && separatorView_->superview().get() == this ? 1 : 0;
}

// Starts at the bounds' origin instead of 0, so the line stays across the visible width while the
// row is slid open.
void TableViewCell::placeSeparator() {
    if (!separatorView_) return;
    const Rect b = bounds();
    separatorView_->setFrame(Rect(b.x(), b.height() - 1.0, b.width(), 1.0));
}

// Counts the attached views that belong behind the content and inserts right after them. With a
// separator and a background but no selected background the index is 1 + 1 = 2. An accessory or
// Delete button added earlier therefore stays in front.
void TableViewCell::ensureContentView() {
    if (contentView_->superview().get() == this) return;
    size_t index = viewsBelowBackground();
    for (const View::Ptr& behind : {backgroundView_, selectedBackgroundView_})
        if (behind && behind->superview().get() == this) ++index;
    insertSubviewAt(contentView_, index);
}

const View::Ptr& TableViewCell::contentView() {
    ensureContentView();
    return contentView_;
}

// Covers cells whose content view nobody has asked for before they enter a table.
void TableViewCell::didMoveToSuperview() {
    View::didMoveToSuperview();
    ensureContentView();
}

TableViewCell::~TableViewCell() = default;

// Makes the label on first call, with the font and colours of the cell's style. Merely calling
// this adds a subview, so code that only wants to look must test textLabel_ instead.
const Label::Ptr& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = Label::create();
        textLabel_->setName("textLabel");
        textLabel_->setHighlightedTextColor(Color::whiteColor());
        switch (style_) {
            case TableViewCellStyle::Default:
                textLabel_->setFont(Font::boldSystem(kDefaultTextSize));
                break;
            case TableViewCellStyle::Value2:
                textLabel_->setFont(Font::boldSystem(kValue2TextSize));
                textLabel_->setTextColor(kDetailBlue);
                textLabel_->setTextAlignment(TextAlignment::Right);
                break;
            default:
                textLabel_->setFont(Font::boldSystem(kValueTextSize));
                break;
        }
        contentView()->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

// A Default cell has no detail label: the answer is then a null pointer, which callers must check
// before use.
const Label::Ptr& TableViewCell::detailTextLabel() {
    if (!detailTextLabel_ && style_ != TableViewCellStyle::Default) {
        detailTextLabel_ = Label::create();
        detailTextLabel_->setName("detailTextLabel");
        detailTextLabel_->setHighlightedTextColor(Color::whiteColor());
        switch (style_) {
            case TableViewCellStyle::Value1:
                detailTextLabel_->setFont(Font::system(kValueTextSize));
                detailTextLabel_->setTextColor(kDetailBlue);
                detailTextLabel_->setTextAlignment(TextAlignment::Right);
                break;
            case TableViewCellStyle::Subtitle:
                detailTextLabel_->setFont(Font::system(kSubtitleDetailSize));
                detailTextLabel_->setTextColor(Color::gray());
                break;
            // Only Value2 is left for this branch, as Default is ruled out above.
            default:
                detailTextLabel_->setFont(Font::boldSystem(kValueTextSize));
                break;
        }
        contentView()->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

const ImageView::Ptr& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::create();
        imageView_->setName("imageView");
        imageView_->setContentMode(ContentMode::Center);
        // Index 0 puts the image behind the labels, whichever of them was asked for first.
        contentView()->insertSubviewAt(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessory type) {
    if (type == accessory_) return;
    accessory_ = type;
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_.reset();
    if (type != TableViewCellAccessory::None) {
        accessoryView_ = std::make_shared<AccessoryView>(type);
        accessoryView_->setName("accessoryView");
        addSubview(accessoryView_);
        // addSubview() has just put the accessory on top; the Delete button must go back in front
        // so that the accessory can't cover it.
        if (deleteButton_) bringSubviewToFront(deleteButton_);
    }
    setNeedsLayout();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    if (style == selectionStyle_) return;
    selectionStyle_ = style;
    // The built-in gradient takes its colours from the style, so it is dropped and made again when
    // next needed. A background set by the screen doesn't depend on the style and is kept.
    if (!customSelectedBackground_) {
        if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
        selectedBackgroundView_.reset();
    }
    updateSelectionViews();
}

void TableViewCell::setBackgroundView(View::Ptr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(Rect(0, 0, bounds().width(), bounds().height()));
        backgroundView_->setAutoresizingMask(FlexibleSize);
        // Goes in directly above the separator, which leaves an attached selected background and
        // the content view in front of it.
        insertSubviewAt(backgroundView_, viewsBelowBackground());
    }
}

// Makes the gradient on demand but doesn't attach it; updateSelectionViews() does that. With style
// None and no view set, the answer is null.
View::Ptr TableViewCell::selectedBackgroundView() {
    if (!selectedBackgroundView_ && selectionStyle_ != TableViewCellSelectionStyle::None) {
        auto g = GradientView::create(Rect(0, 0, bounds().width(), bounds().height()));
        if (selectionStyle_ == TableViewCellSelectionStyle::Gray) {
            g->setColors({kSelectedGrayTop, kSelectedGrayBottom});
        } else {
            g->setColors({kSelectedTop, kSelectedBottom});
        }
        g->setName("selectedBackgroundView");
        selectedBackgroundView_ = g;
    }
    return selectedBackgroundView_;
}

void TableViewCell::setSelectedBackgroundView(View::Ptr view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    // Passing null returns the cell to the built-in gradient, which the update below makes again
    // if the row is selected or highlighted.
    customSelectedBackground_ = selectedBackgroundView_ != nullptr;
    updateSelectionViews();
}

// The second argument is ignored: the change shows at once, animated or not.
void TableViewCell::setSelected(bool selected, bool) {
    if (selected == selected_) return;
    selected_ = selected;
    updateSelectionViews();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    updateSelectionViews();
}

// Selected and highlighted share one background, so ending a highlight on a row that is still
// selected leaves it showing.
void TableViewCell::updateSelectionViews() {
    // A screen's own selected background shows whatever the selection style; the default
    // one only with a style.
    bool show = (selected_ || highlighted_) &&
                (customSelectedBackground_ || selectionStyle_ != TableViewCellSelectionStyle::None);
    // When nothing is to be shown the field is read directly, because the accessor would build a
    // gradient just to have it removed.
    View::Ptr sel = show ? selectedBackgroundView() : selectedBackgroundView_;
    if (show && sel) {
        if (sel->superview().get() != this) {
            sel->setFrame(Rect(0, 0, bounds().width(), bounds().height()));
            sel->setAutoresizingMask(FlexibleSize);
            // One above the background view if that is attached, and so still below the content
            // view.
            size_t index = viewsBelowBackground() +
                           (backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0);
            insertSubviewAt(sel, index);
        }
    } else if (sel && sel->superview().get() == this) {
        sel->removeFromSuperview();
    }
    setHighlightedDeep(*this, show && sel != nullptr);
    setNeedsDisplay();
}

// Resets only the swipe and selection state. Texts, image, accessory and background views stay as
// the last row left them, so whoever dequeues the cell must set each one it relies on.
void TableViewCell::prepareForReuse() {
    // The motion stops before the offset is cleared; a later step of it would slide the reused
    // cell open again.
    swipeMotion_.stop();
    setSwipeOffset(0);
    setHighlighted(false);
    setSelected(false);
}

const Button::Ptr& TableViewCell::deleteButton() {
    if (!deleteButton_) {
        deleteButton_ = Button::create(Button::Type::Custom);
        deleteButton_->setName("deleteConfirmationButton");
        deleteButton_->setTitle(foundation::localized("Delete"));
        deleteButton_->setTitleColor(Color::whiteColor());
        deleteButton_->setTitleFont(Font::boldSystem(Button::kDefaultTitleSize));
        deleteButton_->setBackgroundColor(kDeleteRed);
        // Stays hidden until setSwipeOffset() opens the row.
        deleteButton_->setHidden(true);
        addSubview(deleteButton_);
        setNeedsLayout();
    }
    return deleteButton_;
}

// The title's width plus 16 on each side, but no less than the minimum: a title 50 wide asks for
// 82. Makes the button if there is none yet.
double TableViewCell::deleteButtonWidth() {
    const Button::Ptr& b = deleteButton();
    TextStyle style;
    style.font = b->titleFont();
    double text = measureText(b->currentTitle(), style).width;
    return std::max(kDeleteButtonMinWidth, text + 2 * kDeleteButtonPadding);
}

// Negative offsets count as 0, so a row can't be pulled to the right. At 40 in a cell 320 wide the
// bounds show x from 40 to 360, and the first 40 of the button, which starts at 320, come into
// sight. Clipping is on only while the row is open, to cut off what lies outside that window.
void TableViewCell::setSwipeOffset(double offset) {
    offset = std::max(0.0, offset);
    // The origin is compared as well as the stored offset, so bounds that were changed elsewhere
    // are put right even when the offset is the same.
    if (offset == swipeOffset_ && bounds().x() == offset) return;
    swipeOffset_ = offset;
    if (offset > 0) {
        deleteButton();
        deleteButton_->setHidden(false);
        bringSubviewToFront(deleteButton_);
        // Laid out at once, not at the next pass, so that a button just made already has its frame
        // beyond the right edge when the bounds move.
        layoutSubviews();
    } else if (deleteButton_) {
        deleteButton_->setHidden(true);
    }
    // The row's whole content slides: the bounds' origin moves right, so everything in the
    // cell is drawn further left and the Delete button beyond the right edge comes in.
    setClipsToBounds(offset > 0);
    setBounds(Rect(Point(offset, 0), bounds().size));
    // Has to follow setBounds(), as the line is placed from the new origin.
    placeSeparator();
}

// Starts from the current offset, so a row let go halfway continues from there. The callback runs
// only if the motion finishes; an interrupted one drops it, so nothing that must happen in every
// case may depend on it.
void TableViewCell::animateSwipeOffset(double offset, std::function<void()> done) {
    double from = swipeOffset_;
    swipeMotion_.run(
        from, offset, kSwipeSeconds, [this](double v) { setSwipeOffset(v); },
        [done = std::move(done)](bool finished) {
            if (finished && done) done();
        });
}

// Returns early when nothing differs, which makes repeated calls for the same row cheap. The
// separator view serves plain rows with a visible colour only; grouped rows use the colour for the
// outline in draw().
void TableViewCell::setTableAppearance(bool separator, const Color& color, GroupPosition group) {
    if (separator == separator_ && color == separatorColor_ && group == group_) return;
    separator_ = separator;
    separatorColor_ = color;
    group_ = group;
    const bool line = group_ == GroupPosition::None && separator_ && !separatorColor_.isClear();
    if (line) {
        if (!separatorView_) {
            separatorView_ = View::create();
            separatorView_->setName("separator");
            separatorView_->setUserInteractionEnabled(false);
        }
        separatorView_->setBackgroundColor(separatorColor_);
        // Index 0 is what viewsBelowBackground() counts on.
        if (separatorView_->superview().get() != this) insertSubviewAt(separatorView_, 0);
        placeSeparator();
    } else if (separatorView_) {
        separatorView_->removeFromSuperview();
    }
    setNeedsDisplay();
    setNeedsLayout();
}

void TableViewCell::boundsSizeChanged(Size oldSize) {
    View::boundsSizeChanged(oldSize);
    // The grouped outline is drawn from the cell's size, so a new size needs a new drawing.
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    ensureContentView();
    placeSeparator();
    const double w = bounds().width();
    // Leaves the bottom line free for the separator: a row 44 high has 43 for its content.
    const double h = bounds().height() - (separator_ ? 1.0 : 0.0);
    const double accessory = accessoryView_ ? kAccessoryWidth : 0.0;
    contentView_->setFrame(Rect(0, 0, std::max(0.0, w - accessory), std::max(0.0, h)));
    if (accessoryView_) accessoryView_->setFrame(Rect(w - kAccessoryWidth, 0, kAccessoryWidth, h));
    // Placed just past the right edge, where only a shifted bounds origin brings it into sight.
    if (deleteButton_) deleteButton_->setFrame(Rect(w, 0, deleteButtonWidth(), std::max(0.0, h)));

    const Rect content = contentView_->bounds();
    double x = kHorizontalPadding;
    if (imageView_ && imageView_->image()) {
        Size s = imageView_->image()->size();
        // The width is held to the content height so that a wide picture can't crowd out the text.
        // An image 60 by 40 in a content height of 43 gets a width of 43 and y = 1.5, and the text
        // starts at 10 + 43 + 10 = 63.
        double iw = std::min(s.width, content.height());
        imageView_->setFrame(
            Rect(kHorizontalPadding, (content.height() - s.height) / 2, iw, s.height));
        x = kHorizontalPadding + iw + kImageTextGap;
    } else if (imageView_) {
        imageView_->setFrame(Rect());
    }
    const double right = content.width() - kHorizontalPadding;
    const double room = std::max(0.0, right - x);
    switch (style_) {
        case TableViewCellStyle::Default:
            if (textLabel_) textLabel_->setFrame(Rect(x, 0, room, content.height()));
            break;
        case TableViewCellStyle::Value1: {
            double detailWidth = 0;
            if (detailTextLabel_ && !detailTextLabel_->text().empty()) {
                detailWidth = std::min(room, detailTextLabel_->sizeThatFits(Size()).width);
            }
            // The gap is taken off only when there is a value to separate from the title.
            double textWidth = room - detailWidth - (detailWidth > 0 ? kImageTextGap : 0);
            if (textLabel_) {
                double wanted = textLabel_->sizeThatFits(Size()).width;
                // A long title keeps at least half of the row; the value yields the rest.
                if (wanted > textWidth && detailWidth > room / 2) {
                    // With 300 to share, a title wanting 180 and a value wanting 200 would leave
                    // the title 90; instead the value gets 150 and the title 140. A value of 120
                    // is within half and keeps its width, even if the title is then cut.
                    detailWidth = room / 2;
                    textWidth = room - detailWidth - kImageTextGap;
                }
                textLabel_->setFrame(Rect(x, 0, std::max(0.0, textWidth), content.height()));
            }
            if (detailTextLabel_) {
                detailTextLabel_->setFrame(
                    Rect(right - detailWidth, 0, detailWidth, content.height()));
            }
            break;
        }
        case TableViewCellStyle::Value2:
            if (textLabel_) textLabel_->setFrame(Rect(x, 0, kValue2LabelWidth, content.height()));
            if (detailTextLabel_) {
                // The label column has a fixed width so that values line up from row to row.
                // Without an image the value starts at 10 + 67 + 6 = 83.
                double dx = x + kValue2LabelWidth + 6;
                detailTextLabel_->setFrame(
                    Rect(dx, 0, std::max(0.0, right - dx), content.height()));
            }
            break;
        case TableViewCellStyle::Subtitle: {
            // The two lines meet at the middle of the content: at height 44 the title takes 0 to
            // 22 and the detail 22 to 40.
            double half = content.height() / 2;
            if (textLabel_) textLabel_->setFrame(Rect(x, half - 22, room, 22));
            if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x, half, room, 18));
            break;
        }
    }
}

void TableViewCell::draw(cairo_t* cr, const Rect& b) {
    const double w = b.width(), h = b.height();
    const double x0 = b.x();
    // Plain rows draw nothing here, as their line is a subview.
    if (group_ != GroupPosition::None) {
        // A grouped row: part of a white rounded box, with hairlines between the rows.
        double top = 0.5, bottom = h - 0.5;
        double rTop = (group_ == GroupPosition::Top || group_ == GroupPosition::Single)
                          ? kGroupCornerRadius
                          : 0;
        double rBottom = (group_ == GroupPosition::Bottom || group_ == GroupPosition::Single)
                             ? kGroupCornerRadius
                             : 0;
        // Insetting by half a unit centres the 1-wide stroke inside the edge: in a width of 320 it
        // runs along 0.5 and 319.5 and covers 0 to 1 and 319 to 320. Starting from x0 keeps the
        // box in place when the origin is not zero.
        double left = x0 + 0.5, right = x0 + w - 0.5;
        cairo_new_path(cr);
        cairo_move_to(cr, left, top + rTop);
        if (rTop > 0) {
            // The path runs clockwise, and cairo_arc() joins each arc to the previous point with a
            // straight line, which gives the top edge and the sides without separate calls.
            cairo_arc(cr, left + rTop, top + rTop, rTop, M_PI, 1.5 * M_PI);
            cairo_arc(cr, right - rTop, top + rTop, rTop, 1.5 * M_PI, 2 * M_PI);
        } else {
            cairo_line_to(cr, left, top);
            cairo_line_to(cr, right, top);
        }
        if (rBottom > 0) {
            cairo_arc(cr, right - rBottom, bottom - rBottom, rBottom, 0, 0.5 * M_PI);
            cairo_arc(cr, left + rBottom, bottom - rBottom, rBottom, 0.5 * M_PI, M_PI);
        } else {
            cairo_line_to(cr, right, bottom);
            cairo_line_to(cr, left, bottom);
        }
        cairo_close_path(cr);
        setSourceColor(cr, Color::whiteColor());
        // Keeps the path so that the stroke below can follow the same outline.
        cairo_fill_preserve(cr);
        setSourceColor(cr, separator_ ? separatorColor_ : kGroupBorder);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        return;
    }
}

void TableViewCell::describe(nlohmann::json& out) const {
    View::describe(out);
    out["reuseIdentifier"] = reuseIdentifier_;
    out["selected"] = selected_;
    // Reads the fields, not the accessors, which would create the missing labels; a label never
    // asked for is left out.
    if (textLabel_) out["text"] = textLabel_->text();
    if (detailTextLabel_) out["detailText"] = detailTextLabel_->text();
    if (accessory_ == TableViewCellAccessory::Checkmark) out["accessory"] = "checkmark";
    if (swipeOffset_ > 0) out["showingDeleteConfirmation"] = true;
}

}  // namespace ui
