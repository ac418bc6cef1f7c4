// The owners of the Windows handles the extractor and its runtime library take: kernel objects
// (files, threads, events), find handles, modules, heap blocks and GDI objects; a null handle and
// INVALID_HANDLE_VALUE both hold nothing. A device context from GetDC is released to its window;
// a critical section held by a lock is left at the end of its scope.
#pragma once

#include <windows.h>

#include "common/unique_handle.h"

struct KernelHandleTraits {
  static HANDLE Empty() { return nullptr; }
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
  static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { FindClose(handle); }
};

struct ModuleTraits {
  static HMODULE Empty() { return nullptr; }
  static bool IsValid(HMODULE module) { return module != nullptr; }
  static void Close(HMODULE module) { FreeLibrary(module); }
};

template <typename T>
struct GdiObjectTraits {
  static T Empty() { return nullptr; }
  static bool IsValid(T object) { return object != nullptr; }
  static void Close(T object) { DeleteObject(object); }
};

// A block of the process heap.
struct HeapMemoryTraits {
  static void* Empty() { return nullptr; }
  static bool IsValid(void* memory) { return memory != nullptr; }
  static void Close(void* memory) { HeapFree(GetProcessHeap(), 0, memory); }
};

// Files, threads and events.
typedef UniqueHandle<HANDLE, KernelHandleTraits> KernelHandle;
typedef UniqueHandle<HANDLE, FindHandleTraits> FindHandle;
typedef UniqueHandle<HMODULE, ModuleTraits> ModuleHandle;
typedef UniqueHandle<void*, HeapMemoryTraits> HeapMemory;
typedef UniqueHandle<HFONT, GdiObjectTraits<HFONT>> FontHandle;
typedef UniqueHandle<HBRUSH, GdiObjectTraits<HBRUSH>> BrushHandle;
typedef UniqueHandle<HBITMAP, GdiObjectTraits<HBITMAP>> BitmapHandle;

// The device context of a window, from GetDC, released to that window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Holds a critical section from its construction to the end of its scope.
class SectionLock {
 public:
  explicit SectionLock(CRITICAL_SECTION* section) : section_(section) {
    EnterCriticalSection(section);
  }
  ~SectionLock() { LeaveCriticalSection(section_); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};
