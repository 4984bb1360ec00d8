#include "platform/shared_library.hpp"

#include <cstring>
#include <dlfcn.h>

namespace tessaly::platform {

SharedLibrary::SharedLibrary(std::initializer_list<const char*> file_names) {
    for (const char* name : file_names) {
        // A bare name is looked up in the loader's folders only; refuse anything with a folder in it.
        if (!name || std::strchr(name, '/')) continue;
        handle_ = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (handle_) break;
        if (const char* why = ::dlerror()) error_ = why;
    }
    if (handle_) error_.clear();
}

SharedLibrary::SharedLibrary(const std::filesystem::path& file) {
    if (!file.is_absolute()) {
        error_ = "not a full path";
        return;
    }
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        if (const char* why = ::dlerror()) error_ = why;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

} // namespace tessaly::platform
