// Scratch folders, relay instructions and logs, and tree comparison for whole-package tests.
#include "wizard_session.h"

#include "kv_test_paths.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

// Converts in two passes: the first call, with no buffer, returns the number of UTF-16 units
// needed, and the second fills a string of exactly that size. Empty input gives 0 units, so the
// second call is skipped and an empty string comes back.
std::wstring Utf8ToWide(const std::string& text) {
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(units, L'\0');
  if (units > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
  }
  return wide;
}

// Mirrors Utf8ToWide: a sizing call returns the UTF-8 byte count, then a second call writes into a
// string of that length, which is skipped when the count is 0.
std::string WideToUtf8(const std::wstring& text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string narrow(bytes, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], bytes,
                        nullptr, nullptr);
  }
  return narrow;
}

// Opens in binary mode so "\n" is written unchanged and an existing file is truncated. fclose sits
// on the left of && so it runs even after a short write, and its result counts because buffered
// bytes are only flushed there.
bool WriteTextFile(const std::wstring& path, const std::string& text) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  return fclose(file) == 0 && ok;
}

// Deletes depth-first: the children go before the folder, because RemoveDirectoryW needs an empty
// folder. A path that does not exist returns at once, and failed deletions are ignored.
void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Clears read-only first so that DeleteFileW does not refuse the file.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // "." and ".." are listed in every folder; following them would recurse into the same folder
      // or its parent.
      if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}

// For example, WizardData(L"relay.exe") gives kTestDataDir followed by "\wizard\relay.exe".
std::wstring WizardData(const wchar_t* name) {
  return std::wstring(kTestDataDir) + L"\\wizard\\" + name;
}

// Slashes in the test name become '-' so a parameterized name stays one folder. For example,
// "Pages/LeaveTest.EndsWithTwoWithoutAQuestion/welcome_cancel" gives the folder
// "wizard-Pages-LeaveTest.EndsWithTwoWithoutAQuestion-welcome_cancel".
void BeginSession(const std::string& name, Session* session) {
  std::wstring folder = Utf8ToWide(name);
  for (wchar_t& c : folder) {
    if (c == L'/' || c == L'\\') c = L'-';
  }
  session->root = std::wstring(kTestTmpDir) + L"\\wizard-" + folder;
  // Removes the previous run's folder, including its relay.log, so old log lines cannot answer
  // this run's checks.
  RemoveTree(session->root);
  CreateDirectoryW(session->root.c_str(), nullptr);
  session->temp = session->root + L"\\temp";
  CreateDirectoryW(session->temp.c_str(), nullptr);
  session->dest = session->root + L"\\dest";
  session->config = session->root + L"\\relay.txt";
  session->log = session->root + L"\\relay.log";
  session->driver = Driver();
}

// The "log" line always comes first, followed by the caller's lines in order. Each call rewrites
// the whole file.
void WriteRelayConfig(const Session& session, const std::vector<std::string>& lines) {
  std::string text = "log " + WideToUtf8(session.log) + "\n";
  for (const std::string& line : lines) text += line + "\n";
  WriteTextFile(session.config, text);
}

bool StartSession(Session* session, const std::wstring& image, const std::wstring& startDir,
                  const EnvironmentChanges& extra, const std::wstring& arguments) {
  DriverOptions options;
  options.arguments = arguments;
  // An empty startDir means the session's root.
  options.startDir = startDir.empty() ? session->root : startDir;
  // TMP and TEMP both point at the session's temp folder, which is where LeftRuntimeFolders looks
  // for a runtime folder left behind.
  options.environment = {{L"TMP", session->temp}, {L"TEMP", session->temp}};
  // KV_RELAY_CONFIG is only set when the config file exists, so a run started without
  // WriteRelayConfig gets no instructions.
  if (GetFileAttributesW(session->config.c_str()) != INVALID_FILE_ATTRIBUTES) {
    options.environment.push_back({L"KV_RELAY_CONFIG", session->config});
  }
  options.environment.insert(options.environment.end(), extra.begin(), extra.end());
  // The prefix is the root's last path component, for example
  // "wizard-WizardTest.BackReturnsAndStoresThePageVariablesAgain".
  size_t slash = session->root.find_last_of(L'\\');
  options.screenshotPrefix = session->root.substr(slash + 1);
  return StartPackage(image, options, &session->driver);
}

// Polls every 50 ms, re-reading the whole log each time and looking for an exact line match. The
// log is checked once more after the limit is reached. With a timeoutMs of 120, the reads happen
// at 0, 50, 100 and 150 ms, and the result is false after the last one.
bool WaitForRelayLine(const Session& session, const std::string& line, DWORD timeoutMs) {
  for (DWORD waited = 0;; waited += 50) {
    for (const std::string& logged : RelayLog(session)) {
      if (logged == line) return true;
    }
    if (waited >= timeoutMs) return false;
    Sleep(50);
  }
}

bool FillVolume(const std::wstring& file) {
  // CREATE_NEW makes this fail when the file already exists. The file is closed but left in place
  // afterwards, so its space stays taken.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::vector<char> block(4096, 'x');
  DWORD written = 0;
  // The tests' small volumes hold some KiB; a volume that takes more than this is no small one,
  // and its disk is left alone.
  constexpr int kMostBlocks = 1024;
  for (int i = 0; i < kMostBlocks; ++i) {
    if (!WriteFile(handle, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) ||
        written != block.size()) {
      break;
    }
  }
  // The last partial block, byte by byte, until not one more fits.
  while (WriteFile(handle, block.data(), 1, &written, nullptr) && written == 1) {
  }
  CloseHandle(handle);
  return true;
}

// A log that does not exist yet gives an empty list. Splitting is on '\n' only, and a '\r' stays
// in the line. A trailing newline adds no empty last line: "a\nb\n" gives {"a","b"}, while
// "a\n\nb" gives {"a","","b"}.
std::vector<std::string> RelayLog(const Session& session) {
  std::vector<std::string> lines;
  FILE* file = _wfopen(session.log.c_str(), L"rb");
  if (!file) return lines;
  std::string text;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  fclose(file);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> Values(const std::vector<std::string>& log, const std::string& name) {
  std::vector<std::string> values;
  // The '=' in the prefix stops "DLGSELPATH" from also matching a line such as "var
  // DLGSELPATH2=...".
  std::string prefix = "var " + name + "=";
  for (const std::string& line : log) {
    if (line.compare(0, prefix.size(), prefix) == 0) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

std::string LastValue(const std::vector<std::string>& log, const std::string& name) {
  std::vector<std::string> values = Values(log, name);
  return values.empty() ? "(unset)" : values.back();
}

std::vector<int> ProgressPositions(const std::vector<std::string>& log) {
  std::vector<int> positions;
  for (const std::string& line : log) {
    // "progress 42" gives 42. atoi gives 0 for text that is not a number.
    if (line.compare(0, 9, "progress ") == 0) positions.push_back(atoi(line.c_str() + 9));
  }
  return positions;
}

// An empty prefix matches every line and returns each line whole.
std::vector<std::string> LinesAfter(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> rests;
  for (const std::string& line : log) {
    if (line.compare(0, prefix.size(), prefix) == 0) rests.push_back(line.substr(prefix.size()));
  }
  return rests;
}

std::vector<std::wstring> TemporaryFiles(const std::wstring& root) {
  std::vector<std::wstring> left;
  for (const TreeEntry& entry : ReadTree(root)) {
    std::wstring name = entry.path.substr(entry.path.find_last_of(L'\\') + 1);
    // Matches names of exactly 15 characters: "~kv", then 8 characters, then ".tmp". The 8 middle
    // characters are not checked, and the comparison is case-sensitive. The returned paths are
    // relative to root.
    if (name.size() == 15 && name.compare(0, 3, L"~kv") == 0 && name.compare(11, 4, L".tmp") == 0) {
      left.push_back(entry.path);
    }
  }
  return left;
}

std::vector<int> DialogResults(const std::vector<std::string>& log, const std::string& dialog) {
  std::vector<int> results;
  // The trailing space keeps "dlgwiz" from matching "dlgwizreadme". For example, "dialog
  // dlgwizreadme 3" gives 3.
  std::string prefix = "dialog " + dialog + " ";
  for (const std::string& line : log) {
    if (line.compare(0, prefix.size(), prefix) == 0) results.push_back(atoi(line.c_str() + prefix.size()));
  }
  return results;
}

std::vector<std::wstring> LeftRuntimeFolders(const Session& session) {
  std::vector<std::wstring> left;
  WIN32_FIND_DATAW found;
  // Returns bare names of files and folders alike that match "kv*", with no check on their length.
  HANDLE search = FindFirstFileW((session.temp + L"\\kv*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return left;
  do {
    left.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return left;
}

namespace {

// Appends entries in pre-order, each folder before its contents, with paths relative to root. A
// file that cannot be opened keeps empty bytes, but its size still comes from the directory
// listing.
void Walk(const std::wstring& root, const std::wstring& relative, std::vector<TreeEntry>* entries) {
  WIN32_FIND_DATAW found;
  std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    TreeEntry entry;
    entry.path = relative.empty() ? name : relative + L"\\" + name;
    entry.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.readOnly = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    entry.written = found.ftLastWriteTime;
    if (!entry.folder) {
      // Joins the high and low halves of the size: a high part of 1 and a low part of 5 give
      // 4294967301.
      entry.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      FILE* file = _wfopen((root + L"\\" + entry.path).c_str(), L"rb");
      if (file) {
        char chunk[65536];
        for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) {
          entry.bytes.insert(entry.bytes.end(), chunk, chunk + got);
        }
        fclose(file);
      }
    }
    entries->push_back(entry);
    if (entry.folder) Walk(root, entry.path, entries);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::vector<TreeEntry> ReadTree(const std::wstring& root) {
  std::vector<TreeEntry> entries;
  Walk(root, L"", &entries);
  // The sort compares wide strings code unit by code unit and is case-sensitive. CompareTrees'
  // merge needs both of its lists in this same order.
  std::sort(entries.begin(), entries.end(),
            [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
  return entries;
}

std::vector<std::wstring> CompareTrees(const std::wstring& expected, const std::wstring& actual,
                                       bool skipEmptyFolders) {
  std::vector<TreeEntry> want = ReadTree(expected);
  // Keeps a folder of expected only when some file's path starts with the folder's path plus '\'.
  // For example, from {"a", "a\b", "a\b\f.txt", "e"}, the empty folder "e" is dropped. Empty
  // folders in actual are still reported.
  if (skipEmptyFolders) {
    std::vector<TreeEntry> kept;
    for (const TreeEntry& entry : want) {
      bool holdsFile = !entry.folder;
      for (const TreeEntry& other : want) {
        if (!other.folder && other.path.compare(0, entry.path.size() + 1, entry.path + L"\\") == 0) {
          holdsFile = true;
        }
      }
      if (holdsFile) kept.push_back(entry);
    }
    want.swap(kept);
  }
  std::vector<TreeEntry> have = ReadTree(actual);
  std::vector<std::wstring> differences;
  size_t i = 0, j = 0;
  // Merges the two sorted lists. A path found only in expected is reported as missing, and one
  // found only in actual as not in the archive. Equal paths are compared entry by entry.
  while (i < want.size() || j < have.size()) {
    if (j == have.size() || (i < want.size() && want[i].path < have[j].path)) {
      differences.push_back(L"missing: " + want[i++].path);
      continue;
    }
    if (i == want.size() || have[j].path < want[i].path) {
      differences.push_back(L"not in the archive: " + have[j++].path);
      continue;
    }
    const TreeEntry& a = want[i++];
    const TreeEntry& b = have[j++];
    if (a.folder != b.folder) {
      differences.push_back(L"folder or file: " + a.path);
      continue;
    }
    // Folders are compared only by being present. A file can produce several lines: one for bytes,
    // one for time and one for read-only.
    if (a.folder) continue;
    if (a.size != b.size || a.bytes != b.bytes) differences.push_back(L"bytes differ: " + a.path);
    if (CompareFileTime(&a.written, &b.written) != 0) differences.push_back(L"time differs: " + a.path);
    if (a.readOnly != b.readOnly) differences.push_back(L"read-only differs: " + a.path);
  }
  return differences;
}

bool SessionTest::StartAndExtract(const std::wstring& image, const std::vector<std::string>& instructions,
                                  const std::wstring& destination, const EnvironmentChanges& extra) {
  // Writes the config before starting the package, because StartSession only sets KV_RELAY_CONFIG
  // when the file exists. Returns once Next has been clicked, without waiting for the extraction.
  WriteRelayConfig(s, instructions);
  if (!StartSession(&s, image, L"", extra)) return false;
  if (!NextFrom(&s.driver, WindowKind::kWelcome)) return false;
  if (!NextFrom(&s.driver, WindowKind::kReadme)) return false;
  HWND page = WaitForWindow(&s.driver, WindowKind::kDestination);
  if (!page || !ReplaceEditText(page, 20, destination)) return false;
  return Click(page, 1);
}

DWORD SessionTest::CloseFinalPage(DWORD timeoutMs) {
  HWND final = WaitForWindow(&s.driver, WindowKind::kFinal, timeoutMs);
  // Returns 0xBAD without waiting for the process to end.
  if (!final) return 0xBAD;
  Click(final, 1);
  return FinishPackage(&s.driver, 20000);
}

std::wstring SessionTest::AnswerNextBox(int button, DWORD timeoutMs) {
  HWND box = WaitForWindow(&s.driver, WindowKind::kMessageBox, timeoutMs);
  if (!box) return L"(no box)";
  // Reads the text before answering, because the box is gone afterwards. Waiting until it is gone
  // keeps the next WaitForWindow from finding the same box again.
  std::wstring text = ReadBox(box).text;
  AnswerBox(box, button);
  WaitUntilGone(box);
  return text;
}
