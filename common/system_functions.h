// Functions of newer Windows versions that the extractor and its runtime library use where the
// system has them, looked up at run time through one table instead of at each place of use.
#pragma once

#include <windows.h>

enum class SystemFunction {
  kSetDefaultDllDirectories,    // kernel32, Windows 8 (7 with KB2533623)
  kAddDllDirectory,             // kernel32, the same
  kRemoveDllDirectory,          // kernel32, the same
  kGetDpiForWindow,             // user32, Windows 10 1607
  kSystemParametersInfoForDpi,  // user32, Windows 10 1607
};

struct SystemFunctionName {
  const wchar_t* module;
  const char* name;
};

// In the order of SystemFunction. Read at compile time only, so that a program carries the names
// of the functions it uses and no others.
constexpr SystemFunctionName kSystemFunctions[] = {
    {L"kernel32.dll", "SetDefaultDllDirectories"},
    {L"kernel32.dll", "AddDllDirectory"},
    {L"kernel32.dll", "RemoveDllDirectory"},
    {L"user32.dll", "GetDpiForWindow"},
    {L"user32.dll", "SystemParametersInfoForDpi"},
};

// The function's address in its system library (loaded already in every process that uses it),
// or null where the system lacks it.
inline FARPROC FindSystemFunction(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  return loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
}

// The function of the table as the function type F; null where the system lacks it.
template <typename F, SystemFunction function>
F SystemFunctionAs() {
  constexpr SystemFunctionName entry = kSystemFunctions[static_cast<int>(function)];
  return reinterpret_cast<F>(reinterpret_cast<void*>(FindSystemFunction(entry.module, entry.name)));
}
