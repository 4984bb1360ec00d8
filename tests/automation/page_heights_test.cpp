// The Automation page at a large window: the activity list has the height the rules leave free.
#include "main/automation/AutomationPage.hpp"

#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "back_function/config/json_text.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
using config::Json;

// Builds the page on a config file of its own, so that the number of rules alone decides how the
// height is shared.
class AutomationHeights : public ::testing::Test {
protected:
    void show_with_rules(int count) {
        Json rules = Json::array();
        for (int i = 0; i < count; ++i)
            rules.push_back(test::rule("Extension", "equals", ".t" + std::to_string(i), "Delete", ""));
        // The write gives a value that tests true on failure, hence ASSERT_FALSE.
        ASSERT_FALSE(config::write_json_file(dir / "automation_config.json",
                                             Json::array({test::folder_entry("/data/In", true, 10, rules)}),
                                             1));
        page.resize(1600, 1000);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.on_show();
        auto* list = page.findChild<QTreeWidget*>("folderList");
        // Selecting the folder is what brings its rules into the rules area; until then there is
        // nothing to measure.
        list->setCurrentItem(list->topLevelItem(0));
        QTest::qWait(50); // the layout follows the rows shown
    }
    int height_of(const char* name) const { return page.findChild<QWidget*>(name)->height(); }

    test::TempDir dir;
    // Declared between the folder and the page: the page lives only while the working folder is
    // the temporary one, and the folder is removed last.
    test::ScopedCwd cwd{dir.path()};
    AutomationPage page{nullptr, nullptr};
};

TEST_F(AutomationHeights, AFewRulesLeaveTheRestToTheActivityList) {
    show_with_rules(2);
    const int rules = height_of("rulesArea"), activity = height_of("activityView");
    EXPECT_LT(rules, activity);
    EXPECT_GE(activity, page.height() / 2);
    // The rules area still shows each of its rules whole.
    auto* area = page.findChild<QScrollArea*>("rulesArea");
    // A viewport at least as tall as the content's size hint means that nothing has to be
    // scrolled.
    EXPECT_GE(area->viewport()->height(), area->widget()->sizeHint().height());
}

TEST_F(AutomationHeights, ManyRulesShareTheHeightAndScroll) {
    show_with_rules(40);
    const int rules = height_of("rulesArea"), activity = height_of("activityView");
    // Integer arithmetic: with an activity list of 400 pixels the rules area must have at least
    // 320. The next check keeps the activity list from being squeezed below a quarter of the page.
    EXPECT_GE(rules, activity * 8 / 10);
    EXPECT_GE(activity, page.height() / 4);
}

} // namespace
} // namespace tessaly
