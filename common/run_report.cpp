// The run's messages and its log.
#include "common/run_report.h"

#include "common/sfx_state.h"

#include <wchar.h>

namespace {

constexpr UINT kExtractionErrorStyle = MB_TOPMOST | MB_ICONERROR;
constexpr UINT kCreatePromptStyle = MB_CANCELTRYCONTINUE | MB_ICONERROR | MB_DEFBUTTON2;
// UTF-16 units converted at a time; a UTF-8 form takes at most three bytes per unit.
constexpr int kPieceUnits = 256;

bool IsLineBreak(wchar_t c) { return c == L'\r' || c == L'\n'; }

bool IsWordUnit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
         c > 0x7F;
}

void WriteBytes(const char* bytes, DWORD count) {
  DWORD written = 0;
  WriteFile(sfx.runLog, bytes, count, &written, nullptr);
}

// Writes units[0..count) in UTF-8, a piece at a time; a piece never ends inside a surrogate pair.
void WriteUnits(const wchar_t* units, size_t count) {
  char bytes[3 * kPieceUnits];
  while (count > 0) {
    int piece = count < kPieceUnits ? static_cast<int>(count) : kPieceUnits;
    if (piece > 1 && IS_HIGH_SURROGATE(units[piece - 1])) --piece;
    int converted = WideCharToMultiByte(CP_UTF8, 0, units, piece, bytes, sizeof bytes, nullptr,
                                        nullptr);
    if (converted > 0) WriteBytes(bytes, static_cast<DWORD>(converted));
    units += piece;
    count -= static_cast<size_t>(piece);
  }
}

// Writes "kind: text" and CR LF, each run of line breaks inside text made a blank (": " after a
// letter or digit) and those at its end dropped.
void WriteLine(const wchar_t* kind, const wchar_t* text) {
  if (sfx.runLog == nullptr) return;
  WriteUnits(kind, wcslen(kind));
  WriteBytes(": ", 2);
  const wchar_t* p = text;
  while (*p != L'\0') {
    const wchar_t* run = p;
    while (*p != L'\0' && !IsLineBreak(*p)) ++p;
    WriteUnits(run, static_cast<size_t>(p - run));
    bool wordBefore = p > run && IsWordUnit(p[-1]);
    while (IsLineBreak(*p)) ++p;
    if (*p != L'\0' && p > run) WriteBytes(wordBefore ? ": " : " ", wordBefore ? 2 : 1);
  }
  WriteBytes("\r\n", 2);
}

}  // namespace

DWORD OpenRunLog(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
  }
  sfx.runLog = file;
  return 0;
}

void CloseRunLog() {
  if (sfx.runLog == nullptr) return;
  CloseHandle(sfx.runLog);
  sfx.runLog = nullptr;
}

void AppendSystemErrorText(wchar_t* dest, size_t capacity, DWORD error) {
  // A full buffer gives the call no room, and it writes nothing.
  size_t used = wcslen(dest);
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 dest + used, static_cast<DWORD>(capacity - used), nullptr);
}

void LogError(const wchar_t* text) { WriteLine(L"error", text); }

int ShowRunMessage(const wchar_t* text, const wchar_t* caption, UINT style, int silentAnswer) {
  LogError(text);
  if (sfx.silent) return silentAnswer;
  return MessageBoxW(nullptr, text, caption, style);
}

bool ShowsProgressBox() { return !sfx.silent; }

void ReportExtractionError(const wchar_t* text) {
  ShowRunMessage(text, sfx.packageTitle, kExtractionErrorStyle, IDOK);
}

int AskAfterCreateFailure(const wchar_t* message) {
  return ShowRunMessage(message, sfx.packageTitle, kCreatePromptStyle, IDCANCEL);
}

void LogFile(FileOutcome outcome, const wchar_t* path) {
  static const wchar_t* const kKinds[] = {L"written", L"skipped", L"failed"};
  WriteLine(kKinds[outcome], path);
}
