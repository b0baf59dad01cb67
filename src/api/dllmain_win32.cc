// The library keeps no per-process or per-thread state, so load and unload
// notifications have nothing to do.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
