// Tables: selection by tap and in code, cells only for the rows in sight and their reuse,
// swipe-to-delete driven as a person drives it, sections, and reloads.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/table_view.h"
#include "tests/platform/ui_controls_support.h"

using namespace ui;
using uicontrols::ControlsTest;

namespace {

constexpr double kRow = 44.0;
// The screen's view starts below the 20-point status bar.
constexpr double kTop = 20.0;

// A list of texts as a table's data source and delegate; records what the table tells it.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    explicit Rows(int count) {
        for (int i = 0; i < count; ++i) items.push_back("Row " + std::to_string(i));
    }

    std::vector<std::string> items;
    std::vector<std::string> log;
    std::vector<std::string> sectionTitles;  // non-empty: one section per title
    int made = 0;
    bool editable = true;
    bool perRowIdentifiers = false;
    // Rows are built once and handed out again, as a playlist that keeps its row views does.
    bool storedCells = false;
    std::vector<TableViewCell::Ptr> stored;
    // A data source that forgets to delete from its data.
    int deleteExtra = 0;

    int numberOfSections(TableView&) override {
        return sectionTitles.empty() ? 1 : static_cast<int>(sectionTitles.size());
    }
    int numberOfRowsInSection(TableView&, int section) override {
        if (sectionTitles.empty()) return static_cast<int>(items.size());
        return 2 + section;
    }
    std::string titleForHeaderInSection(TableView&, int section) override {
        return sectionTitles.empty() ? std::string() : sectionTitles[section];
    }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
        if (storedCells) {
            if (stored.size() <= static_cast<size_t>(p.row)) stored.resize(p.row + 1);
            if (!stored[p.row]) {
                stored[p.row] = TableViewCell::create(TableViewCellStyle::Default);
                stored[p.row]->textLabel()->setText(items[p.row]);
                ++made;
            }
            return stored[p.row];
        }
        std::string id = perRowIdentifiers ? "Cell" + std::to_string(p.row) : "Row";
        TableViewCell::Ptr cell = table.dequeueReusableCellWithIdentifier(id);
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Value1, id);
            ++made;
        } else if (perRowIdentifiers) {
            return cell;  // a row's own cell comes back as it was
        }
        cell->textLabel()->setText(sectionTitles.empty() ? items[p.row] : "Item");
        cell->detailTextLabel()->setText(std::to_string(p.section) + "." + std::to_string(p.row));
        return cell;
    }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                            const IndexPath& p) override {
        log.push_back("commit:" + std::to_string(p.row) +
                      (style == TableViewCellEditingStyle::Delete ? "" : "?"));
        items.erase(items.begin() + p.row);
        for (int i = 0; i < deleteExtra && !items.empty(); ++i) items.pop_back();
        table.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Right);
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
        log.push_back("select:" + std::to_string(p.row));
    }
    void willBeginEditingRowAtIndexPath(TableView&, const IndexPath& p) override {
        log.push_back("willBegin:" + std::to_string(p.row));
    }
    void didEndEditingRowAtIndexPath(TableView&, const IndexPath& p) override {
        log.push_back("didEnd:" + std::to_string(p.row));
    }
};

class TableTest : public ControlsTest {
  protected:
    TableView::Ptr makeTable(Rows& rows, TableViewStyle style = TableViewStyle::Plain) {
        auto table = TableView::create(Rect(0, 0, 320, 460), style);
        table->setName("table");
        table->setRowHeight(kRow);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        root()->addSubview(table);
        table->reloadData();
        return table;
    }

    static std::string tapRow(int row, double offset = 0) {
        return "tap 100 " + std::to_string(kTop + row * kRow + kRow / 2 - offset);
    }

    // The texts of the cells in sight, top to bottom, and a check that each cell sits where
    // its row is.
    static std::vector<std::string> shownTexts(TableView& table) {
        std::vector<std::string> out;
        for (const IndexPath& p : table.indexPathsForVisibleRows()) {
            auto cell = table.cellForRowAtIndexPath(p);
            EXPECT_EQ(cell->frame(), table.rectForRowAtIndexPath(p)) << "row " << p.row;
            EXPECT_EQ(cell->superview().get(), &table);
            out.push_back(cell->textLabel()->text());
        }
        return out;
    }
};

}  // namespace

TEST_F(TableTest, TapSelectsTheRowAndTellsTheDelegateEveryTime) {
    Rows rows(20);
    auto table = makeTable(rows);
    run(tapRow(2));
    EXPECT_EQ(rows.log, (std::vector<std::string>{"select:2"}));
    ASSERT_TRUE(table->indexPathForSelectedRow());
    EXPECT_EQ(*table->indexPathForSelectedRow(), IndexPath(0, 2));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());

    run(tapRow(5));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 5})->isSelected());
    // A row that is selected already is reported again (a player restarts its track).
    run(tapRow(5));
    EXPECT_EQ(rows.log, (std::vector<std::string>{"select:2", "select:5", "select:5"}));

    nlohmann::json dump = table->dump();
    EXPECT_EQ(dump["selected"], nlohmann::json({0, 5}));
    EXPECT_EQ(dump["rows"], 20);
    // The selected cell shows its selected background and white text.
    auto cell = table->cellForRowAtIndexPath({0, 5});
    EXPECT_EQ(cell->textLabel()->isHighlighted(), true);
    ASSERT_TRUE(cell->selectedBackgroundView());
    EXPECT_EQ(cell->selectedBackgroundView()->superview().get(), cell.get());

    table->setAllowsSelection(false);
    run(tapRow(7));
    EXPECT_EQ(rows.log.size(), 3u);
}

TEST_F(TableTest, SelectionInCodeScrollsWithoutTellingTheDelegate) {
    Rows rows(50);
    auto table = makeTable(rows);
    table->selectRowAtIndexPath(IndexPath(0, 30), true, TableViewScrollPosition::Top);
    EXPECT_TRUE(table->isScrollAnimating());
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 30 * kRow);
    EXPECT_TRUE(rows.log.empty());
    auto cell = table->cellForRowAtIndexPath({0, 30});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isSelected());
    EXPECT_DOUBLE_EQ(cell->screenFrame().y(), kTop);

    // The last rows cannot reach the top: the table stops at its end.
    table->selectRowAtIndexPath(IndexPath(0, 49), false, TableViewScrollPosition::Top);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 50 * kRow - 460);
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 30}));

    // No scrolling with None; deselecting; scroll to top.
    table->selectRowAtIndexPath(IndexPath(0, 3), false, TableViewScrollPosition::None);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 50 * kRow - 460);
    table->scrollToTop(false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());
    table->deselectRowAtIndexPath({0, 3}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 3})->isSelected());

    // A row that does not exist is refused and leaves the selection alone.
    table->selectRowAtIndexPath(IndexPath(0, 4), false, TableViewScrollPosition::None);
    table->selectRowAtIndexPath(IndexPath(0, 50), false, TableViewScrollPosition::Top);
    EXPECT_EQ(*table->indexPathForSelectedRow(), IndexPath(0, 4));

    // Reloading drops the selection.
    table->reloadData();
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TableTest, OnlyRowsInSightHaveCellsAndCellsAreReused) {
    Rows rows(1000);
    auto table = makeTable(rows);
    // 460 points show rows 0 to 10 (the eleventh partly).
    EXPECT_EQ(table->visibleCells().size(), 11u);
    EXPECT_EQ(rows.made, 11);

    // Dragging the content up by a finger scrolls it (and it glides on when let go fast).
    run("pan 160 400 0 -300 0");
    EXPECT_GE(table->contentOffset().y, 280.0);
    double afterDrag = table->contentOffset().y;
    EXPECT_FALSE(table->isDragging());

    // The wheel scrolls through the whole list.
    size_t mostVisible = 0;
    while (table->contentOffset().y < table->maximumContentOffset().y) {
        WheelEvent wheel;
        wheel.dy = 37;
        wheel.location = {160, 300};
        ASSERT_TRUE(window_->wheel(wheel));
        mostVisible = std::max(mostVisible, table->visibleCells().size());
    }
    EXPECT_GT(table->contentOffset().y, afterDrag);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 1000 * kRow - 460);
    // A row more than the screen holds may be in sight while rows cross its edges; never more
    // cells than that were made.
    EXPECT_LE(mostVisible, 12u);
    EXPECT_LE(rows.made, 13);
    EXPECT_LE(table->reusableCellCount(), 2u);
    std::vector<std::string> shown = shownTexts(*table);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Row 999");
    EXPECT_EQ(shown.front(), "Row " + std::to_string(1000 - shown.size()));
    // The wheel at the end of the list is not used (it goes on to the screen behind).
    WheelEvent more;
    more.dy = 40;
    more.location = {160, 300};
    EXPECT_FALSE(window_->wheel(more));

    // Back to the top: the first rows show their own texts again.
    table->scrollToTop(false);
    std::vector<std::string> top = shownTexts(*table);
    ASSERT_EQ(top.size(), 11u);
    for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i], "Row " + std::to_string(i));
    EXPECT_LE(rows.made, 13);
}

TEST_F(TableTest, ARowsOwnCellComesBackUnchanged) {
    // Rows with an identifier each get back the cell built for them, while the table keeps it.
    Rows rows(100);
    rows.perRowIdentifiers = true;
    auto table = makeTable(rows);
    TableViewCell::Ptr first = table->cellForRowAtIndexPath({0, 0});
    first->textLabel()->setText("built once");
    table->setContentOffset({0, 50 * kRow});
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0}));
    table->setContentOffset({0, 0});
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), first);
    EXPECT_EQ(first->textLabel()->text(), "built once");
    EXPECT_EQ(rows.made, 22);

    // Passed through to the end a screenful at a time, the table keeps the cells of the rows
    // that left the sight last (about two screenfuls), not one for every row it passed: a row
    // far behind gets a new cell when it comes back.
    for (double y = 0; y < table->maximumContentOffset().y + 460; y += 460)
        table->setContentOffset({0, std::min(y, table->maximumContentOffset().y)});
    EXPECT_EQ(rows.made, 22 + 89);
    EXPECT_LE(table->reusableCellCount(), 2 * 12u);
    EXPECT_GE(table->reusableCellCount(), 11u);
    table->setContentOffset({0, 0});
    EXPECT_NE(table->cellForRowAtIndexPath({0, 0}), first);
    EXPECT_EQ(rows.made, 22 + 89 + 11);

    // Cells kept by the data source (no identifier) are never taken for spare ones.
    Rows kept(40);
    kept.storedCells = true;
    auto other = makeTable(kept);
    other->setContentOffset({0, 20 * kRow});
    other->setContentOffset({0, 0});
    EXPECT_EQ(kept.made, 22);
    EXPECT_EQ(other->reusableCellCount(), 0u);
    EXPECT_EQ(shownTexts(*other).front(), "Row 0");
}

TEST_F(TableTest, APlainRowsSeparatorLiesUnderItsSelection) {
    // The line along a plain row's last point, in the table's colour; a selected row's
    // background covers it, as it covers everything the row draws beneath its views.
    Rows rows(5);
    auto table = makeTable(rows);
    table->setSeparatorColor(Color::red());
    auto isRed = [](const Color& c) { return c.r > 0.9f && c.g < 0.1f && c.b < 0.1f; };
    const int line = static_cast<int>(kTop + kRow - 1);
    Image::Ptr shot = window_->snapshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(isRed(shot->pixel(160, line)));
    EXPECT_FALSE(isRed(shot->pixel(160, line - 1)));
    EXPECT_TRUE(isRed(shot->pixel(160, line + static_cast<int>(kRow))));
    table->selectRowAtIndexPath(IndexPath(0, 0), false, TableViewScrollPosition::None);
    shot = window_->snapshot();
    EXPECT_FALSE(isRed(shot->pixel(160, line)));
    EXPECT_TRUE(isRed(shot->pixel(160, line + static_cast<int>(kRow))));
}

TEST_F(TableTest, SwipeLeftShowsDeleteAndTappingItDeletesTheRow) {
    Rows rows(5);
    auto table = makeTable(rows);
    run("swipe-left 250 " + std::to_string(kTop + 2 * kRow + kRow / 2));
    ASSERT_TRUE(table->editingIndexPath());
    EXPECT_EQ(*table->editingIndexPath(), IndexPath(0, 2));
    auto cell = table->cellForRowAtIndexPath({0, 2});
    EXPECT_TRUE(cell->isShowingDeleteConfirmation());
    EXPECT_DOUBLE_EQ(cell->swipeOffset(), cell->deleteButtonWidth());
    EXPECT_EQ(rows.log, (std::vector<std::string>{"willBegin:2"}));

    // The red Delete button shows at the right end of the row.
    auto shot = window_->snapshot();
    ASSERT_TRUE(shot);
    Color c = shot->pixel(316, static_cast<int>(kTop + 2 * kRow + 5));
    EXPECT_GT(c.r, 0.7f);
    EXPECT_LT(c.g, 0.3f);
    EXPECT_LT(c.b, 0.3f);
    EXPECT_TRUE(table->dump().contains("editing"));

    // Tap Delete as a finger does, and look while the row slides out.
    Rect button = cell->deleteButton()->screenFrame();
    ASSERT_TRUE(Screen::main().bounds().contains(button.center()));
    window_->touchDown(button.center(), Touch::Clock::now());
    window_->touchUp(button.center(), Touch::Clock::now());
    EXPECT_EQ(rows.log, (std::vector<std::string>{"willBegin:2", "commit:2", "didEnd:2"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_FALSE(table->editingIndexPath());
    // The deleted row's cell is on its way out to the right.
    EXPECT_EQ(cell->superview().get(), table.get());
    EXPECT_DOUBLE_EQ(cell->frame().x(), 320.0);
    EXPECT_TRUE(animationsRunning());

    ASSERT_TRUE(settle());
    EXPECT_EQ(cell->superview(), nullptr);
    EXPECT_EQ(shownTexts(*table), (std::vector<std::string>{"Row 0", "Row 1", "Row 3", "Row 4"}));
    for (auto& c2 : table->visibleCells()) EXPECT_FALSE(c2->isShowingDeleteConfirmation());
}

TEST_F(TableTest, DeletingMovesTheSelectionWithItsRow) {
    Rows rows(6);
    auto table = makeTable(rows);
    table->selectRowAtIndexPath(IndexPath(0, 4), false, TableViewScrollPosition::None);
    rows.items.erase(rows.items.begin() + 1);
    table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
    EXPECT_EQ(*table->indexPathForSelectedRow(), IndexPath(0, 3));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->textLabel()->text(), "Row 4");
    // Deleting the selected row clears the selection.
    rows.items.erase(rows.items.begin() + 3);
    table->deleteRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::Fade);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    ASSERT_TRUE(settle());
    EXPECT_EQ(shownTexts(*table), (std::vector<std::string>{"Row 0", "Row 2", "Row 3", "Row 5"}));

    // A data source whose rows do not add up gets a full reload rather than a wrong table.
    rows.deleteExtra = 1;
    run("swipe-left 250 " + std::to_string(kTop + kRow / 2));
    run("tap-view deleteConfirmationButton");
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(shownTexts(*table), (std::vector<std::string>{"Row 2", "Row 3"}));
}

TEST_F(TableTest, ATouchElsewhereClosesTheOpenRowWithoutSelecting) {
    Rows rows(8);
    auto table = makeTable(rows);
    run("swipe-left 250 " + std::to_string(kTop + kRow + kRow / 2));
    ASSERT_TRUE(table->editingIndexPath());
    run(tapRow(3));
    EXPECT_EQ(rows.log, (std::vector<std::string>{"willBegin:1", "didEnd:1"}));
    EXPECT_FALSE(table->editingIndexPath());
    EXPECT_DOUBLE_EQ(table->cellForRowAtIndexPath({0, 1})->swipeOffset(), 0.0);
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->deleteButton()->screenFrame().intersects(
        table->screenFrame()));
    // The next tap selects as usual.
    run(tapRow(3));
    EXPECT_EQ(rows.log.back(), "select:3");

    // A short, slow pull springs back closed.
    run("pan 250 " + std::to_string(kTop + 4 * kRow + kRow / 2) + " -25 0 25");
    EXPECT_FALSE(table->editingIndexPath());
    EXPECT_DOUBLE_EQ(table->cellForRowAtIndexPath({0, 4})->swipeOffset(), 0.0);
    EXPECT_EQ(rows.log.back(), "select:3");
}

TEST_F(TableTest, RowsThatCannotBeEditedDoNotOpen) {
    Rows rows(30);
    rows.editable = false;
    auto table = makeTable(rows);
    run("swipe-left 250 " + std::to_string(kTop + 2 * kRow + kRow / 2));
    EXPECT_FALSE(table->editingIndexPath());
    EXPECT_DOUBLE_EQ(table->cellForRowAtIndexPath({0, 2})->swipeOffset(), 0.0);
    EXPECT_TRUE(rows.log.empty());
    EXPECT_DOUBLE_EQ(table->contentOffset().x, 0.0);
}

TEST_F(TableTest, GroupedSectionsShowTheirTitlesInRoundedBoxes) {
    Rows rows(0);
    rows.sectionTitles = {"General", "Video"};
    auto table = makeTable(rows, TableViewStyle::Grouped);
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    const double header = TableView::kGroupedSectionSpacing + TableView::kGroupedTitleHeight;
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}),
              Rect(TableView::kGroupedInset, header, 320 - 2 * TableView::kGroupedInset, kRow));
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({1, 0}).y(),
                     header + 2 * kRow + TableView::kGroupedSectionSpacing + header);
    std::vector<std::string> titles;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
        if (node["class"] == "TableViewSectionHeader") titles.push_back(node["text"]);
        for (const auto& child : node["children"]) walk(child);
    };
    walk(table->dump());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Video"}));
    auto cell = table->cellForRowAtIndexPath({1, 2});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->detailTextLabel()->text(), "1.2");
    // Value cells: title on the left, value right-aligned at the right.
    cell->layoutIfNeeded();
    EXPECT_LT(cell->textLabel()->frame().x(), cell->detailTextLabel()->frame().x());
    EXPECT_NEAR(cell->detailTextLabel()->frame().maxX(), cell->contentView()->bounds().width() - 10,
                0.5);

    // A check mark stands at the right.
    cell->setAccessoryType(TableViewCellAccessory::Checkmark);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->dump()["accessory"], "checkmark");
    EXPECT_DOUBLE_EQ(cell->contentView()->frame().width(),
                     cell->bounds().width() - TableViewCell::kAccessoryWidth);
}
