// A child for the child-process tests. "echo" sends back each line it reads; "arguments" writes
// each argument on a line of its own; "silent" reads and never answers; "handle N" says whether
// the handle value N names an open file in this process, and which.
#include <cstdio>
#include <iostream>
#include <string>

#include <windows.h>

#include "platform/child_process.hpp"

int wmain(int argc, wchar_t** argv) {
    tessaly::platform::use_binary_standard_streams();
    const std::wstring mode = argc > 1 ? argv[1] : L"echo";
    if (mode == L"arguments") {
        for (int i = 2; i < argc; ++i) {
            char utf8[4096];
            const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, nullptr, nullptr);
            std::cout << std::string(utf8, n > 0 ? n - 1 : 0) << "\n";
        }
        std::cout.flush();
        return 0;
    }
    if (mode == L"handle" && argc > 2) {
        const auto value = static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10));
        wchar_t path[1024] = {};
        const DWORD n =
            GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), path, 1024, FILE_NAME_NORMALIZED);
        char utf8[4096] = {};
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr);
        std::cout << (n > 0 ? std::string("open ") + utf8 : std::string("closed")) << "\n";
        std::cout.flush();
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (mode == L"echo") std::cout << line << "\n" << std::flush;
    }
    return 0;
}
