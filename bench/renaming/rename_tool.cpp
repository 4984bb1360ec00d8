// `renaming_bench_tool DIR ...` runs the arguments of `tessaly-cli rename` in one process,
// so compare.sh can time the engine against exiftool and the Perl rename.
#include <iostream>
#include <string>
#include <vector>

#include "back_function/renaming/rename_command.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tessaly::renaming::run_rename_command(args, std::cout, std::cerr);
}
