#include "platform/recycle_bin.hpp"

#include <string>
#include <thread>

#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include "platform/windows/recycle_only_sink.hpp"

namespace tessaly::platform {
namespace {

std::error_code from_hresult(HRESULT hr) {
    return {static_cast<int>(hr), std::system_category()};
}

// Releases a COM interface on every path.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// Only a local fixed drive keeps a recycle bin; the system deletes for good what it removes elsewhere.
bool drive_keeps_recycle_bin(const std::wstring& path) {
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return false;
    return GetDriveTypeW(root) == DRIVE_FIXED;
}

// The shell's file operation, which reports each deletion before it happens: any that would not go
// to the recycle bin aborts the whole operation. E_NOTIMPL where the shell lacks it.
HRESULT recycle_with_file_operation(const std::wstring& path, bool& refused, std::wstring& in_bin) {
    ComPtr<IFileOperation> operation;
    HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(operation.put()));
    if (FAILED(hr)) return hr;
    hr = operation->SetOperationFlags(FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE | FOF_NOCONFIRMATION | FOF_SILENT |
                                      FOF_NOERRORUI | FOFX_EARLYFAILURE);
    if (FAILED(hr)) return hr;
    ComPtr<IShellItem> item;
    hr = SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(item.put()));
    if (FAILED(hr)) return hr;
    windows::RecycleOnlySink sink;
    DWORD cookie = 0;
    hr = operation->Advise(&sink, &cookie);
    if (FAILED(hr)) return hr;
    hr = operation->DeleteItem(item.get(), nullptr);
    if (SUCCEEDED(hr)) hr = operation->PerformOperations();
    BOOL aborted = FALSE;
    if (SUCCEEDED(hr) && SUCCEEDED(operation->GetAnyOperationsAborted(&aborted)) && aborted) hr = E_ABORT;
    operation->Unadvise(cookie);
    refused = sink.refused();
    if (SUCCEEDED(hr)) in_bin = sink.in_bin();
    return hr;
}

// The older call, for a shell without the file operation. It cannot report a deletion for good
// beforehand, so it is told to ask the user instead of destroying what it cannot recycle.
std::error_code recycle_with_shell_call(std::wstring path) {
    path.push_back(L'\0'); // a list ended by two zero characters
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = path.c_str();
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_SILENT | FOF_NOERRORUI;
    const int result = SHFileOperationW(&op);
    if (result != 0) return {result, std::system_category()};
    if (op.fAnyOperationsAborted) return std::make_error_code(std::errc::operation_canceled);
    return {};
}

std::error_code recycle(const std::wstring& path, std::wstring& in_bin) {
    // The file operation needs a single-threaded apartment, which the caller's thread may not be.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(init)) return from_hresult(init);
    bool refused = false;
    const HRESULT hr = recycle_with_file_operation(path, refused, in_bin);
    CoUninitialize();
    if (refused) return make_error_code(RecycleRefusal::CannotRecycle);
    if (hr == E_NOTIMPL) return recycle_with_shell_call(path);
    if (hr == E_ABORT || hr == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::make_error_code(std::errc::operation_canceled);
    return FAILED(hr) ? from_hresult(hr) : std::error_code{};
}

class ShellRecycleBin : public RecycleBin {
public:
    std::error_code move_to_recycle_bin(const std::filesystem::path& path) override {
        std::filesystem::path in_bin;
        return move_to_recycle_bin(path, in_bin);
    }

    // The shell's file operation says where it put the item; the older call does not, and leaves
    // `in_bin` empty.
    std::error_code move_to_recycle_bin(const std::filesystem::path& path,
                                        std::filesystem::path& in_bin) override {
        in_bin.clear();
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return std::make_error_code(std::errc::no_such_file_or_directory);
        const std::wstring absolute = std::filesystem::absolute(path, ec).wstring();
        if (ec) return ec;
        if (!drive_keeps_recycle_bin(absolute)) return make_error_code(RecycleRefusal::NoRecycleBin);
        std::error_code result;
        std::wstring where;
        try {
            std::thread([&] { result = recycle(absolute, where); }).join();
        } catch (const std::system_error& e) {
            return e.code();
        }
        if (!result) in_bin = where;
        return result;
    }

    // The recycle bin keeps each item as $R... beside its note $I... of the same ending.
    std::error_code forget_restored(const std::filesystem::path& in_bin) override {
        const std::wstring name = in_bin.filename().wstring();
        if (name.size() < 2 || name.compare(0, 2, L"$R") != 0) return {};
        std::error_code ec;
        std::filesystem::remove(in_bin.parent_path() / (L"$I" + name.substr(2)), ec);
        return ec;
    }
};

} // namespace

RecycleBin& system_recycle_bin() {
    static ShellRecycleBin bin;
    return bin;
}

const RecycleBinWords& recycle_bin_words() {
    static constexpr RecycleBinWords words{"Recycle Bin", "the Recycle Bin"};
    return words;
}

} // namespace tessaly::platform
