#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/automation/pass_plan.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/paths.hpp"
#include "tests/automation/test_helpers.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using config::Json;
using test::rule;

// Every file under `root` by its relative path, with its contents; folders as "DIR/".
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::u8string generic =
            fs::relative(entry.path(), root).generic_u8string(); // "/" on every system
        const std::string rel(generic.begin(), generic.end());
        tree[entry.is_directory() ? rel + "/" : rel] =
            entry.is_directory() ? "" : test::read_file(entry.path());
    }
    return tree;
}

// Each planned operation done by the pass (a folder made, a file gone from its source and at its
// target with its own contents), each kept file where it was.
void expect_done_as_planned(const runs::RunPlan& plan, const fs::path& root,
                            const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
    using K = runs::OperationKind;
    // In the tree's form, "/" between the names on every system.
    const auto rel = [&](const std::string& path) {
        const std::u8string text = fs::relative(common::to_path(path), root).generic_u8string();
        return std::string(text.begin(), text.end());
    };
    std::set<std::string> targets; // a name the pass frees may be taken again later in it
    for (const auto& op : plan.operations)
        if (!op.target.empty()) targets.insert(rel(op.target));
    for (const auto& op : plan.operations) {
        const std::string source = rel(op.source);
        if (op.kind == K::CreateFolder) {
            EXPECT_TRUE(after.count(source + "/")) << source;
            continue;
        }
        if (!targets.count(source)) {
            EXPECT_FALSE(after.count(source)) << source;
        }
        if (op.kind == K::Delete) continue;
        const std::string target = rel(op.target);
        ASSERT_TRUE(after.count(target)) << target;
        EXPECT_EQ(after.at(target), before.at(source)) << source << " -> " << target;
    }
    for (const auto& k : plan.kept) {
        const std::string path = rel(k.path);
        ASSERT_TRUE(after.count(path)) << path;
        EXPECT_EQ(after.at(path), before.at(path)) << path;
    }
}

// A folder where each action meets a taken name or a missing folder, with rules in an order that matters.
struct Fixture {
    test::TempDir dir;
    fs::path watched = dir / "watched";
    Json rules;

    Fixture() {
        dir.write("watched/a.tmp", "junk");
        dir.write("watched/b.jpg", "new photo");
        dir.write("dest/b.jpg", "old photo");  // taken: the move counts on
        dir.write("watched/c.png", "picture"); // its folder, two levels, is missing
        dir.write("watched/notes.txt", "already named");
        dir.write("watched/one.txt", "1");
        dir.write("watched/two.txt", "2");
        dir.write("watched/readme.md", "no rule");
        dir.write("watched/.hidden.tmp", "left alone");
        dir.write("watched/keep.log", "matched by a rule without an action");
        rules = Json::array({rule("Extension", "equals", "log", "Nothing"),
                             rule("Extension", "equals", "tmp", "Delete"),
                             rule("Extension", "equals", "jpg", "Move", common::to_utf8(dir / "dest")),
                             rule("Extension", "equals", "png", "Move", common::to_utf8(dir / "new/pics")),
                             rule("Extension", "equals", "txt", "Rename", "notes"),
                             rule("Extension", "equals", "log", "Move", nullptr)});
    }
};

TEST(PassPlan, SaysWhatThePassThenDoesAndChangesNothing) {
    Fixture f;
    const auto before = tree_of(f.dir.path());
    const runs::RunPlan plan = automation::plan_pass(common::to_utf8(f.watched), f.rules);
    EXPECT_EQ(tree_of(f.dir.path()), before);

    const auto p = [&](const std::string& rel) { return common::to_utf8(f.dir / rel); };
    // Paths compared whatever their separators: on Windows a rule's "new/pics" keeps its "/".
    const auto same = [](const std::string& text) {
        return common::to_utf8(common::to_path(text).make_preferred());
    };
    struct Expected {
        runs::OperationKind kind;
        std::string source, target, label;
    };
    using K = runs::OperationKind;
    const std::vector<Expected> expected{
        {K::Delete, p("watched/a.tmp"), "", "rule 2"},
        {K::Move, p("watched/b.jpg"), p("dest/b_1.jpg"), "rule 3"},
        {K::CreateFolder, p("new"), "", "rule 4"},
        {K::CreateFolder, p("new/pics"), "", "rule 4"},
        {K::Move, p("watched/c.png"), p("new/pics/c.png"), "rule 4"},
        // notes.txt comes first and keeps its name; the others count on past it and each other.
        {K::Rename, p("watched/one.txt"), p("watched/notes_(1).txt"), "rule 5"},
        {K::Rename, p("watched/two.txt"), p("watched/notes_(2).txt"), "rule 5"},
    };
    ASSERT_EQ(plan.operations.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& op = plan.operations[i];
        EXPECT_EQ(op.kind, expected[i].kind) << i;
        EXPECT_EQ(same(op.source), same(expected[i].source)) << i;
        EXPECT_EQ(same(op.target), same(expected[i].target)) << i;
        EXPECT_EQ(op.label, expected[i].label) << i;
    }
    EXPECT_EQ(plan.operations[0].reason, "Extension equals tmp");
    std::map<std::string, std::string> kept;
    for (const auto& k : plan.kept)
        kept[same(k.path)] = k.reason;
    EXPECT_EQ(kept, (std::map<std::string, std::string>{
                        {same(p("watched/keep.log")), "rule 6: no destination folder is set"},
                        {same(p("watched/notes.txt")), "rule 5: already named by its template"},
                        {same(p("watched/readme.md")), "no rule matches"}}));

    // The pass it describes: every planned operation done, every kept file where it was.
    automation::run_pass(common::to_utf8(f.watched), f.rules);
    const auto after = tree_of(f.dir.path());
    expect_done_as_planned(plan, f.dir.path(), before, after);
    EXPECT_EQ(after.at("watched/.hidden.tmp"), "left alone");
    EXPECT_EQ(after.at("dest/b.jpg"), "old photo");
}

TEST(PassPlan, ADestinationThatCannotBeMadeIsForeseen) {
    test::TempDir dir;
    dir.write("watched/a.jpg", "photo");
    dir.write("blocker", "a file where a folder should be");
    const std::string dest = common::to_utf8(dir / "blocker/photos");
    const Json rules = Json::array({rule("Extension", "equals", "jpg", "Move", dest)});
    const runs::RunPlan plan = automation::plan_pass(common::to_utf8(dir / "watched"), rules);
    EXPECT_TRUE(plan.operations.empty());
    ASSERT_EQ(plan.kept.size(), 1u);
    EXPECT_EQ(plan.kept[0].reason, "rule 1: the destination folder " + dest + " cannot be made: " +
                                       common::to_utf8(dir / "blocker") + " is not a folder");
    automation::run_pass(common::to_utf8(dir / "watched"), rules);
    EXPECT_EQ(test::read_file(dir / "watched/a.jpg"), "photo"); // as foreseen
}

// Many files given one name: the preview goes by one search for the whole pass, as the pass does,
// past a name taken before the pass and back to a name that a delete later in the pass frees.
TEST(PassPlan, ManyFilesGivenOneNameGetTheNamesThePassGivesThem) {
    test::TempDir dir;
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        dir.write(std::string("watched/") + name, name); // each its own contents, to follow it
    }
    dir.write("watched/same.txt", "named already");
    dir.write("watched/same_(3).txt", "deleted after the f files took their names");
    dir.write("watched/z1.txt", "z1");
    dir.write("watched/z2.txt", "z2");
    const Json rules = Json::array(
        {rule("Name", "equals", "same_(3)", "Delete"), rule("Extension", "equals", "txt", "Rename", "same")});
    const std::string watched = common::to_utf8(dir / "watched");
    const auto before = tree_of(dir.path());
    const runs::RunPlan plan = automation::plan_pass(watched, rules);

    std::map<std::string, std::string> renamed; // source name -> new name
    for (const auto& op : plan.operations)
        if (op.kind == runs::OperationKind::Rename)
            renamed[common::to_utf8(common::to_path(op.source).filename())] =
                common::to_utf8(common::to_path(op.target).filename());
    ASSERT_EQ(renamed.size(), static_cast<std::size_t>(kFiles + 2));
    EXPECT_EQ(renamed["f0000.txt"], "same_(1).txt");
    EXPECT_EQ(renamed["f0001.txt"], "same_(2).txt");
    EXPECT_EQ(renamed["f0002.txt"], "same_(4).txt"); // same_(3) is still there
    EXPECT_EQ(renamed["f0999.txt"], "same_(1001).txt");
    EXPECT_EQ(renamed["z1.txt"], "same_(3).txt"); // freed by the delete
    EXPECT_EQ(renamed["z2.txt"], "same_(1002).txt");
    ASSERT_EQ(plan.kept.size(), 1u);
    EXPECT_EQ(plan.kept[0].reason, "rule 2: already named by its template");

    automation::run_pass(watched, rules);
    const auto after = tree_of(dir.path());
    expect_done_as_planned(plan, dir.path(), before, after);
    EXPECT_EQ(after.size(), static_cast<std::size_t>(kFiles + 3 + 1)); // the files, and the folder
}

TEST(PassPlan, TellsItsProgressAndStopsBetweenTwoFilesWhenAsked) {
    test::TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        dir.write(std::string("watched/") + name, name);
    const Json rules = Json::array({rule("Extension", "equals", "txt", "Delete")});
    std::vector<std::pair<std::size_t, std::size_t>> told;
    automation::PassPlanOptions options;
    options.progress = [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); };
    const auto whole = automation::plan_pass(common::to_utf8(dir / "watched"), rules, options);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->operations.size(), 4u);
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));

    std::stop_source stop;
    told.clear();
    options.stop = stop.get_token();
    options.progress = [&](std::size_t done, std::size_t total) {
        told.emplace_back(done, total);
        if (done == 2) stop.request_stop();
    };
    EXPECT_FALSE(automation::plan_pass(common::to_utf8(dir / "watched"), rules, options));
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {2, 4}}));
    EXPECT_EQ(tree_of(dir.path()).size(), 5u); // nothing done
}

TEST(PassPlan, AMissingFolderGivesACautionAndNothingToDo) {
    test::TempDir dir;
    const auto plan = automation::plan_pass(common::to_utf8(dir / "gone"),
                                            Json::array({rule("Extension", "equals", "txt", "Delete")}));
    EXPECT_TRUE(plan.operations.empty());
    ASSERT_EQ(plan.cautions.size(), 1u);
    EXPECT_NE(plan.cautions[0].find("Folder not found"), std::string::npos);
}

} // namespace
} // namespace tessaly
