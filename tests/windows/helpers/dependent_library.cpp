// A library of the program's own that needs another one (tessaly_dependency.dll) beside it: the
// test loads it by full path and sees where its dependency is taken from.
#include <windows.h>

extern "C" __declspec(dllimport) HRESULT WINAPI SetProcessDpiAwareness(int);

extern "C" __declspec(dllexport) HRESULT WINAPI dependent_call() {
    return SetProcessDpiAwareness(0);
}
