/*
 * Runs the built command-line program through a shell and judges it from outside, by exit code,
 * printed text and the files left on disk. Each test builds its own folder with a settings file, a
 * home and a state folder, so runs within one test share a record, which `undo` relies on, and
 * separate tests share nothing. The tests that need root change owners and permissions first and
 * then expect a refusal.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/config/json_text.hpp"
#include "tests/support/as_user.hpp"
#include "tests/support/shell_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using config::Json;

using test::shell_quote;

// The command run in `cwd` with its own home and record, as a user's shell would.
test::ShellRun cli(const fs::path& cwd, const std::vector<std::string>& args) {
    // `cwd` also decides which settings are used: without `--config`, the program finds the
    // `automation_config.json` that `Watched` puts there. Because of the `&&`, nothing runs if the
    // folder cannot be entered.
    std::string command = "cd " + shell_quote(common::to_utf8(cwd)) +
                          " && HOME=" + shell_quote(common::to_utf8(cwd / "home")) +
                          " XDG_DATA_HOME= XDG_STATE_HOME=" + shell_quote(common::to_utf8(cwd / "state")) +
                          " " + shell_quote(TESSALY_CLI);
    // Each argument is quoted by itself, so spaces and shell characters in a path reach the
    // program unchanged.
    for (const auto& a : args)
        command += " " + shell_quote(a);
    return test::run_shell(command, cwd / "err");
}

// Maps each relative path to the file's bytes, or to "/" for a folder, so comparing two trees
// finds changed contents as well as moved names. The untouched watched folder gives `a.jpg` as
// "photo", `b.txt` as "text" and `c.md` as "stays".
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // Iterating over a missing folder would throw, so that case gives an empty map.
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[common::to_utf8(fs::relative(entry.path(), root))] =
            entry.is_directory() ? "/" : test::read_file(entry.path());
    return tree;
}

Json rule(const std::string& extension, const std::string& action, Json details) {
    return Json{{"criteria", "Extension"},
                {"Operation", "equals"},
                {"Value", extension},
                {"Action", action},
                {"Details", std::move(details)}};
}

// Holds one file for the Move rule, one for the Rename rule and `c.md`, which neither matches.
// `dir` has to be declared before `watched`, which is built from it.
struct Watched {
    test::TempDir dir;
    fs::path watched = dir / "watched";
    Watched(bool enabled = true) {
        dir.write("watched/a.jpg", "photo");
        dir.write("watched/b.txt", "text");
        dir.write("watched/c.md", "stays");
        fs::create_directories(dir / "home");
        const Json rules = Json::array(
            {rule("jpg", "Move", common::to_utf8(dir / "out/photos")), rule("txt", "Rename", "renamed")});
        // `Json::array` is spelled out because a bare brace list of pairs that start with text
        // would become an object, while the settings are a list of [folder, record] pairs.
        const Json config = Json::array({Json::array(
            {common::to_utf8(watched),
             Json{{"settings", {{"enabled", enabled}, {"frequency", 10}, {"wait_unchanged_seconds", 0}}},
                  {"rules", rules}}})});
        // The stream is a temporary and closes here, so the settings are complete before any
        // command reads them.
        std::ofstream(dir / "automation_config.json") << config::json_text(config, 1);
    }
};

// Exit code 2 marks a command that could not start on its work. `home` exists but is not in the
// settings, so it gets a different message from `nowhere`, which does not exist.
TEST(AutomateCommand, BadUseExitsWith2AndSaysWhy) {
    Watched s;
    const std::string watched = common::to_utf8(s.watched);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"automate"}, "automate needs a FOLDER"},
        {{"automate", watched, "--json"}, "--json goes with --dry-run"},
        {{"automate", watched, "--colour"}, "unknown option --colour"},
        {{"automate", common::to_utf8(s.dir / "nowhere"), "--dry-run"}, "is not a folder"},
        {{"automate", common::to_utf8(s.dir / "home"), "--dry-run"}, "is not a watched folder in"},
        {{"automate", watched, "--config", common::to_utf8(s.dir / "none.json")}, "were not found"},
    };
    for (const auto& c : cases) {
        const test::ShellRun run = cli(s.dir.path(), c.args);
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // None of the refused commands touched the three files.
    EXPECT_EQ(tree_of(s.watched).size(), 3u);
}

// Besides the reason, the message must give the file's path. A lone byte order mark counts as an
// empty file, like blanks, and is not reported as invalid JSON.
TEST(AutomateCommand, ASettingsFileItCannotUseIsNamedWithTheReason) {
    Watched s;
    const std::string watched = common::to_utf8(s.watched);
    const struct {
        const char* name;
        std::string bytes; // "<fifo>" for a FIFO
        std::string message;
    } cases[] = {
        {"null", "null", "hold null, not a list of watched folders"},
        {"blanks", " \n\t ", "hold nothing (the file is empty or only white space)"},
        {"empty", "", "hold nothing (the file is empty or only white space)"},
        {"bom_only", "\xEF\xBB\xBF", "hold nothing (the file is empty or only white space)"},
        {"invalid", "[[\"/a\",", "cannot be read: "},
        {"fifo", "<fifo>", "is a FIFO, not a regular file"},
    };
    for (const auto& c : cases) {
        const fs::path file = s.dir / (std::string(c.name) + ".json");
        // Opening a FIFO for reading normally blocks until something writes to it, and nothing
        // does here. The program must look at the type of the file first, or this case would hang.
        if (c.bytes == "<fifo>")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            s.dir.write(file.filename().string(), c.bytes);
        const test::ShellRun run =
            cli(s.dir.path(), {"automate", watched, "--dry-run", "--config", common::to_utf8(file)});
        EXPECT_EQ(run.code, 2) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(common::to_utf8(file)), std::string::npos) << c.name << ": " << run.err;
    }
}

// The folder is switched off in the settings. That adds a caution to the preview but does not hold
// back a pass asked for by hand.
TEST(AutomateCommand, DryRunPrintsThePlanThenThePassDoesItAndUndoTakesItBack) {
    Watched s(false);
    const auto before = tree_of(s.dir / "watched");
    // Typed relative, as a user would in the folder above it.
    const test::ShellRun preview = cli(s.dir.path(), {"automate", "watched", "--dry-run", "--json"});
    ASSERT_EQ(preview.code, 0) << preview.err;
    const Json plan = Json::parse(preview.out);
    EXPECT_EQ(plan["tool"], "automation");
    std::vector<std::string> actions;
    // An operation without a destination leaves a trailing space, hence "create_folder " in the
    // expected list.
    for (const auto& op : plan["operations"])
        actions.push_back(op["action"].get<std::string>() + " " + op.value("destination", ""));
    const std::string out = common::to_utf8(s.dir / "out");
    // `out` and `out/photos` are both missing, so two folders are made before the move that needs
    // them. Destinations are full paths although the folder was typed as a relative one.
    EXPECT_EQ(actions,
              (std::vector<std::string>{"create_folder ", "create_folder ", "move " + out + "/photos/a.jpg",
                                        "rename " + common::to_utf8(s.watched / "renamed.txt")}));
    ASSERT_EQ(plan["kept"].size(), 1u);
    EXPECT_EQ(plan["kept"][0]["reason"], "no rule matches");
    ASSERT_EQ(plan["cautions"].size(), 1u); // switched off
    // A dry run may change nothing, neither in the watched folder nor by making the destination.
    EXPECT_EQ(tree_of(s.watched), before);
    EXPECT_FALSE(fs::exists(s.dir / "out"));

    const test::ShellRun plain = cli(s.dir.path(), {"automate", "watched", "--dry-run"});
    EXPECT_EQ(plain.code, 0);
    EXPECT_NE(plain.out.find("rule 2"), std::string::npos) << plain.out;

    const test::ShellRun pass = cli(s.dir.path(), {"automate", "watched"});
    ASSERT_EQ(pass.code, 0) << pass.err;
    // Counts the move and the rename; the two folders made on the way are not included.
    EXPECT_NE(pass.out.find("Automated: 2 done, 0 failed"), std::string::npos) << pass.out;
    EXPECT_NE(pass.err.find("tessaly-cli undo "), std::string::npos) << pass.err;
    EXPECT_EQ(test::read_file(s.dir / "out/photos/a.jpg"), "photo");
    EXPECT_EQ(test::read_file(s.watched / "renamed.txt"), "text");

    // Names no run, so it takes back the pass just made, which it finds because `cli` uses the
    // same state folder again.
    const test::ShellRun undo = cli(s.dir.path(), {"undo"});
    ASSERT_EQ(undo.code, 0) << undo.out << undo.err;
    EXPECT_EQ(tree_of(s.watched), before);
    // The folders made for the move are removed too, not just emptied.
    EXPECT_FALSE(fs::exists(s.dir / "out"));
}

// As root, a watched folder that another user swapped for a link is neither previewed nor acted on.
TEST(AutomateCommand, AsRootAWatchedFolderThatIsAnotherUsersLinkFailsTheCommand) {
    if (::geteuid() != 0) GTEST_SKIP() << "the refusal is root's";
    Watched s;
    const fs::path real = s.dir / "real";
    // Frees the name `watched` for the link made below, while the files stay within reach under
    // `real`.
    fs::rename(s.watched, real);
    const fs::path shared = s.dir / "shared";
    fs::create_directory(shared);
    // Open to everyone with the sticky bit, as a shared temporary folder is, so the other user can
    // make a link in it.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    // Others may pass through this folder to reach `shared` but not write in it. If they could
    // write, the settings would be refused with code 2 before the link was ever looked at.
    fs::permissions(s.dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    // Made as the other user because the owner of the link is what matters; the callback returns 0
    // on success.
    ASSERT_EQ(test::run_as(test::OTHER_USER,
                           [&] { return ::symlink(real.c_str(), (shared / "w").c_str()) ? 1 : 0; }),
              0);
    fs::create_symlink(shared / "w", s.watched); // root's own link, to theirs
    // The path goes from `watched` to `shared/w` to `real`. The message must name the middle step,
    // the other user's link, and not root's own.
    const std::string refusal = "not acted upon: " + common::to_utf8(shared / "w") + " is a link";
    const test::ShellRun preview = cli(s.dir.path(), {"automate", common::to_utf8(s.watched), "--dry-run"});
    EXPECT_NE(preview.out.find(refusal), std::string::npos) << preview.out;
    const test::ShellRun run = cli(s.dir.path(), {"automate", common::to_utf8(s.watched)});
    // Code 1, not 2: the command itself was valid, but its work was refused. The preview shows the
    // refusal on standard output, the real run on standard error.
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(real / "a.jpg"));
    EXPECT_FALSE(fs::exists(s.dir / "out"));
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// As root, settings that another user could have written are never obeyed.
TEST(AutomateCommand, AsRootSettingsInAFolderOthersCanWriteAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "the refusal is root's";
    // All four cases must give this same text, whichever folder is the open one.
    constexpr std::string_view REFUSAL =
        "reads its settings only from a folder that no other user can change";
    {
        Watched s; // the working folder itself is open to everyone
        fs::permissions(s.dir.path(), fs::perms::all);
        const test::ShellRun run = cli(s.dir.path(), {"automate", common::to_utf8(s.watched)});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(REFUSAL), std::string::npos) << run.err;
        EXPECT_TRUE(fs::exists(s.watched / "a.jpg"));
    }
    {
        Watched s; // settings named on the command line, in an open folder
        test::TempDir open;
        fs::permissions(open.path(), fs::perms::all);
        // The same valid settings are copied, so only the place they are read from can cause the
        // refusal.
        fs::copy_file(s.dir / "automation_config.json", open / "automation_config.json");
        const test::ShellRun run = cli(s.dir.path(), {"automate", common::to_utf8(s.watched), "--config",
                                                      common::to_utf8(open / "automation_config.json")});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(REFUSAL), std::string::npos) << run.err;
        EXPECT_TRUE(fs::exists(s.watched / "a.jpg"));
    }
    {
        Watched s; // every command, the sorting profiles of an open working folder too
        fs::permissions(s.dir.path(), fs::perms::all);
        // The file holds no profile called "any", yet the folder is what gets reported.
        s.dir.write("sorting_profiles.json", "{}");
        const test::ShellRun run =
            cli(s.dir.path(), {"sort", common::to_utf8(s.watched), "--profile", "any"});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(REFUSAL), std::string::npos) << run.err;
    }
    {
        Watched s; // the program's own folder, which may hold the renaming profiles, open to everyone
        test::TempDir programs;
        fs::permissions(programs.path(), fs::perms::all);
        fs::copy_file(TESSALY_CLI, programs / "tessaly-cli");
        // Built by hand because `cli` always starts `TESSALY_CLI` from its own place, and here the
        // copy in the open folder has to run. The working folder keeps its permissions, so it
        // cannot be the cause of the refusal.
        const auto run = test::run_shell("cd " + shell_quote(common::to_utf8(s.dir.path())) + " && HOME=" +
                                             shell_quote(common::to_utf8(s.dir / "home")) + " " +
                                             shell_quote(common::to_utf8(programs / "tessaly-cli")) + " runs",
                                         s.dir / "err");
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(REFUSAL), std::string::npos);
    }
}

} // namespace
} // namespace tessaly
