/*
 * Shows a data source's rows in a scrolling view while keeping cells only for the rows in sight.
 * rebuildGeometry() asks the data source and delegate for counts and heights and stores them in
 * sections_; layoutVisibleRows() compares that with the bounds, hands cells that left to the
 * spares in reusable_ and asks for new ones. visible_, selected_, editing_, swiping_ and
 * pendingTap_ are all keyed by index path, so a row update must renumber them through moveRows()
 * before the geometry is rebuilt. Touches either select a row or, on a leftward drag, open it to
 * show its Delete button, whose press ends in commitDelete().
 */
#include "platform/ui/controls/table_view.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/foundation/log.h"
#include "platform/ui/core/animation.h"
#include "platform/ui/core/drawing.h"
#include "platform/ui/core/gesture_recognizer.h"
#include "platform/ui/core/view_controller.h"

namespace ui {

namespace {

constexpr Color kDefaultSeparator{0.88f, 0.88f, 0.88f, 1.0f};
constexpr Color kGroupedBackground{0.77f, 0.8f, 0.84f, 1.0f};
constexpr Color kPlainHeaderTop{0.56f, 0.6f, 0.65f, 0.95f};
constexpr Color kPlainHeaderBottom{0.69f, 0.72f, 0.75f, 0.95f};
constexpr Color kGroupedTitleColor{0.3f, 0.34f, 0.42f, 1.0f};
constexpr double kPlainHeaderTextSize = 18.0;
constexpr double kGroupedTitleTextSize = 17.0;
constexpr double kPlainHeaderInset = 12.0;
constexpr double kGroupedTitleInset = 19.0;
// Pulling a row further than its Delete button goes at this share of the finger's speed.
constexpr double kSwipeOverpull = 0.3;
// A quick flick opens or closes a row whatever its distance (points per second).
constexpr double kSwipeFlickSpeed = 500.0;

// The band over a section with its title.
class SectionHeaderView : public View {
  public:
    SectionHeaderView(std::string title, bool grouped)
        : title_(std::move(title)), grouped_(grouped) {
        setOpaque(false);
        // The band takes no touches of its own.
        setUserInteractionEnabled(false);
        setName("sectionHeader");
    }
    std::string className() const override { return "TableViewSectionHeader"; }
    bool drawsContent() const override { return true; }
    void draw(cairo_t* cr, const Rect& b) override {
        TextStyle style;
        style.lineBreak = LineBreak::TruncateTail;
        if (grouped_) {
            style.font = Font::boldSystem(kGroupedTitleTextSize);
            double h = measureText(title_, style).height;
            // The title sits at the bottom of the band, 6 points above the first row, however tall
            // the band is. With a bottom edge at 50 and text 20 high it runs from 24 to 44.
            Rect text(b.x() + kGroupedTitleInset, b.maxY() - h - 6,
                      b.width() - 2 * kGroupedTitleInset, h);
            style.color = Color::whiteColor();
            // The text is drawn twice: a white copy one point lower first, then the real colour
            // over it, which gives an engraved look. The plain style below does the same with a
            // dark copy under white text.
            drawText(cr, title_, text.offsetBy(0, 1), style, true);
            style.color = kGroupedTitleColor;
            drawText(cr, title_, text, style, true);
            return;
        }
        cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
        fillVerticalGradient(cr, b.minY(), b.maxY(), kPlainHeaderTop, kPlainHeaderBottom);
        style.font = Font::boldSystem(kPlainHeaderTextSize);
        Rect text(b.x() + kPlainHeaderInset, b.y(), b.width() - 2 * kPlainHeaderInset, b.height());
        style.color = Color::white(0.3f, 0.6f);
        drawText(cr, title_, text.offsetBy(0, 1), style, true);
        style.color = Color::whiteColor();
        drawText(cr, title_, text, style, true);
    }
    void describe(nlohmann::json& out) const override {
        View::describe(out);
        out["text"] = title_;
    }

  private:
    std::string title_;
    bool grouped_;
};

}  // namespace

// Once a delegate is set, rebuildGeometry() asks it for each height and no longer reads rowHeight_
// itself; this default is what keeps the table's row height in force for delegates that don't
// override it.
double TableViewDelegate::heightForRowAtIndexPath(TableView& table, const IndexPath&) {
    return table.rowHeight();
}

double TableView::Section::height() const {
    // Rows lie end to end, so their total is the bottom of the last minus the top of the first.
    // Tops of 20, 64 and 108 with heights of 44 give 108 + 44 - 20 = 132. The empty check guards
    // front() and back(), which are undefined on an empty vector.
    double rows = rowTops.empty() ? 0 : rowTops.back() + rowHeights.back() - rowTops.front();
    return headerHeight + rows + footerHeight;
}

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame), style_(style), separatorColor_(kDefaultSeparator) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Grouped ? kGroupedBackground : Color::whiteColor());
    if (style == TableViewStyle::Grouped) sectionHeaderHeight_ = kGroupedTitleHeight;
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_ = dataSource;
    // Nothing is asked of the new data source here. Clearing loaded_ makes the next
    // layoutSubviews() call reloadData(), so several setters can run before the first question.
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    delegate_ = delegate;
    // The delegate supplies row and header heights, so a new one means the stored geometry has to
    // be built again.
    relayoutIfLoaded();
}

void TableView::setRowHeight(double height) {
    rowHeight_ = std::max(0.0, height);
    relayoutIfLoaded();
}

void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = std::max(0.0, height);
    relayoutIfLoaded();
}

void TableView::setSeparatorColor(const Color& color) {
    separatorColor_ = color;
    replaceVisibleCells();
}

void TableView::setSeparatorStyle(TableViewSeparatorStyle style) {
    separatorStyle_ = style;
    replaceVisibleCells();
}

void TableView::relayoutIfLoaded() {
    // Before the first load there is no geometry to refresh; reloadData() will read the current
    // settings when it runs.
    if (!loaded_) return;
    rebuildGeometry();
    layoutVisibleRows();
}

void TableView::replaceVisibleCells() {
    // Separator changes need no new geometry, since placeCell() passes the style and colour to
    // each cell along with its frame.
    for (auto& [path, cell] : visible_) placeCell(cell, path);
}

bool TableView::connectOwner(const std::string& property, ViewController& owner) {
    if (property == "dataSource") {
        // The owner must implement the matching interface; the cast yields null if it doesn't, and
        // the false result reports that the connection was not made. Other property names are left
        // to the scroll view.
        auto* ds = dynamic_cast<TableViewDataSource*>(&owner);
        if (!ds) return false;
        setDataSource(ds);
        return true;
    }
    if (property == "delegate") {
        auto* d = dynamic_cast<TableViewDelegate*>(&owner);
        if (!d) return false;
        setDelegate(d);
        return true;
    }
    return ScrollView::connectOwner(property, owner);
}

// --- Geometry ---------------------------------------------------------------------------------

double TableView::cellX() const {
    return style_ == TableViewStyle::Grouped ? kGroupedInset : 0.0;
}

double TableView::cellWidth() const {
    double w = bounds().width();
    return style_ == TableViewStyle::Grouped ? std::max(0.0, w - 2 * kGroupedInset) : w;
}

// Sections are stacked from y = 0, each row's top being the running sum of everything above it. In
// a plain table with a header of 20 and three rows of 44, the tops are 20, 64 and 108 and the next
// section starts at 152. The tops therefore never decrease, which the binary searches in
// indexPathForRowAtPoint() and layoutVisibleRows() depend on.
void TableView::rebuildGeometry() {
    sections_.clear();
    double y = 0;
    int count = dataSource_ ? std::max(0, dataSource_->numberOfSections(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        Section sec;
        sec.title = dataSource_->titleForHeaderInSection(*this, s);
        // A negative answer means the delegate leaves the choice to the table, while 0 is a real
        // answer that removes the header's space. By default an untitled section gets no title
        // height, though a grouped one still keeps its spacing.
        double asked = delegate_ ? delegate_->heightForHeaderInSection(*this, s) : -1;
        if (asked >= 0) {
            sec.headerHeight = asked;
        } else if (style_ == TableViewStyle::Grouped) {
            sec.headerHeight =
                kGroupedSectionSpacing + (sec.title.empty() ? 0 : sectionHeaderHeight_);
        } else {
            sec.headerHeight = sec.title.empty() ? 0 : sectionHeaderHeight_;
        }
        sec.footerHeight = style_ == TableViewStyle::Grouped ? kGroupedSectionSpacing : 0;
        sec.y = y;
        double rowY = y + sec.headerHeight;
        int rows = std::max(0, dataSource_->numberOfRowsInSection(*this, s));
        sec.rowTops.reserve(rows);
        sec.rowHeights.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            double h =
                delegate_ ? delegate_->heightForRowAtIndexPath(*this, IndexPath(s, r)) : rowHeight_;
            // A negative height would make the tops run backwards and break the binary searches.
            h = std::max(0.0, h);
            sec.rowTops.push_back(rowY);
            sec.rowHeights.push_back(h);
            rowY += h;
        }
        y = rowY + sec.footerHeight;
        sections_.push_back(std::move(sec));
    }
    setContentSize(Size(bounds().width(), y));
}

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].rowTops.size());
}

bool TableView::isValid(const IndexPath& p) const {
    // The section is checked before the row, and numberOfRowsInSection() answers 0 for a section
    // out of range, so any index path can be passed in.
    return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 &&
           p.row < numberOfRowsInSection(p.section);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& p) const {
    if (!isValid(p)) return Rect();
    const Section& s = sections_[p.section];
    return {cellX(), s.rowTops[p.row], cellWidth(), s.rowHeights[p.row]};
}

Rect TableView::rectForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return Rect();
    const Section& s = sections_[section];
    return {0, s.y, bounds().width(), s.headerHeight};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    // The whole width counts, so in a grouped table a point in the side margin still finds the row
    // beside it.
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (int si = 0; si < numberOfSections(); ++si) {
        const Section& s = sections_[si];
        if (s.rowTops.empty()) continue;
        // Points in a header, a footer or the gap between groups fall outside every section's rows
        // and end in nullopt.
        if (p.y < s.rowTops.front() || p.y >= s.rowTops.back() + s.rowHeights.back()) continue;
        // upper_bound finds the first top beyond p.y, so the row before it is the one holding the
        // point. With tops 0, 44 and 88, y = 50 lands on index 2 and gives row 1; y = 44 also
        // gives row 1, since a row owns its top edge but not its bottom one. Among rows sharing a
        // top because some have no height, the last is taken.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), p.y);
        int row = static_cast<int>(it - s.rowTops.begin()) - 1;
        if (row >= 0 && p.y < s.rowTops[row] + s.rowHeights[row]) return IndexPath(si, row);
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    // Only cells in visible_ are searched, so a cell waiting among the spares has no index path.
    for (const auto& [path, c] : visible_)
        if (c.get() == cell) return path;
    return std::nullopt;
}

TableViewCell::Ptr TableView::cellForRowAtIndexPath(const IndexPath& path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<TableViewCell::Ptr> TableView::visibleCells() const {
    std::vector<TableViewCell::Ptr> out;
    for (const auto& [path, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& [path, cell] : visible_) out.push_back(path);
    return out;
}

// --- Cells ------------------------------------------------------------------------------------

TableViewCell::Ptr TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // The spares are few (about two screenfuls): a walk from the newest is cheaper than an index.
    for (auto it = reusable_.rbegin(); it != reusable_.rend(); ++it) {
        if ((*it)->reuseIdentifier() != identifier) continue;
        TableViewCell::Ptr cell = std::move(*it);
        // A reverse iterator's base() points one element past the one it refers to; stepping on by
        // one first makes it name this very slot, which the move above has left empty.
        reusable_.erase(std::next(it).base());
        cell->prepareForReuse();
        return cell;
    }
    return nullptr;
}

size_t TableView::reusableCellCount() const {
    return reusable_.size();
}

void TableView::enqueue(const TableViewCell::Ptr& cell) {
    // The swipe motion is stopped before the offset is cleared, or a running one could move the
    // cell again after it has been put away. The cell is also closed and unhighlighted here so
    // that its next row doesn't inherit that state.
    cell->swipeMotion_.stop();
    cell->setSwipeOffset(0);
    cell->setHighlighted(false);
    cell->removeFromSuperview();
    const std::string& identifier = cell->reuseIdentifier();
    // Without an identifier the cell is just taken off the table and not kept.
    if (identifier.empty()) return;
    // A cell listed twice could be handed out for two rows at once.
    if (std::find(reusable_.begin(), reusable_.end(), cell) != reusable_.end()) return;
    size_t sameIdentifier = 0;
    for (const TableViewCell::Ptr& spare : reusable_)
        sameIdentifier += spare->reuseIdentifier() == identifier;
    if (sameIdentifier >= kMaxReusableCellsPerIdentifier) return;
    reusable_.push_back(cell);
    // The newest cells are at the back, so the excess is cut from the front. If at most 12 rows
    // have been in sight, the limit is 24, or kMinReusableCells when that is larger.
    const size_t limit = std::max(kMinReusableCells, 2 * mostRowsShown_);
    if (reusable_.size() > limit)
        reusable_.erase(reusable_.begin(),
                        reusable_.begin() + static_cast<std::ptrdiff_t>(reusable_.size() - limit));
}

TableViewCell::Ptr TableView::makeCell(const IndexPath& path) {
    TableViewCell::Ptr cell =
        dataSource_ ? dataSource_->cellForRowAtIndexPath(*this, path) : nullptr;
    if (!cell) {
        foundation::log("ui: the table's data source gave no cell for row %d of section %d",
                        path.row, path.section);
        // A blank cell stands in for the missing one, because layoutVisibleRows() and placeCell()
        // use the cells in visible_ without a null check.
        cell = TableViewCell::create();
    }
    // A data source that keeps its own cells may hand back one the table holds as spare.
    std::erase(reusable_, cell);
    return cell;
}

// Brings one cell fully in line with its row: frame, separator, place in the group and selection.
// It runs for each visible cell on every layout pass, so it also corrects whatever a reused cell
// carried over from its former row.
void TableView::placeCell(const TableViewCell::Ptr& cell, const IndexPath& path) {
    cell->setFrame(rectForRowAtIndexPath(path));
    TableViewCell::GroupPosition group = TableViewCell::GroupPosition::None;
    if (style_ == TableViewStyle::Grouped) {
        int rows = numberOfRowsInSection(path.section);
        // The single row case has to come first, since such a row is both the first and the last
        // and would otherwise be taken for the top of a group.
        if (rows == 1) {
            group = TableViewCell::GroupPosition::Single;
        } else if (path.row == 0) {
            group = TableViewCell::GroupPosition::Top;
        } else if (path.row == rows - 1) {
            group = TableViewCell::GroupPosition::Bottom;
        } else {
            group = TableViewCell::GroupPosition::Middle;
        }
    }
    cell->setTableAppearance(separatorStyle_ == TableViewSeparatorStyle::SingleLine,
                             separatorColor_, group);
    cell->setSelected(selected_ && *selected_ == path);
    // Cells already in the table are left where they are, so a layout pass doesn't reorder the
    // subviews.
    if (cell->superview().get() != this) insertSubviewAt(cell, 0);
}

void TableView::layoutVisibleRows() {
    // makeCell() and the delegate call below run outside code that may scroll or reload the table
    // and so arrive here again; the flag turns such a nested call away while visible_ is being
    // changed.
    if (layingOut_ || !loaded_) return;
    layingOut_ = true;
    const Rect vis = bounds();
    std::set<IndexPath> wanted;
    for (int si = 0; si < numberOfSections(); ++si) {
        const Section& s = sections_[si];
        if (s.rowTops.empty()) continue;
        // Finds the row that crosses the top edge. With tops 0, 44 and 88 and a visible area
        // starting at 50, the search stops at index 2 and the scan starts at row 1. When the
        // section begins below the top edge the result would be -1, hence the floor of 0.
        auto first = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), vis.minY());
        int row = std::max(0, static_cast<int>(first - s.rowTops.begin()) - 1);
        for (; row < static_cast<int>(s.rowTops.size()); ++row) {
            double top = s.rowTops[row];
            if (top >= vis.maxY()) break;
            // Rows without height are skipped, so no cell is requested for them.
            if (top + s.rowHeights[row] > vis.minY() && s.rowHeights[row] > 0)
                wanted.insert(IndexPath(si, row));
        }
    }
    // Rows that left the view give up their cells; an open row that leaves closes.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        if (editing_ && *editing_ == it->first) {
            IndexPath closed = *editing_;
            // Cleared before the delegate is told, so a delegate that looks at the table sees no
            // open row. The copy keeps the index path for the message.
            editing_.reset();
            if (delegate_) delegate_->didEndEditingRowAtIndexPath(*this, closed);
        }
        TableViewCell::Ptr cell = it->second;
        // The cell pointer is copied out first, as erasing the entry destroys the one in the map.
        // Cells are given up before new ones are requested, so a row scrolling in can reuse one
        // that has just scrolled out.
        it = visible_.erase(it);
        enqueue(cell);
    }
    mostRowsShown_ = std::max(mostRowsShown_, wanted.size());
    for (const IndexPath& path : wanted) {
        if (visible_.count(path)) continue;
        visible_[path] = makeCell(path);
    }
    replaceVisibleCells();
    updateHeaders(vis);
    layingOut_ = false;
}

void TableView::updateHeaders(const Rect& vis) {
    // Headers that went out of sight, lost their title or belong to a section that no longer
    // exists are dropped. The range test precedes the use of sections_[s], because the section
    // count may have shrunk since the header was made.
    for (auto it = headers_.begin(); it != headers_.end();) {
        int s = it->first;
        Rect r = rectForHeaderInSection(s);
        bool keep = s < numberOfSections() && !sections_[s].title.empty() && r.intersects(vis);
        if (keep) {
            ++it;
        } else {
            it->second->removeFromSuperview();
            it = headers_.erase(it);
        }
    }
    for (int s = 0; s < numberOfSections(); ++s) {
        if (sections_[s].title.empty()) continue;
        Rect r = rectForHeaderInSection(s);
        if (!r.intersects(vis)) continue;
        // Indexing the map creates a null entry for a section seen for the first time; the
        // reference lets the new view be stored straight into it.
        View::Ptr& header = headers_[s];
        if (!header) {
            header = std::make_shared<SectionHeaderView>(sections_[s].title,
                                                         style_ == TableViewStyle::Grouped);
            addSubview(header);
        }
        header->setFrame(r);
    }
}

void TableView::reloadData() {
    if (layingOut_) {
        // Asked from inside a data-source call: run once the current layout is over.
        setNeedsLayout();
        // The running pass still finishes with the old geometry; the next layoutSubviews() finds
        // the table unloaded and comes back here.
        loaded_ = false;
        return;
    }
    // The old cells join the spares before the data source is asked again, so it can dequeue them
    // for the new rows.
    for (auto& [path, cell] : visible_) enqueue(cell);
    visible_.clear();
    for (auto& [s, header] : headers_) header->removeFromSuperview();
    headers_.clear();
    // Stored index paths may name different rows, or none, in the new data, so all of them are
    // forgotten.
    selected_.reset();
    editing_.reset();
    swiping_.reset();
    pendingTap_.reset();
    // Must be set before the layout below, which returns at once while the table counts as not
    // loaded.
    loaded_ = true;
    rebuildGeometry();
    layoutVisibleRows();
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!loaded_) {
        // Without a data source the table stays unloaded, so the load happens on the first layout
        // after one is set.
        if (dataSource_) reloadData();
        return;
    }
    layoutVisibleRows();
}

void TableView::contentOffsetDidChange() {
    // Runs on each change of the scroll position; rows are swapped in and out here, without asking
    // again for counts or heights.
    layoutVisibleRows();
}

void TableView::boundsSizeChanged(Size oldSize) {
    ScrollView::boundsSizeChanged(oldSize);
    if (!loaded_) return;
    // Cell widths follow the table's width and a delegate may base its heights on it, so the
    // geometry is built again. A change of height alone only alters how many rows are in sight.
    if (oldSize.width != bounds().width()) {
        rebuildGeometry();
    } else {
        setContentSize(Size(bounds().width(), contentSize().height));
    }
    layoutVisibleRows();
}

// --- Selection --------------------------------------------------------------------------------

void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated,
                                     TableViewScrollPosition position) {
    // The row can only be checked against loaded geometry, so a selection made before the first
    // layout loads the table now.
    if (!loaded_ && dataSource_) reloadData();
    if (path && !isValid(*path)) {
        foundation::log("ui: cannot select row %d of section %d: the table has no such row",
                        path->row, path->section);
        return;
    }
    // An empty path differs from any selected row, so passing nullopt clears the selection. The
    // delegate isn't told here, unlike for a tap.
    if (selected_ && selected_ != path) {
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
    }
    selected_ = path;
    if (!path) return;
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated) {
    if (!selected_ || *selected_ != path) return;
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
    selected_.reset();
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position,
                                       bool animated) {
    if (!isValid(path)) return;
    Rect r = rectForRowAtIndexPath(path);
    double h = bounds().height();
    Point o = contentOffset();
    switch (position) {
        case TableViewScrollPosition::Top:
            o.y = r.minY();
            break;
        case TableViewScrollPosition::Middle:
            o.y = r.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            o.y = r.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            // Scrolls only as far as needed to show the row. In a view 400 high at offset 100, a
            // row from 520 to 564 ends below 500, so the offset becomes 164. The top is tested
            // last, so a row taller than the view shows its beginning.
            if (r.maxY() > o.y + h) o.y = r.maxY() - h;
            if (r.minY() < o.y) o.y = r.minY();
            break;
    }
    // Rows near either end can't always reach the wished place: centring the first row would ask
    // for a negative offset, which becomes 0.
    o.y = std::clamp(o.y, 0.0, maximumContentOffset().y);
    setContentOffset(o, animated);
}

// --- Row updates ------------------------------------------------------------------------------

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                       TableViewRowAnimation animation) {
    // Nothing has been shown yet, so there is nothing to animate; loading reads the rows as they
    // are after the change.
    if (!loaded_) {
        reloadData();
        return;
    }
    std::set<IndexPath> gone;
    // Checked against the geometry from before the deletion, so the paths use the old numbering.
    // The set also drops duplicates, which would upset the count.
    for (const IndexPath& p : paths)
        if (isValid(p)) gone.insert(p);
    // The data source must already have dropped exactly these rows.
    if (!rowCountsMatch(gone, -1)) {
        foundation::log("ui: the table's rows do not add up after deleting; reloading it");
        reloadData();
        return;
    }

    const std::vector<TableViewCell::Ptr> dying =
        moveRows([&gone](const IndexPath& p) -> std::optional<IndexPath> {
            // A surviving row moves up by the number of deleted rows above it in its own section.
            // With rows 0 and 2 deleted, row 3 becomes row 1 and row 1 becomes row 0.
            if (gone.count(p)) return std::nullopt;
            int shift = 0;
            for (const IndexPath& g : gone)
                if (g.section == p.section && g.row < p.row) ++shift;
            return IndexPath(p.section, p.row - shift);
        });
    rebuildGeometry();

    const bool animate = animation != TableViewRowAnimation::None;
    // The completion may run after the table is gone, so it holds only a weak reference; its copy
    // of the dying cells keeps those alive until then. shared_from_this() requires the table to be
    // owned by a shared_ptr.
    std::weak_ptr<View> weak = shared_from_this();
    auto finish = [weak, dying](bool) {
        auto self = std::static_pointer_cast<TableView>(weak.lock());
        for (const auto& cell : dying) {
            // A faded cell is at zero alpha by now and would stay invisible if it were reused.
            cell->setAlpha(1.0);
            if (self) {
                self->enqueue(cell);
            } else {
                cell->removeFromSuperview();
            }
        }
    };
    if (!animate) {
        // Run before the layout, so the removed cells are already among the spares when rows move
        // into sight.
        finish(true);
        layoutVisibleRows();
        return;
    }
    ui::animate(
        kRowAnimationSeconds,
        [&] {
            for (const auto& cell : dying) {
                Rect f = cell->frame();
                switch (animation) {
                    case TableViewRowAnimation::Right:
                        cell->setFrame(f.offsetBy(bounds().width(), 0));
                        break;
                    case TableViewRowAnimation::Left:
                        cell->setFrame(f.offsetBy(-bounds().width(), 0));
                        break;
                    default:
                        cell->setAlpha(0.0);
                        break;
                }
            }
            // moveRows() has already filed the surviving cells under their new paths and the
            // geometry is rebuilt, so this slides each one to its final place.
            for (auto& [path, cell] : visible_) cell->setFrame(rectForRowAtIndexPath(path));
        },
        finish);
    // Rows that came into sight get their cells at once, in their final places.
    layoutVisibleRows();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                       TableViewRowAnimation animation) {
    if (!loaded_) {
        reloadData();
        return;
    }
    std::set<IndexPath> added(paths.begin(), paths.end());
    if (!rowCountsMatch(added, +1)) {
        foundation::log("ui: the table's rows do not add up after inserting; reloading it");
        reloadData();
        return;
    }
    // Each old row moves down by the number of new rows at or above its new place.
    moveRows([&added](const IndexPath& p) -> std::optional<IndexPath> {
        int row = p.row;
        // Works only if the new rows come in ascending order, as each step down can bring the row
        // level with the next one. With rows 1 and 2 added, old row 1 first becomes 2, which then
        // meets the added 2 and becomes 3.
        for (const IndexPath& a : added)
            if (a.section == p.section && a.row <= row) ++row;
        return IndexPath(p.section, row);
    });
    rebuildGeometry();
    if (animation != TableViewRowAnimation::None) {
        ui::animate(kRowAnimationSeconds, [&] {
            for (auto& [path, cell] : visible_) cell->setFrame(rectForRowAtIndexPath(path));
        });
    }
    layoutVisibleRows();
}

// Compares the data source's new counts with the old ones still held in sections_, so it has to
// run before rebuildGeometry(). Deleting two of five rows (delta -1) demands a new count of 3;
// sections without changes must keep their count, and the number of sections must stay the same.
bool TableView::rowCountsMatch(const std::set<IndexPath>& changed, int delta) {
    int sectionCount = dataSource_ ? std::max(0, dataSource_->numberOfSections(*this)) : 0;
    if (sectionCount != numberOfSections()) return false;
    for (int s = 0; s < sectionCount; ++s) {
        int n = 0;
        for (const IndexPath& p : changed) n += p.section == s ? 1 : 0;
        if (dataSource_->numberOfRowsInSection(*this, s) != numberOfRowsInSection(s) + delta * n)
            return false;
    }
    return true;
}

std::vector<TableViewCell::Ptr> TableView::moveRows(
    const std::function<std::optional<IndexPath>(const IndexPath&)>& remap) {
    std::vector<TableViewCell::Ptr> gone;
    // A second map is filled rather than renaming keys in place, where a moved row could overwrite
    // a neighbour that hasn't moved yet.
    std::map<IndexPath, TableViewCell::Ptr> moved;
    for (auto& [path, cell] : visible_) {
        if (auto to = remap(path)) {
            moved[*to] = cell;
        } else {
            gone.push_back(cell);
        }
    }
    visible_ = std::move(moved);
    // The remembered rows are renumbered with the same function as the cells; one whose row was
    // deleted becomes empty.
    for (std::optional<IndexPath>* row : {&selected_, &editing_, &swiping_, &pendingTap_}) {
        if (*row) *row = remap(**row);
    }
    return gone;
}

// --- Touches: taps select, a leftward drag opens a row ----------------------------------------

void TableView::touchesBegan(const Touch& touch) {
    // A touch that lands while the table is still gliding is left to the scroll view. The other
    // touch handlers test touchStoppedScrolling() first for the same reason.
    if (isDecelerating()) {
        ScrollView::touchesBegan(touch);
        return;
    }
    pendingTap_.reset();
    touchClosedRow_ = false;
    if (editing_) {
        // A touch anywhere but on Delete closes the open row and does nothing else.
        closeRow(*editing_, true, true);
        touchClosedRow_ = true;
        return;
    }
    auto path = indexPathForRowAtPoint(touch.locationIn(this));
    if (path && allowsSelection_) {
        pendingTap_ = path;
        // The row is highlighted at once but selected only when the finger lifts without having
        // moved too far.
        if (auto cell = cellForRowAtIndexPath(*path)) cell->setHighlighted(true);
    }
}

void TableView::touchesMoved(const Touch& touch) {
    if (touchStoppedScrolling()) {
        ScrollView::touchesMoved(touch);
        return;
    }
    if (!pendingTap_) return;
    Point d = touch.location - touch.startLocation;
    // The straight distance from where the touch began counts, so a shift of 6 across and 8 down
    // measures 10. Past the limit the tap is given up for good, even if the finger returns.
    if (std::hypot(d.x, d.y) > TapGestureRecognizer::kMaxMovement) {
        if (auto cell = cellForRowAtIndexPath(*pendingTap_)) cell->setHighlighted(false);
        pendingTap_.reset();
    }
}

void TableView::touchesEnded(const Touch& touch) {
    if (touchStoppedScrolling()) {
        ScrollView::touchesEnded(touch);
        return;
    }
    if (touchClosedRow_) {
        touchClosedRow_ = false;
        return;
    }
    if (!pendingTap_) return;
    IndexPath path = *pendingTap_;
    pendingTap_.reset();
    // The delegate may let go of the table in the calls below; this reference keeps it alive until
    // the method ends.
    auto self = shared_from_this();
    if (auto cell = cellForRowAtIndexPath(path)) cell->setHighlighted(false);
    // The row may have disappeared through an update between press and release.
    if (!isValid(path)) return;
    // Tapping the row that is already selected skips the deselection but still reports
    // didSelectRowAtIndexPath().
    if (selected_ && *selected_ != path) {
        IndexPath old = *selected_;
        if (auto cell = cellForRowAtIndexPath(old)) cell->setSelected(false);
        selected_.reset();
        if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, old);
    }
    selected_ = path;
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(true);
    if (delegate_) delegate_->didSelectRowAtIndexPath(*this, path);
}

void TableView::touchesCancelled(const Touch& touch) {
    if (touchStoppedScrolling()) {
        ScrollView::touchesCancelled(touch);
        return;
    }
    touchClosedRow_ = false;
    if (pendingTap_) {
        if (auto cell = cellForRowAtIndexPath(*pendingTap_)) cell->setHighlighted(false);
        pendingTap_.reset();
    }
}

// Decides what a starting drag does: true lets the table scroll, false keeps it for opening a row,
// which otherDragChanged() and otherDragEnded() then carry out.
bool TableView::shouldBeginScrollDrag(Point t) {
    if (!dataSource_ || editing_ || swiping_) return true;
    // Only a drag that goes left, and more sideways than up or down, may open a row: (-12, 5)
    // qualifies, (-5, 12) and (12, 5) scroll.
    if (!(t.x < 0 && std::fabs(t.x) > std::fabs(t.y))) return true;
    // Taking the movement so far off the finger's present place gives the point where the drag
    // began, so the row is the one that was pressed.
    Point start = panGestureRecognizer()->locationIn(this) - t;
    auto path = indexPathForRowAtPoint(start);
    if (!path || !cellForRowAtIndexPath(*path)) return true;
    if (!dataSource_->canEditRowAtIndexPath(*this, *path)) return true;
    swiping_ = path;
    return false;
}

void TableView::otherDragChanged(Point t) {
    if (!swiping_) return;
    auto cell = cellForRowAtIndexPath(*swiping_);
    if (!cell) return;
    double button = cell->deleteButtonWidth();
    double reveal = std::max(0.0, -t.x);
    // Beyond the button's width the row follows at a reduced rate. With a button 80 wide, a drag
    // of 130 reveals 80 + 50 * 0.3 = 95.
    if (reveal > button) reveal = button + (reveal - button) * kSwipeOverpull;
    // A closing or opening motion still under way would otherwise work against the finger.
    cell->swipeMotion_.stop();
    cell->setSwipeOffset(reveal);
}

void TableView::otherDragEnded(Point t, Point velocity, bool cancelled) {
    // Applies the last movement first, so that the distance test below sees the final offset.
    otherDragChanged(t);
    if (!swiping_) return;
    IndexPath path = *swiping_;
    // Cleared before the early return below; while it is set, shouldBeginScrollDrag() would refuse
    // to start another swipe.
    swiping_.reset();
    auto cell = cellForRowAtIndexPath(path);
    if (!cell) return;
    double button = cell->deleteButtonWidth();
    // Leftward speed is negative. A fast flick to the right closes the row however far it was
    // pulled, a fast one to the left opens it even after a short pull, and at lower speeds the
    // share of the button uncovered decides. A cancelled drag closes it.
    bool open = !cancelled && velocity.x < kSwipeFlickSpeed &&
                (cell->swipeOffset() >= button * kOpenThreshold || velocity.x < -kSwipeFlickSpeed);
    if (!open) {
        cell->animateSwipeOffset(0);
        return;
    }
    cell->animateSwipeOffset(button);
    editing_ = path;
    std::weak_ptr<View> weakTable = shared_from_this();
    const TableViewCell* raw = cell.get();
    // Cells are reused, so an action from an earlier opening may still be attached and would run
    // commitDelete() a second time.
    cell->deleteButton()->removeAllActions();
    // The table holds the cell and the cell its button, so a strong reference to the table here
    // would form a cycle. The raw cell pointer serves only as an identity to look up.
    cell->deleteButton()->addAction(ControlEventTouchUpInside, [weakTable, raw](Control&) {
        if (auto table = std::static_pointer_cast<TableView>(weakTable.lock()))
            table->commitDelete(raw);
    });
    // The press that began the swipe may still count as a tap; dropping it keeps the lifting
    // finger from selecting the row just opened.
    if (pendingTap_) {
        if (auto c = cellForRowAtIndexPath(*pendingTap_)) c->setHighlighted(false);
        pendingTap_.reset();
    }
    if (delegate_) delegate_->willBeginEditingRowAtIndexPath(*this, path);
}

void TableView::commitDelete(const TableViewCell* cell) {
    // The index path is looked up at the moment of the press, because rows may have been inserted
    // or deleted since the row was opened.
    auto path = indexPathForCell(cell);
    if (!path) return;
    // Keeps the table alive through the data source and delegate calls, either of which may
    // release it.
    auto self = shared_from_this();
    IndexPath committed = *path;
    if (dataSource_)
        dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, committed);
    // A data source that kept the row leaves it open; close it.
    if (editing_) {
        // If the data source deleted the row through deleteRowsAtIndexPaths(), moveRows() has
        // already emptied editing_ and this is skipped.
        if (auto open = cellForRowAtIndexPath(*editing_)) open->animateSwipeOffset(0);
    }
    editing_.reset();
    // Reports the path the row had before the deletion, which may by now belong to the row that
    // moved up into its place.
    if (delegate_) delegate_->didEndEditingRowAtIndexPath(*this, committed);
}

void TableView::closeRow(const IndexPath& path, bool animated, bool tellDelegate) {
    if (auto cell = cellForRowAtIndexPath(path)) {
        if (animated) {
            cell->animateSwipeOffset(0);
        } else {
            // A motion still running would overwrite the offset set on the next line.
            cell->swipeMotion_.stop();
            cell->setSwipeOffset(0);
        }
    }
    if (editing_ && *editing_ == path) editing_.reset();
    if (tellDelegate && delegate_) delegate_->didEndEditingRowAtIndexPath(*this, path);
}

void TableView::endSwipeEditing(bool animated) {
    if (editing_) closeRow(*editing_, animated, true);
}

void TableView::describe(nlohmann::json& out) const {
    ScrollView::describe(out);
    int rows = 0;
    for (int s = 0; s < numberOfSections(); ++s) rows += numberOfRowsInSection(s);
    out["sections"] = numberOfSections();
    out["rows"] = rows;
    if (selected_) {
        out["selected"] = {selected_->section, selected_->row};
    } else {
        // The selected key is written even when no row is selected, as null, whereas the editing
        // key appears only while a row is open.
        out["selected"] = nullptr;
    }
    if (editing_) out["editing"] = {editing_->section, editing_->row};
}

}  // namespace ui
