// A windowed child for the console tests: finds its console output as tessaly.exe does, writes a
// line to each stream and a Qt-style warning setting, and ends with 20 + where the lines went.
#include <cstdio>
#include <cstdlib>

#include "platform/console_attach.hpp"

int main() {
    const auto where = tessaly::platform::attach_console_output();
    std::printf("line on stdout\n");
    const char* forced = std::getenv("QT_FORCE_STDERR_LOGGING");
    std::fprintf(stderr, "line on stderr, forced logging %s\n", forced ? forced : "unset");
    std::fflush(stdout);
    return 20 + static_cast<int>(where);
}
