// Linked into every program of ours that the Wine test bench starts (test programs and drivers).
// First thing, before main and before any other static object: when KV_START_MARKER names a file
// (a Windows path), the program creates it, so that the bench can tell a program that never ran
// from one that ran and failed. Then its output is made unbuffered: it goes to a file there, which
// a C runtime buffers fully, so a program that crashed would lose everything it printed.
#include <windows.h>
#include <stdio.h>

namespace {

struct StartMarker {
  StartMarker() {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"KV_START_MARKER", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
  }
};

// Before every other static object of the program.
StartMarker startMarker __attribute__((init_priority(101)));

}  // namespace
