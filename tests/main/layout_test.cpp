// Run once per QT_SCALE_FACTOR (1, 1.5 and 2 on a 1920 x 1080 screen); the sizes are the
// window's in device-independent pixels, bounded by what the scaled screen offers.
#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include "main/shell/App.hpp"
#include "main/shell/Page.hpp"
#include "tests/main/layout_check.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {

struct Case {
    const char* page;
    QSize size; // empty: the whole available screen, as a maximised window has it
};

// GoogleTest needs unique names made of letters, digits and underscores; StartPage at 800 x 500
// becomes StartPage_800x500.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    const QSize s = info.param.size;
    return std::string(info.param.page) + "_" +
           (s.isEmpty() ? std::string("available")
                        : std::to_string(s.width()) + "x" + std::to_string(s.height()));
}

class PageLayout : public ::testing::TestWithParam<Case> {
protected:
    PageLayout() : cwd_(dir_.path()), config_("XDG_CONFIG_HOME", (dir_ / "config").string()) {}

    // The folder comes first because both guards are built from its path; the App in the test body
    // is created after them and destroyed before them.
    test::TempDir dir_;
    test::ScopedCwd cwd_;
    test::ScopedEnv config_;
};

TEST_P(PageLayout, NothingIsCutOrCovered) {
    App app(AppOptions{.start_services = false, .show_tray = false});
    const QRect available = app.screen()->availableGeometry();
    // A default QSize() is -1 x -1, which isEmpty() accepts as empty, so that case takes the
    // screen's size.
    const QSize size = GetParam().size.isEmpty() ? available.size() : GetParam().size;
    // At scale 2 a 1920 x 1080 screen offers at most 960 x 540, so the 1000 x 600 case is skipped
    // there while 800 x 500 still runs.
    if (size.width() > available.width() || size.height() > available.height())
        GTEST_SKIP() << "the scaled screen is smaller than the window";
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    app.resize(size);
    app.show_frame(QString::fromLatin1(GetParam().page));
    Page* page = app.frames.value(QString::fromLatin1(GetParam().page));
    ASSERT_NE(page, nullptr);
    test::wait_until([&] { return app.size() == size; });
    ASSERT_EQ(app.size(), size);
    // Changing the page and the size can leave layout work queued. activate() does the window's
    // own at once and the short wait lets posted events reach nested layouts; measuring earlier
    // could see old geometry.
    app.layout()->activate();
    QTest::qWait(20);

    EXPECT_EQ(page->size(), size);
    // layout_faults() judges what lies inside the page but not the page itself, so the page's own
    // minimum is compared here.
    const QSize need = page->minimumSizeHint();
    EXPECT_TRUE(need.width() <= size.width() && need.height() <= size.height())
        << "the page needs " << need.width() << "x" << need.height();
    const QStringList faults = test::layout_faults(page);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

const char* const PAGES[] = {"StartPage",   "SortingPage",    "RenamingMenu", "LogsPage",
                             "DesktopPage", "AutomationPage", "SettingsMenu", "VIPsPage"};

// Crosses the eight pages with three sizes, which gives 24 cases; the empty size stands last for
// the whole screen.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const char* page : PAGES)
        for (const QSize size : {QSize(800, 500), QSize(1000, 600), QSize()})
            out.push_back({page, size});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryPage, PageLayout, ::testing::ValuesIn(cases()), case_name);

TEST(FirstWindow, FitsTheAvailableScreenAndKeepsItsMinimumWhereItCan) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    App app(AppOptions{.start_services = false, .show_tray = false});
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    const QRect available = app.screen()->availableGeometry();
    const auto text = [](const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) +
               "+" + std::to_string(r.y());
    };
    EXPECT_TRUE(available.contains(app.frameGeometry()))
        << "window " << text(app.frameGeometry()) << " on " << text(available);
    // Offscreen windows have no frame: the style's title bar and borders stand for it, and the
    // window leaves room for them where the screen is small.
    const int border = app.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &app);
    // The borders count on both sides, the title bar once: a border of 4 and a title bar of 32
    // would give a frame of 8 x 40.
    const QSize frame(2 * border,
                      app.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &app) + 2 * border);
    ASSERT_GT(frame.height(), 0);
    const QSize room = available.size() - frame;
    // boundedTo() takes the smaller value for each side. With that frame on a 960 x 540 screen the
    // room is 952 x 500, so the window opens at 952 x 500 and its minimum stays 800 x 500.
    EXPECT_EQ(app.size(), QSize(1000, 600).boundedTo(room));
    EXPECT_EQ(app.minimumSize(), QSize(800, 500).boundedTo(room));
    // pos() is the corner of the window including any frame, so adding the frame to the size gives
    // the outer rectangle that has to fit.
    EXPECT_TRUE(available.contains(QRect(app.pos(), app.size() + frame)))
        << "window with its frame " << text(QRect(app.pos(), app.size() + frame)) << " on "
        << text(available);
}

} // namespace
} // namespace tessaly
