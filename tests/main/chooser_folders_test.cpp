/*
 * Checks where a folder chooser opens: at a folder the caller names if it exists, else at the last
 * choice remembered for the same purpose, else at the nearest existing folder above that, else at
 * home. What remember() stores, start_for() looks up, and after keep_in() names a JSON file the
 * choices also survive into a later object. The last test takes the whole path through
 * dialogs::choose_folder and an App, with a responder answering in place of the user.
 */
#include "main/sorting/ChooserFolders.hpp"

#include <QDir>
#include <QPushButton>

#include <gtest/gtest.h>

#include "main/shell/App.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/Page.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;

class Choosers : public ::testing::Test {
protected:
    Choosers() : home_("HOME", (dir_ / "home").string()) {
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "photos" / "2026");
        fs::create_directories(dir_ / "music");
    }
    QString q(const fs::path& p) const { return QString::fromStdString(p.string()); }

    // The order of these members matters: home_ is initialised from dir_, and folders_ is built
    // last, when HOME already points into the temporary folder.
    test::TempDir dir_;
    test::ScopedEnv home_;
    ChooserFolders folders_;
};

TEST_F(Choosers, StartAtHomeThenWhereTheLastChoiceForThatPurposeWas) {
    EXPECT_EQ(folders_.start_for("Sorting/Select Folder", {}), QDir::homePath());
    folders_.remember("Sorting/Select Folder", q(dir_ / "photos"), true);
    // The last argument says whether the path is itself the folder. With false, music/song.mp3
    // leads to music, and the song need not exist.
    folders_.remember("VIPs/Select a file to track", q(dir_ / "music" / "song.mp3"), false);
    EXPECT_EQ(folders_.start_for("Sorting/Select Folder", {}), q(dir_ / "photos"));
    EXPECT_EQ(folders_.start_for("VIPs/Select a file to track", {}), q(dir_ / "music"));
    EXPECT_EQ(folders_.start_for("Renaming/Select Folder", {}), QDir::homePath());
}

TEST_F(Choosers, AFolderTheCallerNamesWinsWhenItExists) {
    folders_.remember("p", q(dir_ / "photos"), true);
    EXPECT_EQ(folders_.start_for("p", q(dir_ / "music")), q(dir_ / "music"));
    // A named folder that is missing falls back to the remembered photos, not to the nearest
    // folder above the missing one.
    EXPECT_EQ(folders_.start_for("p", q(dir_ / "gone")), q(dir_ / "photos"));
}

TEST_F(Choosers, AFolderThatWentAwayGivesTheNearestOneAboveIt) {
    folders_.remember("p", q(dir_ / "photos" / "2026"), true);
    fs::remove(dir_ / "photos" / "2026");
    EXPECT_EQ(folders_.start_for("p", {}), q(dir_ / "photos"));
    // Replaces the earlier choice under the same key. The nearest existing folder above this path
    // is the root, which is passed over for home.
    folders_.remember("p", "/no/such/place/at/all", true);
    EXPECT_EQ(folders_.start_for("p", {}), QDir::homePath()) << "the root is no better than home";
}

TEST_F(Choosers, AFileOfAnotherShapeIsKeptAsideBeforeItIsWrittenOver) {
    // A member that is no folder name would be lost by the next save: the file is damage.
    for (const char* text : {R"(["a"])", R"({"a": 5, "b": "/x"})"}) {
        test::TempDir dir;
        const fs::path file = dir.write("chooser_folders.json", text);
        ChooserFolders folders;
        folders.keep_in(q(file));
        // This save overwrites the file, so the old text must by then be in a copy.
        folders.remember("c", q(dir_ / "music"), true);
        std::vector<fs::path> kept;
        // The copy is found by its prefix, as the rest of its name is not fixed here. The freshly
        // written file lacks that prefix and is not counted.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("chooser_folders.json.damaged-"))
                kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u) << text;
        EXPECT_EQ(test::read_file(kept[0]), text);
    }
}

TEST_F(Choosers, TheLastFoldersAreKeptAcrossRunsInTheirFile) {
    const QString file = q(dir_ / "chooser_folders.json");
    folders_.keep_in(file);
    folders_.remember("b", q(dir_ / "music"), true);
    folders_.remember("a", q(dir_ / "photos"), true);
    // The exact text is pinned: b was remembered first but a is written first, with one space of
    // indent and no newline at the end.
    EXPECT_EQ(test::read_file(dir_ / "chooser_folders.json"), "{\n \"a\": \"" + (dir_ / "photos").string() +
                                                                  "\",\n \"b\": \"" +
                                                                  (dir_ / "music").string() + "\"\n}");
    ChooserFolders next_run;
    next_run.keep_in(file);
    EXPECT_EQ(next_run.start_for("a", {}), q(dir_ / "photos"));
    EXPECT_EQ(next_run.start_for("b", {}), q(dir_ / "music"));
}

TEST_F(Choosers, EveryPageChooserStartsWhereItsOwnLastChoiceWas) {
    test::ScopedCwd cwd(dir_.path());
    App app(AppOptions{.start_services = false, .show_tray = false});
    auto* automation = app.frames.value("AutomationPage");
    QStringList starts;
    dialogs::ScopedResponder responder([&](const dialogs::Request& r) {
        starts << r.text;
        return dialogs::Answer{.text = q(dir_ / "photos")};
    });
    dialogs::choose_folder(automation, "Select a Folder to Automate");
    dialogs::choose_folder(automation, "Select a Folder to Automate");
    // Same title but another page, so it starts at home again: the page is part of the purpose,
    // not only the title.
    dialogs::choose_folder(app.frames.value("SortingPage"), "Select a Folder to Automate");
    EXPECT_EQ(starts, (QStringList{QDir::homePath(), q(dir_ / "photos"), QDir::homePath()}));
}

} // namespace
} // namespace tessaly
