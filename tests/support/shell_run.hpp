#pragma once
// A command line run through the shell, as a user's terminal runs tessaly-cli. POSIX only (popen
// and its wait status): tests/CMakeLists.txt leaves a file that includes this out of the Windows
// suite, as it does a file that includes <sys/wait.h>.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace tessaly::test {

// `s` as one word of a shell command line, whatever it holds.
inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct ShellRun {
    int code = -1; // the exit status; -1 when the command did not exit on its own
    std::string out, err;
};

// Runs `command` and gives back what it wrote on its standard output and its exit status. With
// `err_file`, the command's standard error goes there and is read back into `err`.
inline ShellRun run_shell(std::string command,
                          const std::optional<std::filesystem::path>& err_file = std::nullopt) {
    if (err_file) command += " 2>" + shell_quote(err_file->string());
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (err_file) run.err = read_file(*err_file);
    return run;
}

} // namespace tessaly::test
