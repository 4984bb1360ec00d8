/*
 * Runs the journal on a thread of its own and writes each event it hands over as one JSON line,
 * while the calling thread waits to be stopped. The two sides meet in one atomic flag: the stop
 * watcher sets it, and the waiting loop sees it and ends the thread. Console lines are sent to
 * standard error before the journal starts, so that standard output holds events alone.
 */
#include "cli/journal_command.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "back_function/common/console.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "back_function/journal/journal_source.hpp"
#include "platform/stop_requests.hpp"

namespace tessaly::cli {

namespace {

std::atomic<bool> g_interrupted{false};

} // namespace

std::string journal_usage() {
    return R"(Usage: tessaly-cli journal [--socket PATH]

Prints every file event this user may see (created, deleted, renamed, moved; renames paired)
as one JSON object per line, with the keys of the Logs page's records, until interrupted. The
events come from the journal service tessaly-journald (every local volume) when it answers,
else from the home folder alone. Standard error says which, and follows the service as it
comes and goes.
  --socket PATH   the journal service's socket (default: $TESSALY_JOURNAL_SOCKET, else
                  /run/tessaly/journal.sock)
Exit status: 0 when interrupted, 2 for a bad argument.
)";
}

int run_journal_command(const std::vector<std::string>& args) {
    journal::JournalOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A --socket as the last word has no value to take, so it ends in the error branch like an
        // unknown word.
        if (args[i] == "--socket" && i + 1 < args.size()) {
            options.socket_path = args[++i];
        } else {
            std::fprintf(stderr, "tessaly-cli: journal takes only --socket PATH, not '%s'\n\n%s",
                         args[i].c_str(), journal_usage().c_str());
            return 2;
        }
    }
    common::send_lines_to_stderr();
    // Ctrl+C, a closed terminal or console, a logout: the journal stops and the command ends.
    const auto watcher =
        platform::watch_stop_requests([] { g_interrupted = true; }, std::chrono::seconds(10));

    options.debug = false;
    std::uint64_t count = 0;
    options.monitor.sink = [&count](journal::JournalEvent&& event) {
        // As the buffer numbers its records, but counted over the whole run.
        event.num = static_cast<int>(++count);
        const std::string line = journal::describe(event) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        // Flushed after each event, so that a reader at the other end of a pipe gets it at once.
        std::fflush(stdout);
    };
    std::jthread journal([&options](std::stop_token stop) { journal::run_journal(stop, options); });
    // The flag is polled, so a stop is noticed up to about 100 ms late.
    while (!g_interrupted)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The sink refers to count and the thread to options, so the thread must end while both still
    // exist.
    journal.request_stop();
    journal.join();
    return 0;
}

} // namespace tessaly::cli
