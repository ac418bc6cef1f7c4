// The run's messages and its log.
#include "common/run_report.h"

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

void WriteBytes(HANDLE log, const char* bytes, DWORD count) {
  DWORD written = 0;
  WriteFile(log, bytes, count, &written, nullptr);
}

// Writes units[0..count) in UTF-8, a piece at a time; a piece never ends inside a surrogate pair.
void WriteUnits(HANDLE log, const wchar_t* units, size_t count) {
  char bytes[3 * kPieceUnits];
  while (count > 0) {
    int piece = count < kPieceUnits ? static_cast<int>(count) : kPieceUnits;
    if (piece > 1 && IS_HIGH_SURROGATE(units[piece - 1])) --piece;
    int converted = WideCharToMultiByte(CP_UTF8, 0, units, piece, bytes, sizeof bytes, nullptr,
                                        nullptr);
    if (converted > 0) WriteBytes(log, bytes, static_cast<DWORD>(converted));
    units += piece;
    count -= static_cast<size_t>(piece);
  }
}

// Writes "kind: text" and CR LF, each run of line breaks inside text made a blank (": " after a
// letter or digit) and those at its end dropped.
void WriteLine(HANDLE log, const wchar_t* kind, const wchar_t* text) {
  if (log == nullptr) return;
  WriteUnits(log, kind, wcslen(kind));
  WriteBytes(log, ": ", 2);
  const wchar_t* p = text;
  while (*p != L'\0') {
    const wchar_t* run = p;
    while (*p != L'\0' && !IsLineBreak(*p)) ++p;
    WriteUnits(log, run, static_cast<size_t>(p - run));
    bool wordBefore = p > run && IsWordUnit(p[-1]);
    while (IsLineBreak(*p)) ++p;
    if (*p != L'\0' && p > run) WriteBytes(log, wordBefore ? ": " : " ", wordBefore ? 2 : 1);
  }
  WriteBytes(log, "\r\n", 2);
}

}  // namespace

DWORD OpenRunLog(const wchar_t* path, KernelHandle* log) {
  log->Reset(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (log->IsValid()) return 0;
  log->Reset();
  DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

void AppendSystemErrorText(wchar_t* dest, size_t capacity, DWORD error) {
  // A full buffer gives the call no room, and it writes nothing.
  size_t used = wcslen(dest);
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 dest + used, static_cast<DWORD>(capacity - used), nullptr);
}

void LogError(const RunReport& report, const wchar_t* text) {
  WriteLine(report.log, L"error", text);
}

int ShowRunMessage(const RunReport& report, const wchar_t* text, const wchar_t* caption,
                   UINT style, int silentAnswer) {
  LogError(report, text);
  if (report.silent) return silentAnswer;
  return MessageBoxW(nullptr, text, caption, style);
}

void ReportExtractionError(const RunReport& report, const wchar_t* text) {
  ShowRunMessage(report, text, report.title, kExtractionErrorStyle, IDOK);
}

int AskAfterCreateFailure(const RunReport& report, const wchar_t* message) {
  return ShowRunMessage(report, message, report.title, kCreatePromptStyle, IDCANCEL);
}

void LogFile(const RunReport& report, FileOutcome outcome, const wchar_t* path) {
  static const wchar_t* const kKinds[] = {L"written", L"skipped", L"failed"};
  WriteLine(report.log, kKinds[outcome], path);
}
