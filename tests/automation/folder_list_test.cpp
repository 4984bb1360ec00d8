/*
 * Exercises FolderList with a real JSON file in a temporary directory. An entry is an array of a
 * path and an object with settings and rules. Edits change the list in memory, and save() carries
 * them to the file, where the tests read them back. A true result from save() means failure, hence
 * the ASSERT_FALSE around it.
 */
#include "back_function/automation/folder_list.hpp"

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::automation {
namespace {

class Folders : public ::testing::Test {
protected:
    Json file() const { return Json::parse(test::read_file(dir / "automation_config.json")); }

    // The order of these members matters: `list` takes its path from `dir`, so `dir` has to be
    // built first.
    test::TempDir dir;
    common::ConsoleCapture console;
    FolderList list{(dir / "automation_config.json").string()};
};

TEST_F(Folders, ANewFolderIsOffHourlyAndListedOnce) {
    EXPECT_TRUE(list.add_folder("/a"));
    EXPECT_FALSE(list.add_folder("/a"));
    EXPECT_TRUE(list.add_folder("/A")) << "paths are compared as exact text";
    ASSERT_FALSE(list.save());
    EXPECT_EQ(file()[0], test::folder_entry("/a", false, 60, Json::array()));
    // Json holds 60 and 60.0 to be equal, so the text is compared to make sure a whole number is
    // written.
    EXPECT_EQ(file()[0][1]["settings"]["frequency"].dump(), "60");
    EXPECT_EQ(console.out(), "Automation config saved.\n");
    list.remove_folder("/a");
    EXPECT_EQ(list.paths(), std::vector<std::string>{"/A"});
}

TEST_F(Folders, RulesAreAddedAtTheEndAndTheFirstEqualOneIsRemoved) {
    list.add_folder("/a");
    ASSERT_TRUE(list.add_rule("/a"));
    ASSERT_TRUE(list.add_rule("/a"));
    EXPECT_FALSE(list.add_rule("/none"));
    // A reference into the list itself, so the next assignment edits the stored rule without a
    // setter.
    Json& rules = *list.rules("/a");
    rules[1]["Value"] = ".pdf";
    EXPECT_EQ(rules[0], test::rule("Extension", "equals", ".txt", "Move", ""));
    // Removal goes by value: rule 1 now holds ".pdf", so rule 0 with ".txt" is not equal to it and
    // stays.
    EXPECT_TRUE(list.remove_rule("/a", rules[1]));
    EXPECT_FALSE(list.remove_rule("/a", test::rule("Name", "equals", "x", "Delete")));
    ASSERT_EQ(list.rules("/a")->size(), 1u);
    EXPECT_EQ((*list.rules("/a"))[0]["Value"], ".txt");
}

TEST_F(Folders, SwitchingEveryFolderKeepsSettingsAndFillsAMissingFrequency) {
    dir.write("automation_config.json", R"([["/a", {"settings": {"enabled": false, "frequency": 10}}],
        ["/b", {}], ["/c", {"settings": {"enabled": true}}], "junk"])");
    // One load and two switches give three notices; save() adds none.
    std::vector<FolderList::Change> told;
    list.set_observer([&](FolderList::Change change) { told.push_back(change); });
    list.load();
    EXPECT_TRUE(list.any_enabled());
    list.set_all_enabled(false);
    EXPECT_FALSE(list.any_enabled());
    list.set_all_enabled(true);
    ASSERT_FALSE(list.save());
    const Json saved = file();
    EXPECT_EQ(saved[0][1]["settings"], Json::parse(R"({"enabled": true, "frequency": 10})"));
    EXPECT_EQ(saved[1][1]["settings"], Json::parse(R"({"enabled": true, "frequency": 60})"));
    EXPECT_EQ(saved[2][1]["settings"], Json::parse(R"({"enabled": true, "frequency": 60})"));
    EXPECT_EQ(saved[3], "junk") << "what the model does not understand is kept";
    EXPECT_EQ(told,
              (std::vector<FolderList::Change>{FolderList::Change::Reloaded, FolderList::Change::Settings,
                                               FolderList::Change::Settings}));
}

TEST_F(Folders, AFileThatIsNoListReadsAsNoFolders) {
    for (const char* text : {"{}", "", "not json", "7"}) {
        dir.write("automation_config.json", text);
        // Puts something in memory first, so an empty list afterwards proves that load() replaced
        // it.
        list.add_folder("/stale");
        list.load();
        EXPECT_TRUE(list.empty()) << text;
        EXPECT_FALSE(list.any_enabled());
    }
}

} // namespace
} // namespace tessaly::automation
