// The value "Tessaly" under HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, which
// the shell starts at log-in with the command line it holds.
#include "platform/autostart.hpp"

#include <string>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {

namespace {

// Relative to HKEY_CURRENT_USER, so the entry concerns the current user alone.
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* VALUE_NAME = L"Tessaly";

// Quotes one argument for CommandLineToArgvW: backslashes before a quote are doubled.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument still gets its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            // Backslashes are only counted here, as the character after them decides how many to
            // write.
            ++slashes;
        } else if (c == L'"') {
            // Doubled for the run itself, plus one that escapes the quote: a run of 2 becomes 5.
            out.append(slashes * 2 + 1, L'\\');
            slashes = 0;
        } else {
            out.append(slashes, L'\\');
            slashes = 0;
        }
        if (c != L'\\') out.push_back(c);
    }
    out.append(slashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::string message(LSTATUS status) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer in text,
    // hence the cast. If it has no text for the code, the number is reported instead.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text ? windows::narrow(text) : "error " + std::to_string(status);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Owns the open key; copying is deleted because two owners would close it twice. Call open once
// per object, as a second call would overwrite key_ without closing it.
class RunKey {
public:
    LSTATUS open(REGSAM access) { return RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, access, &key_); }
    ~RunKey() {
        if (key_) RegCloseKey(key_);
    }
    RunKey() = default;
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

class RunKeyAutostart : public Autostart {
public:
    // Tells only that a string value is there; its command line is not compared with the one
    // enable would write.
    bool enabled() const override {
        RunKey key;
        if (key.open(KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
        DWORD type = 0;
        return RegQueryValueExW(key.get(), VALUE_NAME, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
               (type == REG_SZ || type == REG_EXPAND_SZ);
    }

    bool enable(const AutostartCommand& command, std::string& error) override {
        // The shell starts a Run value in no particular folder; the program finds its own.
        std::wstring line = quoted(command.program.wstring());
        for (const auto& argument : command.arguments)
            line += L" " + quoted(windows::widen(argument));
        RunKey key;
        LSTATUS status = key.open(KEY_SET_VALUE);
        if (status == ERROR_SUCCESS) {
            // The size is in bytes and counts the ending null: a line of 10 characters is stored
            // as 22 bytes.
            status =
                RegSetValueExW(key.get(), VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                               static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
        }
        if (status != ERROR_SUCCESS) {
            error = "cannot write the Run key: " + message(status);
            return false;
        }
        return true;
    }

    bool disable(std::string& error) override {
        RunKey key;
        LSTATUS status = key.open(KEY_SET_VALUE);
        if (status == ERROR_SUCCESS) status = RegDeleteValueW(key.get(), VALUE_NAME);
        // A missing key or value means autostart is already off, so that counts as success.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            error = "cannot change the Run key: " + message(status);
            return false;
        }
        return true;
    }

    std::string location() const override {
        return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run, value Tessaly";
    }
};

} // namespace

Autostart& system_autostart() {
    static RunKeyAutostart autostart;
    return autostart;
}

} // namespace tessaly::platform
