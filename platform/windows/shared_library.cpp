#include "platform/shared_library.hpp"

#include <cstring>
#include <string>

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {

SharedLibrary::SharedLibrary(std::initializer_list<const char*> file_names) {
    for (const char* name : file_names) {
        if (!name || std::strpbrk(name, "/\\:")) continue;
        // The program's folder and System32, never the current folder.
        HMODULE module = LoadLibraryExW(windows::widen(name).c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module) {
            handle_ = module;
            break;
        }
        error_ = "error " + std::to_string(GetLastError());
    }
    // An earlier name may have failed before a later one loaded, and its error must not outlive
    // the success.
    if (handle_) error_.clear();
}

SharedLibrary::SharedLibrary(const std::filesystem::path& file) {
    if (!file.is_absolute()) {
        error_ = "not a full path";
        return;
    }
    // The libraries it needs come from its own folder and System32 only: the working folder may be
    // anyone's (an elevated program's is the user's settings folder).
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        handle_ = module;
    else
        error_ = "error " + std::to_string(GetLastError());
}

void* SharedLibrary::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace tessaly::platform
