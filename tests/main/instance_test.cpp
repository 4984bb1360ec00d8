// The real program, started in a settings folder: one instance per folder (a second start hands
// over to the first and ends), a lock left by a killed program taken over, and the stop signals
// of a logout or Ctrl+C ending it as Exit does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run of the program in `folder`, its output kept in a file there.
class Program {
public:
    Program(const fs::path& folder, const std::string& tag, std::string option = {})
        : output_(folder / ("output-" + tag + ".txt")) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string program = TESSALY_APP;
        // As root (CI) the program starts only when told that this is meant.
        std::string allow_root = "--allow-root";
        std::vector<char*> argv{program.data()};
        if (::geteuid() == 0) argv.push_back(allow_root.data());
        if (!option.empty()) argv.push_back(option.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            wait_for(10s);
        }
    }

    // The exit status once the program ended within `limit`; absent while it runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else if (std::chrono::steady_clock::now() > end)
                break;
            else
                std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    void signal(int number) const { ::kill(pid_, number); }
    void kill_hard() {
        ::kill(pid_, SIGKILL);
        wait_for(10s);
    }
    std::string output() const { return test::read_file(output_); }

private:
    fs::path output_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class Instance : public ::testing::Test {
protected:
    Instance()
        : cwd(dir.path()), home("HOME", dir.path().string()), runtime_dir(make_runtime_dir(dir / "run")),
          runtime("XDG_RUNTIME_DIR", runtime_dir.string()) {}

    static fs::path make_runtime_dir(const fs::path& path) {
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Starts the program and waits until it holds the folder and listens, as a user's first start would.
    std::unique_ptr<Program> start_first(const std::string& tag) {
        auto program = std::make_unique<Program>(dir.path(), tag);
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!listening() && std::chrono::steady_clock::now() < end && !program->wait_for(0ms))
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(listening()) << program->output();
        return program;
    }
    bool listening() const {
        for (const auto& entry : fs::directory_iterator(runtime_dir))
            if (entry.is_socket() && entry.path().filename().string().starts_with("tessaly-")) return true;
        return false;
    }

    test::TempDir dir;
    test::ScopedCwd cwd;
    test::ScopedEnv home;
    fs::path runtime_dir;
    test::ScopedEnv runtime;
};

TEST_F(Instance, ASecondStartInTheSameFolderHandsOverAndEnds) {
    auto first = start_first("first");
    // A start into the tray (a login's autostart) leaves the running window alone.
    for (const auto& [option, ending] :
         {std::pair<std::string, std::string>{"", "; its window was brought forward."}, {"--hidden", "."}}) {
        Program second(dir.path(), "second", option);
        const auto status = second.wait_for(20s);
        ASSERT_TRUE(status) << "the second start kept running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        EXPECT_EQ(second.output(), "Tessaly is already running for the settings folder " +
                                       dir.path().string() + ending + "\n");
    }
    EXPECT_FALSE(first->wait_for(0ms)) << "the first program ended";
}

TEST_F(Instance, ALockLeftByAKilledProgramIsTakenOver) {
    start_first("killed")->kill_hard();
    ASSERT_TRUE(fs::exists(dir / ".tessaly.lock"));
    auto next = start_first("next");
    EXPECT_FALSE(next->wait_for(1s)) << next->output();
    // And it is the instance now.
    Program later(dir.path(), "later");
    ASSERT_TRUE(later.wait_for(20s));
    EXPECT_NE(later.output().find("already running"), std::string::npos);
}

TEST_F(Instance, StopSignalsEndTheProgramAsExitDoes) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        auto program = start_first("signal");
        program->signal(number);
        // The program's own deadline for services is under a second; this bound only catches a hang.
        const auto status = program->wait_for(10s);
        ASSERT_TRUE(status) << "still running after signal " << number;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program->output();
        EXPECT_FALSE(fs::exists(dir / ".tessaly.lock")) << "the lock outlived the program";
    }
}

} // namespace
} // namespace tessaly
