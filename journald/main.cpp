// tessaly-journald: the journal of every local volume, served to Tessaly's users over a Unix
// socket. Started as root by systemd; keeps only the two capabilities the journal needs.
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/journal/discovery.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "journald/hub.hpp"
#include "journald/listening_socket.hpp"
#include "journald/privileges.hpp"
#include "journald/volume_set.hpp"

namespace {

using namespace tessaly;

// The defaults given here repeat those in HubOptions and of `socket_path` in main, so a change to
// one needs the other.
constexpr std::string_view USAGE = R"(Usage: tessaly-journald [--socket PATH] [--debug]
Serves the file activity of every local volume to Tessaly's users, each client seeing only the
files in folders its user could list. Runs as root (its systemd unit starts it) and keeps only
CAP_SYS_ADMIN and CAP_DAC_READ_SEARCH.
  --socket PATH          the socket to serve at (default /run/tessaly/journal.sock)
  --debug                also write the resolver's failures and every client that comes and goes
  --max-clients N        clients served at once (default 32)
  --max-clients-per-user N   of those, per user (default 8)
  --client-queue-bytes N     bytes kept for a client that reads slowly (default 16 MiB)
  --total-queue-bytes N      bytes kept for all clients together (default 256 MiB); past it,
                             the client that fell behind first loses records first
  --version, --help
)";

// How often the partition list is read again, for volumes mounted after the start.
constexpr auto VOLUME_RESCAN = std::chrono::milliseconds(2000);

// Gives back the exit status 2, so that main can return the call directly. The text is printed
// with an explicit length because a string_view does not promise an ending zero.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "tessaly-journald: %s\n\n%.*s", message.c_str(), static_cast<int>(USAGE.size()),
                 USAGE.data());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string socket_path = "/run/tessaly/journal.sock";
    journald::HubOptions options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` on to the value it returns, so the loop does not read that value as an option
        // next. Null when the option is the last argument.
        const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        // Takes a whole decimal number from 1 and leaves `into` as it was on failure. "16M" is
        // refused because parsing stops at the M, "-1" because the type is unsigned, and a number
        // too large for size_t because from_chars reports an error.
        const auto count = [&](std::size_t& into) {
            const std::string* v = value();
            std::size_t n = 0;
            if (!v || v->empty()) return false;
            const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), n);
            if (error != std::errc() || end != v->data() + v->size() || n < 1) return false;
            into = n;
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("tessaly-journald %s (journal protocol %u)\n", TESSALY_VERSION,
                        platform::journal_protocol::VERSION);
            return 0;
        }
        if (a == "--debug") {
            options.debug = true;
        } else if (a == "--socket") {
            const std::string* v = value();
            if (!v) return usage_error("--socket needs a path");
            socket_path = *v;
        } else if (a == "--max-clients") {
            if (!count(options.max_clients)) return usage_error("--max-clients needs a number from 1");
        } else if (a == "--max-clients-per-user") {
            if (!count(options.max_clients_per_user))
                return usage_error("--max-clients-per-user needs a number from 1");
        } else if (a == "--client-queue-bytes") {
            if (!count(options.client_queue_bytes))
                return usage_error("--client-queue-bytes needs a number from 1");
        } else if (a == "--total-queue-bytes") {
            if (!count(options.total_queue_bytes))
                return usage_error("--total-queue-bytes needs a number from 1");
        } else {
            return usage_error("unknown argument '" + a + "'");
        }
    }

    // Signals are taken by the main thread alone, so every thread started below inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, s);
    // From here on a stop signal stays pending instead of ending the process, so one that arrives
    // during the start is still found by sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a client that has gone would otherwise end the whole service; ignored, the write
    // fails with an error for that one session.
    std::signal(SIGPIPE, SIG_IGN);

    // Comes before any thread is started: on Linux capabilities belong to each thread, and a new
    // thread takes those of the one that made it.
    if (const auto failure = journald::keep_only_journal_capabilities(); !failure.empty()) {
        std::fprintf(stderr, "tessaly-journald: cannot start: %s\n", failure.c_str());
        return 1;
    }
    auto listening = journald::listen_at(socket_path);
    if (auto* refusal = std::get_if<std::string>(&listening)) {
        std::fprintf(stderr, "tessaly-journald: %s\n", refusal->c_str());
        return 1;
    }
    auto& socket = std::get<journald::ListeningSocket>(listening);

    auto& system = platform::system_journals();
    const auto volumes = journal::discover_volumes(system, true);
    if (volumes.empty()) {
        // The socket file already exists at this point, so this early return has to remove it
        // itself.
        journald::remove_socket(socket);
        std::fprintf(stderr, "tessaly-journald: no local volume can keep a journal here\n");
        return 1;
    }

    // Only the descriptor moves into the hub. `socket` keeps the path, device and inode that
    // remove_socket needs at the end.
    journald::Hub hub(std::move(socket.fd), options);
    // Clients are greeted once every volume is announced (or has failed), so the first ones see them all.
    std::latch all_opened(static_cast<std::ptrdiff_t>(volumes.size()));
    // Declared after `hub`, which it is given, and after the latch its callbacks count down, so it
    // is destroyed before both.
    journald::VolumeSet readers(system, hub, options.debug);
    for (const auto& volume : volumes)
        readers.start(volume, [&all_opened] { all_opened.count_down(); });
    // The socket is listening by now but the hub does not run yet, so a client that connects
    // during this wait stays in the backlog until the hub accepts it.
    all_opened.wait();
    std::jthread hub_thread([&hub](std::stop_token stop) { hub.run(stop); });
    std::jthread volume_watch(
        [&readers](std::stop_token stop) { readers.watch_for_new(stop, VOLUME_RESCAN); });
    common::print_line("tessaly-journald: serving " + std::to_string(volumes.size()) + " volumes at " +
                       socket_path);

    int received = 0;
    // Sleeps until one of the three blocked signals comes. SIGHUP ends the service like the other
    // two; it does not reload anything.
    sigwait(&signals, &received);
    common::print_line(std::string("tessaly-journald: ending (") + strsignal(received) + ")");
    // The order of the ending matters. The watch goes first, so that it cannot start a reader
    // after the others were told to stop. The readers go next, while the hub still empties its
    // inbox and a post waiting for room can get through. The hub goes last, when the readers have
    // been stopped.
    volume_watch.request_stop();
    volume_watch.join();
    readers.stop_all();
    hub_thread.request_stop();
    hub_thread.join();
    journald::remove_socket(socket);
    return 0;
}
