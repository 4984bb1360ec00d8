// Versions of VIP files at scale: 100 files with 10 versions each, 80 % of the versions
// duplicates of an earlier content (each file alternates between two contents). Measures listing
// every version, working out the retention plan, the space the copies take against the distinct
// content (du), and verifying every copy against sha256sum over the same files.
//   vips_versions [FOLDER] [MIB_PER_VERSION]   (default: a folder under /tmp, 1 MiB: 1 GB of
//   versions, a tenth of the 10 GB the targets were set for; the ratios do not depend on it)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/vips/backup.hpp"
#include "back_function/vips/monitor.hpp"
#include "back_function/vips/retention.hpp"
#include "back_function/vips/verify.hpp"
#include "back_function/vips/versions.hpp"
#include "bench/result_line.hpp"

namespace fs = std::filesystem;
using namespace tessaly;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
            out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path root =
        argc > 1 ? fs::path(argv[1])
                 : fs::temp_directory_path() / ("tessaly-vips-versions-" + std::to_string(getpid()));
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    const std::size_t size = mib << 20;
    constexpr int FILES = 100, VERSIONS = 10;
    fs::create_directories(root / "files");
    const std::string store = (root / "vips_hashes.json").string();
    // The backups' console lines are not the benchmark's output.
    common::ConsoleCapture quiet;

    // Two contents per file, each the size of a version, differing from the first byte on.
    vips::Json files = vips::Json::object();
    std::vector<std::pair<std::string, vips::Json>> tracked;
    for (int f = 0; f < FILES; ++f) {
        const fs::path file = root / "files" / ("doc" + std::to_string(f) + ".bin");
        const std::string path = file.string();
        files[path] = vips::new_record(path);
        for (int v = 0; v < VERSIONS; ++v) {
            {
                std::string content(size, static_cast<char>('a' + f % 26));
                content[0] = static_cast<char>(v % 2);
                content[1] = static_cast<char>(f);
                std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
            }
            std::tm t{};
            t.tm_year = 124;
            t.tm_mon = v;
            t.tm_mday = 1 + f % 28;
            vips::create_backup_on_change({path}, files[path]["destination"], store,
                                          vips::BackupOptions{.local_now = [t] { return t; }, .stop = {}});
        }
        tracked.emplace_back(path, files[path]);
    }

    // Listing every version of every file, the index warm.
    vips::VersionIndex index(vips::index_beside(store));
    std::size_t listed = 0;
    auto start = Clock::now();
    const std::vector<vips::VersionList> lists = vips::list_all_versions(tracked, index);
    const double list_ms = ms_since(start);
    for (const auto& l : lists)
        listed += l.versions.size();
    if (listed != FILES * VERSIONS) {
        bench::print_failure("vips versions: listing", "listed " + std::to_string(listed) + " versions");
        return 1;
    }
    bench::print_result("vips versions: list 1,000 versions of 100 files", list_ms, std::nullopt, "ms",
                        "ours<=100");

    // The retention plan over all of them.
    vips::RetentionPolicy policy;
    policy.max_versions = 5;
    start = Clock::now();
    std::vector<std::pair<std::string, std::vector<vips::Removal>>> removals;
    for (std::size_t i = 0; i < lists.size(); ++i)
        removals.emplace_back(tracked[i].first,
                              vips::plan_retention(lists[i].versions, policy, vips::wall_now()));
    const auto plan = vips::prune_plan(removals);
    const double plan_ms = ms_since(start);
    bench::print_result("vips versions: prune plan over 1,000 versions (" +
                            std::to_string(plan.operations.size()) + " removals)",
                        plan_ms, std::nullopt, "ms", "ours<=200");

    // Space: du counts a content under several names once, as the volume stores it.
    const std::string du =
        run_output("du -s -B1 " + shell_quote((root / "files" / "Backups").string()) + " | cut -f1");
    const double used = std::strtod(du.c_str(), nullptr);
    const double distinct = 2.0 * FILES * static_cast<double>(size);
    bench::print_result("vips versions: space used (du) vs distinct content", used / 1048576.0,
                        distinct / 1048576.0, "MiB", "ratio<=1.1");

    // Verify against sha256sum over the same copies, both from the page cache.
    std::string list_file = (root / "copies.txt").string();
    {
        std::ofstream out(list_file);
        for (const auto& l : lists)
            for (const auto& v : l.versions)
                out << v.path << '\0';
    }
    (void)run_output("xargs -0 cat < " + shell_quote(list_file) + " > /dev/null");
    start = Clock::now();
    const auto report =
        vips::verify_versions(tracked, vips::VerifyOptions{.hash_store = store, .stop = {}, .progress = {}});
    const double verify_ms = ms_since(start);
    start = Clock::now();
    (void)run_output("xargs -0 sha256sum < " + shell_quote(list_file) + " > /dev/null");
    const double sha_ms = ms_since(start);
    if (report.checked != listed || !report.findings.empty()) {
        bench::print_failure("vips versions: verify", std::to_string(report.findings.size()) + " findings");
        return 1;
    }
    // Throughput: ours / sha256sum's, so at least 0.9.
    bench::print_result("vips versions: verify throughput vs sha256sum (" + std::to_string(listed) +
                            " copies, " + std::to_string(listed * mib) + " MiB)",
                        static_cast<double>(listed * size) / 1048576.0 / (verify_ms / 1000.0),
                        static_cast<double>(listed * size) / 1048576.0 / (sha_ms / 1000.0), "MiB/s",
                        "ratio>=0.9");
    if (argc <= 1) fs::remove_all(root);
    return 0;
}
