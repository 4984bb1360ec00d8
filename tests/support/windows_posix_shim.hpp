#pragma once
// Included first in every test file of the Windows suite: the few POSIX calls the tests use that
// the C runtime has under other names. setenv and unsetenv change the C runtime's own
// environment, which getenv and the children of the tests read.

#include <cstdlib>
#include <ctime>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

inline std::tm* localtime_r(const std::time_t* time, std::tm* local) {
    return localtime_s(local, time) == 0 ? local : nullptr;
}
