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

int standard_descriptor(std::FILE* stream) {
    return stream == stderr ? 2 : 1;
}

bool stream_writes_to(std::FILE* stream, HANDLE handle) {
    const int fd = _fileno(stream);
    return fd >= 0 && reinterpret_cast<HANDLE>(_get_osfhandle(fd)) == handle;
}

// Gives the stream's standard descriptor (1 or 2) a copy of the handle, and the stream that
// descriptor. The runtime leaves a stream it found no handle for without a descriptor (-2).
bool bind_descriptor(std::FILE* stream, HANDLE handle) {
    const int standard = standard_descriptor(stream);
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    const int given = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_WRONLY | _O_TEXT);
    if (given < 0) {
        CloseHandle(own);
        return false;
    }
    const bool moved = _dup2(given, standard) == 0;
    _close(given);
    if (!moved) return false;
#ifndef _UCRT
    // msvcrt's FILE is open to its users; this is the stream's own descriptor as at a console start.
    stream->_file = standard;
#endif
    return _fileno(stream) == standard;
}

// The attached console's screen. freopen is the runtime's own way; Wine's msvcrt refuses it for a
// stream without a descriptor, so the console is then given to the standard descriptor directly.
bool bind_to_console(std::FILE* stream, DWORD which) {
    bool bound = std::freopen("CONOUT$", "w", stream) != nullptr;
    if (!bound) {
        const HANDLE screen =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        if (screen == INVALID_HANDLE_VALUE) return false;
        bound = bind_descriptor(stream, screen);
        CloseHandle(screen);
    }
    if (!bound) return false;
    if (stream == stderr) std::setvbuf(stream, nullptr, _IONBF, 0);
    // Code that writes through the system's handle reaches the console as well.
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    return true;
}

} // namespace

ConsoleOutput attach_console_output() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const bool out_given = usable(out);
    const bool err_given = usable(err);
    // The runtime takes given handles into its streams at start; should it not have, bind them here.
    if (out_given && !stream_writes_to(stdout, out)) bind_descriptor(stdout, out);
    if (err_given && !stream_writes_to(stderr, err)) bind_descriptor(stderr, err);
    ConsoleOutput result = out_given || err_given ? ConsoleOutput::given : ConsoleOutput::none;
    bool err_reaches = err_given;
    // A stream without a handle of its own goes to the parent's console, when it has one.
    if ((!out_given || !err_given) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out_given) bind_to_console(stdout, STD_OUTPUT_HANDLE);
        if (!err_given) err_reaches = bind_to_console(stderr, STD_ERROR_HANDLE);
        if (result == ConsoleOutput::none) result = ConsoleOutput::parent_console;
    }
    // Qt sends its warnings to the debugger instead of stderr in a program without a console
    // window, which would lose them from a redirect; a user's own setting stands.
    if (err_reaches && !std::getenv("QT_FORCE_STDERR_LOGGING")) _putenv_s("QT_FORCE_STDERR_LOGGING", "1");
    return result;
}

} // namespace tessaly::platform
