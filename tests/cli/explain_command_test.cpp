/*
 * Runs automate --explain through a shell and checks its exact report and its refusals. The
 * fixture writes one watched file and a configuration of three rules into a temporary folder, and
 * each test starts the program there, so relative paths in the arguments resolve against that
 * folder. Output and errors arrive as one string, so a refusal's text is found whichever stream
 * carried it.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/config/json_text.hpp"
#include "tests/support/shell_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using config::Json;

// tessaly-cli automate with `args`, in `cwd` with a home of its own; its errors come with its output.
test::ShellRun explain_cli(const fs::path& cwd, const std::string& args) {
    // The arguments go in unquoted, so the shell splits them and one string can hold several flags
    // with their values.
    return test::run_shell("cd '" + common::to_utf8(cwd) + "' && HOME='" + common::to_utf8(cwd / "home") +
                           "' XDG_STATE_HOME='" + common::to_utf8(cwd / "state") +
                           "' '" TESSALY_CLI "' automate " + args + " 2>&1");
}

class Explain : public ::testing::Test {
protected:
    void SetUp() override {
        // 3000 bytes is over the 1 KB limit used below, so that size leaf fails: rule 2's "all"
        // fails with it, while rule 3's "none" holds because of it.
        dir.write("watched/draft-notes.pdf", std::string(3000, 'x'));
        Json rules = Json::array();
        Json first = Json::object();
        first["criteria"] = "Extension";
        first["Operation"] = "equals";
        first["Value"] = "pdf";
        // An empty action lets this rule hold without acting, so the report has to pass over it to
        // find the rule that acts.
        first["Action"] = "";
        rules.push_back(first);
        Json second = Json::object();
        second["Conditions"] =
            Json::parse(R"J({"all": [{"name_matches": "^draft"}, {"size": {"max": "1 KB"}}]})J");
        second["Action"] = "Delete";
        rules.push_back(second);
        Json third = Json::object();
        third["Conditions"] = Json::parse(R"J({"none": [{"size": {"max": "1 KB"}}]})J");
        third["Action"] = "Move";
        third["Details"] = common::to_utf8(dir / "big");
        rules.push_back(third);
        Json record = Json::object();
        // The automation is disabled here, and the explanation is still expected.
        record["settings"] = Json{{"enabled", false}, {"frequency", 60}};
        record["rules"] = rules;
        // The explicit arrays keep folder and record a two-element list; a bare brace list of such
        // pairs becomes an object, as in the settings above.
        const Json config = Json::array({Json::array({common::to_utf8(dir / "watched"), record})});
        dir.write("automation_config.json", config.dump(1));
    }
    test::TempDir dir;
};

TEST_F(Explain, SaysPerRuleWhichLeavesHeldAndWhichRuleActs) {
    const auto run = explain_cli(dir.path(), "--explain watched/draft-notes.pdf");
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out, "rule 1 (no action): holds\n"
                       "  [yes] Extension equals pdf: extension is .pdf\n"
                       "rule 2 (Delete): does not hold\n"
                       "  [no]  all of:\n"
                       "    [yes] name matches ^draft: name is draft-notes.pdf\n"
                       "    [no]  size at most 1 KB: size is 3000 bytes\n"
                       "rule 3 (Move): holds\n"
                       "  [yes] none of:\n"
                       "    [no]  size at most 1 KB: size is 3000 bytes\n"
                       "Acts: rule 3 (Move), the first rule with an action that holds\n");
    EXPECT_TRUE(fs::exists(dir / "watched" / "draft-notes.pdf")) << "explaining changes nothing";
}

TEST_F(Explain, RefusesWhatItCannotExplain) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--explain watched/missing.pdf", "'watched/missing.pdf' is not a file"},
        {"--explain", "--explain needs a FILE"},
        {"--explain watched/draft-notes.pdf --dry-run", "--explain goes without --dry-run and --json"},
        {"--explain home/x.pdf", "is not a watched folder"},
    };
    // This file has to exist, so that the refusal comes from its unwatched folder and not from a
    // missing file.
    fs::create_directories(dir / "home");
    dir.write("home/x.pdf", "x");
    for (const auto& c : cases) {
        const auto run = explain_cli(dir.path(), c.args);
        EXPECT_EQ(run.code, 2) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << " gave: " << run.out;
    }
}

} // namespace
} // namespace tessaly
