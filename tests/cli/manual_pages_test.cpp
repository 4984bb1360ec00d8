// The manual pages against the programs' own help: whatever a program's --help offers (every
// subcommand and every flag, those added later too) must be in its page as the page renders.
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

struct Output {
    int code = -1;
    std::string out, err;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Output run(const std::string& command_line) {
    test::TempDir dir;
    const auto err_file = dir / "err";
    Output o;
    FILE* pipe = popen((command_line + " 2>" + quoted(err_file.string()) + " </dev/null").c_str(), "r");
    if (!pipe) return o;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
        o.out.append(buf, n);
    const int status = pclose(pipe);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = test::read_file(err_file);
    return o;
}

Output run_program(const std::string& program, const std::vector<std::string>& args) {
    std::string line = quoted(program);
    for (const auto& a : args)
        line += " " + quoted(a);
    return run(line);
}

// The page as man shows it: wide, unhyphenated lines, so that a flag is never cut in two.
Output rendered(const std::string& page) {
    return run("MANWIDTH=250 LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat man --nh --nj --warnings -l " +
               quoted(page));
}

std::string page_path(const char* name) {
    return std::string(test::source_dir()) + "/share/man/" + name;
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// `word` standing alone in `text`, not as part of a longer word or flag.
bool has_word(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !word_char(text[at - 1]);
        const std::size_t end = at + word.size();
        if (starts && (end == text.size() || !word_char(text[end]))) return true;
    }
    return false;
}

// Every option a help text names: "--dry-run", "-h", Qt's "-platform".
std::set<std::string> flags_in(const std::string& help) {
    static const std::regex flag(R"((^|[^A-Za-z0-9_-])(--?[a-z][a-z0-9-]*))");
    std::set<std::string> flags;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), flag); it != std::sregex_iterator(); ++it)
        flags.insert((*it)[2]);
    return flags;
}

// The subcommands the overview lists, one "  tessaly-cli WORD ..." line each.
std::vector<std::string> subcommands_in(const std::string& help) {
    static const std::regex line(R"((^|\n)  tessaly-cli ([a-z][a-z-]*))");
    std::vector<std::string> words;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), line); it != std::sregex_iterator(); ++it)
        words.push_back((*it)[2]);
    return words;
}

std::string missing_from(const std::string& page_text, const std::set<std::string>& words) {
    std::string missing;
    for (const auto& w : words)
        if (!has_word(page_text, w)) missing += " " + w;
    return missing;
}

struct Program {
    const char* name;
    const char* executable;
    const char* page;
};

std::vector<Program> programs() {
    std::vector<Program> list{{"tessaly", TESSALY_WINDOW, "tessaly.1"},
                              {"tessaly_cli", TESSALY_CLI, "tessaly-cli.1"}};
#ifdef TESSALY_JOURNALD
    list.push_back({"tessaly_journald", TESSALY_JOURNALD, "tessaly-journald.8"});
#endif
    return list;
}

void PrintTo(const Program& program, std::ostream* os) {
    *os << program.name;
}

class ManualPage : public testing::TestWithParam<Program> {};

TEST_P(ManualPage, RendersWithoutWarnings) {
    const Output page = rendered(page_path(GetParam().page));
    EXPECT_EQ(page.code, 0);
    EXPECT_EQ(page.err, "");
    EXPECT_TRUE(page.out.find("NAME") != std::string::npos && page.out.find("SYNOPSIS") != std::string::npos)
        << page.out;
}

TEST_P(ManualPage, NamesEveryOptionOfTheHelp) {
    const Output help = run_program(GetParam().executable, {"--help"});
    ASSERT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    const std::set<std::string> flags = flags_in(help.out);
    ASSERT_TRUE(flags.contains("--help")) << help.out;
    const Output page = rendered(page_path(GetParam().page));
    ASSERT_EQ(page.code, 0) << page.err;
    EXPECT_EQ(missing_from(page.out, flags), "") << "options of --help that " << GetParam().page << " lacks";
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage, testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each subcommand the overview lists answers --help, -h and "help WORD" with its own usage, and
// its page describes the subcommand with each of its options.
TEST(TessalyCliHelp, EverySubcommandAnswersHelpAndIsInThePage) {
    const Output overview = run_program(TESSALY_CLI, {"--help"});
    ASSERT_EQ(overview.code, 0);
    const std::vector<std::string> subcommands = subcommands_in(overview.out);
    for (const char* known : {"info", "sort", "rename", "automate", "journal", "history", "runs", "undo"})
        EXPECT_NE(std::find(subcommands.begin(), subcommands.end(), known), subcommands.end())
            << known << " is not in the overview";
    const Output page = rendered(page_path("tessaly-cli.1"));
    ASSERT_EQ(page.code, 0) << page.err;
    for (const auto& sub : subcommands) {
        if (sub == "--version" || sub == "--help") continue;
        SCOPED_TRACE(sub);
        const Output help = run_program(TESSALY_CLI, {sub, "--help"});
        EXPECT_EQ(help.code, 0) << help.err;
        EXPECT_EQ(help.err, "");
        EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("tessaly-cli " + sub), std::string::npos) << help.out;
        // More than the one synopsis line: what the command does and its options.
        EXPECT_GE(std::count(help.out.begin(), help.out.end(), '\n'), 4) << help.out;
        for (const std::vector<std::string>& asked : {std::vector<std::string>{sub, "-h"}, {"help", sub}}) {
            const Output again = run_program(TESSALY_CLI, asked);
            EXPECT_EQ(again.code, 0) << asked[0] << " " << asked[1] << ": " << again.err;
            EXPECT_EQ(again.out, help.out) << asked[0] << " " << asked[1];
        }
        EXPECT_TRUE(has_word(page.out, "tessaly-cli " + sub))
            << "the synopsis of tessaly-cli.1 lacks " << sub;
        EXPECT_EQ(missing_from(page.out, flags_in(help.out)), "")
            << "options of " << sub << " --help missing";
    }
}

// Help comes before everything a command would check: a first argument that would be refused
// (a path that is no file, a missing profile) does not turn --help into an error.
TEST(TessalyCliHelp, HelpWinsOverArgumentsThatWouldFail) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--help"},
                                                 {"info", "/no/such/file", "-h"},
                                                 {"sort", "--bogus", "--help"},
                                                 {"journal", "--help"},
                                                 {"undo", "--help"}}) {
        const Output o = run_program(TESSALY_CLI, args);
        EXPECT_EQ(o.code, 0) << args[0] << " " << args[1] << ": " << o.err;
        EXPECT_EQ(o.err, "") << args[0] << " " << args[1];
        EXPECT_EQ(o.out.rfind("Usage", 0), 0u) << o.out;
    }
    const Output unknown = run_program(TESSALY_CLI, {"help", "frobnicate"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos) << unknown.err;
}

} // namespace
} // namespace tessaly
