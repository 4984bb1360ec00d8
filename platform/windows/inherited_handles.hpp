#pragma once

#include <vector>

#include <windows.h>

namespace tessaly::platform::windows {

// The attribute list that limits what a new process inherits to the handles named here, whatever
// other threads of this process hold as inheritable at the time. Pass get() as lpAttributeList of
// a STARTUPINFOEXW with EXTENDED_STARTUPINFO_PRESENT; null when the list could not be built.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritedHandles() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_; // the attribute refers to this storage until the list is deleted
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The system folder (C:\Windows\System32), from which system programs are started by full path
// so that one planted in the program's or the working folder never runs; empty when unknown.
inline std::wstring system_folder() {
    std::wstring path(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (n >= path.size()) {
        path.resize(n);
        n = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    }
    path.resize(n < path.size() ? n : 0);
    return path;
}

} // namespace tessaly::platform::windows
