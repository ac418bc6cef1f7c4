// File helpers for Windows-side tests.
#include "test_files.h"

#include <gtest/gtest.h>

#include "kv_test_paths.h"

#include <algorithm>

namespace {

// Deletes everything below folder, then folder itself. folder must end with a backslash because
// names are appended to it directly. Each failure is ignored, so a file that is held open stays,
// and so does every folder above it.
void RemoveTreeBestEffort(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A subfolder recurses with its own trailing backslash, and its RemoveDirectoryW runs only
        // after its contents have gone.
        RemoveTreeBestEffort(path + L"\\");
      } else {
        // Clearing the attributes first lets DeleteFileW remove read-only files.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  // Each byte becomes the code unit of the same value, so only ASCII text comes out as written.
  for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

std::wstring MakeScratchDir(const wchar_t* tag) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the name is "none". Suite Foo with test Bar/1 becomes "Foo.Bar_1" after
  // the loop below.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  }
  std::wstring folder = std::wstring(kTestTmpDir) + L"\\" + Widen(name) + tag + L"\\";
  // Removing first empties a folder left by an earlier run of the same test.
  RemoveTreeBestEffort(folder);
  // CreateDirectoryW makes one level only, so the parent comes first; a folder that already exists
  // just fails quietly.
  CreateDirectoryW(kTestTmpDir, nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void RemoveScratchTree(const std::wstring& folder) { RemoveTreeBestEffort(folder); }

bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // An empty vector skips WriteFile and leaves an empty file. Otherwise one WriteFile must write
  // every byte.
  bool ok = bytes.empty() ||
            (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size());
  CloseHandle(file);
  return ok;
}

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  // Sharing writes too: a program's output file may still be held by the processes it started.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) != 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    ok = bytes->empty() ||
         (ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) &&
          got == bytes->size());
  }
  CloseHandle(file);
  return ok;
}

std::wstring TestDataPath(const wchar_t* set, const wchar_t* name) {
  return std::wstring(kTestDataDir) + L"\\" + set + L"\\" + name;
}

std::wstring DeepPath(const std::wstring& base, size_t units, wchar_t fill, bool make) {
  std::wstring path = base;
  if (make) CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
  while (path.size() + 1 < units) {
    size_t left = units - path.size() - 1;
    // Never one unit left over: it would make an empty name.
    size_t name = left == 101 ? 99 : std::min<size_t>(left, 100);
    path += L"\\" + std::wstring(name, fill);
    if (make) CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
  }
  return path;
}

std::wstring SystemText(DWORD error) {
  // Zeroed so that a failing FormatMessageW yields an empty string.
  wchar_t text[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, 512, nullptr);
  std::wstring line = text;
  // System texts end with CR LF; trimming them lets results compare equal to log lines.
  while (!line.empty() && (line.back() == L'\r' || line.back() == L'\n' || line.back() == L' ')) {
    line.pop_back();
  }
  return line;
}
