// A worker pass over 10,000 files against find(1) on the same folder:
//   listing: a pass that no rule matches   vs  find DIR -maxdepth 1 -type f
//   moving:  a pass that moves every file  vs  find DIR -maxdepth 1 -type f -exec mv -t DEST {} +
//            (once without the record of runs, once with it, as the program runs it)
// and a Rename pass over 2,000 files giving them all one name against one giving each its own,
// and the preview of that pass against the pass.
// Each figure is the median of several rounds; the ratios are printed at the end.
// Usage: bench_automation [WORK_DIR] [--rounds N]   (WORK_DIR is made, used and removed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "back_function/automation/pass_plan.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/runs/run_store.hpp"
#include "bench/result_line.hpp"

namespace fs = std::filesystem;
using tessaly::config::Json;
using Seconds = std::chrono::duration<double>;

namespace {

// Also the number of entries the destination must hold after each timed pass that moves files.
constexpr int kFiles = 10000;
constexpr int kRenamed = 2000;

void make_files(const fs::path& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder / ("file_" + std::to_string(i) + ".dat")) << i;
}

// Starts from an empty folder, because the pass before leaves the files under other names and they
// would add to the new ones.
void make_named(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < kRenamed; ++i)
        std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg")) << i;
}

// Measures with the steady clock, which a change of the system time does not move. The result is
// in seconds; the printing below multiplies by 1e3 for milliseconds.
template <class F> double timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - t0).count();
}

// Sorts its own copy, so the caller's rounds keep their order. With an even number it takes the
// upper of the two middle values: 1, 2, 3, 4 gives 3. The vector must not be empty, which holds
// because at least one round is run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ends the benchmark when the command fails, so the time of a broken find never enters a median.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// `details` depends on the action: null for Delete, a folder for Move, and for Rename either a
// plain name or an array of name parts.
Json rule(const char* criteria, const char* operation, const char* value, const char* action, Json details) {
    return Json{{"criteria", criteria},
                {"Operation", operation},
                {"Value", value},
                {"Action", action},
                {"Details", details}};
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    fs::path root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, and max raises that to 1, so each median
            // has a value to take. A "--rounds" with nothing after it falls through to the usage
            // text.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.starts_with("-") && root.empty()) {
            root = arg;
        } else {
            std::fprintf(stderr, "usage: bench_automation [WORK_DIR] [--rounds N]\n");
            return 2;
        }
    }
    // The random number keeps runs started at the same time from working in one folder.
    if (root.empty())
        root = fs::temp_directory_path() / ("tessaly-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    const fs::path src = root / "src", dest = root / "dest";
    // Quoted because the commands go through a shell, which would split a path at its spaces.
    const std::string q_src = "'" + src.string() + "'", q_dest = "'" + dest.string() + "'";

    // Three rules that look at every file and match none, as a folder with unrelated rules sees.
    const Json no_match = Json::array({rule("Extension", "equals", ".xyz", "Delete", nullptr),
                                       rule("Name", "contains", "invoice", "Move", dest.string()),
                                       rule("Extension", "contains", "doc", "Delete", nullptr)});
    const Json move_all = Json::array({rule("Extension", "equals", "dat", "Move", dest.string())});

    // One set of files serves all listing rounds: find only prints them, and names like
    // file_12.dat match none of the three rules.
    make_files(src);
    std::vector<double> find_list, pass_list;
    for (int r = 0; r < rounds; ++r) {
        // Both sides run within each round, so a slow spell of the machine tends to touch both.
        // The time of find includes starting the shell and the process, while the pass runs inside
        // this one.
        find_list.push_back(timed([&] { run("find " + q_src + " -maxdepth 1 -type f > /dev/null"); }));
        pass_list.push_back(timed([&] { tessaly::automation::run_pass(src.string(), no_match); }));
    }

    std::vector<double> find_move, pass_move, recorded_move;
    // The record as the program keeps it: on the same disk, written ahead and confirmed.
    tessaly::automation::WorkerOptions recorded;
    // The database lies outside src and dest, so it is neither moved nor counted. The same store
    // serves every round and is opened before the timing starts.
    recorded.runs = std::make_shared<tessaly::runs::RunStore>(root / "state" / "operations.sqlite");
    // Each of the three timed moves needs a full src and an empty dest. The folders are rebuilt
    // between them, outside the timed calls, since a move uses up its source.
    for (int r = 0; r < rounds; ++r) {
        fs::remove_all(dest);
        fs::create_directories(dest);
        find_move.push_back(
            timed([&] { run("find " + q_src + " -maxdepth 1 -type f -exec mv -t " + q_dest + " {} +"); }));
        fs::remove_all(src);
        make_files(src);
        fs::remove_all(dest);
        fs::create_directories(dest);
        pass_move.push_back(timed([&] { tessaly::automation::run_pass(src.string(), move_all); }));
        // A pass that left files behind would look fast, so its time counts only if all 10,000
        // entries arrived.
        if (std::distance(fs::directory_iterator(dest), fs::directory_iterator{}) != kFiles) {
            std::fprintf(stderr, "the pass did not move every file\n");
            return 1;
        }
        fs::remove_all(src);
        make_files(src);
        fs::remove_all(dest);
        fs::create_directories(dest);
        recorded_move.push_back(
            timed([&] { tessaly::automation::run_pass(src.string(), move_all, recorded); }));
        if (std::distance(fs::directory_iterator(dest), fs::directory_iterator{}) != kFiles) {
            std::fprintf(stderr, "the recorded pass did not move every file\n");
            return 1;
        }
        // Fills src again for the find of the next round.
        fs::remove_all(src);
        make_files(src);
    }
    // Renaming 2,000 files, each to a name of its own ("new_IMG_n.jpg") or all to "same.jpg"
    // ("same.jpg", "same_(1).jpg", ...): the second should cost about what the first does.
    const fs::path photos = root / "photos";
    // The parts join to "new", the separator "_" and the original name, so IMG_0.jpg becomes
    // new_IMG_0.jpg, the name checked after the pass.
    const Json own_names =
        Json::array({rule("Extension", "equals", "jpg", "Rename",
                          Json::parse(R"([{"type": "text", "value": "new", "separator": "_"},
                                                             {"type": "original_name"}])"))});
    const Json one_name = Json::array({rule("Extension", "equals", "jpg", "Rename", "same")});
    std::vector<double> rename_own, rename_one, preview_one;
    for (int r = 0; r < rounds; ++r) {
        make_named(photos);
        rename_own.push_back(timed([&] { tessaly::automation::run_pass(photos.string(), own_names); }));
        if (!fs::exists(photos / "new_IMG_0.jpg")) {
            std::fprintf(stderr, "the pass did not rename the files\n");
            return 1;
        }
        make_named(photos);
        std::size_t planned = 0;
        // The preview must leave the files as they are: the timed rename below works on the same
        // folder without a new make_named(). The number of planned operations is kept so that an
        // incomplete plan is not taken for a quick one.
        preview_one.push_back(timed(
            [&] { planned = tessaly::automation::plan_pass(photos.string(), one_name).operations.size(); }));
        if (planned != kRenamed) {
            std::fprintf(stderr, "the preview did not plan every rename\n");
            return 1;
        }
        rename_one.push_back(timed([&] { tessaly::automation::run_pass(photos.string(), one_name); }));
        // One file gets same.jpg and the other 1,999 are numbered from 1, so same_(1999).jpg
        // exists only if the numbering went all the way.
        if (!fs::exists(photos / ("same_(" + std::to_string(kRenamed - 1) + ").jpg"))) {
            std::fprintf(stderr, "the pass did not give every file the one name\n");
            return 1;
        }
    }
    // The times are already in memory, so the whole work folder can go before the results are
    // worked out.
    fs::remove_all(root);

    // Own time over the peer's: medians of 30 ms for the pass and 12 ms for find give 2.50, and
    // lower is better.
    const double list_ratio = median(pass_list) / median(find_list);
    const double move_ratio = median(pass_move) / median(find_move);
    std::printf("files: %d, rounds: %d (medians)\n", kFiles, rounds);
    std::printf("no-match pass  %8.2f ms   find -type f          %8.2f ms   ratio %.2f (target <= 3)\n",
                median(pass_list) * 1e3, median(find_list) * 1e3, list_ratio);
    std::printf("moving pass    %8.2f ms   find -exec mv -t {} +  %8.2f ms   ratio %.2f (target <= 1.5)\n",
                median(pass_move) * 1e3, median(find_move) * 1e3, move_ratio);
    // Compared with the same find times as the unrecorded move, so the gap between the two ratios
    // is the cost of keeping the record.
    std::printf("recorded move  %8.2f ms   find -exec mv -t {} +  %8.2f ms   ratio %.2f (target <= 1.5)\n",
                median(recorded_move) * 1e3, median(find_move) * 1e3,
                median(recorded_move) / median(find_move));
    std::printf("rename to one  %8.2f ms   rename to own names   %8.2f ms   ratio %.2f (target <= 1.5)\n",
                median(rename_one) * 1e3, median(rename_own) * 1e3, median(rename_one) / median(rename_own));
    // Here the peer is the rename pass itself: a ratio above 1 means that planning took longer
    // than planning and renaming together.
    std::printf("preview of it  %8.2f ms   the pass               %8.2f ms   ratio %.2f (target <= 1)\n",
                median(preview_one) * 1e3, median(rename_one) * 1e3,
                median(preview_one) / median(rename_one));
    tessaly::bench::print_result(
        "automation: preview of the pass giving 2,000 files one name (peer: the pass)",
        median(preview_one) * 1e3, median(rename_one) * 1e3, "ms", "ratio<=1");
    tessaly::bench::print_result(
        "automation: Rename pass, 2,000 files to one name (peer: 2,000 names of their own)",
        median(rename_one) * 1e3, median(rename_own) * 1e3, "ms", "ratio<=1.5");
    tessaly::bench::print_result("automation: 10,000 files, no rule matches (peer: find -type f)",
                                 median(pass_list) * 1e3, median(find_list) * 1e3, "ms", "ratio<=3");
    tessaly::bench::print_result("automation: pass moving 10,000 files (peer: find -exec mv -t)",
                                 median(pass_move) * 1e3, median(find_move) * 1e3, "ms", "ratio<=1.5");
    tessaly::bench::print_result(
        "automation: pass moving 10,000 files with its record (peer: find -exec mv -t)",
        median(recorded_move) * 1e3, median(find_move) * 1e3, "ms", "ratio<=1.5");
    // Reached whatever the ratios are, as main itself compares none with its target. The other
    // exits stand for wrong arguments, a failed command or a pass with the wrong outcome.
    return 0;
}
