#include "back_function/media/isolated_tracks.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "back_function/common/paths.hpp"
#include "back_function/media/probe_protocol.hpp"
#include "platform/child_process.hpp"
#include "platform/executable.hpp"

namespace tessaly::media {
namespace {

namespace fs = std::filesystem;
using platform::ReadResult;
using std::chrono::milliseconds;

// Loading the library takes a moment on a busy machine; a slow start is no damaged file.
constexpr milliseconds START_LIMIT{10000};

struct Probe {
    std::mutex mutex; // one file at a time; guards everything but the atomics
    std::unique_ptr<platform::ChildProcess> child;
    std::optional<fs::path> program;
    // A file over it, with the probe's ending and its successor's start, costs at most a second.
    std::chrono::milliseconds budget{900};
    std::chrono::milliseconds wall_limit{10000};
    // Set when no probe could be started; files are read in this process until another executable is set.
    bool unavailable = false;

    std::atomic<std::int64_t> pid{0};
    std::atomic<std::uint64_t> started{0}, answered{0}, timed_out{0}, died{0}, in_process{0};

    fs::path executable() const {
        if (program) return *program;
        const fs::path dir = platform::executable_dir();
        return dir.empty() ? fs::path() : dir / platform::executable_file_name(PROBE_NAME);
    }

    bool start() {
        if (child) return true;
        if (unavailable) return false;
        const fs::path exe = executable();
        std::error_code ec;
        if (exe.empty() || !fs::is_regular_file(exe, ec)) {
            unavailable = true;
            return false;
        }
        auto c = platform::spawn_child(exe, {}, {.memory_limit = PROBE_MEMORY_LIMIT});
        // The greeting tells a probe that runs from one that starts and falls over at once, which
        // would otherwise make every file look damaged.
        std::string line;
        if (!c || c->read_line(line, START_LIMIT) != ReadResult::Line || !parse_probe_greeting(line)) {
            unavailable = true;
            return false;
        }
        child = std::move(c);
        pid = child->id();
        ++started;
        return true;
    }

    void stop() {
        if (child) child->kill();
        child.reset();
        pid = 0;
    }
};

// Never destroyed: a thread still reading at exit must not meet a destroyed mutex. The probe ends
// by itself when the program has gone.
Probe& probe() {
    static Probe* const p = new Probe;
    return *p;
}

} // namespace

std::vector<MediaTrack> read_media_tracks_isolated(const std::string& path,
                                                   const std::vector<std::string>& fields,
                                                   bool* over_budget) {
    Probe& p = probe();
    if (over_budget) *over_budget = false;
    try {
        std::unique_lock lock(p.mutex);
        // The probe keeps the working folder it started in, which need not be this process's now.
        std::error_code ec;
        const fs::path absolute = fs::absolute(common::to_path(path), ec);
        const std::string request = probe_request(ec ? path : common::to_utf8(absolute), fields);
        // A probe that ended while idle (killed from outside) gets one successor, which reads the file.
        bool sent = false;
        for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
            if (!p.start()) {
                lock.unlock();
                ++p.in_process;
                return read_media_tracks(path, fields);
            }
            sent = p.child->write_line(request, p.wall_limit);
            if (!sent) p.stop();
        }
        if (!sent) {
            ++p.died;
            return {};
        }
        const auto start = std::chrono::steady_clock::now();
        const auto cpu_start = p.child->cpu_time();
        // Short waits, so that the processor time is looked at often; an answer ends a wait at once.
        const milliseconds step = std::clamp(p.budget / 40, milliseconds(5), milliseconds(50));
        std::string line;
        for (;;) {
            const auto spent = std::chrono::steady_clock::now() - start;
            const auto wall_left = std::chrono::ceil<milliseconds>(p.wall_limit - spent);
            const auto result = p.child->read_line(line, std::clamp(wall_left, milliseconds(0), step));
            if (result == ReadResult::Line) {
                if (auto tracks = parse_probe_response(line)) {
                    ++p.answered;
                    return std::move(*tracks);
                }
                break; // out of step with us: it is replaced
            }
            if (result == ReadResult::Closed) break;
            const auto cpu_now = cpu_start ? p.child->cpu_time() : std::nullopt;
            const auto used =
                cpu_now ? *cpu_now - *cpu_start
                        : std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
            if (used >= p.budget || std::chrono::steady_clock::now() - start >= p.wall_limit) {
                ++p.timed_out;
                p.stop();
                if (over_budget) *over_budget = true;
                return {};
            }
        }
        ++p.died;
        p.stop();
    } catch (...) {
        // Like the reader in this process: no tracks, nothing said.
    }
    return {};
}

fs::path probe_executable() {
    Probe& p = probe();
    std::lock_guard lock(p.mutex);
    return p.executable();
}

void set_probe_executable(const fs::path& program) {
    Probe& p = probe();
    std::lock_guard lock(p.mutex);
    p.stop();
    p.program = program;
    p.unavailable = false;
}

void set_probe_deadline(milliseconds budget, milliseconds wall_limit) {
    Probe& p = probe();
    std::lock_guard lock(p.mutex);
    p.budget = budget;
    p.wall_limit = std::max(budget, wall_limit);
}

ProbeCounts probe_counts() {
    const Probe& p = probe();
    return {p.started.load(), p.answered.load(), p.timed_out.load(), p.died.load(), p.in_process.load()};
}

std::int64_t probe_process_id() {
    return probe().pid.load();
}

} // namespace tessaly::media
