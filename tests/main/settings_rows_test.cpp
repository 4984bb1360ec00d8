#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "main/settings/SettingsMenu.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

// A font family of tall line heights makes the rows need more than 800 x 500; the window cannot
// be larger than the screen lets it, so the page must fit that size: the sections scroll and
// every row keeps its height.
TEST(SettingsRows, KeepTheirHeightWhenThePageIsLowerThanThem) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const QFont usual = QApplication::font();
    QFont tall = usual;
    tall.setPointSize(22);
    QApplication::setFont(tall);
    SettingsMenu page(nullptr, nullptr);
    QApplication::setFont(usual);
    EXPECT_LE(page.minimumSizeHint().height(), 500);
    page.resize(800, 500);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (const char* name : {"themeChoice", "languageChoice"}) {
        auto* box = page.findChild<QComboBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_GE(box->height(), box->sizeHint().height()) << name;
    }
    auto* area = page.findChild<QScrollArea*>("settingsArea");
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // The last section is reached by scrolling.
    auto* about = page.findChild<QPushButton*>("aboutButton");
    area->ensureWidgetVisible(about);
    const QRect shown(about->mapTo(area->viewport(), QPoint(0, 0)), about->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown));
}

} // namespace
} // namespace tessaly
