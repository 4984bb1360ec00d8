// Planted under the name of a system DLL (shcore.dll) in the program's and the working folder:
// if it is ever loaded, it leaves a mark in the working folder.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE h =
            CreateFileW(L"planted-library-loaded.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI SetProcessDpiAwareness(int) {
    return S_OK;
}
