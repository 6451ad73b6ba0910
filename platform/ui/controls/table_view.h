// The table: a vertical list of rows in sections, drawn by cells that a data source makes
// and the table reuses (only the rows in sight have cells; the cells of rows that scroll away
// are kept by reuse identifier for dequeueReusableCellWithIdentifier(), as many as a screenful
// and one more: the ones that left the sight last).
//
// Plain tables list the rows edge to edge under thin section headers; grouped tables show
// each section as a rounded box under its title. A tap selects a row (the delegate hears
// didSelectRowAtIndexPath, also for a row that is selected already); a drag scrolls. When the
// data source lets a row be edited, dragging it to the left slides it open to show a red
// Delete button: tapping Delete calls the data source's commitEditingStyle(Delete), which
// deletes the row from its data and calls deleteRowsAtIndexPaths() (with the Right animation
// the row slides out to the right and the rows below move up); a tap anywhere else closes
// the row. Either way the delegate then hears didEndEditingRowAtIndexPath.
//
// The data source and the delegate are not owned: the screen that sets them clears them (or
// outlives the table). Main thread only.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/controls/scroll_view.h"
#include "platform/ui/controls/table_view_cell.h"

namespace ui {

class ViewController;

struct IndexPath {
    int section = 0;
    int row = 0;

    constexpr IndexPath() = default;
    constexpr IndexPath(int s, int r) : section(s), row(r) {}
    static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
    constexpr auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewSeparatorStyle { None, SingleLine };

class TableView;

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView& table, int section) = 0;
    // The cell for the row: dequeued (dequeueReusableCellWithIdentifier) or new.
    virtual TableViewCell::Ptr cellForRowAtIndexPath(TableView& table, const IndexPath& path) = 0;
    // Empty: the section has no header.
    virtual std::string titleForHeaderInSection(TableView&, int /*section*/) { return {}; }
    // Whether the row may be dragged open to show Delete. No row may by default.
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    // The user confirmed the edit (Delete): remove the row from the data, then call
    // table.deleteRowsAtIndexPaths().
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
};

class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    // The row's height; the default answers the table's rowHeight().
    virtual double heightForRowAtIndexPath(TableView& table, const IndexPath& path);
    // A negative answer (the default) leaves the table's own header height.
    virtual double heightForHeaderInSection(TableView&, int /*section*/) { return -1; }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    // A row was dragged open (its Delete button shows) / closed again or deleted.
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, const IndexPath&) {}
};

class TableView : public ScrollView {
  public:
    using Ptr = std::shared_ptr<TableView>;

    static constexpr double kDefaultRowHeight = 44.0;
    static constexpr double kPlainHeaderHeight = 22.0;
    // Grouped sections: space above a section without a title, the title's band, the space
    // below a section, and the inset of the rounded boxes from the sides.
    static constexpr double kGroupedSectionSpacing = 10.0;
    static constexpr double kGroupedTitleHeight = 36.0;
    static constexpr double kGroupedInset = 10.0;
    // Duration of row insertion and deletion animations.
    static constexpr double kRowAnimationSeconds = 0.3;
    // A drag opens a row once it is pulled this share of the Delete button's width.
    static constexpr double kOpenThreshold = 0.5;
    // A reuse identifier keeps at most this many spare cells.
    static constexpr size_t kMaxReusableCellsPerIdentifier = 32;
    // The table keeps at most this many spare cells in all, or twice the most rows it has
    // shown at once when that is more: what a screenful needs, and the screenful that just
    // left the sight (a data source with an identifier per row gets those back unchanged).
    // Older spares are let go, with whatever their rows hold.
    static constexpr size_t kMinReusableCells = 8;

    explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    static Ptr create(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain) {
        return std::make_shared<TableView>(frame, style);
    }

    std::string className() const override { return "TableView"; }
    TableViewStyle style() const { return style_; }

    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);
    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle style);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }

    // Asks the data source for everything again: the cells in sight go to the reuse store,
    // the selection and any open row are dropped, and the rows in sight get their cells.
    void reloadData();
    // Whether reloadData has run (the first layout runs it when nobody did).
    bool hasLoadedData() const { return loaded_; }

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    // In the table's content coordinates.
    Rect rectForRowAtIndexPath(const IndexPath& path) const;
    Rect rectForHeaderInSection(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // The cell of a row in sight; nullptr otherwise.
    TableViewCell::Ptr cellForRowAtIndexPath(const IndexPath& path) const;
    std::vector<TableViewCell::Ptr> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;

    // A spare cell with the identifier (the one kept most recently), or nullptr.
    TableViewCell::Ptr dequeueReusableCellWithIdentifier(const std::string& identifier);
    // How many spare cells are kept (all identifiers).
    size_t reusableCellCount() const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects the row (nullopt clears the selection) without telling the delegate, then
    // scrolls to it as `position` says (None: no scrolling).
    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position,
                                bool animated);

    // After the data source removed the rows from its data. Rows below move up; with Right
    // the deleted rows slide out to the right, Left to the left, Fade fades them.
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                TableViewRowAnimation animation);
    // After the data source added rows to its data.
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                TableViewRowAnimation animation);

    // The row that is open with its Delete button showing.
    std::optional<IndexPath> editingIndexPath() const { return editing_; }
    // Closes an open row (the delegate hears didEndEditingRowAtIndexPath).
    void endSwipeEditing(bool animated);

    void layoutSubviews() override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    bool connectOwner(const std::string& property, ViewController& owner) override;
    void describe(nlohmann::json& out) const override;

  protected:
    void contentOffsetDidChange() override;
    void boundsSizeChanged(Size oldSize) override;
    bool shouldBeginScrollDrag(Point translation) override;
    void otherDragChanged(Point translation) override;
    void otherDragEnded(Point translation, Point velocity, bool cancelled) override;

  private:
    struct Section {
        std::string title;
        double y = 0;             // top of the section (its header)
        double headerHeight = 0;  // header band, title included
        double footerHeight = 0;
        std::vector<double> rowTops;  // content y of each row
        std::vector<double> rowHeights;
        double height() const;
    };

    void rebuildGeometry();
    void layoutVisibleRows();
    // Rebuilds the geometry and lays the rows out again, once the table has loaded.
    void relayoutIfLoaded();
    void placeCell(const TableViewCell::Ptr& cell, const IndexPath& path);
    // Places every visible cell again (after a change to how cells are dressed).
    void replaceVisibleCells();
    // Whether the data source's row counts are the table's own with `delta` rows per path of
    // `changed` added to each path's section, after an insertion (+1) or deletion (-1).
    bool rowCountsMatch(const std::set<IndexPath>& changed, int delta);
    // Moves the visible cells and the remembered rows (selected, editing, swiping, tapped) to
    // the rows `remap` answers; answers the cells whose rows are gone.
    std::vector<TableViewCell::Ptr> moveRows(
        const std::function<std::optional<IndexPath>(const IndexPath&)>& remap);
    TableViewCell::Ptr makeCell(const IndexPath& path);
    void enqueue(const TableViewCell::Ptr& cell);
    void updateHeaders(const Rect& visible);
    bool isValid(const IndexPath& path) const;
    void commitDelete(const TableViewCell* cell);
    void closeRow(const IndexPath& path, bool animated, bool tellDelegate);
    double cellX() const;
    double cellWidth() const;

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_ = kPlainHeaderHeight;
    Color separatorColor_;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    bool allowsSelection_ = true;
    bool loaded_ = false;
    bool layingOut_ = false;

    std::vector<Section> sections_;
    std::map<IndexPath, TableViewCell::Ptr> visible_;
    std::map<int, View::Ptr> headers_;
    // The spare cells, the one that left the sight longest ago first.
    std::vector<TableViewCell::Ptr> reusable_;
    // The most rows in sight at once (sets how many spares are kept).
    size_t mostRowsShown_ = 0;
    std::optional<IndexPath> selected_;

    // The row under a finger that may become a tap.
    std::optional<IndexPath> pendingTap_;
    bool touchClosedRow_ = false;
    // The row open with Delete, and the row being dragged open.
    std::optional<IndexPath> editing_;
    std::optional<IndexPath> swiping_;
};

}  // namespace ui
