/*
 * Starts a program with its standard input and output on pipes and exchanges lines of text with it
 * under deadlines. spawn_child builds the pipes, a job object and a suspended process, and hands
 * the parent's handles to a WindowsChild once the process runs inside the job. write_line and
 * read_line both go through transfer, which uses one event for the two directions, so they must
 * not run at the same time. kill drops the pipes, the process and the job and leaves an object
 * whose reads and writes fail; read_line calls it when the output ends, and so does the
 * destructor.
 */
#include "platform/child_process.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/windows/inherited_handles.hpp"
#include "platform/windows/wide.hpp"
#include "platform/line_buffer.hpp"

namespace tessaly::platform {
namespace {

using windows::Handle;
using Clock = std::chrono::steady_clock;
// 64 MiB, that is 67,108,864 bytes, of output without a complete line; beyond it read_line ends
// the child.
constexpr std::size_t MAX_LINE = std::size_t{64} << 20;

// Rounded up, so 0.3 ms left waits 1 ms instead of polling with 0. A passed deadline gives 0, and
// the top is one below INFINITE, which would wait without end.
DWORD remaining_ms(Clock::time_point end) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// The timeout is cut to what the clock can still represent; a huge one such as milliseconds::max()
// would otherwise overflow the sum.
Clock::time_point deadline_after(std::chrono::milliseconds timeout) {
    const auto now = Clock::now();
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    return now + std::min(timeout, limit);
}

// One direction between parent and child. Anonymous pipes cannot wait with a deadline, so the
// parent's end is a named pipe opened for overlapped I/O; the child's end is a plain inheritable handle.
struct PipeEnds {
    Handle parent;
    Handle child;
};

std::optional<PipeEnds> make_pipe(bool parent_reads) {
    static std::atomic<unsigned> counter{0};
    // Process id, counter and tick count keep the names apart; FILE_FLAG_FIRST_PIPE_INSTANCE makes
    // the creation fail if a pipe of that name exists all the same.
    const std::wstring name = L"\\\\.\\pipe\\tessaly-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64());
    const DWORD mode = (parent_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
                       FILE_FLAG_FIRST_PIPE_INSTANCE;
    Handle server(CreateNamedPipeW(
        name.c_str(), mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        1 << 16, 1 << 16, 0, nullptr));
    if (!server.valid()) return std::nullopt;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle client(CreateFileW(name.c_str(), parent_reads ? GENERIC_WRITE : GENERIC_READ, 0, &inherit,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!client.valid()) return std::nullopt;
    // The client is already there, so the server end is connected at once.
    OVERLAPPED ov{};
    // On an overlapped pipe the expected answer is FALSE with ERROR_PIPE_CONNECTED, which counts
    // as success below.
    if (!ConnectNamedPipe(server.get(), &ov)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            DWORD ignored = 0;
            CancelIoEx(server.get(), &ov);
            GetOverlappedResult(server.get(), &ov, &ignored, TRUE);
        }
        if (error != ERROR_PIPE_CONNECTED) return std::nullopt;
    }
    return PipeEnds{std::move(server), std::move(client)};
}

// An argument quoted so that the child's C runtime reads it back unchanged.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Before a quote, n backslashes become 2n + 1; with n = 0, say "hi" turns into "say
            // \"hi\"".
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(*it);
    }
    out.push_back(L'"');
    return out;
}

class WindowsChild final : public ChildProcess {
public:
    // Members are initialised in the order of their declaration, so process_ must stay declared
    // before id_, which reads from it.
    WindowsChild(Handle job, Handle process, Handle to_child, Handle from_child)
        : job_(std::move(job)), process_(std::move(process)), to_child_(std::move(to_child)),
          from_child_(std::move(from_child)), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          id_(GetProcessId(process_.get())) {}
    ~WindowsChild() override { kill(); }
    WindowsChild(const WindowsChild&) = delete;
    WindowsChild& operator=(const WindowsChild&) = delete;

    std::int64_t id() const override { return id_; }

    std::optional<std::chrono::milliseconds> cpu_time() const override {
        FILETIME created, exited, kernel, user;
        if (!process_.valid() || !GetProcessTimes(process_.get(), &created, &exited, &kernel, &user))
            return std::nullopt;
        const auto ticks = [](const FILETIME& t) { // 100-nanosecond units
            return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        // 10,000 ticks make a millisecond; 25,000 come out as 2, the rest is cut. Processes that
        // the child started are not counted.
        return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);
    }

    bool write_line(std::string_view line, std::chrono::milliseconds timeout) override {
        if (!to_child_.valid() || !event_.valid()) return false;
        std::string data(line);
        data.push_back('\n');
        // One deadline covers the whole line, however many transfers it takes. On false, part of
        // the line may already be in the pipe.
        const auto end = deadline_after(timeout);
        std::size_t done = 0;
        while (done < data.size()) {
            DWORD n = 0;
            if (!transfer(false, data.data() + done, static_cast<DWORD>(data.size() - done), n, end))
                return false;
            done += n;
        }
        return true;
    }

    ReadResult read_line(std::string& line, std::chrono::milliseconds timeout) override {
        const auto end = deadline_after(timeout);
        for (;;) {
            // Lines already buffered are handed out first, even with a timeout of zero.
            if (pending_.take_line(line)) return ReadResult::Line;
            if (!from_child_.valid() || !event_.valid()) return ReadResult::Closed;
            if (pending_.size() > MAX_LINE) {
                kill();
                return ReadResult::Closed;
            }
            char buffer[1 << 16];
            DWORD n = 0;
            bool timed_out = false;
            if (!transfer(true, buffer, sizeof buffer, n, end, &timed_out)) {
                // Bytes that arrived before the cancel are kept, so the next call continues the
                // same line.
                pending_.append(std::string_view(buffer, n));
                if (timed_out) return ReadResult::TimedOut;
                kill(); // the child closed its output or died
                return ReadResult::Closed;
            }
            pending_.append(std::string_view(buffer, n));
        }
    }

    void kill() override {
        to_child_.reset();
        from_child_.reset();
        pending_.clear();
        if (process_.valid()) {
            // TerminateProcess returns before the process is gone, so its end is awaited, for two
            // seconds at most.
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 2000);
            process_.reset();
        }
        job_.reset(); // kill-on-close ends anything the child may have started
        id_ = 0;
    }

private:
    // One overlapped read or write that waits until `end`; a transfer still pending then is
    // cancelled, and whatever it moved before the cancel is reported in `n`.
    bool transfer(bool reading, char* data, DWORD size, DWORD& n, Clock::time_point end,
                  bool* timed_out = nullptr) {
        HANDLE h = reading ? from_child_.get() : to_child_.get();
        OVERLAPPED ov{};
        ov.hEvent = event_.get();
        ResetEvent(event_.get());
        n = 0;
        const BOOL started =
            reading ? ReadFile(h, data, size, nullptr, &ov) : WriteFile(h, data, size, nullptr, &ov);
        // A transfer that finishes at once sets the event as well, so it takes the same path as a
        // pending one.
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(event_.get(), remaining_ms(end)) != WAIT_OBJECT_0) {
            // The system may use ov and data until the cancelled transfer has finished, hence the
            // waiting call with TRUE before either goes out of scope.
            CancelIoEx(h, &ov);
            GetOverlappedResult(h, &ov, &n, TRUE);
            if (timed_out) *timed_out = true;
            return false;
        }
        // A transfer of zero bytes counts as a failure; otherwise the callers' loops could spin
        // without progress.
        return GetOverlappedResult(h, &ov, &n, FALSE) && n > 0;
    }

    Handle job_;
    Handle process_;
    Handle to_child_;
    Handle from_child_;
    Handle event_;
    std::int64_t id_;
    LineBuffer pending_;
};

} // namespace

std::unique_ptr<ChildProcess> spawn_child(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const ChildOptions& options) {
    auto to_child = make_pipe(false);
    auto from_child = make_pipe(true);
    if (!to_child || !from_child) return nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_err(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_err.valid()) return nullptr;

    // The job holds the memory cap, and ends the child when the parent closes it or dies; a crash
    // of the child ends it without an error dialog.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    // 0 means no cap. The limit holds for each process in the job, not for their sum.
    if (options.memory_limit != 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(options.memory_limit);
    }
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return nullptr;

    // Only the three standard handles are inherited, whatever other threads hold as inheritable.
    windows::InheritedHandles attributes({to_child->child.get(), from_child->child.get(), null_err.get()});
    if (!attributes.get()) return nullptr;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = to_child->child.get();
    startup.StartupInfo.hStdOutput = from_child->child.get();
    startup.StartupInfo.hStdError = null_err.get();
    startup.lpAttributeList = attributes.get();

    const std::wstring exe = program.wstring();
    // The program is also the first argument, by convention. CreateProcessW may write into this
    // buffer, so it cannot be const.
    std::wstring command_line = quoted(exe);
    for (const auto& a : arguments)
        command_line += L" " + quoted(windows::widen(a));
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so it never runs a moment without its cap.
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info))
        return nullptr;
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get()) ||
        ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        // The process may not be in the job yet, so closing the job might not end it.
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 2000);
        return nullptr;
    }
    // The child's pipe ends stay behind and close on return. Were the parent to keep the writing
    // end of the output, a read would not fail when the child ends.
    return std::make_unique<WindowsChild>(std::move(job), std::move(process), std::move(to_child->parent),
                                          std::move(from_child->parent));
}

std::string executable_file_name(std::string_view base) {
    return std::string(base) + ".exe";
}

// Sets nothing and ignores its argument: it reports the per-process cap, in bytes, of the job this
// process already runs in (the null handle), or 0 when there is none.
std::uint64_t limit_own_memory(std::uint64_t) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                   nullptr))
        return 0;
    if (!(limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)) return 0;
    return static_cast<std::uint64_t>(limits.ProcessMemoryLimit);
}

// Text mode would turn each \n written into \r\n and take Ctrl-Z in the input as its end.
void use_binary_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// The parent's job object ends the child when the parent ends.
void end_with_parent() {}

} // namespace tessaly::platform
