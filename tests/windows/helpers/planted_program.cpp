// Planted under the name of a system program (fsutil.exe) in the working folder: if it ever
// runs, it leaves a mark beside itself and claims success.
#include <string>

#include <windows.h>

int main() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring mark(self);
    mark = mark.substr(0, mark.find_last_of(L'\\') + 1) + L"planted-program-ran.txt";
    HANDLE h = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return 0;
}
