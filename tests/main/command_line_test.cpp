/*
 * Feeds argument lists, without the program name, to CommandLine::parse and compares four flags
 * and the error text with a table, then checks the help and version texts. An empty error means
 * that the line was accepted.
 */
#include <gtest/gtest.h>

#include "main/shell/CommandLine.hpp"

namespace tessaly {
namespace {

// Rows fill this by position, so a swap among the four bools would still compile and quietly
// change what they expect.
struct LineCase {
    const char* name;
    QStringList arguments;
    bool hidden, quiet, help, version;
    const char* error;
};

class CommandLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, ReadsTheOptions) {
    const auto& c = GetParam();
    const CommandLine line = CommandLine::parse(c.arguments);
    EXPECT_EQ(line.hidden, c.hidden);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
    EXPECT_EQ(line.error, QString::fromUtf8(c.error));
    // The separate text-only check must agree with the full parse, even when a bad option comes
    // before --help.
    EXPECT_EQ(CommandLine::asks_for_text_only(c.arguments), c.help || c.version);
}

// Errors do not stop the reading: "--bogus --help" gives both the error and help. Only the first
// bad option is reported, so "--hiden --bogus" names --hiden. Row names become test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineCases,
    ::testing::Values(
        LineCase{"None", {}, false, false, false, false, ""},
        LineCase{"Autostart", {"--hidden", "--quiet"}, true, true, false, false, ""},
        LineCase{"AllowRootIsNoError", {"--allow-root", "--hidden"}, true, false, false, false, ""},
        LineCase{"Help", {"--help"}, false, false, true, false, ""},
        LineCase{"ShortHelp", {"-h"}, false, false, true, false, ""},
        LineCase{"Version", {"--version"}, false, false, false, true, ""},
        LineCase{"ShortVersion", {"-v"}, false, false, false, true, ""},
        LineCase{
            "UnknownOption", {"--hiden", "--bogus"}, false, false, false, false, "unknown option --hiden"},
        LineCase{
            "Argument", {"/some/folder"}, false, false, false, false, "unexpected argument /some/folder"},
        LineCase{
            "HelpBesideABadOne", {"--bogus", "--help"}, false, false, true, false, "unknown option --bogus"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, HelpListsTheOptionsItHasAndVersionNamesTheRelease) {
    const QString help = CommandLine::help_text();
    EXPECT_TRUE(help.startsWith("Usage: tessaly [OPTION]...\n"));
    // The newline and two spaces require each option to open its own line in the list.
    for (const char* option : {"--hidden", "--quiet", "--allow-root", "--version, -v", "--help, -h"})
        EXPECT_TRUE(help.contains(QStringLiteral("\n  ") + option)) << option;
    EXPECT_EQ(CommandLine::version_text(), "tessaly " TESSALY_VERSION "\n");
}

} // namespace
} // namespace tessaly
