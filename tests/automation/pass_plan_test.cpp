#include <filesystem>
#include <map>
#include <string>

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
        const std::string rel = common::to_utf8(fs::relative(entry.path(), root));
        tree[entry.is_directory() ? rel + "/" : rel] = entry.is_directory() ? "" : test::read_file(entry.path());
    }
    return tree;
}

// A folder where each action meets a taken name or a missing folder, with rules in an order that matters.
struct Fixture {
    test::TempDir dir;
    fs::path watched = dir / "watched";
    Json rules;

    Fixture() {
        dir.write("watched/a.tmp", "junk");
        dir.write("watched/b.jpg", "new photo");
        dir.write("dest/b.jpg", "old photo"); // taken: the move counts on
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
        EXPECT_EQ(op.source, expected[i].source) << i;
        EXPECT_EQ(op.target, expected[i].target) << i;
        EXPECT_EQ(op.label, expected[i].label) << i;
    }
    EXPECT_EQ(plan.operations[0].reason, "Extension equals tmp");
    std::map<std::string, std::string> kept;
    for (const auto& k : plan.kept)
        kept[k.path] = k.reason;
    EXPECT_EQ(kept, (std::map<std::string, std::string>{
                        {p("watched/keep.log"), "rule 6: no destination folder is set"},
                        {p("watched/notes.txt"), "rule 5: already named by its template"},
                        {p("watched/readme.md"), "no rule matches"}}));

    // The pass it describes: every planned operation done, every kept file where it was.
    automation::run_pass(common::to_utf8(f.watched), f.rules);
    const auto after = tree_of(f.dir.path());
    for (const auto& op : plan.operations) {
        const std::string source = common::to_utf8(fs::relative(common::to_path(op.source), f.dir.path()));
        if (op.kind == K::CreateFolder) {
            EXPECT_TRUE(after.count(source + "/")) << source;
            continue;
        }
        EXPECT_FALSE(after.count(source)) << source;
        if (op.kind == K::Delete) continue;
        const std::string target = common::to_utf8(fs::relative(common::to_path(op.target), f.dir.path()));
        ASSERT_TRUE(after.count(target)) << target;
        EXPECT_EQ(after.at(target), before.at(source)) << target;
    }
    for (const auto& k : plan.kept) {
        const std::string rel = common::to_utf8(fs::relative(common::to_path(k.path), f.dir.path()));
        EXPECT_EQ(after.at(rel), before.at(rel)) << rel;
    }
    EXPECT_EQ(after.at("watched/.hidden.tmp"), "left alone");
    EXPECT_EQ(after.at("dest/b.jpg"), "old photo");
}

TEST(PassPlan, AMissingFolderGivesACautionAndNothingToDo) {
    test::TempDir dir;
    const auto plan = automation::plan_pass(common::to_utf8(dir / "gone"), Json::array({rule("Extension", "equals", "txt", "Delete")}));
    EXPECT_TRUE(plan.operations.empty());
    ASSERT_EQ(plan.cautions.size(), 1u);
    EXPECT_NE(plan.cautions[0].find("Folder not found"), std::string::npos);
}

} // namespace
} // namespace tessaly
