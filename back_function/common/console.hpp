#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tessaly::common {

// Serialises console lines across threads. Recursive so that a caller may hold it
// around several print_line calls (the journal prints its whole buffer as one block).
extern std::recursive_mutex PRINT_LOCK;

// Writes one whole line (a newline is added) to standard output.
void print_line(std::string_view line);

// Writes one whole line to standard error.
void print_error_line(std::string_view line);

// Sends print_line's lines to standard error too, for a command whose standard output carries
// data alone (tessaly-cli journal).
void send_lines_to_stderr();

// While alive, print_line and print_error_line write into this object instead of the
// process streams; for tests. One capture at a time.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string out() const;
    std::string err() const;
    void clear();

private:
    friend void print_line(std::string_view);
    friend void print_error_line(std::string_view);
    std::string out_; // guarded by PRINT_LOCK
    std::string err_;
};

} // namespace tessaly::common
