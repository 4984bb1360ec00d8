// The NTFS change journal: the volume opened for overlapped reads, FSCTL_QUERY_USN_JOURNAL,
// then FSCTL_READ_USN_JOURNAL waits on a manual-reset event (and on a stop); file IDs are opened
// with OpenFileById and named with GetFinalPathNameByHandleW.
#include "platform/volume_journal.hpp"

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include <windows.h>

#include <winioctl.h>

#include "platform/windows/inherited_handles.hpp"
#include "platform/windows/journal_structures.hpp"
#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {
using windows::Handle;
using windows::narrow;
using windows::ReadUsnJournalDataV0;
using windows::UsnJournalDataV0;
using windows::widen;

// The system's text for an error code, without the trailing line break.
std::string system_text(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and expects the
    // address of the pointer, hence the cast below; LocalFree gives the memory back. A code the
    // system has no text for yields an empty string.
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

// The most one read asks for, 8 MiB, however large the caller's buffer is.
constexpr DWORD READ_BUFFER_BYTES = 0x800000;
// Counted in wchar_t units, not bytes, with the ending zero included.
constexpr DWORD PATH_BUFFER_UNITS = 32768;

// Reads the journal of one open volume and turns its file IDs into paths through the same volume
// handle. A successful query has to come before the first read, because it puts the journal's ID
// into request_. All reads share one event and one OVERLAPPED, so two threads must not call read
// at the same time.
class NtfsJournal : public VolumeJournal, public FileIdLookup {
public:
    NtfsJournal(Handle event, Handle stop_event, Handle volume)
        : event_(std::move(event)), stop_event_(std::move(stop_event)), volume_(std::move(volume)) {
        std::memset(&overlapped_, 0, sizeof overlapped_);
        overlapped_.hEvent = event_.get();
        std::memset(&request_, 0, sizeof request_);
    }

    // A plain query: the handle is overlapped, so the call is waited for at once.
    std::vector<std::string> query() override {
        // The query has an OVERLAPPED and an event of its own, so it leaves those of read
        // untouched. An empty list of messages means success; on failure request_ keeps its former
        // values.
        UsnJournalDataV0 journal{};
        OVERLAPPED ov{};
        Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ov.hEvent = done.get();
        DWORD returned = 0;
        BOOL ok = DeviceIoControl(volume_.get(), FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal,
                                  sizeof journal, &returned, &ov);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(volume_.get(), &ov, &returned, TRUE);
        if (!ok) return {"Помилка FSCTL_QUERY_USN_JOURNAL: " + std::to_string(GetLastError())};
        // NextUsn is the number the next record will get, so reading starts with changes made from
        // now on, unless set_start_usn moves the start elsewhere.
        request_.StartUsn = journal.NextUsn;
        // With all reason bits set no kind of change is filtered out. One byte to wait for and no
        // timeout make a read with nothing new stay pending until a record arrives, instead of
        // coming back empty.
        request_.ReasonMask = 0xFFFFFFFF;
        request_.ReturnOnlyOnClose = 0;
        request_.Timeout = 0;
        request_.BytesToWaitFor = 1;
        request_.UsnJournalID = journal.UsnJournalID;
        return {};
    }

    JournalRead read(std::span<std::byte> buffer, std::stop_token stop) override {
        // A stop sets an event of its own that the wait below watches too, so a stop that comes
        // before the read is issued still ends the wait.
        ResetEvent(stop_event_.get());
        // This must follow the reset: if the stop was already requested, the callback runs right
        // here, and a reset after it would wipe out the signal.
        std::stop_callback wake(stop, [this] { SetEvent(stop_event_.get()); });
        if (stop.stop_requested()) return {JournalRead::Status::Stopped, 0, {}};
        ResetEvent(event_.get());
        // A 64 KiB buffer is offered whole; of a 16 MiB buffer only the first 8 MiB are used.
        const DWORD size =
            buffer.size() < READ_BUFFER_BYTES ? static_cast<DWORD>(buffer.size()) : READ_BUFFER_BYTES;
        DWORD returned = 0;
        if (!DeviceIoControl(volume_.get(), FSCTL_READ_USN_JOURNAL, &request_, sizeof request_, buffer.data(),
                             size, nullptr, &overlapped_)) {
            const DWORD error = GetLastError();
            // A read that is turned down at once is Refused, whereas one that was accepted and
            // failed later is Retry, so the caller can tell the two apart.
            if (error != ERROR_IO_PENDING)
                return {
                    JournalRead::Status::Refused, 0, {"Помилка DeviceIoControl: " + std::to_string(error)}};
            // The order matters: when both events are set the wait reports the lower index, so a
            // read that has finished is delivered rather than dropped for the stop.
            const HANDLE events[] = {event_.get(), stop_event_.get()};
            const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (wait == WAIT_OBJECT_0 + 1) {
                // Cancelling only asks for the end. Until the read has really ended the system may
                // still write into the buffer and overlapped_, so the next call waits for that
                // before the caller gets its buffer back.
                CancelIoEx(volume_.get(), &overlapped_);
                GetOverlappedResult(volume_.get(), &overlapped_, &returned, TRUE);
                return {JournalRead::Status::Stopped, 0, {}};
            }
            if (wait != WAIT_OBJECT_0) {
                // A failed wait leaves the read pending too, so it is cancelled and waited out in
                // the same way.
                CancelIoEx(volume_.get(), &overlapped_);
                GetOverlappedResult(volume_.get(), &overlapped_, &returned, TRUE);
                return {
                    JournalRead::Status::Retry, 0, {"Помилка WaitForSingleObject: " + std::to_string(wait)}};
            }
            if (!GetOverlappedResult(volume_.get(), &overlapped_, &returned, TRUE)) {
                const DWORD failed = GetLastError();
                // A failure that coincides with a stop is told as the stop, so an ordinary
                // shutdown gives no error message.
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

    // read never advances StartUsn by itself: without a call here between two reads, the second
    // starts from the same position again.
    void set_start_usn(std::uint64_t usn) override { request_.StartUsn = static_cast<std::int64_t>(usn); }
    FileIdLookup& file_ids() override { return *this; }

    // Works in two steps, opening the file by its ID and then asking for its path, and the
    // answer's failure tells which step went wrong. An ID whose file has since been deleted fails
    // at the open.
    FileIdAnswer lookup(std::uint64_t file_id) override {
        FileIdAnswer answer;
        FILE_ID_DESCRIPTOR descriptor{};
        descriptor.dwSize = sizeof descriptor;
        descriptor.Type = FileIdType;
        descriptor.FileId.QuadPart = static_cast<LONGLONG>(file_id);
        // Asking for attributes only, with all sharing allowed, keeps this handle from getting in
        // the way of other programs that read, write or delete the file. The backup flag is needed
        // to open folders.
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
        // On success n leaves out the ending zero, so at most 32767 fits. A larger n is the size
        // the path would need; that case is not reported through GetLastError, so the matching
        // code is supplied here.
        if (n == 0 || n >= PATH_BUFFER_UNITS) {
            const DWORD error = n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
            answer.failure = FileIdAnswer::Failure::Name;
            answer.error_code = static_cast<long>(error);
            answer.error_text = system_text(error);
            return answer;
        }
        std::wstring text(path.data(), n);
        // Drops the long-path prefix: \\?\C:\docs\a.txt becomes C:\docs\a.txt.
        if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
        answer.path = narrow(text);
        return answer;
    }

private:
    Handle event_, stop_event_, volume_;
    // The system holds this address while a read is pending, so the object must stay where it is.
    // read returns only after its request has ended, on every path.
    OVERLAPPED overlapped_;
    ReadUsnJournalDataV0 request_;
};

// Lists the drives, probes one for a journal and opens it for reading. It has no fields, so one
// instance can serve all callers.
class WindowsJournalSystem : public JournalSystem {
public:
    PartitionList list_partitions() override {
        std::vector<wchar_t> names(512);
        DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(names.size()), names.data());
        // When the buffer is too small the call returns the size it needs instead of filling it,
        // so the list is asked for a second time.
        if (n > names.size()) {
            names.resize(n + 1);
            n = GetLogicalDriveStringsW(static_cast<DWORD>(names.size()), names.data());
        }
        if (n == 0) return {std::nullopt, system_text(GetLastError())};
        // Every drive is listed, so discovery writes its skip line for each one it does not use:
        // only a local fixed or removable NTFS volume can carry a journal that is read here.
        std::vector<Partition> partitions;
        for (const wchar_t* p = names.data(); *p; p += wcslen(p) + 1) {
            const UINT type = GetDriveTypeW(p);
            wchar_t fs[MAX_PATH + 1] = {};
            // A drive without a medium (an empty card reader) must not raise a system dialog.
            const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
            const bool known =
                GetVolumeInformationW(p, nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH + 1);
            // The error mode belongs to the whole process, so the earlier one is put back for each
            // drive.
            SetErrorMode(old_mode);
            std::wstring upper(known ? fs : L"");
            for (auto& c : upper)
                c = static_cast<wchar_t>(std::towupper(c));
            const bool local = type == DRIVE_FIXED || type == DRIVE_REMOVABLE;
            // Only the comparison uses capitals; the partition keeps the file system's name as
            // reported. A drive that gave no information has an empty name and so is not usable.
            partitions.push_back(Partition{narrow(p), narrow(known ? fs : L""), local && upper == L"NTFS"});
        }
        return {std::move(partitions), {}};
    }

    // fsutil usn queryjournal X:, its output discarded and no console window shown. The program is
    // System32's, named by full path: the journal runs with administrator rights, and a bare name
    // would find an fsutil.exe planted in the program's or the working folder first.
    JournalProbe probe(const std::string& drive) override {
        const std::wstring folder = windows::system_folder();
        if (folder.empty()) {
            const DWORD error = GetLastError();
            return {JournalProbe::Result::Error, std::to_string(error) + " (" + system_text(error) + ")"};
        }
        const std::wstring program = folder + L"\\fsutil.exe";
        // The TRUE makes the NUL handle inheritable, which the child needs to use it as its
        // standard handles.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr));
        windows::InheritedHandles inherited({nul.get()});
        if (!nul.valid() || !inherited.get()) {
            const DWORD error = GetLastError();
            return {JournalProbe::Result::Error, std::to_string(error) + " (" + system_text(error) + ")"};
        }
        STARTUPINFOEXW si{};
        // cb has to cover the extended structure, and EXTENDED_STARTUPINFO_PRESENT has to be
        // passed below, for the attribute list to be taken into account.
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = nul.get();
        si.StartupInfo.hStdOutput = nul.get();
        si.StartupInfo.hStdError = nul.get();
        si.lpAttributeList = inherited.get();
        PROCESS_INFORMATION pi{};
        // The child takes the first word as its own name, so the quoted program path is repeated
        // here. CreateProcessW may write into the command line, so it needs a buffer that can be
        // changed.
        std::wstring command = L"\"" + program + L"\" usn queryjournal " + widen(drive);
        if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                            CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, folder.c_str(),
                            &si.StartupInfo, &pi)) {
            const DWORD error = GetLastError();
            return {JournalProbe::Result::Error, std::to_string(error) + " (" + system_text(error) + ")"};
        }
        Handle process(pi.hProcess), thread(pi.hThread);
        WaitForSingleObject(process.get(), INFINITE);
        // Error is kept for a probe that could not be run. Any exit code but 0, or one that cannot
        // be read, counts as NotFound.
        DWORD code = 1;
        if (!GetExitCodeProcess(process.get(), &code)) code = 1;
        return {code == 0 ? JournalProbe::Result::Found : JournalProbe::Result::NotFound, {}};
    }

    // Both events are manual-reset, which is why read resets them itself. On failure the result
    // carries messages and no journal is set.
    JournalOpening open(const std::string& volume) override {
        JournalOpening result;
        Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Handle stop_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event.valid() || !stop_event.valid()) {
            result.messages = {"Не вдалося створити Event."};
            return result;
        }
        // C: becomes \\.\C:, the volume itself. A trailing backslash in the argument would name
        // its root folder instead.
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
        result.journal =
            std::make_unique<NtfsJournal>(std::move(event), std::move(stop_event), std::move(handle));
        return result;
    }

    bool drive_letters() const override { return true; }
};

} // namespace

// The instance is built at the first call, which C++ guards against threads arriving together, and
// the reference stays good until the program exits.
JournalSystem& system_journals() {
    static WindowsJournalSystem system;
    return system;
}

void set_current_thread_name(const std::string&) {
    // SetThreadDescription exists from Windows 10 1607 only; the journal's own name is what its lines show.
}

} // namespace tessaly::platform
