// The Renaming page edits the whole chain: the new field kinds, the transforms and the counter
// order; the preview marks clashes; profiles keep the chain; a run renames as the preview said.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTimer>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/renaming/RenamingMenu.hpp"
#include "main/renaming/RenamingTransformsBox.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;

// Builds the real page on a profile written to a temporary resource folder, then works it as a
// user would: it finds the widgets by object name, clicks them, and reads the table or the folder.
// Since the page fills its table through the event loop, a check on the preview has to wait for it
// instead of reading it once.
class RenamingChainPage : public ::testing::Test {
protected:
    RenamingChainPage() {
        // Both settings are made in the constructor, before a test can build a page, so the page
        // finds its profile and keeps its state in the temporary folders.
        common::set_resource_folder(resources.path());
        ::setenv("XDG_STATE_HOME", test::u8(state.path()).c_str(), 1);
    }
    // A profile of `folder` with the chain given.
    std::unique_ptr<RenamingMenu> page_with(const Json& fields, const Json& transforms,
                                            const std::string& order) {
        Json profile{{"source_folder", test::u8(folder.path())},
                     {"file_extensions", Json::array()},
                     {"field_config", fields},
                     {"transforms", transforms}};
        // An empty order leaves the key out, which stands for a profile that has no counter order
        // at all.
        if (!order.empty()) profile["counter_order"] = order;
        // The file has to be written before the page is constructed: the page is given no profile,
        // only two null pointers.
        resources.write("renaming_config.json", config::json_text(Json{{"Custom", profile}}, 4));
        auto p = std::make_unique<RenamingMenu>(nullptr, nullptr);
        p->resize(1000, 560);
        return p;
    }
    static QTreeWidget* table(const QWidget* page) { return page->findChild<QTreeWidget*>("fileTable"); }
    // File name -> the new-name cell.
    static std::map<std::string, QString> preview(const QWidget* page) {
        // Keyed by the name in column 0. Asking the result for a file not listed yet gives an
        // empty text, so a wait condition is simply false until the row appears.
        std::map<std::string, QString> out;
        auto* t = table(page);
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            out[t->topLevelItem(i)->text(0).toStdString()] =
                t->topLevelItem(i)->text(RenamingMenu::NEW_NAME_COLUMN);
        return out;
    }
    // Keeps the event loop turning until the condition holds or 15 seconds pass. A plain sleep
    // would block the very events that deliver the listing.
    static bool wait_until(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 15000);
    }

    // Members of the fixture, so the folders outlive the page, which each test holds in a local
    // variable.
    test::TempDir resources, state, folder;
    common::ConsoleCapture console;
};

// Padding is the least number of digits: start 1 with padding 3 counts 001, 002, 003.
Json counter_field(int start, int padding) {
    Json c = test::field("Counter");
    c["start"] = start, c["step"] = 1, c["padding"] = padding;
    return c;
}

// Name order and date order disagree here. By name IMG_0042 would be second and get 002; by the
// time taken the order is IMG_0050 (07:00), IMG_0010 (09:00), IMG_0042 (10:00), so it gets 003 and
// IMG_0050 gets 001.
TEST_F(RenamingChainPage, CameraShotsArePreviewedAndRenamedInTheOrderTheyWereTaken) {
    test::copy_fixture(folder, "taken_0900.jpg", "IMG_0010.JPG");
    test::copy_fixture(folder, "taken_1000.jpg", "IMG_0042.JPG");
    test::copy_fixture(folder, "taken_0700.jpg", "IMG_0050.JPG");
    auto page =
        page_with(Json::array({test::field("Date Taken"), test::text_field(" Paris "), counter_field(1, 3)}),
                  Json::array({Json{{"type", "case"}, {"extension", "lower"}}}), "media-date");
    auto* box = page->transforms_box();
    // The transform sets only the extension; the list still spells out the name part, as keep.
    EXPECT_EQ(box->findChild<QListWidget*>("transformsList")->item(0)->text(),
              "Case: name keep, extension lower");
    EXPECT_EQ(box->findChild<QComboBox*>("counterOrderChoice")->currentText(), "Media date");
    // Waits for the final value, not for the row: the cell may hold something else, or be missing,
    // until the dates are known.
    ASSERT_TRUE(wait_until([&] { return preview(page.get())["IMG_0042.JPG"] == "2024-07-14 Paris 003.jpg"; }))
        << preview(page.get())["IMG_0042.JPG"].toStdString();
    EXPECT_EQ(preview(page.get())["IMG_0050.JPG"], "2024-07-14 Paris 001.jpg");

    page->findChild<QPushButton*>("startButton")->click();
    ASSERT_TRUE(wait_until([&] { return fs::exists(folder / "2024-07-14 Paris 003.jpg"); }));
    // The name alone would not show which picture got it, so the bytes are compared with the
    // fixture taken at 10:00.
    EXPECT_EQ(test::read_file(folder / "2024-07-14 Paris 003.jpg"),
              test::read_file(test::renaming_fixture("taken_1000.jpg")));
}

// The three fields are joined as artist, the text " - " and title. Nothing of the old name 01 -
// song survives except its extension.
TEST_F(RenamingChainPage, ASongTakesItsArtistAndTitleFromTheWindow) {
    test::copy_fixture(folder, "song.mp3", "01 - song.mp3");
    auto page = page_with(
        Json::array({test::field("Tag", "artist"), test::text_field(" - "), test::field("Tag", "title")}),
        Json::array(), "");
    ASSERT_TRUE(wait_until([&] { return preview(page.get())["01 - song.mp3"] == "Artist - Title.mp3"; }));
    page->findChild<QPushButton*>("startButton")->click();
    ASSERT_TRUE(wait_until([&] { return fs::exists(folder / "Artist - Title.mp3"); }));
}

// Both files want same.txt. By name a.txt comes first and gets it, so b.txt is shown with the next
// counter and the file it clashes with.
TEST_F(RenamingChainPage, ThePreviewMarksAClashAndAnEditedTransformChangesItAtOnce) {
    folder.write("a.txt", "a");
    folder.write("b.txt", "b");
    auto page = page_with(Json::array({test::text_field("same")}), Json::array(), "name");
    // First waits for the start of the text; the exact wording is checked afterwards, so a changed
    // message fails quickly there with both texts shown.
    ASSERT_TRUE(wait_until([&] { return preview(page.get())["b.txt"].startsWith("same_1.txt (clash: "); }))
        << preview(page.get())["b.txt"].toStdString();
    EXPECT_EQ(preview(page.get())["b.txt"], "same_1.txt (clash: 'same.txt' is also wanted by 'a.txt')");
    EXPECT_EQ(preview(page.get())["a.txt"], "same.txt");
    // A transform that gives each its own name: no clash is left.
    auto* box = page->transforms_box();
    box->set_chain(Json::array(), "name");
    // Position 0 from the end puts the text after the last character of the name and before the
    // extension: same becomes same-x. The profile is not saved or loaded again in between.
    box->add_transform(Json{{"type", "insert"}, {"from", "end"}, {"position", 0}, {"text", "-x"}});
    EXPECT_TRUE(wait_until([&] { return preview(page.get())["a.txt"] == "same-x.txt"; }));
}

// Each target exists on disk when the preview is made, but its holder is leaving it, so neither
// name may be given a counter.
TEST_F(RenamingChainPage, ASwapIsPreviewedWithoutNumbersAndNoFileIsLost) {
    folder.write("a.txt", "A");
    folder.write("b.txt", "B");
    auto page = page_with(Json::array({test::field("Original Name")}),
                          Json::parse(R"([{"type":"replace","find":"^a$","with":"T","regex":true},
                                         {"type":"replace","find":"^b$","with":"a","regex":true},
                                         {"type":"replace","find":"^T$","with":"b","regex":true}])"),
                          "");
    ASSERT_TRUE(wait_until([&] { return preview(page.get())["a.txt"] == "b.txt"; }));
    EXPECT_EQ(preview(page.get())["b.txt"], "a.txt");
    page->findChild<QPushButton*>("startButton")->click();
    ASSERT_TRUE(wait_until([&] { return test::read_file(folder / "a.txt") == "B"; }));
    EXPECT_EQ(test::read_file(folder / "b.txt"), "A");
    // The exact set rules out a leftover temporary name as well as a numbered one.
    EXPECT_EQ(test::names_in(folder.path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

// Clicking the add button opens a modal dialog and does not return until it is closed, so the
// answer has to be arranged beforehand.
TEST_F(RenamingChainPage, ATransformIsAddedThroughItsDialog) {
    folder.write("banana.txt", "b");
    auto page = page_with(Json::array({test::field("Original Name")}), Json::array(), "");
    auto* box = page->transforms_box();
    box->findChild<QComboBox*>("transformKindChoice")->setCurrentIndex(0); // find and replace
    bool answered = false;
    // Queued before the click: the timer fires inside the dialog's own event loop, where the
    // dialog is the active modal widget.
    QTimer::singleShot(0, page.get(), [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A fatal assertion in a lambda leaves only the lambda. The flag answered, checked after
        // the click, is what stops the test itself.
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("findEdit")->setText("(an)+");
        // $1 stands for the first group: in banana the match anan is replaced with <an>, giving
        // b<an>a before the forbidden characters are dropped.
        dialog->findChild<QLineEdit*>("withEdit")->setText("<$1>");
        dialog->findChild<QCheckBox*>("regexBox")->setChecked(true);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        answered = true;
    });
    box->findChild<QPushButton*>("addTransformButton")->click();
    ASSERT_TRUE(answered);
    // The options not touched in the dialog are written out too: ignore_case off and all on.
    EXPECT_EQ(box->transforms(), Json::parse(R"([{"type":"replace","find":"(an)+","with":"<$1>","regex":true,
                                                  "ignore_case":false,"all":true}])"));
    EXPECT_EQ(box->findChild<QListWidget*>("transformsList")->item(0)->text(),
              "Replace \u201c(an)+\u201d with \u201c<$1>\u201d (regular expression, all)");
    // "anan" is one match whose group is its last "an"; the angle brackets are no file name's.
    EXPECT_TRUE(wait_until([&] { return preview(page.get())["banana.txt"] == "bana.txt"; }))
        << preview(page.get())["banana.txt"].toStdString();
}

TEST_F(RenamingChainPage, SavingTheProfileKeepsTheWholeChain) {
    folder.write("a.txt", "a");
    auto page = page_with(Json::array({test::text_field("n"), counter_field(7, 2)}), Json::array(), "");
    page->transforms_box()->add_transform(Json{{"type", "safe"}, {"with", "-"}});
    // Set through the widget, not through set_chain, so the save has to read what the page shows.
    page->transforms_box()->findChild<QComboBox*>("counterOrderChoice")->setCurrentIndex(2); // natural
    // Answers yes to the page's dialogs while it is in scope, so it must exist before the save
    // button is clicked.
    dialogs::ScopedResponder yes([](const dialogs::Request&) {
        dialogs::Answer a;
        a.yes = true;
        return a;
    });
    page->findChild<QPushButton*>("saveButton")->click();
    // Read back from disk, because the page's own state would not prove that anything was written.
    const Json stored =
        config::parse_json_text(test::read_file(resources / "renaming_config.json"))["Custom"];
    EXPECT_EQ(stored["transforms"], Json::array({Json{{"type", "safe"}, {"with", "-"}}}));
    EXPECT_EQ(stored["counter_order"], "natural");
    EXPECT_EQ(stored["field_config"][1]["start"], 7);
    EXPECT_EQ(stored["field_config"][1]["padding"], 2);
    // A text field must not pick up counter settings when it is saved next to a counter.
    EXPECT_FALSE(stored["field_config"][0].contains("start"));
}

// Checks both sides of the hand-over: the constructor returns while the listing is still running,
// and the row is there once is_listing() turns false.
TEST_F(RenamingChainPage, TheFolderIsListedOnAWorkerAndTheTableFilledWhenItHandsBack) {
    folder.write("a.txt", "a");
    auto page = page_with(Json::array({test::text_field("n")}), Json::array(), "");
    // Built without an event loop turn: the listing is under way and nothing is shown yet.
    EXPECT_TRUE(page->is_listing());
    EXPECT_EQ(table(page.get())->topLevelItemCount(), 0);
    ASSERT_TRUE(wait_until([&] { return !page->is_listing(); }));
    ASSERT_EQ(table(page.get())->topLevelItemCount(), 1);
    EXPECT_EQ(table(page.get())->topLevelItem(0)->text(0), "a.txt");
}

// The page is made smaller than the 1000 by 560 that page_with gives it, which leaves the columns
// less room than in the other tests.
TEST_F(RenamingChainPage, EveryHeadingOfTheTableIsReadableInASmallWindow) {
    auto page = page_with(Json::array({test::text_field("n")}), Json::array(), "");
    page->resize(800, 500);
    page->show();
    // Section sizes are read only once the window is on screen, when the layout has been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    auto* header = table(page.get())->header();
    for (int c = 0; c < 3; ++c) {
        const QString heading = table(page.get())->headerItem()->text(c);
        // The size hint is what the style needs to draw the heading whole, its padding included.
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << heading.toStdString() << " is cut";
    }
}

} // namespace
} // namespace tessaly
