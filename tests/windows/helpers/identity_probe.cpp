// Declares DPI awareness and the application's identity in a process that has loaded no shell
// library yet, then tells which shcore.dll it got ("none" when the system has none).
#include <cstdio>

#include <windows.h>

#include "platform/process_identity.hpp"

int main() {
    tessaly::platform::declare_dpi_awareness();
    tessaly::platform::set_app_user_model_id("corvendi.tessaly.ver1.0");
    wchar_t path[MAX_PATH] = L"none";
    if (HMODULE shcore = GetModuleHandleW(L"shcore.dll")) GetModuleFileNameW(shcore, path, MAX_PATH);
    char utf8[4 * MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
}
