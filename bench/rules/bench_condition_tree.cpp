// The deciding time of an automation pass (listing the folder and finding each file's rule, no
// action) over 10,000 files, for a rule tree of 8 leaves with regular expressions, a size range
// and dates, against the same pass with one plain criterion, and against find(1) with the
// equivalent -regex -size -mtime expression. Every leaf is evaluated for every file: the tree
// holds for none of them only at its last leaf, the size. Its patterns are literal ("\.pdf$",
// "^draft"), as most are; the same tree with patterns that need the regular-expression automaton
// is timed beside it for information.
// Usage: bench_condition_tree [WORK_DIR] [--rounds N]   (WORK_DIR is made, used and removed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "back_function/automation/pass_rules.hpp"
#include "back_function/common/paths.hpp"
#include "bench/result_line.hpp"

namespace fs = std::filesystem;
using tessaly::config::Json;
using Seconds = std::chrono::duration<double>;

namespace {

constexpr int kFiles = 10000;

const char* const TREE = R"J({"all": [
  {"criteria": "Name", "Operation": "contains", "Value": "file"},
  {"any": [{"name_matches": "\\.docx$", "ignore_case": true}, {"name_matches": "\\.pdf$", "ignore_case": true}]},
  {"none": [{"name_matches": "^draft"}, {"path_matches": "/Archive/"}]},
  {"date": "created", "within_last": "3650 days"},
  {"date": "modified", "within_last": "3650 days"},
  {"size": {"min": "5 MB", "max": "2 GB"}}]})J";

// The same tree with patterns that need the automaton (alternatives, classes, optional parts).
const char* const AUTOMATON_TREE = R"J({"all": [
  {"criteria": "Name", "Operation": "contains", "Value": "file"},
  {"any": [{"name_matches": "\\.(docx|doc)$", "ignore_case": true}, {"name_matches": "\\.(pdf|ps)$", "ignore_case": true}]},
  {"none": [{"name_matches": "^draft[-_]"}, {"path_matches": "/Arch(ive)?/"}]},
  {"date": "created", "within_last": "3650 days"},
  {"date": "modified", "within_last": "3650 days"},
  {"size": {"min": "5 MB", "max": "2 GB"}}]})J";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// How long one pass takes to decide every file's rule; `acting` counts the files some rule takes.
double deciding_time(const fs::path& folder, const Json& rules, std::size_t& acting) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto files = tessaly::automation::pass_files(folder);
    const auto compiled = tessaly::automation::compile_rules(rules);
    const auto now = tessaly::automation::Clock::now();
    acting = 0;
    for (const auto& path : files) {
        tessaly::automation::FileFacts facts(path, tessaly::common::to_utf8(path.filename()));
        if (tessaly::automation::acting_rule(compiled, facts, now)) ++acting;
    }
    return Seconds(std::chrono::steady_clock::now() - t0).count();
}

double find_time(const fs::path& folder) {
    const std::string command =
        "find '" + folder.string() +
        "' -maxdepth 1 -type f -regextype posix-extended -iregex '.*/[^/]*file[^/]*\\.(docx|pdf)' "
        "! -name 'draft*' -size +5M -size -2G -mtime -3650 > /dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    return Seconds(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "tessaly-bench-tree";
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            work = a;
    }
    fs::remove_all(work);
    const fs::path folder = work / "watched";
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder / ("file_" + std::to_string(i) + ".pdf")) << i;

    Json tree_rule = Json::object();
    tree_rule["Conditions"] = Json::parse(TREE);
    tree_rule["Action"] = "Delete";
    const Json tree_rules = Json::array({tree_rule});
    tree_rule["Conditions"] = Json::parse(AUTOMATON_TREE);
    const Json automaton_rules = Json::array({tree_rule});
    const Json plain_rules = Json::array({Json{
        {"criteria", "Size (MB)"}, {"Operation", "greater than"}, {"Value", "5"}, {"Action", "Delete"}}});

    std::vector<double> tree_times, plain_times, find_times, automaton_times;
    std::size_t acting_tree = 0, acting_plain = 0, acting_automaton = 0;
    for (int r = 0; r < rounds; ++r) {
        plain_times.push_back(deciding_time(folder, plain_rules, acting_plain));
        tree_times.push_back(deciding_time(folder, tree_rules, acting_tree));
        find_times.push_back(find_time(folder));
        automaton_times.push_back(deciding_time(folder, automaton_rules, acting_automaton));
    }
    fs::remove_all(work);
    if (acting_tree != 0 || acting_plain != 0 || acting_automaton != 0) {
        std::printf("FAIL\tcondition tree deciding\tthe rules took files they should not (%zu, %zu)\n",
                    acting_tree, acting_plain);
        return 1;
    }
    const double tree = median(tree_times), plain = median(plain_times), find = median(find_times);
    const double automaton = median(automaton_times);
    std::printf(
        "8-leaf tree: %.1f ms (%.1f ms with patterns that need the automaton), one criterion: %.1f ms, "
        "find: %.1f ms (10,000 files, median of %d)\n",
        tree * 1e3, automaton * 1e3, plain * 1e3, find * 1e3, rounds);
    tessaly::bench::print_result("condition tree vs one criterion, 10k files", tree, plain, "s",
                                 "ratio<=1.2");
    tessaly::bench::print_result("condition tree vs find -regex -size -mtime, 10k files", tree, find, "s",
                                 "ratio<1");
    tessaly::bench::print_result("condition tree with automaton patterns vs one criterion, 10k files",
                                 automaton, plain, "s", "-");
    return 0;
}
