// The damage campaign's runs under Wine: for each case of a list, a damaged copy of a package
// image (cut short, or one bit flipped) is started in a folder of its own with a temporary folder
// of its own, and driven through whatever it shows as a person would: Next on the pages, the
// case's destination typed, Close on the final page, every message box read and answered (Cancel
// in the create prompt, OK otherwise). Printed per case, one line:
//   case=N exit=CODE ms=TIME hang=0|1 temp=empty|left outside=none|NAMES listing=same|differs|none
//   messages=TEXT | TEXT ...
// listing compares the destination (names, sizes, times, attributes, contents) with the one the
// intact image gave, for runs that ended with 0. A case whose listing differs keeps its folder for
// the script to look at; every other case folder is removed.
//   campaign_driver IMAGE SANDBOX CASES LIMIT-SECONDS
// CASES holds lines "intact", "cut BYTES" or "flip OFFSET BIT"; the first must be "intact".
#include "test_files.h"
#include "wizard_driver.h"

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "format/seven_zip_format.h"

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string out(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes,
                      nullptr, nullptr);
  return out;
}

// The names in a folder, "." and ".." left out.
std::vector<std::wstring> Names(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// One line per file and folder below folder: relative path, size, write time, attributes and the
// CRC of the contents.
void List(const std::wstring& folder, const std::wstring& relative, std::string* listing) {
  for (const std::wstring& name : Names(folder)) {
    std::wstring path = folder + L"\\" + name;
    std::wstring shown = relative.empty() ? name : relative + L"\\" + name;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) continue;
    char line[200];
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      *listing += Utf8(shown) + "\\\n";
      List(path, shown, listing);
      continue;
    }
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, &bytes);
    snprintf(line, sizeof line, " %zu %08lx%08lx %lx %08x\n", bytes.size(),
             static_cast<unsigned long>(data.ftLastWriteTime.dwHighDateTime),
             static_cast<unsigned long>(data.ftLastWriteTime.dwLowDateTime),
             static_cast<unsigned long>(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY),
             bytes.empty() ? 0u : SevenZipCrc(bytes.data(), bytes.size()));
    *listing += Utf8(shown) + line;
  }
}

void RemoveTree(const std::wstring& folder) {
  for (const std::wstring& name : Names(folder)) {
    std::wstring path = folder + L"\\" + name;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      RemoveTree(path);
    } else {
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  }
  RemoveDirectoryW(folder.c_str());
}

std::wstring OneLine(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r') continue;
    if (c == L'\n') {
      out += L" / ";
      continue;
    }
    out += c == L'|' ? L'!' : c;
  }
  return out;
}

struct Outcome {
  DWORD exitCode = 0;
  bool hang = false;
  std::vector<std::wstring> messages;
};

// Drives one run to its end or to the limit.
Outcome Drive(const std::wstring& image, const std::wstring& folder, const std::wstring& dest,
              const std::wstring& temp, DWORD limitMs) {
  Outcome outcome;
  DriverOptions options;
  options.startDir = folder;
  options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
  Driver driver;
  ULONGLONG deadline = GetTickCount64() + limitMs;
  // StartPackage makes a start the system refused once more, and logs it; a second refusal
  // counts (an image cut inside its program is one that Windows will not start).
  if (!StartPackage(image, options, &driver)) {
    outcome.messages.push_back(L"(the package could not be started)");
    outcome.exitCode = 0xBAD;
    return outcome;
  }
  // A box answered but slow to go is met again; it is recorded once.
  std::vector<HWND> recorded;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      outcome.hang = true;
      break;
    }
    if (WaitForSingleObject(driver.process.hProcess, 0) == WAIT_OBJECT_0) break;
    HWND window = nullptr;
    WindowKind kind = WaitForAnyWindow(&driver, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 2000)), &window);
    switch (kind) {
      case WindowKind::kWelcome:
      case WindowKind::kReadme:
      case WindowKind::kFinal:
        Click(window, 1);
        WaitUntilGone(window, 5000);
        break;
      case WindowKind::kDestination:
        ReplaceEditText(window, 20, dest);
        Click(window, 1);
        WaitUntilGone(window, 5000);
        break;
      case WindowKind::kMessageBox: {
        BoxContent box = ReadBox(window);
        if (std::find(recorded.begin(), recorded.end(), window) == recorded.end()) {
          recorded.push_back(window);
          outcome.messages.push_back(box.text);
        }
        bool createPrompt = std::find(box.buttons.begin(), box.buttons.end(), IDTRYAGAIN) != box.buttons.end();
        int answer = createPrompt ? IDCANCEL : IDOK;
        if (std::find(box.buttons.begin(), box.buttons.end(), answer) == box.buttons.end()) {
          answer = box.buttons.empty() ? IDOK : box.buttons.front();
        }
        AnswerBox(window, answer);
        WaitUntilGone(window, 5000);
        break;
      }
      case WindowKind::kOverwrite:
        outcome.messages.push_back(L"(overwrite question)");
        Click(window, 10);
        WaitUntilGone(window, 5000);
        break;
      case WindowKind::kProgress:
        Sleep(20);
        break;
      case WindowKind::kNone:
        break;
      default:
        outcome.messages.push_back(L"(an unexpected window)");
        PostMessageW(window, WM_CLOSE, 0, 0);
        Sleep(100);
        break;
    }
  }
  ULONGLONG now = GetTickCount64();
  outcome.exitCode = FinishPackage(&driver, outcome.hang ? 1 : static_cast<DWORD>(deadline > now ? deadline - now : 1));
  return outcome;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: campaign_driver IMAGE SANDBOX CASES LIMIT-SECONDS\n");
    return 2;
  }
  PrepareArchiveReading();
  std::vector<uint8_t> original;
  if (!ReadWholeFile(argv[1], &original)) {
    fprintf(stderr, "campaign_driver: cannot read the image\n");
    return 1;
  }
  std::wstring sandbox = argv[2];
  CreateDirectoryW(sandbox.c_str(), nullptr);
  std::ifstream cases(Utf8(argv[3]));
  if (!cases) {
    fprintf(stderr, "campaign_driver: cannot read the case list\n");
    return 1;
  }
  DWORD limitMs = static_cast<DWORD>(_wtoi(argv[4])) * 1000;
  std::string baseline;
  bool haveBaseline = false;
  std::string line;
  int number = 0;
  while (std::getline(cases, line)) {
    if (line.empty()) continue;
    ++number;
    std::vector<uint8_t> damaged = original;
    unsigned long long a = 0, b = 0;
    if (sscanf(line.c_str(), "cut %llu", &a) == 1) {
      if (a < damaged.size()) damaged.resize(static_cast<size_t>(a));
    } else if (sscanf(line.c_str(), "flip %llu %llu", &a, &b) == 2) {
      if (a < damaged.size()) damaged[static_cast<size_t>(a)] ^= static_cast<uint8_t>(1u << (b & 7));
    } else if (line != "intact") {
      fprintf(stderr, "campaign_driver: unknown case \"%s\"\n", line.c_str());
      return 1;
    }
    std::wstring folder = sandbox + L"\\" + std::to_wstring(number);
    RemoveTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring image = folder + L"\\package.exe";
    std::wstring dest = folder + L"\\dest";
    std::wstring temp = folder + L"\\temp";
    CreateDirectoryW(temp.c_str(), nullptr);
    if (!WriteWholeFile(image, damaged)) {
      fprintf(stderr, "campaign_driver: cannot write %s\n", Utf8(image).c_str());
      return 1;
    }
    ULONGLONG started = GetTickCount64();
    Outcome outcome = Drive(image, folder, dest, temp, limitMs);
    ULONGLONG took = GetTickCount64() - started;

    std::vector<std::wstring> left = Names(temp);
    std::wstring outside;
    for (const std::wstring& name : Names(folder)) {
      if (name != L"package.exe" && name != L"dest" && name != L"temp") outside += name + L" ";
    }
    std::string listing;
    const char* verdict = "none";
    if (outcome.exitCode == 0 && !outcome.hang) {
      List(dest, L"", &listing);
      if (!haveBaseline) {
        baseline = listing;
        haveBaseline = true;
        verdict = "same";
      } else {
        verdict = listing == baseline ? "same" : "differs";
      }
    }
    std::wstring messages;
    for (const std::wstring& message : outcome.messages) {
      if (!messages.empty()) messages += L" | ";
      messages += OneLine(message);
    }
    printf("case=%d exit=%ld ms=%llu hang=%d temp=%s outside=%s listing=%s messages=%s\n", number,
           static_cast<long>(outcome.exitCode), took, outcome.hang ? 1 : 0,
           left.empty() ? "empty" : "left", outside.empty() ? "none" : Utf8(outside).c_str(),
           verdict, Utf8(messages).c_str());
    fflush(stdout);
    if (strcmp(verdict, "differs") == 0) {
      WriteWholeFile(folder + L"\\listing.txt", std::vector<uint8_t>(listing.begin(), listing.end()));
    } else {
      RemoveTree(folder);
    }
  }
  return 0;
}
