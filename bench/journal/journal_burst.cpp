// A burst of file creations spread over many folders, watched at once, in one run, by the
// in-process journal (a fanotify reader with its classification), by the journal service with
// one client (tessaly-journald, and a client process as an unprivileged user doing the same
// classification), and by `inotifywait -m -r`. Reports what each delivered, their CPU times and
// memory growth. Needs root and inotify-tools.
// The burst's folder is made at the top of the build folder's volume, outside the system and
// temporary folders the journal leaves out, and removed afterwards; inotifywait's output and the
// service's socket go to the temporary folder.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "back_function/journal/discovery.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "bench/journal/burst_reader.hpp"
#include "bench/result_line.hpp"
#include "platform/journal_sources.hpp"
#include "platform/linux/mountinfo.hpp"
#include "platform/volume_journal.hpp"

namespace fs = std::filesystem;
using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// File numbers run on across folders up to 99,999, which fits the six digits of their names. The
// folders are creations too, so the burst makes 101,000 in all.
constexpr int FOLDERS = 1000, FILES_PER_FOLDER = 100;
constexpr const char* MEASURE = "journal: burst of 100,000 creations";
constexpr uid_t CLIENT_UID = 65534; // nobody: the service's client is an ordinary user

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Picks the longest mount point that is the path itself or a parent folder of it. The check for a
// slash keeps "/home" from matching "/homework", and "/" needs its own case because the character
// after it is not a slash. With equal lengths the later entry wins.
std::string mount_point_of(const fs::path& folder) {
    const std::string path = fs::canonical(folder).string();
    std::string best;
    for (const auto& e : platform::linux_journal::parse_mountinfo(read_text("/proc/self/mountinfo"))) {
        const std::string& m = e.mount_point;
        if ((m == "/" || path == m || (path.starts_with(m) && path[m.size()] == '/')) &&
            m.size() >= best.size())
            best = m;
    }
    return best;
}

// The service's client, in a process of its own as an ordinary user: connects, says "ready"
// on `report`, reads and classifies until told to stop on `control`, then reports its counts.
[[noreturn]] void run_client(const std::string& socket, const std::string& mount, int control, int report) {
    // The groups go first, since without root's user id the process could no longer change them.
    // Setting the real, effective and saved ids together leaves no way back to root. On failure
    // nothing is written, and the parent sees the pipe end as an empty line.
    if (setgroups(0, nullptr) != 0 || setresgid(CLIENT_UID, CLIENT_UID, CLIENT_UID) != 0 ||
        setresuid(CLIENT_UID, CLIENT_UID, CLIENT_UID) != 0)
        _exit(3);
    auto attempt = platform::connect_journal_service(socket);
    if (attempt.outcome != platform::ServiceAttempt::Outcome::Connected) {
        // The parent takes any first line other than "ready" as a failure and prints it, so the
        // detail has to fit on one line.
        dprintf(report, "failed %s\n", attempt.detail.c_str());
        _exit(4);
    }
    auto opening = attempt.feed->open(mount);
    if (!opening.journal) {
        dprintf(report, "failed to open %s\n", mount.c_str());
        _exit(5);
    }
    // Taken once the journal is open and before the reader starts, so that the growth reported at
    // the end leaves out the cost of connecting.
    const long rss_before = bench::status_kb(0, "VmRSS:");
    bench::BurstCounts counts;
    std::jthread reader([&](std::stop_token stop) {
        journal::set_current_thread_name(journal::reader_thread_name(mount));
        bench::read_and_classify(*opening.journal, mount, counts, stop);
    });
    dprintf(report, "ready\n");
    char c;
    // Blocks until the parent writes a byte. The result is not looked at, so the end of the pipe
    // stops the client just as well.
    [[maybe_unused]] auto n = read(control, &c, 1);
    reader.request_stop();
    // The counts are final only once the reader has ended, and the reader uses the journal and
    // counts of this frame by reference.
    reader.join();
    // The parent's sscanf expects these four figures in this order: creations, events, lost
    // records, memory growth in kB.
    dprintf(report, "%zu %zu %llu %ld\n", counts.creations.load(), counts.events.load(),
            static_cast<unsigned long long>(attempt.feed->state().lost_records),
            bench::status_kb(0, "VmHWM:") - rss_before);
    // Leaves without running exit handlers or flushing the stdio buffers copied from the parent,
    // which would print the parent's pending output twice.
    _exit(0);
}

// Reads a byte at a time so that nothing after the newline is taken from the pipe: the client's
// "ready" and its later counts come through the same one. At the end of the pipe it returns what
// it has, perhaps nothing.
std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

int main() {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string mount = mount_point_of(build);
    auto& system = platform::system_journals();
    // Checked before anything is created or started, so this way out needs no cleanup. Exit code 2
    // stands for a skipped run here and below, 1 for a failed one.
    if (system.probe(mount).result != platform::JournalProbe::Result::Found) {
        std::fprintf(stderr, "The journal cannot run on %s here (rights or fanotify support missing).\n",
                     mount.c_str());
        bench::print_skip(MEASURE, geteuid() == 0 ? "the journal cannot open " + mount + " here"
                                                  : "needs root (the journal's rights)");
        return 2;
    }
    std::random_device rd;
    const fs::path root = fs::path(mount) / ("tessaly-burst-" + std::to_string(rd()));
    fs::create_directory(root);
    const fs::path work = fs::temp_directory_path() / ("tessaly-burst-" + std::to_string(rd()));
    fs::create_directory(work);
    // Others may pass through the folder but not list it, which is enough for the unprivileged
    // client to reach the socket by its full path.
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path inotify_out = work / "inotifywait.txt";
    std::vector<pid_t> children;
    // The children are ended and waited for before the folders go, as inotifywait watches one and
    // writes into the other. It also takes away the /proc entries and the output file, so every
    // figure must be read before it is called.
    const auto cleanup = [&] {
        for (pid_t p : children) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        children.clear();
        fs::remove_all(root);
        fs::remove_all(work);
    };

    // inotifywait, ready before the burst starts.
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return 1;
    const pid_t watcher = fork();
    if (watcher == 0) {
        const int out = ::open(inotify_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Events go to a file, whose size the drain loop below can watch, while messages go to the
        // pipe the parent reads for the ready line.
        dup2(out, 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        execlp("inotifywait", "inotifywait", "-m", "-r", "-e", "create,delete,move", "--format", "%w%f %e",
               root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    children.push_back(watcher);
    // While the parent held this end open, the read below would never see the end of the pipe, and
    // an inotifywait that failed to start would hang the run.
    close(err_pipe[1]);
    std::string banner;
    char ch;
    // The burst's folder is still empty at this point, so only the watch on the root exists;
    // inotifywait adds one for each subfolder as it appears.
    while (banner.find("Watches established") == std::string::npos && read(err_pipe[0], &ch, 1) == 1)
        banner += ch;
    if (banner.find("Watches established") == std::string::npos) {
        std::fprintf(stderr, "inotifywait did not start (install inotify-tools): %s\n", banner.c_str());
        bench::print_skip(MEASURE, "inotifywait did not start (inotify-tools)");
        cleanup();
        return 2;
    }

    // The journal service, and its client as an ordinary user.
    const std::string socket = (work / "journal.sock").string();
    int service_out[2];
    if (pipe(service_out) != 0) return 1;
    const pid_t service = fork();
    if (service == 0) {
        dup2(service_out[1], 1);
        dup2(service_out[1], 2);
        execl(TESSALY_JOURNALD, TESSALY_JOURNALD, "--socket", socket.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    children.push_back(service);
    close(service_out[1]);
    std::string service_said;
    // The client connects only after this word appears, so it cannot come before the service says
    // it is up. If the service exits first, the pipe ends and the text read so far is reported.
    while (service_said.find("serving") == std::string::npos && read(service_out[0], &ch, 1) == 1)
        service_said += ch;
    if (service_said.find("serving") == std::string::npos) {
        std::fprintf(stderr, "tessaly-journald did not start: %s\n", service_said.c_str());
        bench::print_failure(MEASURE, "tessaly-journald did not start");
        cleanup();
        return 1;
    }
    std::thread([fd = service_out[0]] { // keeps the service's output flowing, unread
        char sink[4096];
        // With nobody reading, the pipe would fill up and the service would block on a write in
        // the middle of the measurement. The loop ends when the service's end of the pipe closes.
        while (read(fd, sink, sizeof sink) > 0) {
        }
    })
        .detach();
    int control[2], report[2];
    if (pipe(control) != 0 || pipe(report) != 0) return 1;
    const pid_t client = fork();
    if (client == 0) {
        // Each side closes the ends it does not use, so that a read sees the end of the pipe once
        // the other side is gone.
        close(control[1]);
        close(report[0]);
        run_client(socket, mount, control[0], report[1]);
    }
    children.push_back(client);
    close(control[0]);
    close(report[1]);
    // Waits until the client has connected and opened the journal, so that the burst cannot start
    // before then.
    if (const std::string line = read_line(report[0]); line != "ready") {
        std::fprintf(stderr, "the service's client did not start: %s\n", line.c_str());
        bench::print_failure(MEASURE, "the service's client did not start: " + line);
        cleanup();
        return 1;
    }

    // The in-process journal's reader: the same read, resolve and classify steps as a volume reader.
    const long rss_before_kb = bench::status_kb(0, "VmRSS:");
    // The service already has its client by now, so its growth covers the burst and not the
    // connection.
    const long service_rss_before_kb = bench::status_kb(service, "VmRSS:");
    bench::BurstCounts in_process;
    std::atomic<bool> ready = false;
    std::atomic<double> journal_cpu = 0;
    std::jthread reader([&](std::stop_token stop) {
        journal::set_current_thread_name(journal::reader_thread_name(mount));
        auto opening = system.open(mount);
        // A journal whose query returns any text counts as not opened, just like a missing one.
        if (!opening.journal || !opening.journal->query().empty()) {
            // Set before ready, because the main thread looks at refused as soon as it sees ready.
            in_process.refused = true;
            ready = true;
            return;
        }
        // Measured on the reader's own thread, as the figure covers the calling thread alone, and
        // after opening, so that only reading and classifying count.
        const double cpu_start = bench::thread_cpu_seconds();
        ready = true;
        bench::read_and_classify(*opening.journal, mount, in_process, stop);
        journal_cpu = bench::thread_cpu_seconds() - cpu_start;
    });
    while (!ready)
        std::this_thread::sleep_for(1ms);
    if (in_process.refused) {
        std::fprintf(stderr, "The journal did not open.\n");
        bench::print_skip(MEASURE, "the journal did not open " + mount);
        cleanup();
        return 2;
    }
    // Starting values for processes that have already used CPU to get ready; they are subtracted
    // later so that only the burst and its draining count.
    const double watcher_cpu_start = bench::process_cpu_seconds(watcher);
    const double service_cpu_start = bench::process_cpu_seconds(service);
    const double client_cpu_start = bench::process_cpu_seconds(client);

    // The burst, from a process of its own.
    const auto started = std::chrono::steady_clock::now();
    const pid_t burst = fork();
    if (burst == 0) {
        char path[4096];
        for (int d = 0; d < FOLDERS; ++d) {
            std::snprintf(path, sizeof path, "%s/bf_dir%04d", root.c_str(), d);
            mkdir(path, 0755);
            for (int f = 0; f < FILES_PER_FOLDER; ++f) {
                // Folder 12's file 34 becomes bf_dir0012/bf_001234.txt. The "bf_" at the start of
                // both names is what the journal counts and the inotifywait count look for, so all
                // three must change together.
                std::snprintf(path, sizeof path, "%s/bf_dir%04d/bf_%06d.txt", root.c_str(), d,
                              d * FILES_PER_FOLDER + f);
                // O_EXCL makes each successful open a real creation. A failed one is passed over,
                // and shows up as a delivered count below the expected one.
                const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) close(fd);
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(burst, &status, 0);
    const double burst_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Let all drain: wait until neither the journal, the service nor inotifywait has done
    // anything for two seconds.
    const std::size_t expected = FOLDERS + std::size_t(FOLDERS) * FILES_PER_FOLDER;
    std::size_t last_journal = 0;
    std::uintmax_t last_size = 0;
    // No CPU time is negative, so the first pass always counts as activity.
    double last_service_cpu = -1, last_client_cpu = -1;
    int quiet = 0;
    // Twenty unchanged checks in a row, 100 ms apart, make the two seconds. Any change starts the
    // count again, even after nineteen quiet ones.
    while (quiet < 20) {
        std::this_thread::sleep_for(100ms);
        std::error_code ec;
        // With the error code, a file that cannot be read gives a fixed value instead of an
        // exception that would skip the cleanup.
        const auto size = fs::file_size(inotify_out, ec);
        const double service_cpu = bench::process_cpu_seconds(service);
        const double client_cpu = bench::process_cpu_seconds(client);
        if (in_process.creations == last_journal && size == last_size && service_cpu == last_service_cpu &&
            client_cpu == last_client_cpu)
            ++quiet;
        else
            quiet = 0;
        last_journal = in_process.creations;
        last_size = size;
        last_service_cpu = service_cpu;
        last_client_cpu = client_cpu;
    }
    // Read while the processes still exist: once they are waited for, their /proc entries are gone
    // and the figures would be zero.
    const double watcher_cpu = bench::process_cpu_seconds(watcher) - watcher_cpu_start;
    const double service_cpu = bench::process_cpu_seconds(service) - service_cpu_start;
    const double client_cpu = bench::process_cpu_seconds(client) - client_cpu_start;
    // VmHWM is the highest resident size so far, so memory used at the height of the burst counts
    // even if it has been given back since.
    const long hwm_kb = bench::status_kb(0, "VmHWM:");
    const long service_growth_kb = bench::status_kb(service, "VmHWM:") - service_rss_before_kb;
    reader.request_stop();
    // The reader stores its CPU time only after its loop has ended, so journal_cpu must not be
    // read before this.
    reader.join();
    [[maybe_unused]] auto w = write(control[1], "x", 1);
    std::size_t client_creations = 0, client_events = 0;
    unsigned long long client_lost = 0;
    long client_growth_kb = 0;
    // Waits for the client's last line. If the client has died, the line is empty, the four values
    // stay zero and the run fails on the creations.
    std::sscanf(read_line(report[0]).c_str(), "%zu %zu %llu %ld", &client_creations, &client_events,
                &client_lost, &client_growth_kb);

    std::size_t inotify_creations = 0;
    {
        std::ifstream in(inotify_out);
        std::string line;
        // Folders count too, as their lines also hold CREATE and a "/bf_" name, which matches what
        // the journal's count includes. Files made in a new folder before its watch is in place
        // can be absent, so this total may fall below the expected one.
        while (std::getline(in, line))
            if (line.find("CREATE") != std::string::npos && line.find("/bf_") != std::string::npos)
                ++inotify_creations;
    }
    cleanup();

    const double growth_mb = double(hwm_kb - rss_before_kb) / 1024.0;
    const double service_growth_mb = double(service_growth_kb + client_growth_kb) / 1024.0;
    // The service and its client together do the work of the in-process reader, so their sum is
    // what is compared with it.
    const double served_cpu = service_cpu + client_cpu;
    std::printf("burst: %zu creations (%d folders x %d files + the folders) in %.2f s on %s\n", expected,
                FOLDERS, FILES_PER_FOLDER, burst_seconds, mount.c_str());
    std::printf(
        "in-process journal: %zu creation records delivered, %zu events after classification and muting, "
        "queue overflow: %s\n",
        in_process.creations.load(), in_process.events.load(), in_process.refused ? "YES" : "no");
    std::printf(
        "journal service:    %zu creation records delivered to a client (uid %u), %zu events, %llu records "
        "lost\n",
        client_creations, CLIENT_UID, client_events, client_lost);
    std::printf("inotifywait:        %zu creation events delivered\n", inotify_creations);
    // The ratio is shown as 0.00 when the in-process reader used no measurable CPU time, to avoid
    // dividing by zero.
    std::printf("CPU: in-process journal %.3f s; service %.3f s + client %.3f s = %.3f s (%.2fx); "
                "inotifywait %.3f s\n",
                journal_cpu.load(), service_cpu, client_cpu, served_cpu,
                journal_cpu.load() > 0 ? served_cpu / journal_cpu.load() : 0.0, watcher_cpu);
    std::printf(
        "resident memory growth (peak): in-process journal %.1f MB (limit 50 MB); service + client %.1f MB "
        "(service %.1f, client %.1f)\n",
        growth_mb, service_growth_mb, double(service_growth_kb) / 1024.0, double(client_growth_kb) / 1024.0);
    using bench::print_result;
    print_result("journal burst: creations delivered (peer: inotifywait -m -r)",
                 double(in_process.creations.load()), double(inotify_creations), "events",
                 "ours>=" + std::to_string(expected));
    print_result("journal burst: queue overflows", in_process.refused ? 1 : 0, std::nullopt, "count",
                 "ours==0");
    print_result("journal burst: resident memory growth (peak)", growth_mb, std::nullopt, "MB", "ours<50");
    print_result("journal burst: CPU time (peer: inotifywait -m -r)", journal_cpu.load(), watcher_cpu, "s",
                 "ratio<1");
    print_result("journal burst: creations delivered through the service (peer: in-process)",
                 double(client_creations), double(in_process.creations.load()), "events",
                 "ours>=" + std::to_string(expected));
    print_result("journal burst: records the service lost for its client", double(client_lost), std::nullopt,
                 "count", "ours==0");
    print_result("journal burst: service + client CPU time (peer: in-process journal)", served_cpu,
                 journal_cpu.load(), "s", "ratio<=1.3");
    // The dash stands for no target: this figure is shown for comparison and has no part in the
    // verdict below.
    print_result("journal burst: service + client memory growth (peer: in-process journal)",
                 service_growth_mb, growth_mb, "MB", "-");
    // Repeats the targets given to the RESULT lines above, so a limit has to be changed in both
    // places. The service may use up to 1.3 times the in-process CPU: against 2.0 s, 2.6 s still
    // passes. The inotifywait count decides nothing here, only its CPU time does.
    const bool ok = !in_process.refused && in_process.creations >= expected && growth_mb < 50 &&
                    journal_cpu.load() < watcher_cpu && client_creations >= expected && client_lost == 0 &&
                    served_cpu <= 1.3 * journal_cpu.load();
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
