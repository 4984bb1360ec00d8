/*
 * Runs the folder-creating function on real temporary directories and checks both the JSON it
 * returns and what ends up on disk. A table of single items covers the checks on names and bases;
 * the tests after it cover batches, the resolving of base paths, dry runs and names already in
 * use. The temporary folder's path is known only at run time, so table rows carry a marker that is
 * swapped for it just before the call. The console is captured ahead of each call, because with
 * default options the function also prints its messages.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::sorting {
namespace {

namespace fs = std::filesystem;
using config::Json;

using test::u8;

// `label` becomes part of the test's name, so it must be unique within the table and hold only
// letters, digits or underscores.
struct ItemCase {
    const char* label;
    Json item; // the pair; a base of "@" stands for the test's folder
    bool ok;
    const char* msg;
    const char* made; // a folder that must exist afterwards (relative to the test folder), or nullptr
};
class FolderCreateItem : public ::testing::TestWithParam<ItemCase> {};

// Swaps the marker only in a well-formed pair, so malformed rows reach the function as written:
// "Triple" keeps its literal "@" and "Text" stays a plain string. The array and size checks come
// first because `item[1]` makes sense only after them. The item is taken by value, which leaves
// the shared test parameter unchanged.
Json with_base(Json item, const std::string& base) {
    if (item.is_array() && item.size() == 2 && item[1] == "@") item[1] = base;
    return item;
}

TEST_P(FolderCreateItem, GivesItsResultAndMessage) {
    const auto& c = GetParam();
    test::TempDir dir;
    common::ConsoleCapture console;
    // The function takes a batch, so the single item is wrapped in an outer array; its position
    // there is the 0 in the "Item 0 ..." messages.
    const Json results = Folder_create_function(Json::array({with_base(c.item, u8(dir.path()))}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["ok"], c.ok);
    EXPECT_EQ(results[0]["msg"], c.msg);
    // The whole output is compared, so a second line or a missing newline fails the row.
    EXPECT_EQ(console.out(), std::string(c.msg) + "\n");
    if (c.made) {
        EXPECT_TRUE(fs::is_directory(dir / c.made)) << c.made;
    }
    // Nothing ever appears beside the test folder.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
}

// "DotParts" shows that "." parts and doubled slashes vanish: "./a//b/." makes a/b. "InnerDotDot"
// is refused although a/../b would resolve to b inside the base. "Nul" passes the length 3
// explicitly, since a plain C string would end at the zero byte and test just "a".
INSTANTIATE_TEST_SUITE_P(
    Table, FolderCreateItem,
    ::testing::Values(
        ItemCase{"Plain", Json::array({"Photos", "@"}), true, "Directory created successfully", "Photos"},
        ItemCase{"Nested", Json::array({"Photos/2024", "@"}), true, "Directory created successfully",
                 "Photos/2024"},
        ItemCase{"DotParts", Json::array({"./a//b/.", "@"}), true, "Directory created successfully", "a/b"},
        ItemCase{"Unicode", Json::array({"Фото 2024", "@"}), true, "Directory created successfully",
                 "Фото 2024"},
        ItemCase{"DotDot", Json::array({"..", "@"}), false, "Path traversal detected", nullptr},
        ItemCase{"InnerDotDot", Json::array({"a/../b", "@"}), false, "Path traversal detected", nullptr},
        ItemCase{"Escape", Json::array({"../escape", "@"}), false, "Path traversal detected", nullptr},
        ItemCase{"Absolute", Json::array({"/tmp/escape", "@"}), false, "Path traversal detected", nullptr},
        ItemCase{"Nul", Json::array({std::string("a\0b", 3), "@"}), false, "Path traversal detected",
                 nullptr},
        ItemCase{"Blanks", Json::array({"   ", "@"}), false, "Item 0 has invalid name", nullptr},
        ItemCase{"EmptyName", Json::array({"", "@"}), false, "Item 0 has invalid name", nullptr},
        ItemCase{"NumberName", Json::array({7, "@"}), false, "Item 0 has invalid name", nullptr},
        ItemCase{"NumberBase", Json::array({"a", 7}), false, "Item 0 has invalid base path", nullptr},
        ItemCase{"NullBase", Json::array({"a", nullptr}), false, "Item 0 has invalid base path", nullptr},
        ItemCase{"Triple", Json::array({"a", "@", "x"}), false,
                 "Item 0 is not a tuple/list of (name, base_path)", nullptr},
        ItemCase{"Text", Json("a"), false, "Item 0 is not a tuple/list of (name, base_path)", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A bad item does not stop the batch: the first and third are refused, the second is still
// handled, and results keep the order of the input.
TEST(FolderCreate, ResultsNameThePairAndItsFullPath) {
    test::TempDir dir;
    common::ConsoleCapture console;
    const Json results = Folder_create_function(
        Json::array({Json::array({"x"}), Json::array({"a", u8(dir.path())}), Json::array({" ", 5})}));
    ASSERT_EQ(results.size(), 3u);
    // With the wrong number of elements neither part is read, so both name and path come back as
    // null.
    EXPECT_EQ(results[0], Json::parse(R"j({"name": null, "path": null, "ok": false,
        "msg": "Item 0 is not a tuple/list of (name, base_path)"})j"));
    EXPECT_EQ(results[1]["name"], "a");
    EXPECT_EQ(results[1]["path"], u8(dir / "a"));
    // Both parts are wrong here, yet the message speaks of the name, so the name is checked before
    // the base. The rejected values are given back as they came in, the number 5 included.
    EXPECT_EQ(results[2],
              Json::parse(R"j({"name": " ", "path": 5, "ok": false, "msg": "Item 2 has invalid name"})j"));
}

TEST(FolderCreate, ResolvesTheBaseHomeDotsAndLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine cannot make symbolic links";
#endif
    test::TempDir dir;
    // "~" is expanded from HOME. The home folder itself is never made beforehand, so "~/docs" also
    // shows that missing parents are created.
    test::ScopedEnv home("HOME", u8(dir / "home"));
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The bases "link" and "" are relative, so they mean something definite only while the test
    // folder is the current directory.
    test::ScopedCwd cwd(dir.path());
    common::ConsoleCapture console;
    const Json results = Folder_create_function(
        Json::array({Json::array({"h", "~/docs"}), Json::array({"l", "link"}),
                     Json::array({"d", u8(dir / "real/../other")}), Json::array({"c", ""})}));
    EXPECT_EQ(results[0]["path"], u8(dir / "home/docs/h"));
    EXPECT_TRUE(fs::is_directory(dir / "home/docs/h"));
    // The reported path goes through the link's target, real/l, and not link/l.
    EXPECT_EQ(results[1]["path"], u8(dir / "real/l"));
    // A base may contain "..", unlike a name: real/../other becomes other.
    EXPECT_EQ(results[2]["path"], u8(dir / "other/d"));
    EXPECT_EQ(results[3]["path"], u8(dir / "c"));
    for (const auto& r : results)
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
}

TEST(FolderCreate, DryRunReportsEveryValidItemAndCreatesNothing) {
    test::TempDir dir;
    common::ConsoleCapture console;
    const Json results = Folder_create_function(
        Json::array({Json::array({"a", u8(dir.path())}), Json::array({"..", u8(dir.path())}),
                     Json::array({"b/c", u8(dir.path())})}),
        FolderCreateOptions{.dry_run = true});
    EXPECT_EQ(results[0]["msg"], "Dry run: directory not created");
    // In a dry run `ok` means that the item passed the checks; the ".." item still fails.
    EXPECT_TRUE(results[0]["ok"].get<bool>());
    EXPECT_FALSE(results[1]["ok"].get<bool>());
    EXPECT_TRUE(results[2]["ok"].get<bool>());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FolderCreate, ExistingFoldersAndFilesInTheWay) {
    test::TempDir dir;
    fs::create_directory(dir / "there");
    dir.write("file", "x");
    common::ConsoleCapture console;
    // Runs one item and returns its result by value, so it outlives the temporary array. Verbose
    // is off in each call, which the empty console at the end depends on.
    const auto run = [&](const char* name, bool exist_ok) {
        return Folder_create_function(Json::array({Json::array({name, u8(dir.path())})}),
                                      FolderCreateOptions{.verbose = false, .exist_ok = exist_ok})[0];
    };
    EXPECT_TRUE(run("there", true)["ok"].get<bool>());
    const Json strict = run("there", false);
    EXPECT_FALSE(strict["ok"].get<bool>());
    // Just the prefix is pinned, leaving the reason that follows it free to vary.
    EXPECT_TRUE(strict["msg"].get<std::string>().starts_with("Error creating directory: ")) << strict["msg"];
    // `exist_ok` excuses an existing folder, not a regular file of the same name, so both settings
    // must fail.
    for (bool exist_ok : {true, false}) {
        const Json blocked = run("file", exist_ok);
        EXPECT_FALSE(blocked["ok"].get<bool>());
        EXPECT_TRUE(blocked["msg"].get<std::string>().starts_with("Error creating directory: "));
    }
    // Here the file stands where a parent folder would be needed.
    const Json under_file = run("file/sub", true);
    EXPECT_FALSE(under_file["ok"].get<bool>());
    EXPECT_EQ(test::read_file(dir / "file"), "x");
    EXPECT_EQ(console.out(), ""); // verbose off
}

} // namespace
} // namespace tessaly::sorting
