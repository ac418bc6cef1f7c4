// The progress box: "dlgprogress" on a thread of the library's own, so that it answers the user
// while the caller extracts; ShowProgressBox returns once the box is up and its callback has
// handled kPageCreated.
#include "dialog_window.h"

#include "dialog_data.h"
#include "runtime_state.h"

namespace {

struct ProgressStart {
  KVPageProc callback;
  HANDLE ready;
  int result;
};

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
    start->result = kProgressShown;
    SetEvent(start->ready);  // start is the caller's and gone from here on
    MessageLoop(dialog, data);
    CloseDialog(dialog, data);
  }
  if (self) FreeLibraryAndExitThread(self, 0);
  return 0;
}

}  // namespace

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
