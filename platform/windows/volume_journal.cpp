// The NTFS change journal: the volume opened for overlapped reads, FSCTL_QUERY_USN_JOURNAL,
// then FSCTL_READ_USN_JOURNAL waits on a manual-reset event; file IDs are opened with
// OpenFileById and named with GetFinalPathNameByHandleW.
#include "platform/volume_journal.hpp"

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include <windows.h>

#include <winioctl.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {
using windows::Handle;
using windows::narrow;
using windows::widen;

// The system's text for an error code, without the trailing line break.
std::string system_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' '))
        w.pop_back();
    return narrow(w);
}

constexpr DWORD READ_BUFFER_BYTES = 0x800000;
constexpr DWORD PATH_BUFFER_UNITS = 32768;

class NtfsJournal : public VolumeJournal, public FileIdLookup {
public:
    NtfsJournal(Handle event, Handle volume) : event_(std::move(event)), volume_(std::move(volume)) {
        std::memset(&overlapped_, 0, sizeof overlapped_);
        overlapped_.hEvent = event_.get();
        std::memset(&request_, 0, sizeof request_);
    }

    // A plain query: the handle is overlapped, so the call is waited for at once.
    std::vector<std::string> query() override {
        USN_JOURNAL_DATA journal{};
        OVERLAPPED ov{};
        Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ov.hEvent = done.get();
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(volume_.get(), FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal,
                                  sizeof journal, &returned, &ov);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(volume_.get(), &ov, &returned, TRUE);
        if (!ok) return {"Помилка FSCTL_QUERY_USN_JOURNAL: " + std::to_string(GetLastError())};
        request_.StartUsn = journal.NextUsn;
        request_.ReasonMask = 0xFFFFFFFF;
        request_.ReturnOnlyOnClose = 0;
        request_.Timeout = 0;
        request_.BytesToWaitFor = 1;
        request_.UsnJournalID = journal.UsnJournalID;
        return {};
    }

    JournalRead read(std::span<std::byte> buffer, std::stop_token stop) override {
        // A stop cancels the pending read, which ends the wait below.
        std::stop_callback cancel(stop, [this] { CancelIoEx(volume_.get(), &overlapped_); });
        if (stop.stop_requested()) return {JournalRead::Status::Stopped, 0, {}};
        ResetEvent(event_.get());
        const DWORD size =
            buffer.size() < READ_BUFFER_BYTES ? static_cast<DWORD>(buffer.size()) : READ_BUFFER_BYTES;
        DWORD returned = 0;
        if (!DeviceIoControl(volume_.get(), FSCTL_READ_USN_JOURNAL, &request_, sizeof request_, buffer.data(),
                             size, nullptr, &overlapped_)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                return {
                    JournalRead::Status::Refused, 0, {"Помилка DeviceIoControl: " + std::to_string(error)}};
            const DWORD wait = WaitForSingleObject(event_.get(), INFINITE);
            if (wait != WAIT_OBJECT_0) {
                CancelIoEx(volume_.get(), &overlapped_);
                GetOverlappedResult(volume_.get(), &overlapped_, &returned, TRUE);
                return {
                    JournalRead::Status::Retry, 0, {"Помилка WaitForSingleObject: " + std::to_string(wait)}};
            }
            if (!GetOverlappedResult(volume_.get(), &overlapped_, &returned, TRUE)) {
                const DWORD failed = GetLastError();
                if (stop.stop_requested()) return {JournalRead::Status::Stopped, 0, {}};
                return {JournalRead::Status::Retry,
                        0,
                        {"Помилка GetOverlappedResult: " + std::to_string(failed)}};
            }
        } else if (!GetOverlappedResult(volume_.get(), &overlapped_, &returned, TRUE)) {
            return {JournalRead::Status::Retry,
                    0,
                    {"Помилка GetOverlappedResult (sync): " + std::to_string(GetLastError())}};
        }
        return {JournalRead::Status::Data, returned, {}};
    }

    void set_start_usn(std::uint64_t usn) override { request_.StartUsn = static_cast<USN>(usn); }
    FileIdLookup& file_ids() override { return *this; }

    FileIdAnswer lookup(std::uint64_t file_id) override {
        FileIdAnswer answer;
        FILE_ID_DESCRIPTOR descriptor{};
        descriptor.dwSize = sizeof descriptor;
        descriptor.Type = FileIdType;
        descriptor.FileId.QuadPart = static_cast<LONGLONG>(file_id);
        Handle file(OpenFileById(volume_.get(), &descriptor, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 FILE_FLAG_BACKUP_SEMANTICS));
        if (!file.valid()) {
            const DWORD error = GetLastError();
            answer.failure = FileIdAnswer::Failure::Open;
            answer.error_code = static_cast<long>(error);
            answer.error_text = system_text(error);
            return answer;
        }
        std::vector<wchar_t> path(PATH_BUFFER_UNITS);
        const DWORD n = GetFinalPathNameByHandleW(file.get(), path.data(), PATH_BUFFER_UNITS,
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n >= PATH_BUFFER_UNITS) {
            const DWORD error = n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
            answer.failure = FileIdAnswer::Failure::Name;
            answer.error_code = static_cast<long>(error);
            answer.error_text = system_text(error);
            return answer;
        }
        std::wstring text(path.data(), n);
        if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
        answer.path = narrow(text);
        return answer;
    }

private:
    Handle event_, volume_;
    OVERLAPPED overlapped_;
    READ_USN_JOURNAL_DATA request_;
};

class WindowsJournalSystem : public JournalSystem {
public:
    PartitionList list_partitions() override {
        std::vector<wchar_t> names(512);
        DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(names.size()), names.data());
        if (n > names.size()) {
            names.resize(n + 1);
            n = GetLogicalDriveStringsW(static_cast<DWORD>(names.size()), names.data());
        }
        if (n == 0) return {std::nullopt, system_text(GetLastError())};
        std::vector<Partition> partitions;
        for (const wchar_t* p = names.data(); *p; p += wcslen(p) + 1) {
            const UINT type = GetDriveTypeW(p);
            if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
            wchar_t fs[MAX_PATH + 1] = {};
            if (!GetVolumeInformationW(p, nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH + 1)) continue;
            std::wstring upper(fs);
            for (auto& c : upper)
                c = static_cast<wchar_t>(std::towupper(c));
            partitions.push_back(Partition{narrow(p), narrow(fs), upper == L"NTFS"});
        }
        return {std::move(partitions), {}};
    }

    // fsutil usn queryjournal X:, its output discarded and no console window shown.
    JournalProbe probe(const std::string& drive) override {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nul.get();
        si.hStdOutput = nul.get();
        si.hStdError = nul.get();
        PROCESS_INFORMATION pi{};
        std::wstring command = L"fsutil usn queryjournal " + widen(drive);
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &si, &pi)) {
            const DWORD error = GetLastError();
            return {JournalProbe::Result::Error, std::to_string(error) + " (" + system_text(error) + ")"};
        }
        Handle process(pi.hProcess), thread(pi.hThread);
        WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 1;
        if (!GetExitCodeProcess(process.get(), &code)) code = 1;
        return {code == 0 ? JournalProbe::Result::Found : JournalProbe::Result::NotFound, {}};
    }

    JournalOpening open(const std::string& volume) override {
        JournalOpening result;
        Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event.valid()) {
            result.messages = {"Не вдалося створити Event."};
            return result;
        }
        const std::string volume_path = "\\\\.\\" + volume;
        Handle handle(CreateFileW(widen(volume_path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (!handle.valid()) {
            const DWORD error = GetLastError();
            result.messages = {"Не вдалося відкрити том " + volume_path + ".",
                               "Код помилки: " + std::to_string(error) + " (" + system_text(error) + ")"};
            return result;
        }
        result.journal = std::make_unique<NtfsJournal>(std::move(event), std::move(handle));
        return result;
    }

    bool drive_letters() const override { return true; }
};

} // namespace

JournalSystem& system_journals() {
    static WindowsJournalSystem system;
    return system;
}

void set_current_thread_name(const std::string&) {
    // SetThreadDescription exists from Windows 10 1607 only; the journal's own name is what its lines show.
}

} // namespace tessaly::platform
