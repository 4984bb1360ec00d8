// Every reader of a settings file takes valid JSON of a shape it cannot use as damage: it names
// the file, what it expected and what it found, and the next save keeps the old file aside.

#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/automation/folder_list.hpp"
#include "back_function/common/console.hpp"
#include "back_function/desktop/desktop_config.hpp"
#include "back_function/history/history_settings.hpp"
#include "back_function/renaming/renaming_profiles.hpp"
#include "back_function/sorting/sorting_profiles.hpp"
#include "back_function/vips/backup.hpp"
#include "back_function/vips/monitor.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::u8;

// Finds files set aside for one settings file by the start of their name, for example
// "vip_config.json.damaged-" and then any ending, because the time in the name changes from run to
// run. Other files in the folder are passed over.
std::vector<fs::path> kept_files(const fs::path& dir, const std::string& name) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(name + ".damaged-")) kept.push_back(entry.path());
    return kept;
}

// One reader and a file that it cannot use. The file name is used twice: to write the text before
// the run and to find the copy set aside after it. The callback hides how each tool is built and
// called, so one test body serves them all.
struct ReaderCase {
    const char* name;
    const char* file;
    const char* text;     // valid JSON the reader cannot use whole
    const char* expected; // part of the report: what was expected and what was found
    // Reads the file as its tool does, then saves over it as its tool does.
    std::function<void(const fs::path& path, const test::TempDir& dir)> load_and_save;
};

class WrongShape : public ::testing::TestWithParam<ReaderCase> {};

// The capture starts before the callback because the report may come while the file is loaded.
// Both output streams are joined, so a tool may report on either. The kept file must hold the old
// text byte for byte, and there must be exactly one, so a save that overwrites the file or sets it
// aside twice fails.
TEST_P(WrongShape, IsReportedAndKeptAsideBeforeTheSave) {
    const auto& c = GetParam();
    test::TempDir dir;
    const fs::path path = dir.write(c.file, c.text);
    common::ConsoleCapture console;
    c.load_and_save(path, dir);
    const std::string said = console.out() + console.err();
    EXPECT_NE(said.find(u8(path)), std::string::npos) << said;
    EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    const auto kept = kept_files(dir.path(), c.file);
    ASSERT_EQ(kept.size(), 1u) << said;
    EXPECT_EQ(test::read_file(kept[0]), c.text);
}

// The rows cover two kinds of wrong shape: a wrong type for the whole file, such as an array in
// place of an object, and a wrong type for one named member inside a correct object. In the second
// kind the report must also name the member. Most callbacks load first and save second, as the
// report and the verdict come from reading.
INSTANTIATE_TEST_SUITE_P(
    Readers, WrongShape,
    ::testing::Values(ReaderCase{"sorting_profiles", "sorting_profiles.json", R"([{"my":"precious data"}])",
                                 "expected an object, found an array",
                                 [](const fs::path& p, const test::TempDir&) {
                                     sorting::SortingProfiles profiles(u8(p));
                                     (void)profiles.names();
                                     // The profile saved is a new one with no rules; the unusable
                                     // array must be set aside rather than merged or lost.
                                     EXPECT_TRUE(profiles.save("Second", {}));
                                 }},
                      ReaderCase{"renaming_profiles", "renaming_config.json", R"(["a"])",
                                 "expected an object, found an array",
                                 [](const fs::path& p, const test::TempDir&) {
                                     // This class is given the path itself, while most of the
                                     // others take it as UTF-8 text.
                                     renaming::RenamingProfiles profiles(p);
                                     (void)profiles.load();
                                     EXPECT_TRUE(profiles.save());
                                 }},
                      ReaderCase{"desktop_config", "desktop_config.json", R"({"desktop_rules": {"r": 1}})",
                                 "expected an array as \"desktop_rules\", found an object",
                                 [](const fs::path& p, const test::TempDir&) {
                                     // The outer object is right and only the member has the wrong
                                     // type, so a check of the top level alone would let this file
                                     // through.
                                     desktop::DesktopConfig config(u8(p));
                                     (void)config.load();
                                     EXPECT_TRUE(config.save());
                                 }},
                      ReaderCase{"automation_folders", "automation_config.json", R"({"C:/x": {}})",
                                 "expected an array, found an object",
                                 [](const fs::path& p, const test::TempDir&) {
                                     automation::FolderList list(u8(p));
                                     list.load();
                                     // Here the save is expected to return false, yet the test
                                     // body still demands one kept file. For this list, false
                                     // therefore does not mean that the old file was left in its
                                     // place.
                                     EXPECT_FALSE(list.save());
                                 }},
                      ReaderCase{"history_settings", "history_settings.json", R"([{"retention_days": 5}])",
                                 "expected an object, found an array",
                                 [](const fs::path& p, const test::TempDir&) {
                                     history::HistorySettings settings(u8(p));
                                     // The argument is worked out before the call, so the file is
                                     // read first and the save then writes back whatever settings
                                     // the load gave for the unusable file.
                                     EXPECT_TRUE(settings.save(settings.load()));
                                 }},
                      ReaderCase{"history_member", "history_settings.json", R"({"retention_days": "5"})",
                                 "expected a number as \"retention_days\", found a string",
                                 [](const fs::path& p, const test::TempDir&) {
                                     // The value is the text "5" and not the number 5: a string of
                                     // digits must be reported, not silently converted.
                                     history::HistorySettings settings(u8(p));
                                     EXPECT_TRUE(settings.save(settings.load()));
                                 }},
                      ReaderCase{"vip_list", "vip_config.json", R"({"files": [1, 2]})",
                                 "expected an object as \"files\", found an array",
                                 [](const fs::path& p, const test::TempDir&) {
                                     vips::MonitorOptions options;
                                     // The path has to be set before the monitor is made from the
                                     // options, or the monitor would not be working on the file of
                                     // this case.
                                     options.config_file = u8(p);
                                     vips::Monitor monitor(options);
                                     (void)monitor.load();
                                     EXPECT_TRUE(monitor.save());
                                 }},
                      ReaderCase{"vip_hash_store", "hash_store.json", R"(["digests"])",
                                 "expected an object, found an array",
                                 [](const fs::path& p, const test::TempDir& dir) {
                                     // The watched file lies in the same temporary folder as the
                                     // store, but its name does not start with
                                     // "hash_store.json.damaged-", so it does not disturb the
                                     // count of kept files.
                                     const fs::path watched = dir.write("watched.txt", "content");
                                     // There is no separate load and save here: the one call has
                                     // to read the store, report it, set it aside and write a new
                                     // one. The events must not be empty, so an unusable store may
                                     // not stop the watched file from being handled.
                                     const auto events = vips::create_backup_on_change(
                                         {u8(watched)}, u8(dir / "backups"), u8(p));
                                     EXPECT_FALSE(events.empty());
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaly
