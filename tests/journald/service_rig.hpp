#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaly::test {

// Two users that need no entry in the user database.
struct User {
    uid_t uid;
    gid_t gid;
};
inline constexpr User ANN{61001, 61001}, BOB{61002, 61002};

// Runs a shell script as `user` and waits for it; gives its exit code.
int run_as(const User& user, const std::string& script);

// A process whose standard output (lines) and error (text) are gathered as they come.
class Child {
public:
    // Runs `argv` as `user` (as the test's own user when empty) with `env` added, in `dir`.
    Child(std::vector<std::string> argv, std::optional<User> user, std::vector<std::string> env,
          const std::filesystem::path& dir);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until a line of standard output matches (true) or the time is up (false).
    bool wait_for_line(const std::function<bool(const std::string&)>& match,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until standard error and output together hold `text` `times` times.
    bool wait_for_text(const std::string& text, int times = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<std::string> lines() const;
    std::string text() const; // standard error and output, as they came
    void kill_now();          // SIGKILL
    // SIGTERM, then the exit code (or 128 + signal).
    int stop();
    // Waits for the end by itself; the exit code, or nothing when still running at the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

private:
    void gather(int fd, bool is_stdout);

    pid_t pid_ = -1;
    int status_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string text_;
    int streams_ended_ = 0;
    std::thread out_reader_, err_reader_;
};

// A folder tree on a real volume for two users and the service that watches it:
//   root (0711, root)  run/ (the socket)  bin/ (the programs, which the users may run)
//   ann-private/ bob-private/ (0700 each)  shared/ (1777)  ann-home/ bob-home/ (0700 each)
class ServiceRig {
public:
    ServiceRig();
    ~ServiceRig();

    // Empty when the rig cannot run here (not root, no volume with a journal); then the reason.
    const std::string& unavailable() const { return unavailable_; }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path socket() const { return root_ / "run/journal.sock"; }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    // Starts tessaly-journald on the rig's socket and waits until it serves.
    Child& start_service(std::vector<std::string> extra_args = {});
    void kill_service();
    Child* service() { return service_.get(); }

    // tessaly-cli journal as `user`, with its home folder; waits until its reader runs.
    Child& start_client(const User& user, const std::string& home, const std::string& socket_path = {});

    std::filesystem::path journald() const { return bin_ / "tessaly-journald"; }

private:
    std::string unavailable_;
    std::filesystem::path root_, bin_;
    std::unique_ptr<Child> service_;
    std::vector<std::unique_ptr<Child>> clients_;
};

// The events a client printed, as JSON.
std::vector<nlohmann::json> events_of(const Child& client);
bool has_event(const Child& client, const std::string& action, const std::string& src,
               const std::optional<std::string>& dest = std::nullopt);
// Waits for an event (created, renamed, ...) of `src` (and `dest`) in the client's output.
bool wait_for_event(Child& client, const std::string& action, const std::string& src,
                    const std::optional<std::string>& dest = std::nullopt,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace tessaly::test
