// The progress box: "dlgprogress" on a thread of the library's own, so that it answers the user
// while the caller extracts; ShowProgressBox returns once the box is up and its callback has
// handled kPageCreated. The box shows what the working thread published (PublishProgress) on a
// timer of its own, so that the working thread never waits for it.
#include "dialog_window.h"

#include "dialog_data.h"
#include "runtime_state.h"

#include "common/progress_percent.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
// How often the box looks at what was published: often enough for the bar to move smoothly,
// rarely enough to cost the working thread nothing.
constexpr UINT kRefreshMs = 100;

struct ProgressStart {
  KVPageProc callback;
  HANDLE ready;
  int result;
};

// The box's bar and label are gone with it: nothing published later refers to them.
void StopTracking() {
  EnterCriticalSection(&progress.lock);
  progress.bar = nullptr;
  progress.label = nullptr;
  LeaveCriticalSection(&progress.lock);
}

DWORD WINAPI ProgressThread(LPVOID parameter) {
  ProgressStart* start = static_cast<ProgressStart*>(parameter);
  // The thread keeps the library loaded until its last instruction.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(&ProgressThread), &self);
  DialogData data;
  data.callback = start->callback;
  data.isProgress = true;
  HWND dialog = PrepareDialog(L"dlgprogress", data);
  if (!dialog) {
    start->result = kPageNotShown;
    SetEvent(start->ready);
  } else {
    RunModal(dialog, data);
    SetTimer(dialog, kRefreshTimer, kRefreshMs, nullptr);
    start->result = kProgressShown;
    SetEvent(start->ready);  // start is the caller's and gone from here on
    MessageLoop(dialog, data);
    KillTimer(dialog, kRefreshTimer);
    StopTracking();
    CloseDialog(dialog, data);
  }
  if (self) FreeLibraryAndExitThread(self, 0);
  return 0;
}

}  // namespace

bool IsProgressRefresh(UINT message, WPARAM wParam) {
  return message == WM_TIMER && wParam == kRefreshTimer;
}

void RefreshProgress(DialogData& data) {
  std::wstring name, variable, labelText;
  EnterCriticalSection(&progress.lock);
  HWND bar = progress.bar;
  HWND label = progress.label;
  uint64_t done = progress.done;
  uint64_t total = progress.total;
  bool newName = label != nullptr && progress.nameSerial != data.shownNameSerial;
  if (newName) {
    data.shownNameSerial = progress.nameSerial;
    name = progress.name;
    variable = progress.nameVariable;
    labelText = progress.labelText;
  }
  LeaveCriticalSection(&progress.lock);
  if (bar != nullptr && total != 0) {
    int percent = PercentOf(done, total);
    if (percent != data.shownPercent) {
      data.shownPercent = percent;
      SendMessageW(bar, kProgressSetPosMessage, static_cast<WPARAM>(percent), 0);
    }
  }
  if (newName) {
    if (!variable.empty()) {
      RuntimeLock hold;
      SetVariable(runtime.vars, variable, name);
    }
    SetWindowTextW(label, ExpandRuntimeText(labelText).c_str());
  }
}

int StartProgressBox(KVPageProc callback) {
  ProgressStart start = {callback, CreateEventW(nullptr, TRUE, FALSE, nullptr), kPageNotShown};
  KernelHandle ready(start.ready);
  if (!ready.IsValid()) return kPageNotShown;
  KernelHandle thread(CreateThread(nullptr, 0, ProgressThread, &start, 0, nullptr));
  if (!thread.IsValid()) return kPageNotShown;
  HANDLE waits[2] = {ready.Get(), thread.Get()};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return WaitForSingleObject(ready.Get(), 0) == WAIT_OBJECT_0 ? start.result : kPageNotShown;
}
