#include "platform/console_attach.hpp"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tessaly::platform {

namespace {

// A redirect to a file or a pipe, or a console: anything a write reaches.
bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The runtime of a windowed program may leave a stream unset even where a handle was given:
// point the stream's descriptor at that handle.
void bind_stream(std::FILE* stream, DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    const int fd = _fileno(stream);
    if (fd >= 0 && reinterpret_cast<HANDLE>(_get_osfhandle(fd)) == handle) return;
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return;
    const int given = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_WRONLY | _O_TEXT);
    if (given < 0) {
        CloseHandle(own);
        return;
    }
    // freopen gives the stream a descriptor of its own, which then takes the given handle.
    if (fd < 0 && !std::freopen("NUL", "w", stream)) {
        _close(given);
        return;
    }
    _dup2(given, _fileno(stream));
    _close(given);
    std::setvbuf(stream, nullptr, stream == stderr ? _IONBF : _IOLBF, BUFSIZ);
}

bool reopen_on_console(std::FILE* stream, DWORD which) {
    if (!std::freopen("CONOUT$", "w", stream)) return false;
    std::setvbuf(stream, nullptr, stream == stderr ? _IONBF : _IOLBF, BUFSIZ);
    // Code that writes through the system handle reaches the console as well.
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    return true;
}

} // namespace

ConsoleOutput attach_console_output() {
    const bool out_given = usable(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool err_given = usable(GetStdHandle(STD_ERROR_HANDLE));
    ConsoleOutput result = ConsoleOutput::none;
    bool err_reaches = err_given;
    if (out_given || err_given) {
        if (out_given) bind_stream(stdout, STD_OUTPUT_HANDLE);
        if (err_given) bind_stream(stderr, STD_ERROR_HANDLE);
        result = ConsoleOutput::given;
    }
    // A stream without a handle of its own goes to the parent's console, when it has one.
    if ((!out_given || !err_given) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out_given) reopen_on_console(stdout, STD_OUTPUT_HANDLE);
        if (!err_given) err_reaches = reopen_on_console(stderr, STD_ERROR_HANDLE);
        if (result == ConsoleOutput::none) result = ConsoleOutput::parent_console;
    }
    // Qt sends its warnings to the debugger instead of stderr in a program without a console
    // window, which would lose them from a redirect; a user's own setting stands.
    if (err_reaches && !std::getenv("QT_FORCE_STDERR_LOGGING"))
        _putenv_s("QT_FORCE_STDERR_LOGGING", "1");
    return result;
}

} // namespace tessaly::platform
