#include "platform/dll_loading_win.h"

#include <windows.h>
// clang-format off: delayimp.h needs windows.h before it
#include <delayimp.h>
// clang-format on

#include <cstring>

namespace portable::platform {

void harden_dll_search() noexcept {
  const HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");  // not owned: no FreeLibrary
  if (kernel32 == nullptr) return;
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto set_default_dll_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (set_default_dll_directories == nullptr) return;
  constexpr DWORD kSearchSystem32 = 0x00000800;
  constexpr DWORD kSearchUserDirs = 0x00000400;
  // A refusal leaves the system's default search order, which is all a
  // system without these flags has anyway: nothing to report.
  (void)set_default_dll_directories(kSearchSystem32 | kSearchUserDirs);
}

std::wstring system_dll_path(const char* dll) {
  if (_stricmp(dll, "comctl32.dll") == 0) return {};
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path(folder, length);
  path += L'\\';
  for (const char* c = dll; *c != '\0'; ++c) path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return path;
}

}  // namespace portable::platform

namespace {

// Before the delay-load helper loads a DLL by name: loads it from the
// system folder instead, its own dependencies from there too
// (LOAD_LIBRARY_SEARCH_SYSTEM32; a system without that flag refuses it, and
// LOAD_WITH_ALTERED_SEARCH_PATH looks in the DLL's own folder first). A
// null result lets the helper load it by name, through the search
// harden_dll_search restricted: comctl32.dll, so that the manifest's
// Common Controls 6 comes, and any DLL the system folder does not hold.
HMODULE load_from_system_folder(const char* dll) noexcept {
  // Wine's shell32 and user32 load ole32 by name once they run, and Wine
  // then looks beside the launcher first: ole32 comes from here before
  // them. (On Windows it is a known DLL, and this costs nothing more.)
  if (_stricmp(dll, "shell32.dll") == 0 || _stricmp(dll, "user32.dll") == 0) {
    (void)load_from_system_folder("ole32.dll");
  }
  try {
    const std::wstring path = portable::platform::system_dll_path(dll);
    if (path.empty()) return nullptr;
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
      module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
  } catch (...) {
    return nullptr;  // no memory for the path
  }
}

FARPROC WINAPI before_delay_load(unsigned notification, PDelayLoadInfo info) noexcept {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  // The module stays loaded for the process: the helper keeps its handle.
  return reinterpret_cast<FARPROC>(load_from_system_folder(info->szDll));
}

}  // namespace

namespace portable::platform {

void load_system_dll(const char* dll) noexcept {
  // comctl32.dll by name, as the helper loads it (see system_dll_path).
  if (load_from_system_folder(dll) == nullptr && system_dll_path(dll).empty()) (void)::LoadLibraryA(dll);
}

}  // namespace portable::platform

// The delay-load helper's notification hook (delayimp.h): defined here, in
// the object that harden_dll_search links in, so that the library's empty
// default is never linked.
PfnDliHook __pfnDliNotifyHook2 = before_delay_load;  // declared extern "C" in delayimp.h
