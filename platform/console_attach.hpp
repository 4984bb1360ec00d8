#pragma once

namespace tessaly::platform {

// Where a windowed program's console lines (stdout, stderr) go after attach_console_output().
enum class ConsoleOutput {
    given,          // the standard handles the program was started with (a terminal, a file, a pipe)
    parent_console, // the console of the program that started it, attached to
    none,           // nowhere: started from the desktop, with neither handles nor a console
};

// A windowed Windows program gets no console of its own, so that none opens beside its window.
// Called first in main: keeps the standard handles it was given where they are valid, else
// attaches to the parent's console when there is one, else leaves the lines unwritten; Qt's
// warnings then follow the program's lines. On Linux the streams are always the given ones.
ConsoleOutput attach_console_output();

} // namespace tessaly::platform
