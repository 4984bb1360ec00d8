/*
 * Checks the arithmetic behind the zone editor without any window. ZoneLayout keeps each zone as
 * fractions of the screen, from 0 to 1, while the configuration file holds pixels and the resize
 * handle is tested in canvas pixels. A layout therefore needs its canvas size before overlaps
 * count, and the screen size whenever pixels are loaded or written. The last tests cover
 * edited_rect and to_pixels, where exact values must survive the conversion.
 */
#include "back_function/desktop/zone_layout.hpp"

#include <gtest/gtest.h>

namespace tessaly::desktop {
namespace {

constexpr double eps = 1e-9;

// Sums such as 0.3 + 0.3 are not exact in binary, so the edges are compared with a small
// tolerance.
void expect_rect(const ZoneRect& actual, const ZoneRect& expected) {
    EXPECT_NEAR(actual.x1, expected.x1, eps);
    EXPECT_NEAR(actual.y1, expected.y1, eps);
    EXPECT_NEAR(actual.x2, expected.x2, eps);
    EXPECT_NEAR(actual.y2, expected.y2, eps);
}

// A layout on a 1000 x 562 canvas, the proportions of a 1920 x 1080 screen.
ZoneLayout on_canvas() {
    ZoneLayout layout;
    layout.set_canvas_size(1000, 562);
    return layout;
}

// Three zones of width 0.3 fill a row up to 0.9. A fourth would reach 1.2, so it goes to the next
// row at y = 0.3. Each spot has to be added before the next search, or the same place would be
// found again.
TEST(ZoneLayout, NewZonesTakeTheFirstFreePlacesRowByRow) {
    ZoneLayout layout = on_canvas();
    const ZoneRect expected[] = {
        {0, 0, 0.3, 0.3}, {0.3, 0, 0.6, 0.3}, {0.6, 0, 0.9, 0.3}, {0, 0.3, 0.3, 0.6}};
    for (const auto& where : expected) {
        const auto spot = layout.find_empty_spot(0.3, 0.3);
        ASSERT_TRUE(spot);
        expect_rect(*spot, where);
        layout.add_zone(layout.next_zone_name(), "#123456", *spot);
    }
    EXPECT_EQ(layout.names(), (std::vector<std::string>{"Group 1", "Group 2", "Group 3", "Group 4"}));
    EXPECT_EQ(layout.zones()["Group 1"]["spacing"], 100);
}

// Group 1 and Group 3 are taken, so the number comes from the first free name and not from the
// count of zones.
TEST(ZoneLayout, TheNextNameFillsTheFirstGap) {
    ZoneLayout layout = on_canvas();
    layout.add_zone("Group 1", "#000000", {0, 0, 0.1, 0.1});
    layout.add_zone("Group 3", "#000000", {0.2, 0, 0.3, 0.1});
    EXPECT_EQ(layout.next_zone_name(), "Group 2");
}

// A and B share the square from 0.25 to 0.5, yet no overlap is reported until the canvas has a
// size.
TEST(ZoneLayout, TouchingZonesAreApartAndNothingOverlapsBeforeTheCanvasHasASize) {
    ZoneLayout layout;
    layout.add_zone("A", "#000000", {0, 0, 0.5, 0.5});
    layout.add_zone("B", "#000000", {0.25, 0.25, 0.75, 0.75});
    EXPECT_FALSE(layout.overlaps(std::nullopt, {0, 0, 1, 1})) << "an unsized canvas refuses nothing";
    EXPECT_FALSE(layout.first_overlapping());

    layout.set_canvas_size(1000, 562);
    EXPECT_EQ(layout.first_overlapping(), "A");
    // B now begins at x = 0.5, exactly where A ends.
    layout.set_coords("B", {0.5, 0, 1, 0.5});
    EXPECT_FALSE(layout.first_overlapping()) << "shared edges only touch";
    // The name given is the zone to leave out. This rectangle meets B between 0.5 and 0.6, whereas
    // the one below lies wholly inside B and is free because B itself is skipped.
    EXPECT_TRUE(layout.overlaps("A", {0.4, 0, 0.6, 0.1}));
    EXPECT_FALSE(layout.overlaps("B", {0.6, 0.1, 0.9, 0.4})) << "the zone itself does not count";
}

// Moving A by 0.2 both ways would put its right edge at 0.5, beyond B's left edge at 0.4, so x is
// refused. Down alone is free, and the flags tell which axis moved.
TEST(ZoneLayout, ADragIntoANeighbourSlidesAlongTheFreeAxis) {
    ZoneLayout layout = on_canvas();
    layout.add_zone("A", "#000000", {0, 0, 0.3, 0.3});
    layout.add_zone("B", "#000000", {0.4, 0, 0.7, 0.3});
    const auto moved = layout.drag("A", ZoneLayout::Drag::Move, 0.2, 0.2);
    EXPECT_FALSE(moved.x);
    EXPECT_TRUE(moved.y);
    expect_rect(layout.coords("A"), {0, 0.2, 0.3, 0.5});

    // Here the edges of the screen limit the move: x stops at 0 and y at 0.7 instead of 1.1, so
    // the zone keeps its size of 0.3. Both axes still count as moved.
    const auto past_the_edge = layout.drag("A", ZoneLayout::Drag::Move, -0.5, 0.9);
    EXPECT_TRUE(past_the_edge.x && past_the_edge.y);
    expect_rect(layout.coords("A"), {0, 0.7, 0.3, 1.0});
}

// The top left corner stays fixed. Shrinking by 0.5 would turn the zone inside out, so it stops at
// a side of 0.2; growing by 0.9 from 0.7 stops at 1.0.
TEST(ZoneLayout, ResizingKeepsTheMinimumAndStopsAtTheScreenEdge) {
    ZoneLayout layout = on_canvas();
    layout.add_zone("A", "#000000", {0.5, 0.5, 0.8, 0.8});
    layout.drag("A", ZoneLayout::Drag::ResizeBottomRight, -0.5, -0.5);
    expect_rect(layout.coords("A"), {0.5, 0.5, 0.7, 0.7});
    layout.drag("A", ZoneLayout::Drag::ResizeBottomRight, 0.9, 0.9);
    expect_rect(layout.coords("A"), {0.5, 0.5, 1.0, 1.0});
}

// The first point is 5 pixels inside the corner on both axes, the second 15.
TEST(ZoneLayout, TheResizeHandleIsTheInnerTenPixelSquare) {
    ZoneLayout layout = on_canvas();
    layout.add_zone("A", "#000000", {0, 0, 0.5, 0.5}); // bottom right at (500, 281)
    EXPECT_TRUE(layout.on_resize_handle("A", 495, 276));
    EXPECT_FALSE(layout.on_resize_handle("A", 485, 266));
    EXPECT_FALSE(layout.on_resize_handle("A", 500, 276)) << "the edge itself is outside";
}

// 965 becomes 965/1920 and must come back as 965, not 964. Members the layout has no use for are
// kept, and missing ones, such as Edge's color, are not added. A record that is no object is left
// out and its name returned.
TEST(ZoneLayout, PixelsReadAndWrittenBackStayTheSame) {
    const Json file = Json::parse(R"({
        "Odd": {"name": "Odd", "color": "#abcdef", "coords": [965, 509, 1919, 1079], "spacing": 80, "mine": true},
        "Edge": {"name": "Edge", "coords": [1, 3, 641, 361]},
        "Broken": 7})");
    ZoneLayout layout;
    EXPECT_EQ(layout.load_pixels(file, 1920, 1080), (std::vector<std::string>{"Broken"}));
    EXPECT_DOUBLE_EQ(layout.coords("Odd").x1, 965.0 / 1920);
    Json expected = file;
    expected.erase("Broken");
    EXPECT_EQ(layout.to_pixels(1920, 1080), expected);
}

// The renamed zone is appended instead of taking its old place. Its color comes along and its name
// member follows the new key.
TEST(ZoneLayout, RenamingPutsTheZoneLastWithItsOtherMembers) {
    ZoneLayout layout = on_canvas();
    layout.add_zone("A", "#111111", {0, 0, 0.2, 0.2});
    layout.add_zone("B", "#222222", {0.5, 0, 0.7, 0.2});
    layout.replace_zone("A", "C", {0, 0.5, 0.2, 0.7});
    EXPECT_EQ(layout.names(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(layout.zones()["C"]["color"], "#111111");
    EXPECT_EQ(layout.zones()["C"]["name"], "C");
}

// The four fields are x, y, width and height: typing 0.1, 0.2, 0.3 and 0.4 gives x2 = 0.4 and y2 =
// 0.6. An empty field keeps the current value bit for bit, hence the exact comparisons, and a new
// x alone shifts the zone without changing its width.
TEST(EditedRect, FieldsLeftAsShownKeepTheirExactValues) {
    const ZoneRect current{965.0 / 1920, 509.0 / 1080, 1500.0 / 1920, 1000.0 / 1080};
    EXPECT_EQ(edited_rect(current, {}), current);
    const ZoneRect moved = edited_rect(current, {0.1, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_DOUBLE_EQ(moved.x1, 0.1);
    EXPECT_DOUBLE_EQ(moved.width(), current.width());
    EXPECT_EQ(moved.y1, current.y1);
    EXPECT_EQ(moved.y2, current.y2);
    const ZoneRect typed = edited_rect(current, {0.1, 0.2, 0.3, 0.4});
    EXPECT_DOUBLE_EQ(typed.x2, 0.4);
    EXPECT_DOUBLE_EQ(typed.y2, 0.6);
}

// 0.5026 x 1920 is 964.992 and loses its fraction. A product that misses a whole number only by a
// rounding error counts as that number, or a zone could shrink by a pixel on each save.
TEST(ToPixels, DropsTheFractionButNotARoundingError) {
    EXPECT_EQ(to_pixels(0.5026, 1920), 964);
    EXPECT_EQ(to_pixels(965.0 / 1920, 1920), 965);
    EXPECT_EQ(to_pixels(0.1 * 3, 10), 3) << "0.30000000000000004 x 10";
    EXPECT_EQ(to_pixels(0.7 - 0.4, 10), 3) << "0.29999999999999993 x 10";
}

} // namespace
} // namespace tessaly::desktop
