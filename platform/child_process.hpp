#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

struct ChildOptions {
    // The most memory the child may commit, imposed by the parent where the system needs that
    // (a Windows job object); 0 for none. On Linux the child caps itself (limit_own_memory).
    std::uint64_t memory_limit = 0;
};

enum class ReadResult {
    Line,     // a whole line was read
    TimedOut, // none came in time; the child still runs
    Closed,   // the child closed its output or died; it has been ended and reaped
};

// A helper process that talks with its parent in lines over its standard input and output; its
// standard error goes nowhere. The child is killed and reaped at the latest when the object goes,
// so no process outlives it and none is left a zombie. One thread at a time.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    // The system's id of the process; 0 once it has been ended.
    virtual std::int64_t id() const = 0;
    // Sends `line` and a newline. False when the child is gone or does not take it in time.
    virtual bool write_line(std::string_view line, std::chrono::milliseconds timeout) = 0;
    // The next line, without its line end. A line beyond 64 MiB ends the child and reads as Closed.
    virtual ReadResult read_line(std::string& line, std::chrono::milliseconds timeout) = 0;
    // Ends the child at once and reaps it. Idempotent.
    virtual void kill() = 0;
    // The processor time the child has used so far (user and system); absent when it cannot be
    // told. A budget kept in processor time holds on a loaded machine, where wall time stretches.
    virtual std::optional<std::chrono::milliseconds> cpu_time() const { return std::nullopt; }
};

// Starts `program` (a full path, never searched for) with `arguments`. The child inherits no
// handle or descriptor but its standard streams. Null when it cannot be started.
std::unique_ptr<ChildProcess> spawn_child(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const ChildOptions& options = {});

// The file name of an executable called `base` on this system ("base", "base.exe").
std::string executable_file_name(std::string_view base);

// For a child: caps the memory of the running process at `bytes` where it can do so itself (Linux:
// its address space, so an allocation beyond it fails instead of growing), and gives the cap now in
// force, 0 for none. On Windows the parent's job object holds the cap, and this reports it. Builds
// with address or thread sanitizers keep no cap: their shadow memory needs terabytes of address space.
std::uint64_t limit_own_memory(std::uint64_t bytes);

// For a child: its standard input and output carry bytes as they are, without newline translation.
void use_binary_standard_streams();

// For a child: the process ends as soon as its parent has ended, even in the middle of a long task.
void end_with_parent();

} // namespace tessaly::platform
