/*
 * Turns the file name into facts about that file and prints each line the rule engine returns for
 * them.
 */
#include "cli/explain_command.hpp"

#include <cstdio>
#include <filesystem>

#include "back_function/automation/explain.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"

namespace tessaly::cli {

int explain_file(const config::Json& rules, const std::string& file) {
    const std::filesystem::path path = common::to_path(file);
    std::error_code ec;
    // With the error code passed in, a missing or unreachable path also ends here, with status 2
    // instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec)) {
        std::fprintf(stderr, "tessaly-cli: '%s' is not a file\n", file.c_str());
        return 2;
    }
    automation::FileFacts facts(path, common::to_utf8(path.filename()));
    for (const auto& line : automation::explain_rules(rules, facts, automation::Clock::now()))
        common::print_line(line);
    return 0;
}

} // namespace tessaly::cli
