// Owners for Win32 handles. Closing keeps the thread's last-error code, so an
// owner going out of scope never hides the error a caller is about to read.
#pragma once

#include <windows.h>

#include "platform/unique_resource.h"

namespace portable::platform {

template <typename T, T Invalid, auto Close>
struct PreservingTraits {
  using Type = T;
  static Type invalid() noexcept { return Invalid; }
  static void close(Type value) noexcept {
    const DWORD last_error = ::GetLastError();
    Close(value);
    ::SetLastError(last_error);
  }
};

inline void close_handle(HANDLE handle) noexcept { ::CloseHandle(handle); }
inline void close_find(HANDLE handle) noexcept { ::FindClose(handle); }
inline void free_library(HMODULE module) noexcept { ::FreeLibrary(module); }

// A kernel handle whose invalid value is null (process, thread, event, pipe).
using UniqueHandle = UniqueResource<PreservingTraits<HANDLE, nullptr, close_handle>>;

// A file handle: CreateFileW reports failure as INVALID_HANDLE_VALUE.
struct FileTraits {
  using Type = HANDLE;
  static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Type value) noexcept { PreservingTraits<HANDLE, nullptr, close_handle>::close(value); }
};
using UniqueFile = UniqueResource<FileTraits>;

// A FindFirstFileExW handle, closed by FindClose.
struct FindTraits {
  using Type = HANDLE;
  static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Type value) noexcept { PreservingTraits<HANDLE, nullptr, close_find>::close(value); }
};
using UniqueFind = UniqueResource<FindTraits>;

using UniqueModule = UniqueResource<PreservingTraits<HMODULE, nullptr, free_library>>;

}  // namespace portable::platform
