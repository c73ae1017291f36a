// The Win32 handles the code holds, each with its ScopedHandle (scoped_handle.h).
#pragma once

#include <cstdio>

#include "platform/base/scoped_handle.h"
#include "platform/win32.h"

// A file, folder or device opened with CreateFileA: INVALID_HANDLE_VALUE holds nothing.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle None() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { CloseHandle(handle); }
};
using ScopedFileHandle = ScopedHandle<FileHandleTraits>;

// An event, thread or other kernel object: null holds nothing.
struct ObjectHandleTraits {
  using Handle = HANDLE;
  static Handle None() { return nullptr; }
  static void Close(Handle handle) { CloseHandle(handle); }
};
using ScopedObjectHandle = ScopedHandle<ObjectHandleTraits>;

// A search of FindFirstFileA.
struct SearchHandleTraits {
  using Handle = HANDLE;
  static Handle None() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { FindClose(handle); }
};
using ScopedSearchHandle = ScopedHandle<SearchHandleTraits>;

// A module of LoadLibraryExA (here always loaded as data).
struct ModuleHandleTraits {
  using Handle = HMODULE;
  static Handle None() { return nullptr; }
  static void Close(Handle module) { FreeLibrary(module); }
};
using ScopedModuleHandle = ScopedHandle<ModuleHandleTraits>;

// A C runtime stream of fopen.
struct StdioFileTraits {
  using Handle = FILE*;
  static Handle None() { return nullptr; }
  static void Close(Handle file) { fclose(file); }
};
using ScopedStdioFile = ScopedHandle<StdioFileTraits>;
