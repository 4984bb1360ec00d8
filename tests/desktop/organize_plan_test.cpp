// The organizer's preview: what a run would do, worked out without doing it, and the run after it
// doing exactly that.
#include "back_function/desktop/organize_plan.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/desktop/organize.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "platform/fake/fake_desktop_list_view.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::desktop {
namespace {
namespace fs = std::filesystem;
using platform::FakeDesktopListView;
using runs::OperationKind;

Json desktop_rule(const char* criterion, const char* op, const char* value, const std::string& destination) {
    return {{"criterion", criterion}, {"operator", op}, {"value", value}, {"destination", destination}};
}

// (action, source, destination, why) of a planned operation, paths below the test folder.
using Row = std::tuple<OperationKind, std::string, std::string, std::string>;
using KeptRow = std::pair<std::string, std::string>;

// A desktop where every rule meets something: a folder two levels deep to make, a name already
// taken in a rule's folder, a zone with two slots for three icons, a file the desktop shows no icon
// for, a rule with an unknown criterion and one without a destination, and a hidden file and a
// folder that no rule ever takes.
class DesktopPlan : public ::testing::Test {
protected:
    DesktopPlan() {
        for (const char* name : {"a.png", "b.png", "notes.txt", "todo.txt", "plan.md", "z.doc"})
            dir.write(std::string("Desktop/") + name, name);
        dir.write("Desktop/big.iso", std::string(500, 'x'));
        dir.write("Desktop/.~lock.z.doc#", "lock");
        fs::create_directories(desktop / "Projects");
        dir.write("Taken/notes.txt", "an older note");
        // plan.md's icon carries another text, as a shortcut's does.
        view.read_items = [this] {
            auto items = platform::items_of_folder(desktop);
            items.erase("plan.md");
            return items;
        };
        config = {
            {"desktop_zones",
             {{"Work",
               {{"name", "Work"}, {"color", "#123456"}, {"coords", {10, 20, 110, 220}}, {"spacing", 100}}}}},
            {"desktop_rules",
             {desktop_rule("Extension", "equals", ".PNG", u8(dir / "Out/Pictures")),
              desktop_rule("Extension", "equals", ".txt", u8(dir / "Taken")),
              desktop_rule("Size", "less than", "100", "Work"),
              desktop_rule("Name", "contains", "", "Nowhere"),
              desktop_rule("Colour", "equals", "red", "Work")}},
            {"desktop_settings", {{"check_frequency", 1}, {"enabled", true}}}};
    }

    static std::string u8(const fs::path& p) { return common::to_utf8(p); }
    std::string rel(const std::string& path) const {
        return path.empty() || path.starts_with("zone ")
                   ? path
                   : fs::relative(common::to_path(path), dir.path()).generic_string();
    }

    test::TempDir dir;
    fs::path desktop = dir / "Desktop";
    FakeDesktopListView view;
    Json config;
    common::ConsoleCapture console;
};

TEST_F(DesktopPlan, IsExactChangesNothingAndTheRunThenDoesWhatItSaid) {
    const test::Tree before = test::snapshot(dir.path());
    const runs::RunPlan plan = plan_desktop_run(config, view, desktop);
    EXPECT_EQ(test::snapshot(dir.path()), before);
    EXPECT_TRUE(view.placements.empty());
    EXPECT_EQ(view.refreshes, 0);
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(plan.tool, "desktop");

    std::vector<Row> rows;
    for (const auto& op : plan.operations)
        rows.emplace_back(op.kind, rel(op.source), rel(op.target), op.label + ": " + op.reason);
    const std::string png = "rule 1: Extension equals \".PNG\"";
    const std::string txt = "rule 2: Extension equals \".txt\"";
    const std::string small = "rule 3: Size less than \"100\"";
    EXPECT_EQ(rows, (std::vector<Row>{
                        {OperationKind::CreateFolder, "Out", "", png},
                        {OperationKind::CreateFolder, "Out/Pictures", "", png},
                        {OperationKind::Move, "Desktop/a.png", "Out/Pictures/a.png", png},
                        {OperationKind::Move, "Desktop/b.png", "Out/Pictures/b.png", png},
                        {OperationKind::Move, "Desktop/todo.txt", "Taken/todo.txt", txt},
                        {OperationKind::PlaceIcon, "Desktop/notes.txt", "zone \"Work\" at 10, 20", small},
                    }));
    std::vector<KeptRow> kept;
    for (const auto& k : plan.kept)
        kept.emplace_back(rel(k.path), k.reason);
    EXPECT_EQ(kept, (std::vector<KeptRow>{
                        {"Desktop/big.iso", "no rule matches"},
                        {"Desktop/plan.md", "rule 3: the desktop shows no icon named 'plan.md'"},
                        {"Desktop/z.doc", "rule 3: no free slot left in zone 'Work'"},
                        {"Desktop/.~lock.z.doc#", "hidden: the desktop shows no icon for it"},
                        {"Desktop/Projects", "a folder: rules act on files only"},
                    }));
    EXPECT_EQ(plan.cautions,
              (std::vector<std::string>{
                  "Warning: Not enough space in zone 'Work' for all files",
                  "Rule 4: Destination 'Nowhere' is neither a zone nor a valid path (skipping)",
                  "Warning: Unknown criterion 'colour'",
              }));

    // The run right after: the recorded file operations and the icons placed are the plan's.
    runs::RunStore store(dir / "state/operations.sqlite");
    runs::RunRecorder recorder(&store, "desktop", Json::object());
    organize_desktop(config, view, desktop, {}, &recorder);
    recorder.finish();
    ASSERT_TRUE(recorder.run_id()) << recorder.problem();
    std::vector<Row> done;
    for (const auto& op : store.operations(*recorder.run_id())) {
        EXPECT_EQ(op.state, runs::OperationState::Done) << op.source;
        done.emplace_back(op.kind, rel(op.source), rel(op.target), "");
    }
    std::vector<Row> planned_files;
    for (const auto& [kind, source, target, why] : rows)
        if (kind != OperationKind::PlaceIcon) planned_files.emplace_back(kind, source, target, "");
    EXPECT_EQ(done, planned_files);
    const auto items = view.read_items();
    EXPECT_EQ(view.placements,
              (std::vector<FakeDesktopListView::Placement>{{items.at("notes.txt"), 10, 20}}));
    for (const auto& k : plan.kept)
        EXPECT_TRUE(fs::exists(common::to_path(k.path))) << k.path;
}

TEST_F(DesktopPlan, WithoutTheDesktopsIconsEveryFileStaysWithTheReason) {
    view.found = false;
    const runs::RunPlan plan = plan_desktop_run(config, view, desktop);
    EXPECT_TRUE(plan.operations.empty());
    EXPECT_EQ(plan.cautions, std::vector<std::string>{"Error: Could not find desktop ListView"});
    ASSERT_EQ(plan.kept.size(), 9u);
    EXPECT_EQ(plan.kept[0].reason, "the desktop's icons cannot be reached, so the run changes nothing");
}

// A rule that ends the run: what comes before it is planned, and the plan says the run stops there.
TEST_F(DesktopPlan, ARunThatEndsEarlyIsPlannedUpToWhereItEnds) {
    config["desktop_zones"]["Work"]["spacing"] = 0;
    const runs::RunPlan plan = plan_desktop_run(config, view, desktop);
    ASSERT_EQ(plan.operations.size(), 5u); // the two folders and three moves of rules 1 and 2
    EXPECT_EQ(plan.operations.back().kind, OperationKind::Move);
    ASSERT_EQ(plan.cautions.size(), 1u);
    EXPECT_EQ(plan.cautions[0],
              "The run ends early: a zone's spacing of 0 lays no grid. What is listed before is done.");
    EXPECT_EQ(plan.kept[0].reason, "the run ends before a rule takes it up");

    EXPECT_THROW(organize_desktop(config, view, desktop), std::invalid_argument);
    EXPECT_TRUE(fs::exists(dir / "Out/Pictures/b.png"));
    EXPECT_TRUE(fs::exists(dir / "Taken/todo.txt"));
    EXPECT_TRUE(fs::exists(desktop / "notes.txt"));
}

// A destination that a file blocks: the run can make no folder there, so the files stay and a
// later rule takes them up.
TEST_F(DesktopPlan, FilesAFolderRuleCannotMoveStayForTheNextRule) {
    dir.write("Out", "a file where the folder would go");
    const runs::RunPlan plan = plan_desktop_run(config, view, desktop);
    std::vector<Row> rows;
    for (const auto& op : plan.operations)
        rows.emplace_back(op.kind, rel(op.source), rel(op.target), op.label);
    EXPECT_EQ(rows, (std::vector<Row>{
                        {OperationKind::Move, "Desktop/todo.txt", "Taken/todo.txt", "rule 2"},
                        {OperationKind::PlaceIcon, "Desktop/a.png", "zone \"Work\" at 10, 20", "rule 3"},
                        {OperationKind::PlaceIcon, "Desktop/b.png", "zone \"Work\" at 10, 120", "rule 3"},
                    }));
    EXPECT_EQ(plan.kept[1].path, u8(desktop / "notes.txt"));
    EXPECT_EQ(plan.kept[1].reason, "rule 3: no free slot left in zone 'Work'");

    const auto report = organize_desktop(config, view, desktop);
    const auto& moves = report.at("Folder: " + u8(dir / "Out/Pictures"));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_FALSE(moves[0].success);
    const auto items = view.read_items();
    EXPECT_EQ(view.placements, (std::vector<FakeDesktopListView::Placement>{{items.at("a.png"), 10, 20},
                                                                            {items.at("b.png"), 10, 120}}));
}

TEST_F(DesktopPlan, ADesktopFolderThatCannotBeListedIsAnError) {
    EXPECT_THROW(plan_desktop_run(config, view, dir / "no such desktop"), std::runtime_error);
    EXPECT_THROW(plan_desktop_run(Json::array(), view, desktop), std::runtime_error);
}

} // namespace
} // namespace tessaly::desktop
