#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

namespace tessaly::platform {

// A shared library opened at run time, so that a large library costs nothing until it is first
// needed. Only the system's library folders are searched, never the working folder. A library
// that loaded stays loaded for the rest of the run, after this object too: a thread still inside
// it while the program ends must not lose its code under it.
class SharedLibrary {
public:
    // Opens the first of `file_names` that loads; a caller lists each system's form of the name
    // ("libfoo.so.1", "Foo.dll") and the others simply fail to load.
    explicit SharedLibrary(std::initializer_list<const char*> file_names);
    // Opens a library of the program's own by its full path; the libraries it needs are looked
    // up in its own folder and the system's, never in the working folder.
    explicit SharedLibrary(const std::filesystem::path& file);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why the last attempt to open failed, as the system tells; empty when it loaded.
    const std::string& error() const { return error_; }
    // The address of an exported function or object, or null.
    void* symbol(const char* name) const;
    // An exported function as the pointer type `F` (decltype(&its_declaration)), or null.
    template <class F> F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace tessaly::platform
