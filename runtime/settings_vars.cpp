// The package settings as variables of the store.
#include "settings_vars.h"

#include "common/variable_text.h"
#include "data_lines.h"
#include "zudada.h"

// Two passes: a one-character buffer first gives the escaped length, then a buffer one longer, for
// the terminator, is filled and trimmed back to that length.
std::wstring StoredText(const std::wstring& text, bool keepFolderVariables) {
  wchar_t none[1];
  size_t length = EscapeVariableText(text.c_str(), keepFolderVariables, none, 1);
  std::wstring stored(length + 1, L'\0');
  EscapeVariableText(text.c_str(), keepFolderVariables, &stored[0], stored.size());
  stored.resize(length);
  return stored;
}

void StoreSettingsVariables(const PackageSettings& settings, VarStore& store) {
  if (!settings.destination.empty()) {
    SetVariable(store, kDefaultDirVariable, StoredText(Utf8ToWide(settings.destination), true));
  }
  if (settings.fixedDestination) SetVariable(store, kFixedDirVariable, L"1");
  // At most kMaxRunTasks tasks get variables, however many taskCount reports.
  for (size_t i = 0; i < settings.taskCount && i < kMaxRunTasks; ++i) {
    const RunTask& task = settings.tasks[i];
    const RunTaskVariables& names = kRunTaskVariables[i];
    // Each stored task is marked shown, so its box appears on the final page.
    SetVariable(store, names.shown, L"1");
    SetVariable(store, names.ticked, task.ticked ? L"1" : L"0");
    SetVariable(store, names.caption, StoredText(Utf8ToWide(task.caption), true));
    // Only the program passes false, so folder-variable references in it are escaped like any
    // other literal text.
    SetVariable(store, names.program, StoredText(Utf8ToWide(task.program), false));
    SetVariable(store, names.arguments, StoredText(Utf8ToWide(task.arguments), true));
  }
}
