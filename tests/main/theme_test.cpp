/*
 * Checks the theme first as text and then as pixels. The text tests pass small sheets through
 * theme::expand and load the shipped sheet, looking for names left over and for missing images.
 * The pixel tests show each page of an App in turn, grab the window, cut out a widget and search
 * the area where the style puts its arrow or tick. They share one brightness test, has_pixel, and
 * count the widgets they looked at, so that a run which finds none cannot pass.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <filesystem>

#include "main/shell/App.hpp"
#include "main/shell/Page.hpp"
#include "main/shell/Theme.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;

// `expanded` is compared after white space is simplified, so it must be written with single spaces
// and none at its ends.
struct ExpandCase {
    const char* name;
    const char* sheet;
    const char* expanded;
};

class ThemeExpand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ThemeExpand, ReplacesEachNameByItsValue) {
    // simplified() trims the text and turns each run of white space into one space, so the line
    // breaks left by removed definitions do not count.
    EXPECT_EQ(theme::expand(QString::fromUtf8(GetParam().sheet)).simplified(),
              QString::fromUtf8(GetParam().expanded));
}

// The second case guards against replacing @row inside @row-height, which would give
// "#2A2D2E-height" instead of 25px. The comment cases mention names that are defined nowhere, so
// comments must be dropped before names are looked up; an unclosed one runs to the end of the
// sheet.
INSTANTIATE_TEST_SUITE_P(
    Sheets, ThemeExpand,
    ::testing::Values(
        ExpandCase{"Colour", "@panel: #3C3F41;\nQWidget { color: @panel; }", "QWidget { color: #3C3F41; }"},
        ExpandCase{"LongerNameSharingAStart",
                   "@row: #2A2D2E;\n@row-height: 25px;\nQ { a: @row; b: @row-height; }",
                   "Q { a: #2A2D2E; b: 25px; }"},
        ExpandCase{"CommentsGo", "/* \"@name\" stands for */\n@x: 1px;\nQ { w: @x; }", "Q { w: 1px; }"},
        ExpandCase{"Nothing", "Q { w: 1px; }", "Q { w: 1px; }"},
        ExpandCase{"SpacedDefinitionAndAnUnclosedComment", "  @a :  2px ;\nQ { w: @a; } /* @b",
                   "Q { w: 2px; }"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Theme, AnUndefinedNameIsAnErrorNamingIt) {
    try {
        theme::expand("@a: 1px;\nQ { w: @b; }");
        // Reached only when expand returns normally, as a throw goes straight to the handler.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the theme uses @b, which it does not define");
    }
}

TEST(Theme, TheShippedThemeNamesOnlyImagesItHasAtBothScales) {
    const QString sheet = theme::load(QString(tessaly::test::source_dir()) + "/bin/azure.qss");
    EXPECT_FALSE(sheet.contains('@'));
    const fs::path folder = fs::path(tessaly::test::source_dir()) / "bin" / "theme";
    int images = 0;
    for (auto it = QRegularExpression(R"(url\(theme:([\w-]+)\.png\))").globalMatch(sheet); it.hasNext();
         ++images) {
        const std::string name = it.next().captured(1).toStdString();
        EXPECT_TRUE(fs::is_regular_file(folder / (name + ".png"))) << name;
        EXPECT_TRUE(fs::is_regular_file(folder / (name + "@2x.png"))) << name;
    }
    // Without this, a sheet in which the pattern matches nothing would pass the loop unchecked.
    EXPECT_GT(images, 0);
}

// True when the rectangle of `image` holds a pixel lighter (or darker) than `grey`: the arrow, even
// a disabled one, and the tick are light marks on a dark ground.
bool has_pixel(const QImage& image, const QRect& rect, bool lighter, int grey = 110) {
    // The bottom and right of a QRect are its last row and column, hence <=. Points outside the
    // image are skipped, so a rectangle wholly outside gives false for light and dark alike. A
    // grey of exactly 110 counts as dark by default.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y) && (qGray(image.pixel(x, y)) > grey) == lighter) return true;
    return false;
}
bool has_light_pixel(const QImage& image, const QRect& rect) {
    return has_pixel(image, rect, true);
}

// Every drop-down and check box of every page, drawn with the theme and each page's own rules.
class ThemeOnEveryPage : public ::testing::Test {
protected:
    // The members are ready before this body runs: the folder is entered first, then the App is
    // built in it, and only then is it shown.
    ThemeOnEveryPage() : cwd_(dir_.path()) { app_.show(); }
    // The widget as drawn on its page, so that see-through parts show the page behind them.
    QImage drawn(QWidget* widget) {
        // The grab is in device pixels while the style's rectangles are in logical ones. At a
        // ratio of 2, a 100 x 30 widget at (10, 20) is cut out as 200 x 60 from (20, 40) and then
        // scaled back to 100 x 30.
        const QImage window = app_.grab().toImage();
        return window
            .copy(QRect(widget->mapTo(&app_, QPoint(0, 0)) * window.devicePixelRatio(),
                        widget->size() * window.devicePixelRatio()))
            .scaled(widget->size());
    }
    test::TempDir dir_;
    test::ScopedCwd cwd_;
    App app_{AppOptions{.start_services = false, .show_tray = false}};
};

TEST_F(ThemeOnEveryPage, EveryDropDownShowsItsArrow) {
    int seen = 0;
    for (auto* page : app_.frames) {
        // The page has to be in front: the grab takes the window as it stands, and widgets on a
        // hidden page are not visible. This relies on each page's object name also being its frame
        // name.
        app_.show_frame(page->objectName());
        for (auto* combo : page->findChildren<QComboBox*>()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // initFrom fills in only what all widgets share, such as state and rectangle, so what
            // is particular to a combo box is set by hand.
            option.editable = combo->isEditable();
            const QRect arrow =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
            if (!combo->isVisible()) continue; // a rule row not there yet, say
            const QImage image = drawn(combo);
            EXPECT_TRUE(has_light_pixel(image, arrow))
                << page->objectName().toStdString() << " " << combo->objectName().toStdString();
            ++seen;
        }
    }
    EXPECT_GT(seen, 5);
}

TEST_F(ThemeOnEveryPage, ATickedBoxShowsATickAndAClearOneNone) {
    int seen = 0;
    for (auto* page : app_.frames) {
        app_.show_frame(page->objectName());
        for (auto* box : page->findChildren<QCheckBox*>()) {
            // Keeps the changes below from setting off whatever the page has tied to the box. The
            // box still repaints, and the block lasts until the end of this round, after the old
            // state is back.
            const QSignalBlocker quiet(box);
            const bool was = box->isChecked();
            if (!box->isVisible()) continue;
            QStyleOptionButton option;
            option.initFrom(box);
            // The style says where the square is within the widget, leaving out the text beside
            // it. A 16 x 16 indicator is narrowed to 12 x 12 below.
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // Inside the box's 1-pixel border, where only the tick can be light.
            const QRect inside = indicator.adjusted(2, 2, -2, -2);
            box->setChecked(true);
            // A tick, not a filled square: light and dark pixels both.
            const QImage ticked = drawn(box);
            EXPECT_TRUE(has_pixel(ticked, inside, true) && has_pixel(ticked, inside, false))
                << page->objectName().toStdString() << " " << box->objectName().toStdString();
            box->setChecked(false);
            // The box is grabbed afresh after being cleared; the same area that had to show light
            // pixels before must now show none.
            EXPECT_FALSE(has_light_pixel(drawn(box), inside))
                << page->objectName().toStdString() << " " << box->objectName().toStdString();
            // Later boxes are drawn in the same window, so each one is left as it was found.
            box->setChecked(was);
            ++seen;
        }
    }
    EXPECT_GT(seen, 2);
}

} // namespace
} // namespace tessaly
