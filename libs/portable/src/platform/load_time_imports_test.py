#!/usr/bin/python3
"""What the system loads with each executable given, read by python3-pefile:
only known DLLs, which the system maps from its own folder whatever lies
beside the executable. Every other DLL is delay-loaded from the system
folder (platform/dll_loading_win.h), so nothing planted beside a download
runs before the program's first line.

Usage: load_time_imports_test.py EXE...
"""
import sys

import pefile

# The known DLLs the launcher and twpack.exe may import at load time: the
# system's own kernel32, and msvcrt, which the C runtime imports (both are
# in every Windows version's KnownDLLs list).
ALLOWED = {"kernel32.dll", "msvcrt.dll"}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    failures = 0
    for path in sys.argv[1:]:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        imported = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
        for dll in imported:
            if dll not in ALLOWED:
                print(f"FAIL {path} imports {dll} at load time: the system looks for it beside the program first")
                failures += 1
        if "kernel32.dll" not in imported:
            print(f"FAIL {path}: no kernel32.dll import at all (not read right?)")
            failures += 1
        pe.close()
    if failures == 0:
        print("load-time imports: " + ", ".join(sorted(ALLOWED)) + " only")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
