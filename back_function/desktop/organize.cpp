/*
 * Runs the desktop rules once: lists the files, then lets walk_rules drive a DesktopSteps object,
 * which moves files, places icons and prints lines. Moves go through move_files_to_folder, which
 * makes the destination late, reports on each file and can record what it does for an undo. The
 * memory of lines already told outlives a run, unlike the steps and the walk state. The shorter
 * organize_desktop supplies the real view and desktop folder to the longer one, which takes them
 * from its caller.
 */
#include "back_function/desktop/organize.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "back_function/common/console.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/still_written.hpp"
#include "back_function/desktop/rule_walk.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "platform/file_identity.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::desktop {
namespace fs = std::filesystem;
using common::print_line;

namespace {

// Division rounding towards minus infinity, so a zone drawn right to left still gets its one slot.
long long floor_div(long long a, long long b) {
    // -5 by 10 divides to 0 with a remainder and unlike signs, so it becomes -1; -20 by 10 has no
    // remainder and stays -2.
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

ZoneGrid zone_grid(long long width, long long height, long long spacing) {
    if (spacing == 0) throw std::invalid_argument("a zone's spacing of 0 lays no grid");
    // A width of 250 at a spacing of 100 gives 2 columns; 30 gives 0 and -150 gives -2, both
    // raised to 1.
    return {std::max(1LL, floor_div(width, spacing)), std::max(1LL, floor_div(height, spacing))};
}

bool is_valid_path(const std::string& destination) {
    try {
        // A bare name such as "Archive" is refused even if a folder of that name exists.
        if (destination.find_first_of("/\\:") == std::string::npos) return false;
        const fs::path path = common::to_path(destination);
        // An absolute path need not exist, as the folder is made when a file moves; a relative one
        // must exist already.
        if (path.is_absolute()) return true;
#ifdef _WIN32
        // A share (\\server\share\...) is absolute there, which this C++ library does not say.
        const auto separator = [](char c) { return c == '\\' || c == '/'; };
        if (destination.size() > 2 && separator(destination[0]) && separator(destination[1]) &&
            !separator(destination[2])) {
            // Needs both a server and a share: "\\server\share" passes, while "\\server" and
            // "\\server\" fall through to the test for existence.
            const auto share = destination.find_first_of("/\\", 2);
            if (share != std::string::npos && share + 1 < destination.size() &&
                !separator(destination[share + 1]))
                return true;
        }
#endif
        std::error_code ec;
        return fs::exists(path, ec);
    } catch (...) {
        return false;
    }
}

// Gives one outcome for each file, in the order of `files`, whichever way the loop goes, so a
// caller can match them by position.
std::vector<Outcome> move_files_to_folder(const std::vector<fs::path>& files,
                                          const std::string& destination_path, std::stop_token stop,
                                          runs::RunRecorder* recorder) {
    std::vector<Outcome> outcomes;
    const fs::path destination = common::to_path(destination_path);
    // The folder is made only for a file that is about to move, and what was made for nothing goes
    // again, so a rule that moved nothing leaves no empty folder behind.
    std::vector<fs::path> created; // deepest first
    bool ready = false, moved_any = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        const std::string name = common::to_utf8(file.filename());
        // The loop goes on after a stop, so that the files left over are reported too.
        if (stop.stop_requested()) {
            outcomes.push_back({name, false, "Stopped before the move", {}, {}});
            continue;
        }
        const fs::path target = destination / file.filename();
        if (auto why = platform::acting_path_refusal(file);
            why || (why = platform::acting_path_refusal(target))) {
            outcomes.push_back({name, false, std::move(*why), {}, {}});
            continue;
        }
        std::error_code exists_ec;
        // symlink_status does not follow the target, so a link that leads nowhere also counts as a
        // file in the way.
        if (fs::exists(fs::symlink_status(target, exists_ec))) {
            outcomes.push_back({name, false, "File already exists", {}, {}});
            continue;
        }
        if (!ready) {
            std::error_code ec;
            // Climbs to the nearest level that exists: for /a/b/c with only /a there, `created`
            // becomes /a/b/c, then /a/b. The root is its own parent, so the break inside keeps the
            // climb from going on for ever.
            for (fs::path missing = destination;
                 !missing.empty() && !fs::exists(fs::symlink_status(missing, ec));
                 missing = missing.parent_path()) {
                created.push_back(missing);
                if (missing == missing.parent_path()) break;
            }
            if (recorder)
                // Each level is recorded as it is made, so that an undo takes away what it left empty.
                for (auto level = created.rbegin(); level != created.rend() && !ec; ++level) {
                    const std::string folder = common::to_utf8(*level);
                    const std::size_t seq =
                        recorder->before(runs::OperationKind::CreateFolder, folder, {}, std::nullopt);
                    if (fs::create_directory(*level, ec) || !ec)
                        recorder->done(seq, std::nullopt, platform::read_file_identity(*level));
                    else
                        recorder->failed(seq, ec.message());
                }
            // Makes the levels when there is no recorder; with one they are normally there by now.
            // The test after it catches a destination that exists but is not a folder.
            fs::create_directories(destination, ec);
            if (!ec && !fs::is_directory(destination, ec) && !ec)
                ec = std::make_error_code(std::errc::not_a_directory);
            if (ec) {
                const std::string error = ec.message() + ": '" + destination_path + "'";
                print_line("Error creating destination folder: " + error);
                // Files before i have their outcomes already; the rest share this one error, as
                // they would all go to the same folder.
                for (std::size_t j = i; j < files.size(); ++j)
                    outcomes.push_back({common::to_utf8(files[j].filename()), false, error, {}, {}});
                break;
            }
            ready = true;
        }
        const auto moved =
            runs::record_operation(recorder, runs::OperationKind::Move, common::to_utf8(file),
                                   common::to_utf8(target), [&] { return common::move_file(file, target); });
        // The target may have appeared since the check above, so the move's own answer gets the
        // same words.
        if (moved == std::errc::file_exists)
            outcomes.push_back({name, false, "File already exists", {}, {}});
        else if (moved)
            outcomes.push_back({name, false, moved.message(), {}, {}});
        else
            outcomes.push_back({name, true, std::nullopt, {}, {}});
        moved_any = moved_any || !moved;
    }
    // With the deepest first, each folder has lost its subfolder by the time its own turn comes.
    if (!moved_any)
        for (const auto& folder : created) {
            std::error_code ignore;
            fs::remove(folder, ignore); // only while it is empty
        }
    return outcomes;
}

namespace {

// What was last told of each file that a run left where it is (still written, or not moved and
// why), across the supervisor's runs: the same line again is not repeated at every run.
class LastTold {
public:
    bool is_news(const std::string& name, const std::string& line) {
        std::lock_guard lock(mutex_);
        if (lines_.size() > 10000) lines_.clear(); // bounded; a line may then be told again
        // A new name starts with an empty line, so its first message counts as news; a changed
        // reason does too.
        auto& last = lines_[name];
        if (last == line) return false;
        last = line;
        return true;
    }
    void forget(const std::string& name) {
        std::lock_guard lock(mutex_);
        lines_.erase(name);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> lines_;
};

// One object for the whole process, since a DesktopSteps lives for a single run only.
LastTold& last_told() {
    static LastTold told;
    return told;
}

// The run itself: each step acts on the desktop and writes its lines to the console.
class DesktopSteps final : public RunSteps {
public:
    // Keeps the view by reference and the recorder as a bare pointer, so both must outlive the
    // object.
    DesktopSteps(platform::DesktopListView& view, std::stop_token stop, runs::RunRecorder* recorder)
        : view_(view), stop_(std::move(stop)), recorder_(recorder) {}

    void log(const std::string& line) override { print_line(line); }
    void warn(const std::string& line) override { print_line(line); }
    std::optional<platform::ListViewHandle> find_list_view() override {
        return view_.get_desktop_listview_handle();
    }
    platform::DesktopItems read_items(platform::ListViewHandle handle) override {
        print_line("Reading desktop items...");
        auto items = view_.get_all_desktop_items(handle);
        print_line("Found " + std::to_string(items.size()) + " desktop icons");
        return items;
    }
    std::vector<Outcome> move(const std::vector<fs::path>& files, const RuleAt& rule) override {
        auto outcomes = move_files_to_folder(files, rule.destination, stop_, recorder_);
        // A later file of the same name then starts afresh, and its first message is printed
        // again.
        for (const auto& outcome : outcomes)
            if (outcome.success) last_told().forget(outcome.file_name);
        return outcomes;
    }
    // Told once while the file waits or fails for the same reason, not at every run of the supervisor.
    void waiting(const std::string& file_name, const std::string& line) override {
        if (last_told().is_news(file_name, line)) print_line(line);
    }
    void not_moved(const std::string& file_name, const std::string& line) override {
        if (last_told().is_news(file_name, line)) print_line(line);
    }
    bool place(platform::ListViewHandle handle, const fs::path&, int index, int x, int y, const RuleAt&,
               const std::string&) override {
        return view_.set_icon_position(handle, index, x, y);
    }
    void refresh(platform::ListViewHandle handle) override { view_.refresh_desktop(handle); }

private:
    platform::DesktopListView& view_;
    std::stop_token stop_;
    runs::RunRecorder* recorder_;
};

} // namespace

RunReport organize_desktop(const Json& desktop_config, std::stop_token stop, runs::RunRecorder* recorder) {
    const auto view = platform::make_desktop_list_view([](std::string_view line) { print_line(line); });
    return organize_desktop(desktop_config, *view, platform::desktop_folder(), stop, recorder,
                            unchanged_time_of(desktop_config));
}

std::chrono::duration<double> unchanged_time_of(const Json& desktop_config) {
    // find is called only on an object; without the settings member, an empty object goes to
    // unchanged_time.
    const auto settings =
        desktop_config.is_object() ? desktop_config.find("desktop_settings") : desktop_config.end();
    return common::unchanged_time(
        desktop_config.is_object() && settings != desktop_config.end() ? *settings : Json::object());
}

RunReport organize_desktop(const Json& desktop_config, platform::DesktopListView& view,
                           const fs::path& desktop, std::stop_token stop, runs::RunRecorder* recorder,
                           std::chrono::duration<double> unchanged) {
    if (!desktop_config.is_object()) throw std::runtime_error("the desktop configuration is not an object");
    // Listed once before the rules start, so a file that appears during the walk is not in this
    // list.
    const std::vector<fs::path> files = list_desktop(desktop).files;
    DesktopSteps steps(view, stop, recorder);
    WalkState state;
    state.unchanged = unchanged;
    // The steps hold the same stop token, so a stop reaches both the walk and a batch of moves
    // under way.
    walk_rules(desktop_config, files, steps, state, stop);
    return std::move(state.report);
}

} // namespace tessaly::desktop
