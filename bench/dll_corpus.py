"""Copies the DLL corpus of the benchmarks into a folder.

By a fixed rule, 98 of the x86-64 DLLs Debian's Wine installs: the largest
one, then every 5th in descending size from rank 27. With COUNT, only the
first COUNT of them (a small corpus to try a script on).

Usage: dll_corpus.py SOURCE_DIR TARGET_DIR [COUNT]
"""
import os
import shutil
import sys

source, target = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 98
files = sorted(((os.path.getsize(os.path.join(source, f)), f) for f in os.listdir(source) if f.endswith(".dll")),
               key=lambda item: (-item[0], item[1]))
chosen = ([files[0]] + files[27::5][:97])[:count]
for _, name in chosen:
    shutil.copy(os.path.join(source, name), os.path.join(target, name))
