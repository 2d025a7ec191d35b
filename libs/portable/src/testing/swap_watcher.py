#!/usr/bin/env python3
"""Swaps a folder for a link while a launcher works below it, as someone
else on the machine would: watches (inotify, through ctypes) BASE and the
folders in it, and once a file appears in (EVENT "create") or goes from
(EVENT "delete") a folder named NAME below BASE (at any depth), renames
that folder away (NAME.moved) and puts a link to TARGET in its place.
Prints "swapped {path}" and exits 0 after the swap; exits 1 when none was
made within SECONDS.

    swap_watcher.py BASE NAME TARGET SECONDS EVENT
"""
import ctypes
import os
import select
import struct
import sys
import time

IN_DELETE = 0x200
IN_CREATE = 0x100
IN_MOVED_TO = 0x80
IN_ISDIR = 0x40000000
EVENT = struct.Struct("iIII")


def main():
    base, name, target, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    on_delete = sys.argv[5] == "delete"
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    fd = libc.inotify_init1(os.O_NONBLOCK)
    if fd < 0:
        sys.exit("inotify_init1 failed")
    folders = {}

    def watch(path):
        wd = libc.inotify_add_watch(fd, path.encode(), IN_CREATE | IN_MOVED_TO | IN_DELETE)
        if wd >= 0:
            folders[wd] = path
        # What was made before the watch counts too.
        try:
            entries = list(os.scandir(path))
        except OSError:
            return None
        for entry in entries:
            if entry.is_dir(follow_symlinks=False):
                found = watch(entry.path)
            else:
                found = not on_delete and seen(path, entry.name)
            if found:
                return found
        return None

    def seen(folder, entry):
        if os.path.basename(folder) == name and not os.path.islink(folder):
            return folder
        return None

    def swap(folder):
        os.rename(folder, folder + ".moved")
        os.symlink(target, folder)
        print("swapped " + folder, flush=True)
        sys.exit(0)

    found = watch(base)
    if found:
        swap(found)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        data = os.read(fd, 65536)
        offset = 0
        while offset < len(data):
            wd, mask, _, length = EVENT.unpack_from(data, offset)
            raw = data[offset + EVENT.size : offset + EVENT.size + length]
            offset += EVENT.size + length
            entry = raw.split(b"\0", 1)[0].decode(errors="replace")
            if wd not in folders:
                continue
            if mask & IN_ISDIR and mask & (IN_CREATE | IN_MOVED_TO):
                found = watch(os.path.join(folders[wd], entry))
            elif mask & (IN_DELETE if on_delete else IN_CREATE | IN_MOVED_TO):
                found = seen(folders[wd], entry)
            else:
                found = None
            if found:
                swap(found)
    sys.exit(1)


if __name__ == "__main__":
    main()
