// Starting the run tasks' programs after the final page.
#include "wizard/run_tasks.h"

#include "common/run_report.h"
#include "common/text_buffer.h"
#include "format/buffer_sizes.h"
#include "runtime/zudada.h"
#include "wizard/wizard_pages.h"
#include "wizard/wizard_text.h"

#include <shellapi.h>
#include <iterator>
#include <wchar.h>

namespace {

// The language text, the program's path and the system's reason.
constexpr size_t kMessageUnits = 3 * kPathBufferUnits;

// "#launcherror", the program's path and the system's text for error, each on a line.
void ShowLaunchError(const RunReport& report, const wchar_t* program, DWORD error) {
  wchar_t message[kMessageUnits];
  EvalVarBuf(L"#launcherror", message, kPathBufferBytes);
  AppendText(message, std::size(message), L"\n");
  AppendText(message, std::size(message), program);
  AppendText(message, std::size(message), L"\n");
  AppendSystemErrorText(message, std::size(message), error);
  ShowRunMessage(report, message, report.title, MB_ICONERROR, IDOK);
}

// The program's full path below folder into program (a PathBuffer); false when it does not fit.
bool ProgramPath(const wchar_t* folder, const RunTaskVariables& task, wchar_t* program) {
  wchar_t reference[kNameBufferUnits];
  wchar_t relative[kPathBufferUnits];
  if (!ReferenceTo(task.program, reference, std::size(reference))) return false;
  EvalVarBuf(reference, relative, kPathBufferBytes);
  size_t length = wcslen(folder);
  bool separated = length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/');
  return CopyText(program, kPathBufferUnits, folder) &&
         (separated || AppendText(program, kPathBufferUnits, L"\\")) &&
         AppendText(program, kPathBufferUnits, relative);
}

void StartRunTask(const RunReport& report, const RunTaskVariables& task) {
  wchar_t folder[kPathBufferUnits];
  EvalVarBuf(L"%DESTPATH%", folder, kPathBufferBytes);
  wchar_t program[kPathBufferUnits];
  if (!ProgramPath(folder, task, program)) {
    ShowLaunchError(report, program, ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  // Read last: EvalVar's text stays valid until the next call into the library.
  wchar_t reference[kNameBufferUnits];
  const wchar_t* arguments = ReferenceTo(task.arguments, reference, std::size(reference))
                                 ? EvalVar(reference)
                                 : nullptr;
  bool hasArguments = arguments != nullptr && arguments[0] != L'\0' &&
                      wcscmp(arguments, reference) != 0;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // The package ends soon after: the start is complete before the call returns. Failures are
  // told in the package's own message.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = program;
  info.lpParameters = hasArguments ? arguments : nullptr;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return;
  DWORD error = GetLastError();
  // The user declined the elevation the program asks for: nothing to tell.
  if (error == ERROR_CANCELLED) return;
  ShowLaunchError(report, program, error != 0 ? error : ERROR_GEN_FAILURE);
}

}  // namespace

void StartRunTasks(const RunReport& report, bool declined) {
  if (report.silent || declined) return;
  for (const RunTaskVariables& task : kRunTaskVariables) {
    if (VariableIsOn(task.shown) && VariableIsOn(task.ticked) && VariableIsDefined(task.program)) {
      StartRunTask(report, task);
    }
  }
}
