// Alerts and action sheets: shown over everything, answered by a click or by the keyboard,
// telling their delegates which button it was.
#include <string>
#include <vector>

#include "platform/ui/controls/action_sheet.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/controls/button.h"
#include "tests/platform/ui_controls_support.h"

using namespace ui;
using uicontrols::ControlsTest;

namespace {

class Answers : public AlertDelegate, public ActionSheetDelegate {
  public:
    std::vector<std::string> log;
    void clickedButtonAtIndex(Alert& alert, int index) override {
        log.push_back("alert:" + std::to_string(index) + (alert.superview() ? " shown" : ""));
    }
    void didDismissWithButtonIndex(Alert& alert, int index) override {
        log.push_back("gone:" + std::to_string(index) + (alert.superview() ? " still there" : ""));
    }
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override {
        log.push_back("sheet" + std::to_string(sheet.tag()) + ":" + std::to_string(index));
    }
};

class PanelTest : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // A button of the screen under the panels: it must never hear a touch meant for them.
        behind_ = Button::create(Button::Type::RoundedRect, Rect(0, 0, 320, 460));
        behind_->setName("behind");
        behind_->addAction(ControlEventTouchUpInside, [this](Control&) { ++behindTaps_; });
        root()->addSubview(behind_);
        answers_ = std::make_shared<Answers>();
    }

    static int overlays(Window& w) { return static_cast<int>(w.overlays().size()); }

    std::shared_ptr<Answers> answers_;
    Button::Ptr behind_;
    int behindTaps_ = 0;
};

}  // namespace

TEST_F(PanelTest, AlertIsAnsweredByClickingAButton) {
    auto alert = Alert::create("Failure", "The file cannot be opened.", answers_, "Ok");
    ASSERT_TRUE(alert->show());
    ASSERT_TRUE(settle());
    EXPECT_EQ(overlays(*window_), 1);
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    // The dump shows it with its texts.
    nlohmann::json tree = automation_.dumpTree();
    bool found = false;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
        if (n["class"] == "Alert") {
            found = true;
            EXPECT_EQ(n["title"], "Failure");
            EXPECT_EQ(n["text"], "The file cannot be opened.");
            EXPECT_EQ(n["buttons"], nlohmann::json({"Ok"}));
        }
        for (const auto& c : n["children"]) walk(c);
    };
    walk(tree);
    EXPECT_TRUE(found);

    // A tap beside the box does nothing, not even to the screen below.
    run("tap 20 30");
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(behindTaps_, 0);

    run("tap-view Ok");
    EXPECT_EQ(answers_->log, (std::vector<std::string>{"alert:0 shown", "gone:0"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(overlays(*window_), 0);
    EXPECT_EQ(behindTaps_, 0);
    // Answered once only.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(answers_->log.size(), 2u);
    // The screen below takes touches again.
    run("tap 160 200");
    EXPECT_EQ(behindTaps_, 1);
}

TEST_F(PanelTest, AlertKeysAnswerTheFocusedOrTheCancelButton) {
    struct Case {
        std::vector<std::string> keys;
        int answer;
    };
    // Buttons: 0 "Cancel" (left), 1 "Delete" (right). Focus starts on Cancel.
    const std::vector<Case> cases = {
        {{"Return"}, 0},         {{"Escape"}, 0},          {{"Right", "Return"}, 1},
        {{"Tab", "Space"}, 1},   {{"Right", "Escape"}, 0}, {{"Right", "Right", "Return"}, 0},
        {{"Left", "Return"}, 1},
    };
    for (const Case& c : cases) {
        answers_->log.clear();
        auto alert = Alert::create("Delete?", "", answers_, "Cancel", {"Delete"});
        ASSERT_TRUE(alert->show());
        ASSERT_TRUE(settle());
        EXPECT_EQ(alert->focusedButtonIndex(), 0);
        // Keys do not reach the screen while the alert is up: the unused ones are swallowed.
        EXPECT_TRUE(window_->keyPress(KeyEvent{Key::Other, "a"}));
        for (const auto& k : c.keys) run("key " + k);
        EXPECT_EQ(answers_->log.front(), "alert:" + std::to_string(c.answer) + " shown")
            << c.keys.front();
        EXPECT_EQ(overlays(*window_), 0);
    }

    // Without a cancel button Escape does nothing (unless there is one button only).
    answers_->log.clear();
    auto choice = Alert::create("Pick", "", answers_, "", {"One", "Two"});
    ASSERT_TRUE(choice->show());
    run("key Escape");
    EXPECT_TRUE(choice->isVisible());
    run("key Return");
    EXPECT_EQ(answers_->log.front(), "alert:0 shown");
    auto single = Alert::create("Note", "", answers_, "", {"Fine"});
    ASSERT_TRUE(single->show());
    run("key Escape");
    EXPECT_FALSE(single->isVisible());
}

TEST_F(PanelTest, AlertsStackedButtonsAndCallback) {
    int clicked = -1;
    auto alert = Alert::create("Share", "Where to?", {}, "Cancel", {"Facebook", "Mail"});
    alert->setOnClick([&](Alert&, int index) { clicked = index; });
    ASSERT_TRUE(alert->show());
    ASSERT_TRUE(settle());
    // Three buttons are stacked, cancel at the bottom.
    Rect facebook = alert->buttonAtIndex(1)->screenFrame();
    Rect mail = alert->buttonAtIndex(2)->screenFrame();
    Rect cancel = alert->buttonAtIndex(0)->screenFrame();
    EXPECT_LT(facebook.y(), mail.y());
    EXPECT_LT(mail.y(), cancel.y());
    EXPECT_TRUE(alert->boxFrame().contains(cancel.center()));
    EXPECT_NEAR(alert->boxFrame().midX(), 160, 0.5);
    run("tap-view Mail");
    EXPECT_EQ(clicked, 2);
}

TEST_F(PanelTest, ActionSheetIndexesAndAnswers) {
    auto sheet = ActionSheet::create("Choose a service:", answers_, "Cancel", "",
                                     {"Facebook", "Mail", "Twitter"});
    sheet->setTag(0);
    EXPECT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->destructiveButtonIndex(), -1);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Mail");
    ASSERT_TRUE(sheet->showInView(root()));
    ASSERT_TRUE(settle());
    // The sheet sits at the bottom of the screen, above the screen's own views.
    EXPECT_DOUBLE_EQ(sheet->panelFrame().maxY(), 480);
    EXPECT_EQ(window_->subviews().back(), sheet);
    run("tap-view Mail");
    EXPECT_EQ(answers_->log, (std::vector<std::string>{"sheet0:1"}));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(behindTaps_, 0);

    // A second sheet (another tag) answered with the keyboard: Escape is its cancel button,
    // the arrows walk the buttons.
    struct Case {
        std::vector<std::string> keys;
        int answer;
    };
    const std::vector<Case> cases = {
        {{"Escape"}, 8},
        {{"Return"}, 8},
        {{"Down", "Return"}, 0},
        {{"Up", "Return"}, 7},
        {{"Down", "Down", "Space"}, 1},
    };
    std::vector<std::string> accounts;
    for (int i = 0; i < 8; ++i) accounts.push_back("account" + std::to_string(i));
    for (const Case& c : cases) {
        answers_->log.clear();
        auto chooser = ActionSheet::create("", answers_, "Cancel", "", accounts);
        chooser->setTag(200);
        ASSERT_TRUE(chooser->showInView(root()));
        ASSERT_TRUE(settle());
        EXPECT_EQ(chooser->focusedButtonIndex(), 8);
        for (const auto& k : c.keys) run("key " + k);
        ASSERT_EQ(answers_->log.size(), 1u);
        EXPECT_EQ(answers_->log[0], "sheet200:" + std::to_string(c.answer)) << c.keys.front();
    }
    // Nine buttons and a title fit on the phone's screen.
    auto chooser = ActionSheet::create("Accounts", answers_, "Cancel", "Remove", accounts);
    EXPECT_EQ(chooser->destructiveButtonIndex(), 0);
    EXPECT_EQ(chooser->firstOtherButtonIndex(), 1);
    EXPECT_EQ(chooser->cancelButtonIndex(), 9);
    ASSERT_TRUE(chooser->showInView(nullptr));
    ASSERT_TRUE(settle());
    EXPECT_GE(chooser->panelFrame().y(), -1e-6);
    for (int i = 0; i < chooser->numberOfButtons(); ++i)
        EXPECT_TRUE(
            chooser->panelFrame().contains(chooser->buttonAtIndex(i)->screenFrame().center()));
    run("tap-view Remove");
    EXPECT_EQ(answers_->log.back(), "sheet0:0");
}

TEST_F(PanelTest, PanelsAreVisibleInScreenshotsAboveEverything) {
    root()->setBackgroundColor(Color::white(1.0f));
    behind_->removeFromSuperview();
    ASSERT_TRUE(settle());
    auto before = window_->snapshot();
    ASSERT_TRUE(before);
    auto alert = Alert::create("Failure", "Cannot open.", {}, "Ok");
    ASSERT_TRUE(alert->show());
    ASSERT_TRUE(settle());
    auto after = window_->snapshot();
    ASSERT_TRUE(after);
    // Outside the box the screen is dimmed; inside it the box is a dark blue.
    Color outside = after->pixel(5, 470);
    EXPECT_LT(outside.r, 0.7f);
    EXPECT_NEAR(outside.r, outside.b, 0.02f);
    Rect box = alert->boxFrame();
    Color inside = after->pixel(static_cast<int>(box.x() + 8), static_cast<int>(box.midY()));
    EXPECT_GT(inside.b, inside.r + 0.1f);
    EXPECT_EQ(before->pixel(5, 470), Color(1, 1, 1, 1));
    // The title is drawn: white text pixels in its band.
    auto title = alert->findByName("alertTitle");
    ASSERT_TRUE(title);
    Rect band = title->screenFrame();
    int white = 0;
    for (int y = static_cast<int>(band.y()); y < band.maxY(); ++y)
        for (int x = static_cast<int>(band.x()); x < band.maxX(); ++x)
            if (after->pixel(x, y).r > 0.9f && after->pixel(x, y).b > 0.9f) ++white;
    EXPECT_GT(white, 20);
    run("key Return");
    EXPECT_EQ(window_->overlays().size(), 0u);
}
