// tessaly-cli vips: the versions of the VIP files from the command line, as a user's shell runs it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/vips/backup.hpp"
#include "tests/support/shell_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using config::Json;
using test::u8;

using test::shell_quote;

// A tracked file with three saved versions, made in-process by the backup code; the tests then run
// the program as a separate process on the same files.
class VipsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "home");
        save_config(Json::object());
        for (int n = 0; n < 3; ++n) {
            // The temporary stream closes at the end of this statement, so the new text is on disk
            // before the backup reads it. Each draft differs from the last, so each pass has a
            // change to save.
            std::ofstream(file, std::ios::trunc) << "draft " << n;
            std::tm t{};
            // Years count from 1900 and the month stays 0 for January, so the three passes are
            // stamped 20250101_000000, 20250101_010000 and 20250101_020000. A fixed clock gives
            // the tests names they can spell out and keeps three quick passes from sharing a
            // second.
            t.tm_year = 125;
            t.tm_mday = 1;
            t.tm_hour = n;
            vips::create_backup_on_change({u8(file)}, u8(backups), u8(dir / "vips_hashes.json"),
                                          vips::BackupOptions{.local_now = [t] { return t; }, .stop = {}});
        }
    }
    // Replaces the whole file, so a test that calls it again to change the settings also starts
    // with an empty history.
    void save_config(const Json& settings) {
        Json config = Json::object();
        config["settings"] = settings;
        config["files"] = Json::object();
        config["files"][u8(file)] = {{"enabled", true},
                                     {"frequency", "Every 1 min"},
                                     {"backups", true},
                                     {"destination", u8(backups)},
                                     {"history", Json::array()}};
        std::ofstream(dir / "vips_config.json", std::ios::trunc) << config::json_text(config, 1);
    }
    // Read from disk on each call, because the program changes the file from another process.
    Json history() const {
        return config::parse_json_text(
            test::read_file(dir / "vips_config.json"))["files"][u8(file)]["history"];
    }
    // Each argument is quoted by itself and so reaches the program as one word. All calls of a
    // test share one home and state folder, which lets an undo find what an earlier run recorded.
    // The empty XDG_DATA_HOME keeps data under the test's home.
    test::ShellRun cli(const std::vector<std::string>& args) const {
        std::string command = "cd " + shell_quote(u8(dir.path())) +
                              " && HOME=" + shell_quote(u8(dir / "home")) +
                              " XDG_DATA_HOME= XDG_STATE_HOME=" + shell_quote(u8(dir / "state")) + " " +
                              shell_quote(TESSALY_CLI);
        for (const auto& a : args)
            command += " " + shell_quote(a);
        return test::run_shell(command, dir / "err");
    }

    // The two paths below are initialised from this folder, so it has to be declared first.
    test::TempDir dir;
    fs::path file = dir.write("docs/plan.txt", "");
    fs::path backups = dir / "docs/Backups";
};

TEST_F(VipsCommand, ListsTheVersionsAsJson) {
    const auto run = cli({"vips", "versions", u8(file), "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    const Json out = config::parse_json_text(run.out);
    ASSERT_EQ(out["versions"].size(), 3u);
    EXPECT_EQ(out["versions"][0]["version"], "20250101_000000");
    EXPECT_EQ(out["versions"][2]["sha256"].get<std::string>().size(), 64u);
    // Each draft is 7 bytes long, so three versions come to 21.
    EXPECT_EQ(out["logical_bytes"], 3 * std::string("draft 0").size());
    // A path typed relative to the working folder names the same tracked file.
    EXPECT_EQ(cli({"vips", "versions", "docs/plan.txt"}).code, 0);
}

TEST_F(VipsCommand, RestoresAVersionThatUndoTakesBack) {
    // This text is in none of the three versions, so undo can bring it back only if the restore
    // kept it.
    std::ofstream(file, std::ios::trunc) << "today";
    const auto dry = cli({"vips", "restore", u8(file), "--version", "20250101_000000", "--dry-run"});
    ASSERT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(test::read_file(file), "today");

    const auto run = cli({"vips", "restore", u8(file), "--version", "20250101_000000"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(test::read_file(file), "draft 0");
    EXPECT_NE(run.err.find("recorded as run"), std::string::npos) << run.err;
    // One entry after two restore commands: the dry run left none.
    ASSERT_EQ(history().size(), 1u);
    EXPECT_NE(history()[0].get<std::string>().find("Restored version 20250101_000000"), std::string::npos);

    const auto undo = cli({"undo"});
    EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
    EXPECT_EQ(test::read_file(file), "today");
}

TEST_F(VipsCommand, FailuresSayWhyAndExitNonZero) {
    // Exit code 1 goes with a complete command whose version or file is not known, 2 with a
    // command that is itself incomplete or unknown.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const std::vector<Case> cases{
        {{"vips", "restore", u8(file), "--version", "20990101_000000"}, 1, "no version 20990101_000000"},
        {{"vips", "restore", u8(file)}, 2, "--version"},
        {{"vips", "versions", u8(dir / "untracked.txt")}, 1, "is not a tracked file"},
        {{"vips", "shred"}, 2, "unknown vips command"},
        {{"vips"}, 2, "vips needs"},
    };
    for (const auto& c : cases) {
        const auto run = cli(c.args);
        EXPECT_EQ(run.code, c.code) << c.args.back();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // None of the failed commands touched the file, which still holds the last draft.
    EXPECT_EQ(test::read_file(file), "draft 2");
}

TEST_F(VipsCommand, EverySubcommandAnswersHelp) {
    for (const char* sub : {"versions", "restore", "prune", "verify"}) {
        const auto run = cli({"vips", sub, "--help"});
        EXPECT_EQ(run.code, 0) << sub;
        EXPECT_NE(run.out.find(std::string("tessaly-cli vips ") + sub), std::string::npos) << sub;
    }
}

TEST_F(VipsCommand, VerifyReportsADamagedCopyOnceInTheHistory) {
    // The copies verify before the damage, so the later failure comes from the changed byte alone.
    EXPECT_EQ(cli({"vips", "verify"}).code, 0);
    const fs::path victim = backups / "plan_20250101_010000.txt";
    // Only the first byte changes, from "draft 1" to "Draft 1". Length and modification time stay
    // the same, so the damage shows only when the content is read.
    const auto mtime = fs::last_write_time(victim);
    { std::fstream(victim, std::ios::in | std::ios::out).put('D'); }
    // The block above has closed the stream by now; a write flushed after this call would change
    // the time again.
    fs::last_write_time(victim, mtime);
    const auto run = cli({"vips", "verify"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("DAMAGED  " + u8(victim)), std::string::npos) << run.out;
    // The damage still fails the second check, but the history keeps its single entry, without a
    // repeat count.
    EXPECT_EQ(cli({"vips", "verify"}).code, 1);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_NE(history()[0].get<std::string>().find(u8(victim)), std::string::npos);
    EXPECT_EQ(history()[0].get<std::string>().find("(×"), std::string::npos) << "told again";
}

TEST_F(VipsCommand, PruneShowsItsPlanWhileOffAndRemovesWhatItShowedOnceOn) {
    // Without "enabled" the retention plan is off: the dry run still shows it, and a real prune
    // removes nothing.
    save_config(Json{{"is_active", false}, {"retention", {{"every_days", 100000}, {"max_versions", 1}}}});
    const auto shown = cli({"vips", "prune", "--dry-run"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("the retention plan is off"), std::string::npos) << shown.out;
    EXPECT_EQ(cli({"vips", "prune"}).out.find("Nothing to prune") != std::string::npos, true);
    EXPECT_TRUE(fs::exists(backups / "plan_20250101_000000.txt"));

    // Only "enabled" differs from the settings above. With one version allowed, the two older
    // copies go and the newest, 020000, stays.
    save_config(Json{{"is_active", false},
                     {"retention", {{"enabled", true}, {"every_days", 100000}, {"max_versions", 1}}}});
    const auto run = cli({"vips", "prune"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(backups / "plan_20250101_000000.txt"));
    EXPECT_FALSE(fs::exists(backups / "plan_20250101_010000.txt"));
    EXPECT_TRUE(fs::exists(backups / "plan_20250101_020000.txt"));
    // Pruned copies move to the trash under the test's home, and undo puts them back from the same
    // run.
    EXPECT_TRUE(fs::exists(dir / "home/.local/share/Trash/files/plan_20250101_000000.txt"));
    EXPECT_EQ(cli({"undo"}).code, 0);
    EXPECT_TRUE(fs::exists(backups / "plan_20250101_000000.txt"));
}

} // namespace
} // namespace tessaly
