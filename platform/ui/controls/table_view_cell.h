// The table cell: one row of a table. It holds a content view and, made on first use, a text
// label, a detail text label (value styles) and an image view in it; an accessory (check
// mark, disclosure chevron) at the right; and the views shown behind the content: the
// background view and, while the row is selected or highlighted, the selected-background view
// (a blue gradient unless the screen gives its own or chooses no selection style).
//
// Cells carry a reuse identifier: a table keeps the cells of rows that scrolled out of sight
// and hands them back from dequeueReusableCellWithIdentifier(), unchanged apart from their
// selection and editing state.
//
// Screens may add their own subviews to the cell itself or to its content view. A row that is
// dragged left to show its Delete button slides all of them.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/core/motion.h"
#include "platform/ui/core/view.h"

namespace ui {

class TableView;

enum class TableViewCellStyle {
    Default,   // image, then the text label (bold) filling the row
    Value1,    // text label on the left, detail text right-aligned in blue-grey
    Value2,    // small blue right-aligned text label, then the detail text
    Subtitle,  // text label over a smaller grey detail label
};

enum class TableViewCellAccessory { None, DisclosureIndicator, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray };

class TableViewCell : public View {
  public:
    using Ptr = std::shared_ptr<TableViewCell>;

    static constexpr double kDefaultHeight = 44.0;
    // Width kept at the right for the accessory.
    static constexpr double kAccessoryWidth = 30.0;
    // Width of the Delete button a left drag shows.
    static constexpr double kDeleteButtonMinWidth = 82.0;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = std::string());
    ~TableViewCell() override;
    static Ptr create(TableViewCellStyle style = TableViewCellStyle::Default,
                      std::string reuseIdentifier = std::string()) {
        return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
    }

    std::string className() const override { return "TableViewCell"; }

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // The view that holds the labels and the image view; it is sized to the row less the
    // accessory.
    const View::Ptr& contentView();
    // Made (and added to the content view) on first use.
    const Label::Ptr& textLabel();
    // nullptr for the Default style, which has none.
    const Label::Ptr& detailTextLabel();
    const ImageView::Ptr& imageView();

    TableViewCellAccessory accessoryType() const { return accessory_; }
    void setAccessoryType(TableViewCellAccessory type);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    const View::Ptr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(View::Ptr view);
    // Shown behind the content while the row is selected or highlighted. The default (made
    // on first use) is a blue gradient, grey for the Gray style, nothing for None.
    View::Ptr selectedBackgroundView();
    void setSelectedBackgroundView(View::Ptr view);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted, bool animated = false);

    // Resets the selection, highlight and editing state; tables call it before handing a
    // cell out again. Texts and pictures stay as they are.
    virtual void prepareForReuse();

    // How far the row is slid left to show its Delete button (0 when closed).
    double swipeOffset() const { return swipeOffset_; }
    bool isShowingDeleteConfirmation() const { return swipeOffset_ > 0; }
    // The Delete button (made on first use; hidden while the row is closed).
    const Button::Ptr& deleteButton();
    double deleteButtonWidth();

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    // Only a grouped row draws (its part of the rounded box); a plain row's separator is a
    // view of its own, so that a plain row has no picture of its whole size to keep.
    bool drawsContent() const override { return group_ != GroupPosition::None; }
    void draw(cairo_t* cr, const Rect& bounds) override;
    void describe(nlohmann::json& out) const override;

  protected:
    void boundsSizeChanged(Size oldSize) override;

  private:
    friend class TableView;

    enum class GroupPosition { None, Top, Middle, Bottom, Single };

    void updateSelectionViews();
    // Puts the content view into the cell (a view cannot take subviews while it is being
    // constructed, before a shared pointer owns it).
    void ensureContentView();
    // How many of the cell's own views lie below the background views (the plain separator).
    size_t viewsBelowBackground() const;
    // Puts the plain separator along the bottom edge as the row shows it (it does not slide).
    void placeSeparator();
    void setSwipeOffset(double offset);
    void animateSwipeOffset(double offset, std::function<void()> done = nullptr);
    // Set by the table each time it places the cell.
    void setTableAppearance(bool separator, const Color& separatorColor, GroupPosition group);

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    View::Ptr contentView_;
    Label::Ptr textLabel_;
    Label::Ptr detailTextLabel_;
    ImageView::Ptr imageView_;
    View::Ptr accessoryView_;
    TableViewCellAccessory accessory_ = TableViewCellAccessory::None;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    View::Ptr backgroundView_;
    View::Ptr selectedBackgroundView_;
    bool customSelectedBackground_ = false;
    bool selected_ = false;
    bool highlighted_ = false;

    double swipeOffset_ = 0;
    Button::Ptr deleteButton_;
    Motion swipeMotion_;

    bool separator_ = false;
    Color separatorColor_;
    // The line under a plain row, lowest of the cell's views (as drawn content would be).
    View::Ptr separatorView_;
    GroupPosition group_ = GroupPosition::None;
};

}  // namespace ui
