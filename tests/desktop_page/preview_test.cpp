// The Desktop page's Preview: what one run of the rules and zones as the page holds them would do,
// listed with the rule and the reason, while nothing on the desktop changes.
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "main/desktop/DesktopPreview.hpp"
#include "platform/fake/fake_desktop_list_view.hpp"
#include "tests/desktop_page/page_fixture.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::test {
namespace {
namespace fs = std::filesystem;

QString q(const fs::path& path) {
    return QString::fromStdString(common::to_utf8(path));
}

class DesktopPreviewTest : public DesktopPageTest {
protected:
    DesktopPreviewTest() {
        // Lying on the desktop for a while, so that no run waits for them to be written.
        for (const char* name : {"a.png", "b.txt", "c.txt", "d.txt"})
            fs::last_write_time(dir.write(std::string("Desktop/") + name, name),
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
        // Two slots side by side.
        write_config(
            config_file({{"Work", zone_record("Work", 0, 0, 200, 100)}},
                        {rule_record("Extension", "equals", ".png", common::to_utf8(dir / "Pictures")),
                         rule_record("Name", "contains", "", "Work")}));
    }

    // The list view is replaced before a test can press Preview. The lambdas hold their own copy
    // of the folder path, since the preview calls them on a worker thread.
    void SetUp() override {
        build();
        page->preview()->set_list_view_factory([desktop = desktop] {
            auto view = std::make_unique<platform::FakeDesktopListView>();
            view->read_items = [desktop] { return platform::items_of_folder(desktop); };
            // Names the base class explicitly, because the lambda's return type is deduced from
            // this expression.
            return std::unique_ptr<platform::DesktopListView>(std::move(view));
        });
    }

    // Presses Preview and gives the dialog it shows.
    dialogs::Request preview() {
        // Collects the dialogs while this function runs. The result comes from a worker, so the
        // click returns before there is anything to read and the wait below has to run the event
        // loop.
        dialogs::ScopedResponder responder;
        page->findChild<QPushButton*>("previewRunButton")->click();
        EXPECT_TRUE(wait_until([&] { return !responder.requests().empty(); }, 60000));
        EXPECT_EQ(responder.requests().size(), 1);
        // If no dialog came, this gives an empty warning instead of reading past the end of the
        // list, and the test fails on its own checks.
        return responder.requests().value(0, dialogs::Request{dialogs::Kind::Warning, {}, {}, {}});
    }

    // The desktop folder substitute of Linux: $HOME/Desktop without user-dirs.dirs.
    ScopedEnv home{"HOME", dir.path().string()};
    // Points into the temporary folder, which has no such settings file, so the user's own desktop
    // setting cannot redirect the test.
    ScopedEnv xdg_config{"XDG_CONFIG_HOME", (dir / ".config").string()};
    fs::path desktop = dir / "Desktop";
};

TEST_F(DesktopPreviewTest, ListsEachFileWithItsRuleAndReasonAndChangesNothing) {
    const Tree before = snapshot(dir.path());
    const dialogs::Request shown = preview();
    EXPECT_EQ(shown.kind, dialogs::Kind::Preview);
    EXPECT_EQ(shown.title, "Preview");
    EXPECT_TRUE(shown.accept.isEmpty()); // only Close: the organizer runs on its own schedule
    const QString png = "rule 1: Extension equals \".png\"";
    const QString any = "rule 2: Name contains \"\"";
    EXPECT_EQ(shown.options,
              (QStringList{
                  "create folder\t" + q(dir / "Pictures") + "\t\t" + png,
                  "move\t" + q(desktop / "a.png") + "\t" + q(dir / "Pictures/a.png") + "\t" + png,
                  "place icon\t" + q(desktop / "b.txt") + "\tzone \"Work\" at 0, 0\t" + any,
                  "place icon\t" + q(desktop / "c.txt") + "\tzone \"Work\" at 100, 0\t" + any,
                  "stays\t" + q(desktop / "d.txt") + "\t\trule 2: no free slot left in zone 'Work'",
              }));
    EXPECT_TRUE(shown.text.contains(q(desktop))) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("Desktop sorting is off")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("Caution: Warning: Not enough space in zone 'Work' for all files"))
        << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("Would create 1 folder, move 1 file, place 2 icons"))
        << shown.text.toStdString();
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_TRUE(page->findChild<QPushButton*>("previewRunButton")->isEnabled());
}

// The rules as the page shows them count, before their delayed save has written them.
TEST_F(DesktopPreviewTest, GoesByThePagesRulesBeforeTheyAreSaved) {
    auto* table = page->findChild<QTreeWidget*>("rulesTable");
    // Row 0 is the .png rule. Once it is deleted, the rule for any name becomes rule 1 and applies
    // to a.png as well.
    table->setCurrentItem(table->topLevelItem(0));
    page->findChild<QPushButton*>("deleteRuleButton")->click();
    // The save is still pending, so the file on disk holds both rules when the preview starts.
    ASSERT_TRUE(page->auto_save_timer()->isActive());

    const dialogs::Request shown = preview();
    // There is no folder to create any more, which leaves one row for each of the four files.
    ASSERT_EQ(shown.options.size(), 4);
    EXPECT_TRUE(shown.options[0].startsWith("place icon\t" + q(desktop / "a.png") +
                                            "\tzone \"Work\" at 0, 0\trule 1"))
        << shown.options[0].toStdString();
    // Two rules on disk show that the preview took the single rule from the page and did not save
    // it first.
    EXPECT_EQ(saved()["desktop_rules"].size(), 2u);
}

// The worker is held inside read_items until Cancel has been pressed, so the cancel always meets a
// run that is still in progress.
TEST_F(DesktopPreviewTest, IsWorkedOutOnAWorkerAndCancelShowsNothing) {
    // Shared with the worker, which may outlive a failed test body.
    const auto released = std::make_shared<std::atomic<bool>>(false);
    const auto on_gui_thread = std::make_shared<std::atomic<bool>>(false);
    page->preview()->set_list_view_factory(
        [released, on_gui_thread, gui_thread = std::this_thread::get_id(), desktop = desktop] {
            auto view = std::make_unique<platform::FakeDesktopListView>();
            view->read_items = [=] {
                // Compares with the thread that installed the factory, which is the window's. An
                // assertion here would run on the worker, so only a flag is set and the test
                // checks it later.
                if (std::this_thread::get_id() == gui_thread) *on_gui_thread = true;
                // Held until Cancel was pressed, as a slow desktop would be.
                for (int i = 0; i < 30000 && !*released; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return platform::items_of_folder(desktop);
            };
            return std::unique_ptr<platform::DesktopListView>(std::move(view));
        });
    // An assertion that fails below returns at once; this destructor then still releases the
    // worker, so it does not have to wait out its limit.
    struct ReleaseOnExit {
        std::shared_ptr<std::atomic<bool>> flag;
        ~ReleaseOnExit() { *flag = true; }
    } release_on_exit{released};
    // Without a delay the progress dialog already exists when click() returns, and the test can
    // look for it without running the event loop.
    page->preview()->set_progress_delay(0);
    const Tree before = snapshot(dir.path());
    dialogs::ScopedResponder responder;
    auto* button = page->findChild<QPushButton*>("previewRunButton");
    button->click();
    EXPECT_TRUE(page->preview()->busy()); // the window thread is back at once
    EXPECT_FALSE(button->isEnabled());
    auto* progress = page->findChild<QDialog*>("progressDialog");
    ASSERT_NE(progress, nullptr);
    progress->findChild<QPushButton*>("progressCancelButton")->click();
    *released = true;
    // Cancel does not end the work on the spot: the page stays busy until the released worker has
    // finished.
    ASSERT_TRUE(wait_until([&] { return !page->preview()->busy(); }, 60000));
    EXPECT_FALSE(*on_gui_thread);
    EXPECT_TRUE(responder.requests().isEmpty()); // no preview of a cancelled run
    // A dialog that was only hidden would still be found as a child of the page, so it has to be
    // deleted.
    EXPECT_EQ(page->findChild<QDialog*>("progressDialog"), nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The folder is removed after SetUp() has built the page, so only the preview meets the missing
// folder. The user gets one warning with the cause instead of an empty list.
TEST_F(DesktopPreviewTest, ADesktopFolderThatCannotBeReadIsSaidSo) {
    fs::remove_all(desktop);
    const dialogs::Request shown = preview();
    EXPECT_EQ(shown.kind, dialogs::Kind::Warning);
    EXPECT_TRUE(shown.text.startsWith("The preview cannot be worked out: cannot list the desktop folder"))
        << shown.text.toStdString();
}

} // namespace
} // namespace tessaly::test
