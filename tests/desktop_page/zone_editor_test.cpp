/*
 * Tests the editing of zones on the desktop page with the mouse, the input fields and the zone
 * list. Several units meet here: the file holds pixels of the 1920 by 1080 screen, the page holds
 * fractions of it, the fields show percentages, and the mouse works in canvas pixels, into which
 * at() converts fractions. A test usually writes zones to the file, builds the page, acts on it
 * and checks the fractions, sometimes also the saved pixels. Accepted changes start the save
 * timer, and refused ones must leave it idle.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "main/desktop/ZoneCanvas.hpp"
#include "tests/desktop_page/page_fixture.hpp"

namespace tessaly::test {
namespace {

using ::testing::Values;
// Tight enough for values that come from plain arithmetic. The mouse tests pass 1e-6 instead,
// since their positions are multiplied by the canvas size and divided by it again.
constexpr double eps = 1e-9;

// The four numbers are left, top, right and bottom, so a zone's width is the third minus the
// first.
void expect_coords(const std::array<double, 4>& actual, const std::array<double, 4>& expected,
                   double tolerance = eps) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "coordinate " << i;
}

QString field(const DesktopPage& page, const char* name) {
    return page.findChild<QLineEdit*>(name)->text();
}

// Only puts the text into the field. The zone does not change before applyButton is clicked.
void set_field(DesktopPage& page, const char* name, const QString& text) {
    page.findChild<QLineEdit*>(name)->setText(text);
}

class ZoneEditor : public DesktopPageTest {};

TEST_F(ZoneEditor, TakesTheScreenSizeFromTheDisplayModeOnce) {
    common::ConsoleCapture console;
    build(false);
    EXPECT_EQ(page->screen_size(), QSize(1920, 1080));
    // The query count guards against asking the display again for each use of the size.
    EXPECT_EQ(display.queries, 1);
    EXPECT_NE(console.out().find("DPI Corrected: Logical "), std::string::npos) << console.out();
    // The scale is left open because it depends on the logical size of the screen the test runs
    // on.
    EXPECT_NE(console.out().find(" -> Real 1920x1080 (Scale: "), std::string::npos) << console.out();
}

TEST_F(ZoneEditor, CanvasHasTheScreensProportionsInsideItsArea) {
    build();
    const QWidget* area = page->findChild<QWidget*>("canvasArea");
    // The height is cut to a whole pixel, not rounded: a canvas 801 wide is 450 high, from 450.56.
    EXPECT_EQ(canvas()->height(), static_cast<int>(canvas()->width() * 1080.0 / 1920.0));
    EXPECT_LE(canvas()->width(), area->width());
    EXPECT_LE(canvas()->height(), area->height());
}

// A default zone takes 0.3 of each side. Three fit next to each other, because a fourth would end
// at 1.2, so Group 4 starts the next row at 0.3. Places are tried from left to right, then
// downwards.
TEST_F(ZoneEditor, NewZonesTakeTheFirstFreePlacesRowByRow) {
    build();
    auto* add = page->findChild<QPushButton*>("addZoneButton");
    for (int i = 0; i < 4; ++i)
        add->click();
    page->findChild<QPushButton*>("addGroupButton")->click(); // both buttons add zones
    EXPECT_EQ(listed_zones(), (QStringList{"Group 1", "Group 2", "Group 3", "Group 4", "Group 5"}));
    expect_coords(coords("Group 1"), {0, 0, 0.3, 0.3});
    expect_coords(coords("Group 2"), {0.3, 0, 0.6, 0.3});
    expect_coords(coords("Group 3"), {0.6, 0, 0.9, 0.3});
    expect_coords(coords("Group 4"), {0, 0.3, 0.3, 0.6});
    expect_coords(coords("Group 5"), {0.3, 0.3, 0.6, 0.6});

    const Json& zone = page->zones().at("Group 1");
    EXPECT_EQ(zone.at("name"), "Group 1");
    EXPECT_EQ(zone.at("spacing"), 100);
    const std::string color = zone.at("color");
    // Together with the next check this asks for seven characters made of the hash sign and
    // lower-case hex digits, as in "#1f77b4".
    EXPECT_EQ(color.size(), 7u);
    EXPECT_EQ(color.find_first_not_of("#0123456789abcdef"), std::string::npos) << color;
    // Adding a zone does not select it. Other tests rely on this when they need a page with a zone
    // but no selection.
    EXPECT_FALSE(page->selected_zone().has_value());
    EXPECT_TRUE(page->auto_save_timer()->isActive());
}

// Three rows of three zones leave strips of 0.1 at the right and at the bottom, too narrow for
// another 0.3. The tenth attempt is still within the limit of ten zones, so the message has to
// speak of space and not of the limit.
TEST_F(ZoneEditor, TheTenthDefaultZoneFindsNoSpace) {
    build();
    Answers answers;
    for (int i = 0; i < 10; ++i)
        page->add_new_zone();
    EXPECT_EQ(page->zones().size(), 9u);
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].kind, dialogs::Kind::Warning);
    EXPECT_EQ(answers.requests()[0].title, "No Space");
    EXPECT_EQ(answers.requests()[0].text, "There is not enough free space to add a new zone.");
}

TEST_F(ZoneEditor, TheEleventhZoneIsRefusedAtTheLimit) {
    Json zones = Json::object();
    for (int i = 0; i < 10; ++i) {
        const std::string name = "Small " + std::to_string(i);
        // The zones are 90 pixels wide and start 96 pixels apart, so the last one ends at 954 and
        // half of the screen stays empty. The refusal can then only be due to the number of zones.
        zones[name] = zone_record(name, i * 96, 0, i * 96 + 90, 100);
    }
    write_config(config_file(zones));
    build();
    Answers answers;
    page->add_new_zone();
    EXPECT_EQ(page->zones().size(), 10u);
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].title, "Limit Reached");
    EXPECT_EQ(answers.requests()[0].text, "You cannot create more than 10 zones.");
    EXPECT_FALSE(page->auto_save_timer()->isActive());
}

// Number and place are both the first free ones: Group 2 is missing, and the gap from 576 to 1152
// pixels is exactly 0.3 wide, so touching edges must not count as overlap. In the list the new
// zone still goes to the end.
TEST_F(ZoneEditor, ANewZoneFillsTheGapInTheNumbering) {
    Json zones = Json::object();
    zones["Group 1"] = zone_record("Group 1", 0, 0, 576, 324);
    zones["Group 3"] = zone_record("Group 3", 1152, 0, 1728, 324);
    write_config(config_file(zones));
    build();
    page->add_new_zone();
    EXPECT_EQ(listed_zones(), (QStringList{"Group 1", "Group 3", "Group 2"}));
    expect_coords(coords("Group 2"), {0.3, 0, 0.6, 0.3});
}

// A press strictly inside the 10-pixel corner square resizes; further in, it moves.
struct CornerCase {
    // Canvas pixels from the bottom right corner, to the left and upwards alike.
    double inset;
    const char* mode;
};

class CornerPress : public DesktopPageTest, public ::testing::WithParamInterface<CornerCase> {};

// The zone spans 0.2 to 0.5 on both axes and is dragged 30 canvas pixels up and left. An inset of
// 5 resizes, so just the right and bottom edges follow; an inset of 15 moves, so all four edges
// do. The inset must not show up in the result, because travel counts from the point of the press.
TEST_P(CornerPress, ChoosesResizeOrMove) {
    Json zones = Json::object();
    zones["Zone"] = zone_record("Zone", 384, 216, 960, 540); // 0.2 .. 0.5 of the screen
    write_config(config_file(zones));
    build();
    const QPointF corner = at(0.5, 0.5);
    const QPointF p = corner - QPointF(GetParam().inset, GetParam().inset);
    press(p);
    EXPECT_EQ(page->selected_zone(), "Zone"); // it was not selected before the press
    ASSERT_EQ(page->drag_mode(), GetParam().mode);
    move(p - QPointF(30, 30));
    release(p - QPointF(30, 30));
    const auto c = coords("Zone");
    const double dx = 30.0 / canvas()->width();
    if (std::string(GetParam().mode) == "resize_br") {
        expect_coords(c, {0.2, 0.2, 0.5 - dx, 0.5 - 30.0 / canvas()->height()}, 1e-6);
    } else {
        expect_coords(
            c, {0.2 - dx, 0.2 - 30.0 / canvas()->height(), 0.5 - dx, 0.5 - 30.0 / canvas()->height()}, 1e-6);
    }
    // The drag ends with the release, and it is the changed zone that leaves a save pending.
    EXPECT_FALSE(page->drag_mode().has_value());
    EXPECT_TRUE(page->auto_save_timer()->isActive());
}

INSTANTIATE_TEST_SUITE_P(Insets, CornerPress, Values(CornerCase{5, "resize_br"}, CornerCase{15, "move"}));

// The two axes are judged separately: when the full diagonal step would overlap Right, the zone
// keeps the part of the movement that is free. Here that is the way down, until Left has passed
// the bottom of Right at 0.3.
TEST_F(ZoneEditor, ADiagonalDragIntoANeighbourSlidesAlongTheFreeAxis) {
    Json zones = Json::object();
    zones["Left"] = zone_record("Left", 0, 0, 576, 324);      // 0 .. 0.3
    zones["Right"] = zone_record("Right", 576, 0, 1152, 324); // 0.3 .. 0.6, beside it
    write_config(config_file(zones));
    build();

    // Two rectangles are apart if one ends before the other begins on at least one axis. The
    // margin of 1e-9 lets touching edges pass despite rounding, as at 0.3, where Left ends and
    // Right begins.
    const auto apart = [](const std::array<double, 4>& a, const std::array<double, 4>& b) {
        return a[2] <= b[0] + 1e-9 || a[0] >= b[2] - 1e-9 || a[3] <= b[1] + 1e-9 || a[1] >= b[3] - 1e-9;
    };
    const QPointF start = at(0.15, 0.15);
    press(start);
    ASSERT_EQ(page->drag_mode(), "move");
    for (int step = 1; step <= 8; ++step) {
        // The pointer position is the whole way from the start, not an addition to the previous
        // step. Step 5 asks for 0.25 on both axes and gives 0 and 0.25; at step 6 the top reaches
        // 0.3, so the zone is clear of Right and may take its horizontal way too.
        move(start + QPointF(step * 0.05 * canvas()->width(), step * 0.05 * canvas()->height()));
        const auto c = coords("Left");
        EXPECT_TRUE(apart(c, coords("Right"))) << "step " << step;
        EXPECT_NEAR(c[3] - c[1], 0.3, 1e-9);
        if (step <= 5) { // still beside the neighbour: only downwards
            EXPECT_NEAR(c[0], 0, 1e-9) << "step " << step;
            EXPECT_NEAR(c[1], step * 0.05, 1e-6) << "step " << step;
        }
    }
    release(start + QPointF(0.4 * canvas()->width(), 0.4 * canvas()->height()));
    // Once below the neighbour the held-back horizontal travel is taken up at once.
    expect_coords(coords("Left"), {0.4, 0.4, 0.7, 0.7}, 1e-6);
    expect_coords(coords("Right"), {0.3, 0, 0.6, 0.3}, 1e-6);
    // The fields follow the drag, in per cent with two decimals: 0.4 becomes "40.00".
    EXPECT_EQ(field(*page, "x1Edit"), "40.00");
    EXPECT_EQ(field(*page, "y1Edit"), "40.00");
}

TEST_F(ZoneEditor, AMoveStopsAtTheCanvasEdges) {
    Json zones = Json::object();
    zones["Zone"] = zone_record("Zone", 960, 540, 1536, 864); // 0.5 .. 0.8
    write_config(config_file(zones));
    build();
    // Asks for 1.4 on both axes. The zone is 0.3 wide and high, so it stops at 1 - 0.3 = 0.7 with
    // its size unchanged instead of being squeezed against the edge.
    drag(at(0.6, 0.6), at(2.0, 2.0));
    expect_coords(coords("Zone"), {0.7, 0.7, 1.0, 1.0}, 1e-6);
    // The press has to hit the zone at its new place, 0.7 to 1.0, and stay away from the corner
    // that would resize it.
    drag(at(0.8, 0.8), at(-1.0, -1.0));
    expect_coords(coords("Zone"), {0, 0, 0.3, 0.3}, 1e-6);
}

struct ResizeCase {
    const char* name;
    // Left, top, right and bottom in screen pixels, while the expected values below are fractions.
    std::array<int, 4> pixels;
    QPointF travel; // as fractions of the canvas
    std::array<double, 4> expected;
};

class Resize : public DesktopPageTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, KeepsTheMinimumSizeAndTheEdges) {
    const auto& p = GetParam().pixels;
    Json zones = Json::object();
    zones["Zone"] = zone_record("Zone", p[0], p[1], p[2], p[3]);
    write_config(config_file(zones));
    build();
    // Three pixels inside the corner, well within the ten that make a press a resize.
    const QPointF handle = at(p[2] / 1920.0, p[3] / 1080.0) - QPointF(3, 3);
    press(handle);
    ASSERT_EQ(page->drag_mode(), "resize_br");
    const QPointF travel(GetParam().travel.x() * canvas()->width(),
                         GetParam().travel.y() * canvas()->height());
    // In the three cases half of the travel already reaches the limit, so the second move checks
    // that the limit also holds while the drag goes on.
    move(handle + travel * 0.5);
    move(handle + travel);
    release(handle + travel);
    expect_coords(coords("Zone"), GetParam().expected, 1e-6);
}

// The smallest side is 0.2 of the screen. The first case starts at 0.1 and so cannot shrink below
// 0.1 + 0.2 = 0.3. In the last one the zone spans 0.85 to 0.95, and the minimum puts its far edge
// at 1.05: the minimum size takes precedence over the canvas edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resize,
    Values(ResizeCase{"ShrinkStopsAtTheMinimum", {192, 108, 768, 432}, {-1, -1}, {0.1, 0.1, 0.3, 0.3}},
           ResizeCase{"GrowthStopsAtTheEdge", {960, 540, 1536, 864}, {1, 1}, {0.5, 0.5, 1.0, 1.0}},
           ResizeCase{
               "MinimumWinsNearTheEdge", {1632, 918, 1824, 1026}, {-0.5, -0.5}, {0.85, 0.85, 1.05, 1.05}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZoneEditor, ResizingStopsAtANeighbour) {
    Json zones = Json::object();
    zones["Zone"] = zone_record("Zone", 0, 0, 576, 324);
    zones["Wall"] = zone_record("Wall", 960, 0, 1536, 1080); // 0.5 .. 0.8, full height
    write_config(config_file(zones));
    build();
    const QPointF handle = at(0.3, 0.3) - QPointF(3, 3);
    press(handle);
    // Asks for a right edge at 0.7, which would reach into the wall, and a bottom edge at 0.4,
    // which is free. The blocked axis keeps its old 0.3 and is not extended up to the wall at 0.5;
    // the other axis is handled on its own.
    move(handle + QPointF(0.4 * canvas()->width(), 0.1 * canvas()->height()));
    const auto c = coords("Zone");
    EXPECT_NEAR(c[2], 0.3, 1e-6); // blocked by the wall
    EXPECT_NEAR(c[3], 0.4, 1e-6); // the other edge still follows
}

TEST_F(ZoneEditor, APressOutsideEveryZoneClearsTheSelection) {
    Json zones = Json::object();
    zones["Zone"] = zone_record("Zone", 192, 108, 768, 432);
    write_config(config_file(zones));
    build();
    press(at(0.2, 0.2));
    release(at(0.2, 0.2));
    ASSERT_EQ(page->selected_zone(), "Zone");
    EXPECT_EQ(field(*page, "nameEdit"), "Zone");
    EXPECT_EQ(page->findChild<QListWidget*>("zoneList")->selectedItems().size(), 1);

    // The click on the zone may have left the timer running. Stopping it makes the last check
    // speak for the press on empty canvas alone.
    page->auto_save_timer()->stop();
    press(at(0.9, 0.9)); // empty canvas, even though a zone is the nearest item
    EXPECT_FALSE(page->selected_zone().has_value());
    EXPECT_FALSE(page->drag_mode().has_value());
    EXPECT_EQ(field(*page, "nameEdit"), "");
    EXPECT_EQ(field(*page, "x1Edit"), "");
    EXPECT_TRUE(page->findChild<QListWidget*>("zoneList")->selectedItems().isEmpty());
    release(at(0.9, 0.9));
    EXPECT_FALSE(page->auto_save_timer()->isActive()); // nothing was dragged
}

// The zone is 20 screen pixels wide and its name is much longer, so the label reaches past the
// zone on the left. A press there, 2 pixels inside the label, has to select the zone and start a
// move.
TEST_F(ZoneEditor, APressOnANameLabelHitsItsZone) {
    Json zones = Json::object();
    zones["A long name for a narrow zone"] = zone_record("A long name for a narrow zone", 960, 216, 980, 540);
    write_config(config_file(zones));
    build();
    const QRectF rect(at(960 / 1920.0, 0.2), at(980 / 1920.0, 0.5));
    const QRectF label = canvas()->label_rect(rect, "A long name for a narrow zone");
    // Without this the press below could land inside the zone itself, and the test would pass
    // without touching the part of the label that matters.
    ASSERT_LT(label.left() + 2, rect.left()) << "the label must stick out of the zone";
    press(QPointF(label.left() + 2, label.center().y()));
    EXPECT_EQ(page->selected_zone(), "A long name for a narrow zone");
    EXPECT_EQ(page->drag_mode(), "move");
}

TEST_F(ZoneEditor, ChoosingARowSelectsTheZoneAndFillsTheFields) {
    Json zones = Json::object();
    zones["One"] = zone_record("One", 0, 0, 576, 324);
    zones["Two"] = zone_record("Two", 192, 540, 1152, 756); // 10 %, 50 %, 50 % wide, 20 % high
    write_config(config_file(zones));
    build();
    select_in_list("Two");
    EXPECT_EQ(page->selected_zone(), "Two");
    EXPECT_EQ(field(*page, "nameEdit"), "Two");
    EXPECT_EQ(field(*page, "x1Edit"), "10.00");
    EXPECT_EQ(field(*page, "y1Edit"), "50.00");
    // Width and height are shown instead of the right and bottom edges: (1152 - 192) / 1920 is 50
    // %, and (756 - 540) / 1080 is 20 %.
    EXPECT_EQ(field(*page, "widthEdit"), "50.00");
    EXPECT_EQ(field(*page, "heightEdit"), "20.00");
    // The canvas items stand in the order of the zones, so the chosen zone Two is item 1.
    const auto& items = canvas()->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items[0].selected);
    EXPECT_TRUE(items[1].selected);
}

TEST_F(ZoneEditor, ApplyingFieldsGivesFractionsAndScreenPixels) {
    Json zones = Json::object();
    zones["Group 1"] = zone_record("Group 1", 0, 0, 576, 324);
    zones["Group 2"] = zone_record("Group 2", 1344, 756, 1920, 1080);
    write_config(config_file(zones));
    build();
    select_in_list("Group 1");
    set_field(*page, "x1Edit", "10");
    set_field(*page, "y1Edit", "20");
    set_field(*page, "widthEdit", "30");
    set_field(*page, "heightEdit", "40");
    page->findChild<QPushButton*>("applyButton")->click();

    // The page adds position and size: 0.1 + 0.3 = 0.4 for the right edge and 0.2 + 0.4 = 0.6 for
    // the bottom. On the screen that gives 768 and 648 pixels, which the file is checked for
    // below.
    expect_coords(coords("Group 1"), {0.1, 0.2, 0.4, 0.6});
    // Only the position changed, and still the zone moves to the end of the list.
    EXPECT_EQ(listed_zones(), (QStringList{"Group 2", "Group 1"}));
    // The row of the zone changed from 0 to 1, so the selection has to follow the name and not the
    // row number.
    EXPECT_EQ(page->selected_zone(), "Group 1");
    ASSERT_EQ(page->findChild<QListWidget*>("zoneList")->selectedItems().size(), 1);
    EXPECT_EQ(page->findChild<QListWidget*>("zoneList")->selectedItems()[0]->text(), "Group 1");

    run_pending_save();
    const Json file = saved();
    EXPECT_EQ(file["desktop_zones"]["Group 1"]["coords"], Json::array({192, 216, 768, 648}));
    // The new order is also the order in the file, so it survives a restart.
    EXPECT_EQ(file["desktop_zones"].begin().key(), "Group 2");
}

// The name is trimmed before use. A rule whose destination equals the old name gets the new one,
// so it still points at the zone, while the folder path in the second rule is left alone. The
// table has to show the new destination as well.
TEST_F(ZoneEditor, RenamingAZoneRenamesItInTheRules) {
    Json zones = Json::object();
    zones["Group 1"] = zone_record("Group 1", 0, 0, 576, 324);
    Json rules = Json::array({rule_record("Extension", "equals", ".pdf", "Group 1"),
                              rule_record("Name", "contains", "x", "/home/me/Archive")});
    write_config(config_file(zones, rules));
    build();
    select_in_list("Group 1");
    set_field(*page, "nameEdit", "  Documents  ");
    page->findChild<QPushButton*>("applyButton")->click();

    EXPECT_EQ(listed_zones(), QStringList{"Documents"});
    EXPECT_EQ(page->zones().at("Documents").at("name"), "Documents");
    EXPECT_EQ(page->rules()[0]["destination"], "Documents");
    EXPECT_EQ(page->rules()[1]["destination"], "/home/me/Archive");
    auto* table = page->findChild<QTreeWidget*>("rulesTable");
    EXPECT_EQ(table->topLevelItem(0)->text(3), "Documents");
    run_pending_save();
    EXPECT_EQ(saved()["desktop_rules"][0]["destination"], "Documents");
    EXPECT_TRUE(saved()["desktop_zones"].contains("Documents"));
    EXPECT_FALSE(saved()["desktop_zones"].contains("Group 1"));
}

// The fields round to two decimals, so their text cannot be read back without loss: 50.26 % of
// 1920 is 964.992, not 965. Fields the user has not edited must therefore leave the stored
// fraction alone.
TEST_F(ZoneEditor, ApplyingOnlyANewNameKeepsTheExactPixels) {
    Json zones = Json::object();
    zones["Odd"] = zone_record("Odd", 965, 509, 1907, 1073); // 50.26 %, 47.13 %, ... as the fields show them
    write_config(config_file(zones));
    build();
    select_in_list("Odd");
    set_field(*page, "nameEdit", "Renamed");
    page->findChild<QPushButton*>("applyButton")->click();
    run_pending_save();
    EXPECT_EQ(saved()["desktop_zones"]["Renamed"]["coords"], Json::array({965, 509, 1907, 1073}));

    set_field(*page, "x1Edit", "10"); // a moved zone keeps its exact size
    page->findChild<QPushButton*>("applyButton")->click();
    run_pending_save();
    // The width stays 1907 - 965 = 942 pixels, so the right edge becomes 192 + 942 = 1134. Top and
    // bottom were not edited and keep 509 and 1073.
    EXPECT_EQ(saved()["desktop_zones"]["Renamed"]["coords"], Json::array({192, 509, 1134, 1073}));
}

struct LabelCase {
    const char* fill;
    const char* label;
};

// Needs no page, because label_color is called directly with a fill colour.
class LabelContrast : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelContrast, ZoneNamesAreDarkOnLightColoursAndWhiteOnDarkOnes) {
    EXPECT_EQ(ZoneCanvas::label_color(QColor(GetParam().fill)).name(), GetParam().label) << GetParam().fill;
}

// The cases include middling fills on both sides, #7fff7f and #cccccc for dark text and #336699
// for white, not just the extremes. The expected values are in lower case because QColor::name
// writes them so.
INSTANTIATE_TEST_SUITE_P(Fills, LabelContrast,
                         Values(LabelCase{"#ffffff", "#1e1e1e"}, LabelCase{"#f4e04d", "#1e1e1e"},
                                LabelCase{"#7fff7f", "#1e1e1e"}, LabelCase{"#cccccc", "#1e1e1e"},
                                LabelCase{"#000000", "#ffffff"}, LabelCase{"#1e5f8a", "#ffffff"},
                                LabelCase{"#8b0000", "#ffffff"}, LabelCase{"#336699", "#ffffff"}));

struct ApplyFailure {
    const char* name;
    // The one field that is edited. The others keep the valid values of Group 1, so a refusal can
    // have just this one cause.
    const char* field;
    const char* text;
    const char* message;
};

class ApplyRefused : public DesktopPageTest, public ::testing::WithParamInterface<ApplyFailure> {};

// A refusal shows a single error and is complete: the list order, the coordinates and the idle
// timer show that no part of the input was taken over before the check failed.
TEST_P(ApplyRefused, ShowsWhyAndChangesNothing) {
    Json zones = Json::object();
    zones["Group 1"] = zone_record("Group 1", 0, 0, 576, 324);
    zones["Group 2"] = zone_record("Group 2", 960, 0, 1536, 324); // 0.5 .. 0.8
    write_config(config_file(zones));
    build();
    select_in_list("Group 1");
    set_field(*page, GetParam().field, GetParam().text);
    Answers answers;
    page->findChild<QPushButton*>("applyButton")->click();
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].kind, dialogs::Kind::Error);
    EXPECT_EQ(answers.requests()[0].title, "Invalid Input");
    EXPECT_EQ(answers.requests()[0].text, QString("Could not apply changes: ") + GetParam().message);
    EXPECT_EQ(listed_zones(), (QStringList{"Group 1", "Group 2"}));
    expect_coords(coords("Group 1"), {0, 0, 0.3, 0.3});
    EXPECT_FALSE(page->auto_save_timer()->isActive());
}

// "nan" needs its own case because number parsers commonly accept it, though it is no usable size.
// A name of blanks is empty once trimmed. In the overlap case Group 1 would span 25 % to 55 %
// while Group 2 begins at 50 % in the same rows. The lambda gives the cases readable names, which
// googletest allows to contain just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyRefused,
    Values(ApplyFailure{"NotANumber", "x1Edit", "abc", "X1 is not a number: 'abc'"},
           ApplyFailure{"NotFinite", "heightEdit", "nan", "Height is not a number: 'nan'"},
           ApplyFailure{"EmptyName", "nameEdit", "   ", "Name cannot be empty."},
           ApplyFailure{"ZeroWidth", "widthEdit", "0", "Width and Height must be positive."},
           ApplyFailure{"NegativeHeight", "heightEdit", "-5", "Width and Height must be positive."},
           ApplyFailure{"Overlap", "x1Edit", "25", "New position overlaps with another zone."},
           ApplyFailure{"TakenName", "nameEdit", "Group 2", "Zone name 'Group 2' already exists."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZoneEditor, ApplyAndDeleteNeedASelection) {
    build();
    // The added zone is not selected, so both buttons find zones on the page but none to work on.
    page->add_new_zone();
    Answers answers;
    page->findChild<QPushButton*>("applyButton")->click();
    page->findChild<QPushButton*>("deleteZoneButton")->click();
    ASSERT_EQ(answers.requests().size(), 2);
    EXPECT_EQ(answers.requests()[0].title, "No Zone Selected");
    EXPECT_EQ(answers.requests()[0].text, "Please select a zone to apply changes.");
    EXPECT_EQ(answers.requests()[1].title, "No Zone Selected");
    EXPECT_EQ(answers.requests()[1].text, "Please select a zone to delete.");
    EXPECT_EQ(page->zones().size(), 1u);
}

struct DeleteCase {
    const char* name;
    // The replies are given in this order, and the titles in questions are what must have been
    // asked by then.
    std::deque<bool> answers;
    QStringList questions;
    bool deleted;
};

class DeleteUsedZone : public DesktopPageTest, public ::testing::WithParamInterface<DeleteCase> {};

// Photos is the destination of the first and the third rule, Music of the one between them. A
// deletion must take away exactly those two rules. After a No at either question, zones, rules,
// table and selection have to be as before, and no save may be pending.
TEST_P(DeleteUsedZone, AsksTwiceAndRemovesItsRulesOnlyOnYesYes) {
    Json zones = Json::object();
    zones["Photos"] = zone_record("Photos", 0, 0, 576, 324);
    zones["Music"] = zone_record("Music", 960, 0, 1536, 324);
    Json rules = Json::array({rule_record("Extension", "equals", ".jpg", "Photos"),
                              rule_record("Extension", "equals", ".mp3", "Music"),
                              rule_record("Name", "contains", "img", "Photos")});
    write_config(config_file(zones, rules));
    build();
    select_in_list("Photos");
    Answers answers(GetParam().answers);
    page->findChild<QPushButton*>("deleteZoneButton")->click();

    EXPECT_EQ(answers.titles(), GetParam().questions);
    // The number of questions depends on the case, so a text is checked only if its question was
    // asked. The titles above have already settled how many there should be.
    if (answers.requests().size() >= 1) {
        EXPECT_EQ(answers.requests()[0].text, "Zone 'Photos' is referenced in one or more rules.\nDelete the "
                                              "zone and **remove** all such rules?");
    }
    if (answers.requests().size() >= 2) {
        EXPECT_EQ(answers.requests()[1].text, "Are you sure you want to delete 'Photos'?");
    }
    auto* table = page->findChild<QTreeWidget*>("rulesTable");
    if (GetParam().deleted) {
        EXPECT_EQ(listed_zones(), QStringList{"Music"});
        ASSERT_EQ(page->rules().size(), 1u);
        EXPECT_EQ(page->rules()[0]["destination"], "Music");
        EXPECT_EQ(table->topLevelItemCount(), 1);
        EXPECT_FALSE(page->selected_zone().has_value());
        EXPECT_EQ(field(*page, "nameEdit"), "");
        run_pending_save();
        EXPECT_EQ(saved()["desktop_rules"].size(), 1u);
        EXPECT_FALSE(saved()["desktop_zones"].contains("Photos"));
    } else {
        EXPECT_EQ(listed_zones(), (QStringList{"Photos", "Music"}));
        EXPECT_EQ(page->rules().size(), 3u);
        EXPECT_EQ(table->topLevelItemCount(), 3);
        EXPECT_EQ(page->selected_zone(), "Photos");
        EXPECT_FALSE(page->auto_save_timer()->isActive());
    }
}

// A No to the first question ends the matter, so that case expects a single title. After a Yes the
// usual confirmation still follows, and it can stop the deletion as well.
INSTANTIATE_TEST_SUITE_P(
    Replies, DeleteUsedZone,
    Values(DeleteCase{"NoToTheRules", {false}, {"Zone used in rules"}, false},
           DeleteCase{"YesThenNo", {true, false}, {"Zone used in rules", "Confirm Delete"}, false},
           DeleteCase{"YesThenYes", {true, true}, {"Zone used in rules", "Confirm Delete"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without rules that use the zone, the question about rules is left out. The two zones take the
// first default places, so the press at 0.1 hits Group 1, and Group 2 must remain both in the list
// and on the canvas.
TEST_F(ZoneEditor, AnUnusedZoneIsDeletedAfterOneQuestion) {
    build();
    page->add_new_zone();
    page->add_new_zone();
    press(at(0.1, 0.1));
    release(at(0.1, 0.1));
    Answers answers({true});
    page->findChild<QPushButton*>("deleteZoneButton")->click();
    EXPECT_EQ(answers.titles(), QStringList{"Confirm Delete"});
    EXPECT_EQ(listed_zones(), QStringList{"Group 2"});
    ASSERT_EQ(canvas()->items().size(), 1);
    EXPECT_EQ(canvas()->items()[0].label, "Group 2");
}

} // namespace
} // namespace tessaly::test
