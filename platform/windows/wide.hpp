/*
 * Converts between UTF-8 and the UTF-16 of the Windows calls, and owns kernel handles. Both
 * conversions first ask for the size and then fill a string of that size; empty input, or a
 * conversion that fails, gives an empty string.
 */
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace tessaly::platform::windows {

// UTF-8 to UTF-16 and back; the ANSI code page is never involved.
inline std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The length is passed explicitly, so the input needs no terminating null and none is counted
    // in n.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

// RAII for kernel handles, so every path out of an operation closes them.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The source is left null, so the handle is closed once.
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    // Both values have to be tested: CreateEventW fails with null, CreateFileW with
    // INVALID_HANDLE_VALUE.
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    // Closes the handle held so far before it takes the new one.
    void reset(HANDLE h = nullptr) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

} // namespace tessaly::platform::windows
