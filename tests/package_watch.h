// Test helpers for runs that must show nothing or start something: the windows a package shows
// while it runs, the processes it started, and the lines of a log file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Watches the window list until process ends (at most timeoutMs): every visible top-level window
// of processId that appears at any moment, as "class \"caption\"", each once. The list is read
// every 10 ms; a window that asks something stays until it is answered, so none is missed.
// *ended tells whether the process ended in time.
std::vector<std::string> WatchWindowsUntilEnd(HANDLE process, DWORD processId, DWORD timeoutMs,
                                              bool* ended);

// The processes now running that process started, by their executable names: their parent is
// its process id and they were created after it (a process id is used again once its process has
// ended, and a child keeps the id of its parent). process must still be open. Wine's desktop
// process (explorer.exe) is left out: Wine starts it as a child of whichever process first needs
// a desktop while none runs, which under a busy suite is now and then the package.
std::vector<std::wstring> ChildProcesses(HANDLE process);

// The lines of a UTF-8 text file, each ended by CR LF (which is removed); a last line without
// them is kept as "<not ended>" + the line. Empty when the file cannot be read.
std::vector<std::wstring> ReadLogLines(const std::wstring& path);

// Waits until the file at path exists and is not empty (at most timeoutMs).
bool WaitForFile(const std::wstring& path, DWORD timeoutMs);
