// The overwrite confirmation: per-file hook, the overwrite dialog's texts and its callback.
#include "wizard/overwrite_confirm.h"

#include "common/handle_owners.h"
#include "common/path_helpers.h"
#include "common/text_buffer.h"
#include "extract/payload_extractor.h"
#include "runtime/zudada.h"
#include "wizard/wizard_pages.h"
#include "wizard/wizard_text.h"

#include <iterator>

namespace {

// Controls of dlgoverwrite.
constexpr int kStopButton = 0;
constexpr int kOverwriteButton = 10;
constexpr int kSkipButton = 11;
constexpr int kForAllBox = 12;

// Results of dlgoverwrite besides kPageCancel and kPageNotShown.
enum : int {
  kReplaceOnce = 5,
  kSkipOnce = 6,
  kReplaceAll = 7,
  kSkipAll = 8,
};

// Answers of CheckFileProp.
constexpr int kPropertySkip = 0;
constexpr int kPropertyReplaced = 2;


// What follows the name in an overwrite-information text; expanded by the runtime library, then
// filled with size, month, day, year, hour and minute.
const wchar_t kInfoTemplate[] = L" (%lld #Bytes), #Modified %02d/%02d/%d %02d:%02d";
// A name of up to a PathBuffer, the expanded template cut to another, and the digits the six
// conversions may add.
constexpr size_t kInfoUnits = 2 * kPathBufferUnits + 32;

// The local time of a UTC file time: the UTC time itself when the time-zone conversion fails, all
// zero when the value is no time the system can convert at all.
SYSTEMTIME LocalTimeOf(const FILETIME& utc) {
  SYSTEMTIME system = {};
  SYSTEMTIME local = {};
  if (!FileTimeToSystemTime(&utc, &system)) return local;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &system, &local)) return system;
  return local;
}

void PublishFileInfo(const wchar_t* variable, const wchar_t* name, uint64_t size,
                     const FILETIME& modified) {
  wchar_t tail[kPathBufferUnits];
  EvalVarBuf(kInfoTemplate, tail, kPathBufferBytes);
  SYSTEMTIME time = LocalTimeOf(modified);
  const int64_t values[] = {static_cast<int64_t>(size), time.wMonth, time.wDay,
                            time.wYear, time.wHour, time.wMinute};
  wchar_t text[kInfoUnits];
  FillOverwriteInfo(name, tail, values, std::size(values), text, std::size(text));
  SetVar(variable, text);
}

bool ForAllTicked(HWND page) {
  return SendMessageW(KVDlgGetDlgItem(page, kForAllBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Asks about an existing file; returns the hook's answer and updates the overwrite mode.
int AskOverwrite(WizardState* state, const wchar_t* path, uint64_t size, uint32_t* mtimeHigh,
                 uint32_t* mtimeLow) {
  SetVar(L"CURFILE", path);
  FormatOverwriteInfo(path, static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32),
                      mtimeHigh, mtimeLow);
  SetVar(L"KVDLGOVERFILE2", L"#Location %CURFILE%");
  switch (ShowDialogBox(L"dlgoverwrite", OverwritePageProc)) {
    case kSkipOnce:
      return kFileHookSkip;
    case kReplaceAll:
      state->overwriteMode = kOverwriteAll;
      return kFileHookWrite;
    case kSkipAll:
      state->overwriteMode = kOverwriteNone;
      return kFileHookSkip;
    case kPageCancel:
    case kPageNotShown:
      return kFileHookCancel;
    default:
      return kFileHookWrite;
  }
}

// What the per-file hook knows of a folder.
enum FolderKnowledge { kFolderUnknown, kFolderFound, kFolderMade };

// A folder path's key among the known folders: its 64-bit FNV-1a hash with the low bit clear,
// never 0. The low bit of a remembered key says that this extraction made the folder.
uint64_t FolderKey(const wchar_t* folder) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const wchar_t* p = folder; *p != L'\0'; ++p) {
    hash = (hash ^ static_cast<uint16_t>(*p)) * 0x100000001B3ull;
  }
  hash &= ~uint64_t{1};
  return hash != 0 ? hash : 2;
}

FolderKnowledge KnownFolder(const WizardState* state, uint64_t key) {
  for (size_t i = 0; i < kKnownFolderSlots; ++i) {
    uint64_t slot = state->knownFolders[(key + i) & (kKnownFolderSlots - 1)];
    if (slot == 0) return kFolderUnknown;
    if ((slot & ~uint64_t{1}) == key) return (slot & 1) != 0 ? kFolderMade : kFolderFound;
  }
  return kFolderUnknown;
}

// A table half full remembers nothing more; those folders are looked up each time.
void RememberFolder(WizardState* state, uint64_t key, FolderKnowledge knowledge) {
  for (size_t i = 0; i < kKnownFolderSlots / 2; ++i) {
    uint64_t& slot = state->knownFolders[(key + i) & (kKnownFolderSlots - 1)];
    if (slot == 0) {
      slot = key | (knowledge == kFolderMade ? 1 : 0);
      return;
    }
  }
}

// Remembers folder and each folder above it that is at least madeFrom units long as made by this
// extraction: the files later written into any of them need no question.
void RememberMadeFolders(WizardState* state, wchar_t* folder, size_t madeFrom) {
  size_t length = wcslen(folder);
  RememberFolder(state, FolderKey(folder), kFolderMade);
  for (size_t end = length; end > madeFrom; --end) {
    if (folder[end - 1] != L'\\') continue;
    folder[end - 1] = L'\0';
    RememberFolder(state, FolderKey(folder), kFolderMade);
    folder[end - 1] = L'\\';
  }
}

}  // namespace

int OnFileExtract(WizardState* state, wchar_t* path, uint64_t size, uint32_t* mtimeHigh,
                  uint32_t* mtimeLow) {
  wchar_t working[kPathBufferUnits];
  CopyText(working, std::size(working), path);
  int property = CheckFileProp(0, working, kPathBufferBytes);
  if (property == kPropertySkip) return kFileHookSkip;
  if (property == kPropertyReplaced) CopyText(path, kPathBufferUnits, working);
  // The folder of the path that will be written. One this extraction made holds only what it
  // wrote, so a file there needs no question.
  CopyText(working, std::size(working), path);
  StripFileName(working);
  uint64_t folder = FolderKey(working);
  FolderKnowledge known = KnownFolder(state, folder);
  if (known != kFolderMade && PathExists(path)) {
    if (state->overwriteMode == kOverwriteNone) return kFileHookSkip;
    if (state->overwriteMode == kOverwriteAsk) {
      int answer = AskOverwrite(state, path, size, mtimeHigh, mtimeLow);
      if (answer != kFileHookWrite) return answer;
    }
  }
  // Each folder is looked up once, and made when missing; one that cannot be made shows up as
  // the extraction's create prompt.
  if (known == kFolderUnknown) {
    size_t madeFrom = 0;
    if (IsDirectory(working)) {
      RememberFolder(state, folder, kFolderFound);
    } else if (CreateDirectoryPath(working, &madeFrom) == 0) {
      RememberMadeFolders(state, working, madeFrom);
    }
  }
  ++state->extractedFileCount;
  return kFileHookWrite;
}

void FormatOverwriteInfo(const wchar_t* path, uint32_t sizeLow, uint32_t sizeHigh,
                         const uint32_t* mtimeHigh, const uint32_t* mtimeLow) {
  const wchar_t* name = FileNamePart(path);
  SetVar(L"CURFILENAME", name);
  WIN32_FIND_DATAW found;
  wchar_t extended[kFileSystemPathUnits];
  // The search only reads the entry's data; its owner closes it.
  FindHandle search(FindFirstFileW(FileSystemPath(path, extended, std::size(extended)), &found));
  if (!search.IsValid()) return;
  // A bare folder keeps the texts of an earlier conflict.
  if (found.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) return;
  uint64_t onDisk = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  PublishFileInfo(L"KVDLGOVERFILE1", name, onDisk, found.ftLastWriteTime);
  FILETIME stored;
  stored.dwLowDateTime = *mtimeLow;
  stored.dwHighDateTime = *mtimeHigh;
  uint64_t incoming = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  PublishFileInfo(L"KVDLGOVERFILE3", name, incoming, stored);
}

int WINAPI OverwritePageProc(int event, HWND page, LPARAM arg) {
  if (event != kPageCommand) return 0;
  switch (arg) {
    case kOverwriteButton:
      return ForAllTicked(page) ? kReplaceAll : kReplaceOnce;
    case kSkipButton:
      return ForAllTicked(page) ? kSkipAll : kSkipOnce;
    case kStopButton:
      return ConfirmCancel(page) ? kPageCancel : 0;
    default:
      return 0;
  }
}
