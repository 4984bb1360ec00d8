/*
 * Writes console lines whole, one at a time, to a stream or to the active capture. All shared
 * state, the captured text included, is used under PRINT_LOCK.
 */
#include "back_function/common/console.hpp"

#include <cstdio>

namespace tessaly::common {

std::recursive_mutex PRINT_LOCK;

namespace {
ConsoleCapture* g_capture = nullptr; // guarded by PRINT_LOCK
std::FILE* g_lines = nullptr;        // guarded by PRINT_LOCK; null: stdout

// Text and newline go out in one call and are flushed at once; callers hold PRINT_LOCK.
void write(std::FILE* stream, std::string_view line) {
    std::string whole(line);
    whole.push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}
} // namespace

void print_line(std::string_view line) {
    std::lock_guard lock(PRINT_LOCK);
    // A capture takes precedence over the chosen stream.
    if (g_capture) {
        g_capture->out_.append(line).push_back('\n');
        return;
    }
    write(g_lines ? g_lines : stdout, line);
}

void send_lines_to_stderr() {
    std::lock_guard lock(PRINT_LOCK);
    g_lines = stderr;
}

void print_error_line(std::string_view line) {
    std::lock_guard lock(PRINT_LOCK);
    if (g_capture) {
        g_capture->err_.append(line).push_back('\n');
        return;
    }
    write(stderr, line);
}

ConsoleCapture::ConsoleCapture() {
    std::lock_guard lock(PRINT_LOCK);
    g_capture = this;
}

ConsoleCapture::~ConsoleCapture() {
    std::lock_guard lock(PRINT_LOCK);
    // A capture that was replaced by a newer one must not unhook it.
    if (g_capture == this) g_capture = nullptr;
}

std::string ConsoleCapture::out() const {
    // Copies under the lock, as other threads may still be appending.
    std::lock_guard lock(PRINT_LOCK);
    return out_;
}

std::string ConsoleCapture::err() const {
    std::lock_guard lock(PRINT_LOCK);
    return err_;
}

void ConsoleCapture::clear() {
    std::lock_guard lock(PRINT_LOCK);
    out_.clear();
    err_.clear();
}

} // namespace tessaly::common
