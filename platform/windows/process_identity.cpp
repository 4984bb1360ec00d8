#include "platform/process_identity.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

// Both calls live in DLLs that older systems lack, so they are looked up at run time, from
// System32 only: a DLL of the same name in the program's or the working folder is never loaded.
template <typename Fn> Fn lookup(const wchar_t* dll, const char* name) {
    HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

void declare_dpi_awareness() {
    using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
    if (auto fn = lookup<SetProcessDpiAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) fn(1);
}

void set_app_user_model_id(const std::string& id) {
    using SetIdFn = HRESULT(WINAPI*)(PCWSTR);
    if (auto fn = lookup<SetIdFn>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID")) {
        const std::wstring wide = windows::widen(id);
        fn(wide.c_str());
    }
}

bool running_as_superuser() {
    return false;
}

} // namespace tessaly::platform
