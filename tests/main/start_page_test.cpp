/*
 * Clicks the tiles of the start page in an App without services or tray icon, and reads
 * current_frame_name to learn which page came up. The click test runs once for each pair of tile
 * and page in the list. A further test compares the pictures on two tiles with the image files in
 * the source tree.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "main/shell/ActionTile.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Page.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

AppOptions without_services() {
    return AppOptions{.start_services = false, .show_tray = false};
}

// `tile` completes the object name and also names the test, so it may hold only letters, digits
// and underscores. "Sort" finds "tile_Sort", which must open "SortingPage".
struct TileCase {
    const char* tile;
    const char* page;
};

class StartPageTiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(StartPageTiles, ImageAndBackgroundOpenThePageButTheLabelDoesNot) {
    App app(without_services());
    app.show();
    auto* tile = app.frames.value("StartPage")->findChild<ActionTile*>(QString("tile_") + GetParam().tile);
    ASSERT_NE(tile, nullptr);

    // The label is clicked first, while the start page is still showing, so any reaction to it
    // would change the current frame.
    QTest::mouseClick(tile->text_label(), Qt::LeftButton);
    EXPECT_EQ(app.current_frame_name, "StartPage");

    QTest::mouseClick(tile->image_label(), Qt::LeftButton);
    EXPECT_EQ(app.current_frame_name, GetParam().page);

    // Without going back, the next check would pass on the page opened by the click before.
    app.show_frame("StartPage");
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(3, 3)); // the tile's own margin
    EXPECT_EQ(app.current_frame_name, GetParam().page);

    app.show_frame("StartPage");
    // The left button opened the page from this same label, so only the button makes the
    // difference.
    QTest::mouseClick(tile->image_label(), Qt::RightButton);
    EXPECT_EQ(app.current_frame_name, "StartPage");
}

INSTANTIATE_TEST_SUITE_P(Tiles, StartPageTiles,
                         ::testing::Values(TileCase{"Sort", "SortingPage"},
                                           TileCase{"Rename", "RenamingMenu"}, TileCase{"Logs", "LogsPage"},
                                           TileCase{"Automatization", "AutomationPage"},
                                           TileCase{"VIPs", "VIPsPage"}, TileCase{"Desktop", "DesktopPage"},
                                           TileCase{"Settings", "SettingsMenu"}),
                         [](const auto& info) { return std::string(info.param.tile); });

TEST(StartPage, TileImagesAreShownAtHalfAndSettingsAtAnEighth) {
    App app(without_services());
    auto* start = app.frames.value("StartPage");
    // The expected sizes come from the files, so a picture may be replaced without changing the
    // test. QSize division rounds to the nearest whole pixel: a side of 101 gives 51 at half.
    const QImage sort(QString(tessaly::test::source_dir()) + "/bin/Sort.png");
    const QImage settings(QString(tessaly::test::source_dir()) + "/bin/Settings.png");
    EXPECT_EQ(start->findChild<ActionTile*>("tile_Sort")->image_label()->pixmap().size(), sort.size() / 2);
    EXPECT_EQ(start->findChild<ActionTile*>("tile_Settings")->image_label()->pixmap().size(),
              settings.size() / 8);
}

} // namespace
} // namespace tessaly
