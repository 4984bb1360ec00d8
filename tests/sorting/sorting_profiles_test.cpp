/*
 * Checks how named sorting profiles are kept in one JSON file: saving, loading, listing and
 * removing them, and what a missing or damaged file leads to. Each fixture test puts raw text in a
 * fresh temporary folder, calls the profile store on that path, then checks the returned status or
 * reads the file back. Text is written behind the store's back, even between calls on one object,
 * so the expectations hold only if the store reads the file anew.
 */
#include "back_function/sorting/sorting_profiles.hpp"

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/config/profiles.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::sorting {
namespace {

using config::Json;

class SortingProfilesFile : public ::testing::Test {
protected:
    void write(const char* text) { dir.write("p.json", text); }
    // Reads the file without going through `profiles`, so a test sees what was really stored.
    Json file() { return config::reading_profs(false, path); }

    test::TempDir dir;
    std::string path = common::to_utf8(dir / "p.json");
    // Needs `path`, which needs `dir`, so these three must stay declared in this order. The
    // callback uses `reported`, which is constructed later, so it must not be called before the
    // fixture is complete.
    SortingProfiles profiles{path, [this](const std::string& line) { reported.push_back(line); }};
    std::vector<std::string> reported;
};

TEST_F(SortingProfilesFile, SavingAppendsANewNameAndKeepsTheOthersAndTheirPlaces) {
    write(R"j({"b": {"folder_tree": {}, "groups": [], "note": "kept"}, "a": {"groups": []}})j");
    ASSERT_TRUE(profiles.save("c", SortingProfile{Json::parse(R"j({"X": {"y": {}}})j"), Json::array()}));
    // An existing name keeps its place but its value is replaced whole: "b" stays first and loses
    // "note".
    ASSERT_TRUE(profiles.save("b", SortingProfile{}));
    EXPECT_EQ(profiles.names(), (std::vector<std::string>{"b", "a", "c"}));
    // Comparing the dumped text also checks key order, which comparing parsed objects might not.
    // "a" was not saved, so it gains no folder_tree.
    EXPECT_EQ(file().dump(), R"j({"b":{"folder_tree":{},"groups":[]},"a":{"groups":[]},)j"
                             R"j("c":{"folder_tree":{"X":{"y":{}}},"groups":[]}})j");
    EXPECT_TRUE(profiles.contains("a"));
    EXPECT_FALSE(profiles.contains("Custom"));
}

TEST_F(SortingProfilesFile, AFileThatIsMissingOrNoObjectHoldsNoProfiles) {
    EXPECT_TRUE(profiles.names().empty());
    const struct {
        const char* text;
        ProfileLoad::Status status; // a file of another shape cannot be used: it is damage
    } cases[] = {{"[1, 2]", ProfileLoad::Status::Unreadable},
                 {"", ProfileLoad::Status::NotFound},
                 {"\"text\"", ProfileLoad::Status::Unreadable}};
    for (const auto& c : cases) {
        // An empty file counts as holding no profiles, like a missing one, while valid JSON that
        // is not an object is unreadable.
        write(c.text);
        EXPECT_TRUE(profiles.names().empty()) << c.text;
        EXPECT_EQ(profiles.load("x").status, c.status) << c.text;
    }
}

TEST_F(SortingProfilesFile, LoadingGivesTheDefaultsOfMissingPartsAndStopsAtTheFirstWrongOne) {
    write(R"j({"full": {"folder_tree": {"A": {}}, "groups": [{"name": "g"}]}, "bare": {"note": 1},
        "empty": {}, "null": null, "text": "", "list": [1], "tree": {"folder_tree": []},
        "groups": {"folder_tree": {"A": {}}, "groups": {"no": "list"}}, "group": {"groups": [1]}})j");
    const auto full = profiles.load("full");
    EXPECT_EQ(full.status, ProfileLoad::Status::Loaded);
    EXPECT_EQ(full.folder_tree, Json::parse(R"j({"A": {}})j"));
    EXPECT_EQ(full.groups, Json::parse(R"j([{"name": "g"}])j"));
    // One unrelated key is enough to make this a profile, so both parts get defaults; the empty
    // object "empty" below is not found.
    const auto bare = profiles.load("bare");
    EXPECT_EQ(bare.status, ProfileLoad::Status::Loaded);
    EXPECT_EQ(bare.folder_tree, Json::object());
    EXPECT_EQ(bare.groups, Json::array());
    for (const char* missing : {"empty", "null", "text", "nobody"})
        EXPECT_EQ(profiles.load(missing).status, ProfileLoad::Status::NotFound) << missing;

    const struct {
        const char* name;
        const char* error;
        // folder_tree is checked before groups, so a fault in groups leaves the tree set. "group"
        // has no folder_tree, yet its default counts as taken.
        bool tree_taken;
    } invalid[] = {{"list", "the profile is not an object", false},
                   {"tree", "its folder_tree is not an object", false},
                   {"groups", "its groups are not a list", true},
                   {"group", "a group is not an object", true}};
    for (const auto& c : invalid) {
        const auto load = profiles.load(c.name);
        EXPECT_EQ(load.status, ProfileLoad::Status::Invalid) << c.name;
        EXPECT_EQ(load.error, c.error) << c.name;
        EXPECT_EQ(load.folder_tree.has_value(), c.tree_taken) << c.name;
        EXPECT_FALSE(load.groups.has_value()) << c.name;
    }
}

TEST_F(SortingProfilesFile, ADamagedFileIsUnreadableAndKeptAsideBeforeTheNextSave) {
    write(R"j({"a": {}, "b": {},})j"); // one trailing comma
    const auto load = profiles.load("a");
    EXPECT_EQ(load.status, ProfileLoad::Status::Unreadable);
    EXPECT_NE(load.error.find("p.json"), std::string::npos) << load.error;
    // Counted before names() reads the damaged file again, so it covers load() alone.
    EXPECT_EQ(reported.size(), 1u); // said once, to the reporter
    EXPECT_TRUE(profiles.names().empty());
    const auto saved = profiles.save("new", SortingProfile{});
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved.kept_aside.has_value());
    // The copy holds the damaged text unchanged; "a" and "b" are not carried into the new file.
    EXPECT_EQ(test::read_file(*saved.kept_aside), R"j({"a": {}, "b": {},})j");
    EXPECT_EQ(profiles.names(), std::vector<std::string>{"new"});
}

TEST_F(SortingProfilesFile, RemovingTellsWhetherTheProfileWasThereAndWhetherTheFileWasWritten) {
    write(R"j({"a": {}, "b": {}})j");
    // Two answers in one: an empty optional means the name was not there, and the value inside
    // tells whether the file was written.
    const auto removed = profiles.remove("a");
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(profiles.remove("a").has_value()); // no longer there: nothing written
    EXPECT_EQ(file(), Json::parse(R"j({"b": {}})j"));
    // The parent folder does not exist, and save() must fail instead of creating it.
    SortingProfiles nowhere(common::to_utf8(dir / "missing-folder/p.json"));
    EXPECT_FALSE(nowhere.save("x", SortingProfile{}));
}

TEST(SortingProfileNames, CustomIsReserved) {
    // A refusal is the message itself and nullopt means the name is allowed; the match is
    // case-sensitive.
    EXPECT_EQ(SortingProfiles::name_refusal("Custom"), "'Custom' is reserved.");
    EXPECT_EQ(SortingProfiles::name_refusal("custom"), std::nullopt);
}

} // namespace
} // namespace tessaly::sorting
