// File helpers for Windows-side tests: scratch folders per test, whole-file reads and writes.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <string>
#include <vector>

// A fresh, empty folder under the test scratch space named for the running test (and the
// given tag); the path ends with a backslash.
std::wstring MakeScratchDir(const wchar_t* tag = L"");
// Removes a folder tree made by a test (best effort, for clean-up only).
void RemoveScratchTree(const std::wstring& folder);

bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes);
// A file under the test data folder made on the host: kTestDataDir\<set>\<name>.
std::wstring TestDataPath(const wchar_t* set, const wchar_t* name);
std::wstring Widen(const std::string& text);
// The system's text for an error as the package's messages and log carry it: without its line
// break.
std::wstring SystemText(DWORD error);
// A path below base of exactly units characters, in names of at most 100; its folders made when
// make is set (through the extended-length form, as Windows needs for such paths).
std::wstring DeepPath(const std::wstring& base, size_t units, wchar_t fill, bool make);
