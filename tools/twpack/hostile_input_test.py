#!/usr/bin/python3
"""twpack against hostile inputs and outputs: one row per case, each a
function that returns None when twpack behaves, else what went wrong.

Usage: hostile_input_test.py TWPACK WINDOWS_BIN
Rows that need the Windows build's launchers (WINDOWS_BIN/portable_bare.exe,
portable.exe) are skipped while there are none; exit 0 when every row that
ran passed, 1 otherwise.
"""
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

TWPACK = os.path.abspath(sys.argv[1])
WINDOWS_BIN = sys.argv[2] if len(sys.argv) > 2 else ""
BARE = os.path.join(WINDOWS_BIN, "portable_bare.exe")
DEMO = os.path.join(WINDOWS_BIN, "portable.exe")
LAUNCHERS_DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "launchers.md")
HAVE_LAUNCHERS = bool(WINDOWS_BIN) and os.path.isfile(BARE) and os.path.isfile(DEMO)


def twpack(*args, cwd=None, timeout=None):
    done = subprocess.run([TWPACK, *map(str, args)], capture_output=True, cwd=cwd, timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def one_line(err, *texts):
    """None when `err` is one line holding every text, else a complaint."""
    lines = err.splitlines()
    if len(lines) != 1 or not all(text in err for text in texts):
        return f"expected one line with {texts!r}, got {err!r}"
    return None


def windows_program(machine=0x8664, magic=0x20B):
    """The headers of a windowed Windows program (x86-64 unless told), as
    much of one as build reads before it packs the file."""
    image = bytearray(0x200)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    image[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HH", image, 0x44, machine, 0)
    struct.pack_into("<HH", image, 0x54, 240, 0x22)  # optional header size; executable, large addresses
    struct.pack_into("<H", image, 0x58, magic)
    struct.pack_into("<H", image, 0x58 + 68, 2)  # windowed
    return bytes(image)


PROGRAM = windows_program()


def app_folder(root, name="app", files=None):
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    for relative, content in (files or {"App.exe": PROGRAM, "data/x.txt": b"data"}).items():
        os.makedirs(os.path.dirname(os.path.join(folder, relative)), exist_ok=True)
        with open(os.path.join(folder, relative), "wb") as f:
            f.write(content)
    return folder


def temporaries(folder):
    return [name for name in os.listdir(folder) if name.startswith(".twpack-")]


def listed_stamp(path):
    code, out, err = twpack("list", path)
    for line in out.splitlines():
        if line.startswith("build stamp: "):
            return line[len("build stamp: "):]
    return None


# 1. Each build its own stamp, derived from the content; embed's too, from
# both packages; --build-stamp sets it.
def build_stamps(root):
    one = app_folder(root, "one")
    two = app_folder(root, "two", {"App.exe": PROGRAM, "data/x.txt": b"other data"})
    # The same output name (it goes into the version record), other folders.
    for folder, output in ((one, "one.exe"), (one, "again/one.exe"), (two, "two.exe")):
        os.makedirs(os.path.dirname(os.path.join(root, output)), exist_ok=True)
        code, _, err = twpack("build", folder, "--exe", "App.exe", "-o", os.path.join(root, output), "--quiet")
        if code != 0:
            return f"build {output}: {err}"
    stamps = {name: listed_stamp(os.path.join(root, name)) for name in ("one.exe", "again/one.exe", "two.exe")}
    bare = listed_stamp(BARE)
    if None in stamps.values() or bare is None:
        return f"list shows no build stamp: {stamps}, bare {bare}"
    if open(os.path.join(root, "one.exe"), "rb").read() != open(os.path.join(root, "again/one.exe"), "rb").read():
        return "the same content gave other bytes"
    if stamps["one.exe"] == stamps["two.exe"] or stamps["one.exe"] == bare:
        return f"stamps do not follow the content: {stamps}, bare {bare}"
    code, _, err = twpack("build", one, "--exe", "App.exe", "-o", os.path.join(root, "given.exe"), "--build-stamp", "255")
    if code != 0 or listed_stamp(os.path.join(root, "given.exe")) != "255 (ff)":
        return f"--build-stamp 255: {err} {listed_stamp(os.path.join(root, 'given.exe'))}"
    code, out, _ = twpack("list", os.path.join(root, "given.exe"), "--json")
    if '"build_stamp": 255' not in out:
        return f"list --json shows no stamp: {out[:200]}"
    code, _, err = twpack("create", one, "--exe", "App.exe", "-o", os.path.join(root, "one.twpkg"), "--quiet")
    twpack("create", two, "--exe", "App.exe", "-o", os.path.join(root, "two.twpkg"), "--quiet")
    # Two applications embedded under one name: two stamps, two folders;
    # into the bare launcher, the stamp build gives the same folder.
    embedded = {}
    for launcher, package in ((DEMO, "one"), (DEMO, "two"), (BARE, "one")):
        output = os.path.join(root, os.path.basename(launcher) + "-" + package, "Tool.exe")
        os.makedirs(os.path.dirname(output))
        code, _, err = twpack("embed", launcher, os.path.join(root, package + ".twpkg"), "-o", output, "--quiet")
        embedded[(launcher, package)] = listed_stamp(output) if code == 0 else err
    if embedded[(BARE, "one")] != stamps["one.exe"]:
        return f"embed into the bare launcher gives another stamp than build: {embedded}, build {stamps['one.exe']}"
    if len({embedded[(DEMO, "one")], embedded[(DEMO, "two")], listed_stamp(DEMO), stamps["one.exe"]}) != 4:
        return f"embed's stamps do not follow both packages: {embedded}, demo {listed_stamp(DEMO)}"
    output = os.path.join(root, "given", "Tool.exe")
    os.makedirs(os.path.dirname(output))
    code, _, err = twpack("embed", DEMO, os.path.join(root, "one.twpkg"), "-o", output, "--build-stamp", "255")
    if code != 0 or listed_stamp(output) != "255 (ff)":
        return f"embed --build-stamp 255: {err} {listed_stamp(output)}"
    return None


# 2. extract writes only inside DIR, never half a file, and nothing that
# does not match its digest.
def extract_follows_no_link(root):
    app = app_folder(root, files={"App.exe": b"MZ program", "data.txt": b"new", "sub/x.txt": b"x"})
    package = os.path.join(root, "app.twpkg")
    twpack("create", app, "--exe", "App.exe", "-o", package, "--quiet")
    victim = os.path.join(root, "victim.txt")
    victim_dir = os.path.join(root, "victimdir")
    os.makedirs(victim_dir)
    with open(victim, "w") as f:
        f.write("victim")
    for link, target in (("data.txt", victim), ("sub", victim_dir)):
        out_dir = os.path.join(root, "xd-" + link)
        os.makedirs(out_dir)
        os.symlink(target, os.path.join(out_dir, link))
        code, _, err = twpack("extract", package, out_dir)
        if code != 1 or "is a link" not in err or os.path.join(out_dir, link) not in err:
            return f"a link {link} in DIR: status {code}, {err!r}"
    if open(victim).read() != "victim" or os.listdir(victim_dir):
        return "extract wrote through a link"
    return None


def extract_checks_digests(root):
    app = app_folder(root)
    package = os.path.join(root, "app.twpkg")
    twpack("create", app, "--exe", "App.exe", "-o", package, "--quiet")
    data = bytearray(open(package, "rb").read())
    name = b".\\data\\x.txt"
    at = data.index(name) + len(name)
    payload_length = struct.unpack(">I", data[at:at + 4])[0]
    digest_at = at + 4 + payload_length
    data[digest_at:digest_at + 32] = b"0" * 32
    with open(package, "wb") as f:
        f.write(data)
    out_dir = os.path.join(root, "out")
    code, _, err = twpack("extract", package, out_dir)
    if code != 1 or "data\\x.txt" not in err or os.path.exists(os.path.join(out_dir, "data", "x.txt")):
        return f"a wrong digest: status {code}, {err!r}, kept: {os.path.exists(os.path.join(out_dir, 'data', 'x.txt'))}"
    return None


# 3. create takes regular files and folders only, and links that stay inside.
def create_refuses_special_files(root):
    outside = os.path.join(root, "outside.txt")
    with open(outside, "w") as f:
        f.write("outside")
    outside_folder = os.path.join(root, "outside folder")
    os.makedirs(outside_folder)
    with open(os.path.join(outside_folder, "y.txt"), "w") as f:
        f.write("y")
    def make(kind, folder):
        path = os.path.join(folder, "special")
        if kind == "FIFO":
            os.mkfifo(path)
        elif kind == "socket":
            holder = socket.socket(socket.AF_UNIX)
            holder.bind(path)
            holder.close()
        elif kind == "device":
            os.mknod(path, stat.S_IFCHR | 0o600, os.makedev(1, 3))
        elif kind == "dangling link":
            os.symlink(os.path.join(folder, "nothing"), path)
        elif kind == "link loop":
            os.symlink(path, path)
        elif kind == "link to a folder":
            os.symlink(outside_folder, path)
        elif kind == "link outside":
            os.symlink(outside, path)
        return path
    cases = [("FIFO", "a FIFO", True), ("socket", "a socket", True), ("device", "a character device", True),
             ("dangling link", "dangling link", True), ("link loop", "link loop", True),
             ("link to a folder", "a link to a folder", False), ("link outside", "outside the folder", False)]
    for kind, text, skippable in cases:
        app = app_folder(root, "app-" + kind.replace(" ", "-"))
        try:
            path = make(kind, app)
        except PermissionError:
            continue  # device nodes need root
        output = os.path.join(root, kind.replace(" ", "-") + ".twpkg")
        code, _, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet")
        problem = one_line(err, path, text)
        if code != 1 or problem:
            return f"{kind}: status {code}, {problem}"
        flag = "--skip-special" if skippable else "--follow-links"
        code, _, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet", flag)
        if code != 0:
            return f"{kind} with {flag}: {err}"
        code, out, _ = twpack("list", output)
        if skippable == ("special" in out):
            return f"{kind} with {flag}: listed {out!r}"
    app = app_folder(root, "inside")
    os.symlink(os.path.join(app, "data", "x.txt"), os.path.join(app, "alias.txt"))
    output = os.path.join(root, "inside.twpkg")
    code, out, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet")
    code, out, _ = twpack("list", output)
    if ".\\alias.txt\t4\t" not in out:
        return f"a link inside is not packed as its file: {out!r} {err!r}"
    return None


# 4. Outputs: only regular files are replaced; modes are kept or executable.
def outputs_and_modes(root):
    app = app_folder(root)
    fifo = os.path.join(root, "fifo")
    os.mkfifo(fifo)
    link = os.path.join(root, "link.twpkg")
    os.symlink(os.path.join(root, "target.twpkg"), link)
    outputs = [(fifo, "a FIFO"), (link, "a symbolic link")]
    device = os.path.join(root, "full")  # a device node of its own, like /dev/full
    try:
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 7))
        outputs.append((device, "a character device"))
    except PermissionError:
        device = None  # device nodes need root
    for output, text in outputs:
        code, _, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet")
        problem = one_line(err, output, text)
        if code != 1 or problem:
            return f"-o {output}: status {code}, {problem}"
    if not stat.S_ISFIFO(os.lstat(fifo).st_mode) or not os.path.islink(link) or (
            device and not stat.S_ISCHR(os.lstat(device).st_mode)):
        return "an output that is not a regular file was replaced"
    old_mask = os.umask(0o027)
    try:
        fresh = os.path.join(root, "fresh.twpkg")
        twpack("create", app, "--exe", "App.exe", "-o", fresh, "--quiet")
        if stat.S_IMODE(os.stat(fresh).st_mode) != 0o750:
            return f"a new output has mode {oct(stat.S_IMODE(os.stat(fresh).st_mode))}, not 0750 under umask 027"
    finally:
        os.umask(old_mask)
    kept = os.path.join(root, "kept.twpkg")
    with open(kept, "w") as f:
        f.write("old")
    os.chmod(kept, 0o4755)
    twpack("create", app, "--exe", "App.exe", "-o", kept, "--quiet")
    if stat.S_IMODE(os.stat(kept).st_mode) != 0o4755:
        return f"an existing output's mode became {oct(stat.S_IMODE(os.stat(kept).st_mode))}"
    return None


# 5. Interrupted runs leave no temporary file, and the next run clears those
# of runs that were killed.
def interrupted_runs_leave_nothing(root):
    app = app_folder(root, files={"App.exe": b"MZ program", "big.bin": os.urandom(64 << 20)})
    out_dir = os.path.join(root, "out")
    os.makedirs(out_dir)
    for attempt in range(5):
        process = subprocess.Popen([TWPACK, "create", app, "--exe", "App.exe", "-o", os.path.join(out_dir, "x.twpkg"),
                                    "--quiet", "--quality", "0"], stderr=subprocess.DEVNULL)
        seen = False
        while process.poll() is None:
            if temporaries(out_dir):
                process.send_signal(signal.SIGINT)
                seen = True
                break
        process.wait()
        if seen:
            if temporaries(out_dir):
                return f"SIGINT left {temporaries(out_dir)}"
            break
        for name in os.listdir(out_dir):
            os.remove(os.path.join(out_dir, name))
    else:
        return "no run was caught while writing"
    dead = subprocess.Popen(["true"])
    dead.wait()
    stale = os.path.join(out_dir, f".twpack-{dead.pid}-1")
    with open(stale, "w") as f:
        f.write("left by a killed run")
    small = app_folder(root, "small")
    twpack("create", small, "--exe", "App.exe", "-o", os.path.join(out_dir, "y.twpkg"), "--quiet")
    if os.path.exists(stale):
        return "a dead run's temporary file stays"
    return None


# 6. embed, build and verify pass nothing the launcher refuses.
def package_with(entries, executable):
    """Package bytes: entries as (name, payload, digest) bytes."""
    out = b"tarnwick"
    for name, payload, digest in entries:
        out += struct.pack(">I", len(name)) + name + struct.pack(">I", len(payload)) + payload + digest
    return out + b"tarnwick" + executable


def first_entry(package):
    """(name, payload, digest) of the package file's first entry."""
    data = open(package, "rb").read()
    name_length = struct.unpack_from(">I", data, 8)[0]
    at = 12 + name_length
    payload_length = struct.unpack_from(">I", data, at)[0]
    payload = data[at + 4:at + 4 + payload_length]
    return data[12:12 + name_length], payload, data[at + 4 + payload_length:at + 36 + payload_length]


def embed_checks(root):
    source = app_folder(root, "source", {"App.exe": b"MZ program"})
    twpack("create", source, "--exe", "App.exe", "-o", os.path.join(root, "source.twpkg"), "--quiet")
    _, stream, good = first_entry(os.path.join(root, "source.twpkg"))
    cases = [
        ("a payload that does not decode", [(b".\\App.exe", b"not brotli", good)], b".\\App.exe", "does not decode"),
        ("an upper-case digest", [(b".\\App.exe", stream, good.upper())], b".\\App.exe", "lower-case hexadecimal"),
        ("a wrong digest", [(b".\\App.exe", stream, b"0" * 32)], b".\\App.exe", "differs from"),
        ("a program path naming no entry", [(b".\\App.exe", stream, good)], b".\\Other.exe", "names no file"),
        ("a program path naming a folder", [(b".\\bin\\App.exe", stream, good)], b".\\bin", "names no file"),
    ]
    for label, entries, executable, text in cases:
        package = os.path.join(root, "case.twpkg")
        with open(package, "wb") as f:
            f.write(package_with(entries, executable))
        output = os.path.join(root, "case.exe")
        code, _, err = twpack("embed", BARE, package, "-o", output)
        problem = one_line(err, package, text)
        if code != 1 or problem or os.path.exists(output):
            return f"embed of {label}: status {code}, {problem}"
    # A file DATA beside the built-in .\data\ folder.
    app = app_folder(root, "clash", {"App.exe": b"MZ", "DATA": b"a file"})
    code, _, err = twpack("build", app, "--exe", "App.exe", "-o", os.path.join(root, "clash.exe"), "--stub", DEMO)
    if code != 1 or "cannot stand beside" not in err or os.path.exists(os.path.join(root, "clash.exe")):
        return f"build of a file DATA over the demo launcher: status {code}, {err!r}"
    # Stubs that cannot be launchers: a DLL, no resources.
    data = bytearray(open(BARE, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    dll = bytearray(data)
    struct.pack_into("<H", dll, pe + 22, struct.unpack_from("<H", dll, pe + 22)[0] | 0x2000)
    no_resources = bytearray(data)
    struct.pack_into("<II", no_resources, pe + 24 + 112 + 2 * 8, 0, 0)
    small = app_folder(root, "small")
    for label, stub, text in (("a DLL", dll, "is a DLL"), ("no resources", no_resources, "no resources")):
        path = os.path.join(root, label.replace(" ", "-") + ".exe")
        with open(path, "wb") as f:
            f.write(stub)
        code, _, err = twpack("build", small, "--exe", "App.exe", "-o", os.path.join(root, "stubbed.exe"), "--stub", path)
        problem = one_line(err, path, text)
        if code != 1 or problem:
            return f"a stub with {label}: status {code}, {problem}"
    return None


# 8. build takes the program given relative or absolute inside the folder,
# and only a Windows x86-64 program; embed checks its package's program the
# same way. Each refusal is one line, status 1, with nothing written.
def programs_checked(root):
    app = app_folder(root, files={"App.exe": PROGRAM, "data/empty.txt": b"", "x86.exe": windows_program(0x14C, 0x10B),
                                  "arm.exe": windows_program(0xAA64)})
    outside = os.path.join(root, "Outside.exe")
    with open(outside, "wb") as f:
        f.write(PROGRAM)
    output = os.path.join(root, "out", "App.exe")
    os.makedirs(os.path.dirname(output))
    # Given absolute, inside the folder: stored as the path below it.
    code, out, err = twpack("build", app, "--exe", os.path.join(app, "App.exe"), "-o", output, "--stub", BARE)
    if code != 0 or err:
        return f"build with an absolute --exe: status {code}, {err!r}"
    if not re.fullmatch(rf"{re.escape(output)}: 4 files, \d+\.\d kB \u2192 \d+\.\d [kM]B "
                        r"\(the whole file: \d+%\), windowed launcher, \d+\.\d s\n", out):
        return f"build's summary line: {out!r}"
    code, listed, _ = twpack("list", output, "--json")
    executables = [package["executable"] for package in json.loads(listed)["packages"]]
    if ".\\App.exe" not in executables or any(root in name for name in executables):
        return f"an absolute --exe is stored as {executables}"
    os.remove(output)
    text_package = os.path.join(root, "text.twpkg")
    twpack("create", app, "--exe", "data/empty.txt", "-o", text_package, "--quiet")
    cases = [
        ("an absolute --exe outside the folder", ["build", app, "--exe", outside],
         f"--exe must be a path inside the folder: {outside}"),
        ("not a Windows program", ["build", app, "--exe", "data/empty.txt"], "data/empty.txt is not a Windows program"),
        ("not a Windows program, console asked for", ["build", app, "--exe", "data/empty.txt", "--subsystem", "console"],
         "data/empty.txt is not a Windows program"),
        ("a 32-bit program", ["build", app, "--exe", "x86.exe"],
         "x86.exe is a Windows program for 32-bit (x86); the launcher starts 64-bit (x86-64) programs only"),
        ("an ARM64 program", ["build", app, "--exe", "arm.exe"],
         "arm.exe is a Windows program for ARM64; the launcher starts 64-bit (x86-64) programs only"),
        ("embed of a package whose program is text", ["embed", BARE, text_package],
         f"{text_package}: program .\\data\\empty.txt is not a Windows program"),
    ]
    for label, args, message in cases:
        extra = ["--stub", BARE] if args[0] == "build" else []
        code, out, err = twpack(*args, *extra, "-o", output)
        if code != 1 or err != f"twpack: error: {message}\n" or out:
            return f"{label}: status {code}, {err!r}"
        if os.path.exists(output) or temporaries(os.path.dirname(output)):
            return f"{label}: left {os.listdir(os.path.dirname(output))}"
    return None


# 7. Every message names the file the user gave and the system's reason.
def messages_name_file_and_reason(root):
    app = app_folder(root)
    missing = os.path.join(root, "out", "Base.exe")
    code, _, err = twpack("create", app, "--exe", "App.exe", "-o", missing, "--quiet")
    if one_line(err, f"{os.path.join(root, 'out')}/: no such folder") or ".twpack-" in err:
        return f"create into a missing folder: {err!r}"
    if HAVE_LAUNCHERS:
        code, _, err = twpack("build", app, "--exe", "App.exe", "-o", missing, "--quiet")
        if one_line(err, f"{os.path.join(root, 'out')}/: no such folder") or ".twpack-" in err:
            return f"build into a missing folder: {err!r}"
    code, _, err = twpack("verify", os.path.join(root, "nonexist.twpkg"))
    if one_line(err, "cannot read", "nonexist.twpkg: No such file or directory"):
        return f"verify of a missing file: {err!r}"
    code, _, err = twpack("create", app, "--exe", "App.exe", "-o", "/dev/null/x/App.exe", "--quiet")
    if one_line(err, "/dev/null/x/: no such folder"):
        return f"an output below a device: {err!r}"
    icon = os.path.join(root, "empty-image.ico")
    with open(icon, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 0, 22))
    if HAVE_LAUNCHERS:
        code, _, err = twpack("build", app, "--exe", "App.exe", "-o", os.path.join(root, "i.exe"), "--icon", icon)
        if one_line(err, icon, "image 1 is empty"):
            return f"a zero-size icon image: {err!r}"
    package = os.path.join(root, "app.twpkg")
    twpack("create", app, "--exe", "App.exe", "-o", package, "--quiet")
    data = bytearray(open(package, "rb").read())
    at = data.index(b".\\data\\x.txt") + len(b".\\data\\x.txt") + 4
    data[at] ^= 0xFF
    with open(package, "wb") as f:
        f.write(data)
    code, out, _ = twpack("verify", package)
    if code != 1 or not out.startswith(package + ": .\\data\\x.txt: "):
        return f"verify does not name the file: {out!r}"
    return None


# 9. Texts are valid UTF-8 or refused; documentation and behaviour agree on the
# product version.
def texts_and_versions(root):
    app = app_folder(root)
    done = subprocess.run([TWPACK, "build", app, "--exe", "App.exe", "-o", os.path.join(root, "x.exe"),
                           b"--company", b"Bad \xff text"], capture_output=True)
    err = done.stderr.decode(errors="replace")
    if done.returncode != 2 or "--company is not valid UTF-8" not in err:
        return f"invalid UTF-8 in --company: status {done.returncode}, {err!r}"
    text = open(LAUNCHERS_DOC, encoding="utf-8").read()
    if "one version given alone stands for both" not in " ".join(text.split()):
        return "docs/launchers.md does not say what a version given alone does"
    return None


# 10. No payload from the cache ships unless it decodes to its file.
def package_payloads(package):
    """{payload: name} of a package file's entries."""
    data = open(package, "rb").read()
    at, found = 8, {}
    while data[at:at + 8] != b"tarnwick":
        name_length = struct.unpack_from(">I", data, at)[0]
        name = data[at + 4:at + 4 + name_length]
        at += 4 + name_length
        payload_length = struct.unpack_from(">I", data, at)[0]
        found[data[at + 4:at + 4 + payload_length]] = name
        at += 4 + payload_length + 32
    return found


def cache_entries(cache):
    """{path: (key, payload)} of the cache's entries."""
    found = {}
    for shard in os.listdir(cache):
        if len(shard) == 2 and os.path.isdir(os.path.join(cache, shard)):
            for name in os.listdir(os.path.join(cache, shard)):
                if name.endswith(".twc"):
                    data = open(os.path.join(cache, shard, name), "rb").read()
                    found[os.path.join(cache, shard, name)] = (data[8:40], data[80:])
    return found


def forged_cache_entry(root):
    app = app_folder(root, files={"App.exe": PROGRAM, "data/x.txt": b"x" * 300, "data/y.txt": b"y" * 200 + b"!"})
    outputs = [("create", os.path.join(root, "app.twpkg"))]
    if HAVE_LAUNCHERS:
        outputs.append(("build", os.path.join(root, "app.exe")))
    for command, output in outputs:
        cache = os.path.join(root, command + "-cache")
        # The same name in another folder: build records the file's name.
        os.makedirs(os.path.join(root, "plain"), exist_ok=True)
        plain = os.path.join(root, "plain", os.path.basename(output))
        code, _, err = twpack(command, app, "--exe", "App.exe", "-o", plain, "--quiet")
        if code != 0:
            return f"{command} without a cache: {err}"
        twpack(command, app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", cache)
        names = package_payloads(os.path.join(root, "app.twpkg")) if command == "build" else package_payloads(output)
        entries = {names.get(payload): (path, key) for path, (key, payload) in cache_entries(cache).items()}
        x_path, x_key = entries[b".\\data\\x.txt"]
        y_payload = cache_entries(cache)[entries[b".\\data\\y.txt"][0]][1]
        # Its own length and digest agree; the payload is y.txt's.
        with open(x_path, "wb") as f:
            f.write(b"twpkc001" + x_key + struct.pack("<Q", len(y_payload)) + hashlib.sha256(y_payload).digest() +
                    y_payload)
        code, _, err = twpack(command, app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", cache)
        problem = one_line(err, "twpack: warning: ", os.path.join(app, "data", "x.txt"), "does not decode")
        if code != 0 or problem:
            return f"{command} with a forged entry: status {code}, {problem}"
        if open(output, "rb").read() != open(plain, "rb").read():
            return f"{command} with a forged entry shipped other bytes than without the cache"
        code, _, err = twpack(command, app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", cache)
        if code != 0 or err or open(output, "rb").read() != open(plain, "rb").read():
            return f"{command} after the forged entry was replaced: status {code}, {err!r}"
    return None


# 11. The cache stays a cache: left out of the folder it lies in, entries
# only from regular files, prune only on twpack's own files.
def cache_stays_a_cache(root):
    app = app_folder(root)
    plain = os.path.join(root, "plain.twpkg")
    twpack("create", app, "--exe", "App.exe", "-o", plain, "--quiet")
    output = os.path.join(root, "out.twpkg")
    for cache in (os.path.join(app, ".cache"), os.path.join(app, "data", "cache")):
        for run in range(2):
            code, _, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", cache)
            if code != 0 or err or open(output, "rb").read() != open(plain, "rb").read():
                return f"a cache inside the folder, run {run + 1}: status {code}, {err!r}, packed: {twpack('list', output)[1]!r}"
        shutil.rmtree(cache)
    code, _, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", app)
    problem = one_line(err, f"twpack: warning: cache folder {app} cannot be used: it holds the folder being packed")
    if code != 0 or problem or open(output, "rb").read() != open(plain, "rb").read():
        return f"the folder itself as the cache: status {code}, {problem}"
    # A FIFO where an entry stands: no wait, the entry is written anew.
    cache = os.path.join(root, "cache")
    twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", cache)
    entry = sorted(cache_entries(cache))[0]
    os.remove(entry)
    os.mkfifo(entry)
    try:
        code, _, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", cache, timeout=30)
    except subprocess.TimeoutExpired:
        return "a FIFO at a cache entry's path: the build waits on it"
    if code != 0 or open(output, "rb").read() != open(plain, "rb").read() or not stat.S_ISREG(os.lstat(entry).st_mode):
        return f"a FIFO at a cache entry's path: status {code}, {err!r}"
    # A folder of the user's as the cache: not written into.
    user = os.path.join(root, "user")
    os.makedirs(user)
    with open(os.path.join(user, "notes.txt"), "w") as f:
        f.write("mine")
    code, _, err = twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", user)
    problem = one_line(err, f"cache folder {user} cannot be used", os.path.join(user, "notes.txt"))
    if code != 0 or problem or os.listdir(user) != ["notes.txt"]:
        return f"a folder of the user's as the cache: status {code}, {problem}, it holds {os.listdir(user)}"
    # prune: a folder that is not a cache is left alone; in a cache only
    # twpack's own files go, and partial entries of builds that are gone.
    planted = ["notes.twc", "sub/deep/x.twc", "ab/deep/y.twc", "ab/y.twc"]
    for relative in planted:
        os.makedirs(os.path.dirname(os.path.join(user, relative)) or user, exist_ok=True)
        with open(os.path.join(user, relative), "w") as f:
            f.write("the user's")
    code, _, err = twpack("cache", "prune", user, "--max-size", "0")
    problem = one_line(err, "not a cache folder twpack made: " + user)
    if code != 1 or problem or not all(os.path.exists(os.path.join(user, name)) for name in planted):
        return f"prune of a folder that is no cache: status {code}, {problem}"
    dead = subprocess.Popen(["true"])
    dead.wait()
    shard = os.path.dirname(entry)
    strangers = [os.path.join(cache, "notes.twc"), os.path.join(shard, "deep", "y.twc")]
    dead_partial, live_partial = os.path.join(shard, f".partial-{dead.pid}-1-1"), os.path.join(shard, f".partial-{os.getpid()}-1-1")
    for path in strangers + [dead_partial, live_partial]:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("x")
    code, out, err = twpack("cache", "prune", cache, "--max-size", "0")
    if code != 0 or cache_entries(cache) and any(p.endswith(".twc") for p in cache_entries(cache) if p not in strangers):
        return f"prune of a cache: status {code}, {err!r}"
    if not all(os.path.exists(path) for path in strangers + [live_partial]) or os.path.exists(dead_partial):
        return (f"prune of a cache touched what is not twpack's or kept a dead build's partial entry: "
                f"{[p for p in strangers + [live_partial, dead_partial] if os.path.exists(p)]}")
    # A cache made before the marker was is still one, and gets it.
    old = os.path.join(root, "old-cache")
    twpack("create", app, "--exe", "App.exe", "-o", output, "--quiet", "--cache", old)
    os.remove(os.path.join(old, "CACHEDIR.TAG"))
    code, out, err = twpack("cache", "prune", old, "--max-size", "0")
    if code != 0 or not out.startswith("removed 2 files ") or not os.path.isfile(os.path.join(old, "CACHEDIR.TAG")):
        return f"prune of a cache without its marker: status {code}, {out!r} {err!r}"
    return None


# 12. list, verify and extract look at what they are given before they
# read it: only a regular file, and no larger than a launcher can be.
def inputs_looked_at_first(root):
    fifo = os.path.join(root, "fifo")
    os.mkfifo(fifo)
    sparse = os.path.join(root, "huge.twpkg")
    with open(sparse, "wb") as f:
        f.truncate(20_000_000_000)  # sparse: nothing is written
    cases = [(root, f"{root} is a folder, not a regular file"), (fifo, f"{fifo} is a FIFO, not a regular file"),
             ("/dev/zero", "/dev/zero is a character device, not a regular file"),
             (sparse, f"{sparse} takes 20000000000 bytes, more than the 2147483648 bytes (2 GiB)")]
    for path, message in cases:
        for command in (["list"], ["verify"], ["extract"]):
            args = command + [path] + ([os.path.join(root, "out")] if command == ["extract"] else [])
            try:
                code, _, err = twpack(*args, timeout=60)
            except subprocess.TimeoutExpired:
                return f"{command[0]} {path}: still reading after 60 s"
            problem = one_line(err, "twpack: error: " + message)
            if code != 1 or problem:
                return f"{command[0]} {path}: status {code}, {problem}"
    return None


# 13. A PNG icon, alone or inside an .ico, is refused in one line unless its
# chunks are sound: IHDR first, an IDAT, IEND last, every chunk within the
# file and with its CRC.
def png_chunk(kind, data=b""):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def icons_checked(root):
    app = app_folder(root)
    signature = b"\x89PNG\r\n\x1a\n"
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
    idat = png_chunk(b"IDAT", zlib.compress(b"\0" * (16 * 4 + 1) * 16))
    iend = png_chunk(b"IEND")
    damaged = bytearray(idat)
    damaged[9] ^= 1
    past_end = bytearray(idat)
    past_end[0] = 0x7F
    cases = [
        ("a bad CRC", signature + ihdr + bytes(damaged) + iend, "its IDAT chunk at byte 33 fails its CRC check"),
        ("no IDAT", signature + ihdr + iend, "it has no IDAT chunk (no image data)"),
        ("no IEND", signature + ihdr + idat, "it does not end with an IEND chunk"),
        ("IHDR not first", signature + png_chunk(b"tEXt", b"a\0b") + ihdr + idat + iend,
         "it does not start with its IHDR header"),
        ("a chunk past the end", signature + ihdr + bytes(past_end) + iend,
         "its chunk at byte 33 runs past the end of the PNG"),
        ("bytes after IEND", signature + ihdr + idat + iend + b"\0\0", "2 bytes follow its IEND chunk"),
    ]
    output = os.path.join(root, "out", "App.exe")
    os.makedirs(os.path.dirname(output))
    for label, png, why in cases:
        icon = os.path.join(root, "logo.png")
        inside = os.path.join(root, "app.ico")
        with open(icon, "wb") as f:
            f.write(png)
        with open(inside, "wb") as f:
            f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(png), 22) + png)
        for path, message in ((icon, f"{icon} is not a valid PNG: {why}"),
                              (inside, f"{inside}: image 1 is not a valid PNG: {why}")):
            code, out, err = twpack("build", app, "--exe", "App.exe", "-o", output, "--icon", path)
            if code != 1 or err != f"twpack: error: {message}\n" or out:
                return f"{label} in {os.path.basename(path)}: status {code}, {err!r}"
            if os.listdir(os.path.dirname(output)):
                return f"{label} in {os.path.basename(path)}: left {os.listdir(os.path.dirname(output))}"
    return None


# 14. Names from a package print escaped: a right-to-left override (or
# another control) in an entry name cannot reorder or break a line of list,
# verify or extract; list --json gives the name back exactly.
def names_print_escaped(root):
    source = app_folder(root, "source", {"App.exe": b"MZ program"})
    twpack("create", source, "--exe", "App.exe", "-o", os.path.join(root, "source.twpkg"), "--quiet")
    _, stream, good = first_entry(os.path.join(root, "source.twpkg"))
    name = ".\\invoice\u202etxt.exe"
    shown = ".\\invoice\\u202etxt.exe"
    package = os.path.join(root, "names.twpkg")
    with open(package, "wb") as f:
        f.write(package_with([(b".\\App.exe", stream, good), (name.encode(), stream, b"0" * 32)], b".\\App.exe"))
    runs = {"list": twpack("list", package), "verify": twpack("verify", package),
            "extract": twpack("extract", package, os.path.join(root, "out"))}
    for command, (code, out, err) in runs.items():
        if "\u202e" in out + err:
            return f"{command} prints the override raw: {out + err!r}"
    if f"\n{shown}\t10\t" not in runs["list"][1]:
        return f"list does not show the name escaped: {runs['list'][1]!r}"
    if runs["verify"][0] != 1 or f"{package}: {shown}: content digest " not in runs["verify"][1]:
        return f"verify does not name the entry escaped: {runs['verify']!r}"
    if runs["extract"][0] != 1 or not runs["extract"][2].count(f"{shown}: content digest "):
        return f"extract does not name the entry escaped: {runs['extract']!r}"
    code, out, _ = twpack("list", package, "--json")
    names = [entry["name"] for entry in json.loads(out)["packages"][0]["entries"]]
    if names != [".\\App.exe", name] or "\\u202e" not in out:
        return f"list --json: {names!r} {out!r}"
    return None


def measured_twpack(*args, cwd=None, timeout=120):
    """(status, stdout, stderr, peak resident MB) of one twpack run."""
    # AddressSanitizer's quarantine keeps freed memory resident up to 256 MB:
    # a small one, so that the figure is twpack's own.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=8"]))
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([TWPACK, *map(str, args)], stdout=out, stderr=err, cwd=cwd, env=env)
        deadline = time.monotonic() + timeout
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                process.kill()
                pid, status, usage = os.wait4(process.pid, 0)
                break
            time.sleep(0.02)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (process.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"),
                usage.ru_maxrss // 1024)


def deflated(pieces):
    """One zlib stream of the byte strings `pieces` yields."""
    compressor = zlib.compressobj(9)
    return b"".join(compressor.compress(piece) for piece in pieces) + compressor.flush()


# 15. Inputs made to crash twpack or take its memory: a project file nested
# without end, a NUL in a key or a value, a PNG whose image data inflates
# without end or whose pixels index past its palette, a package repeating one
# name 20,000 times. Each is refused (or reported) in one line of a few
# hundred bytes, within a few hundred MB, and never differently between runs.
def inputs_made_to_break_it(root):
    app = app_folder(root)
    output = os.path.join(root, "out", "App.exe")
    os.makedirs(os.path.dirname(output))
    project = os.path.join(root, "twpack.toml")
    base = 'folder = "app"\nexe = "App.exe"\noutput = "out/App.exe"\n'
    signature = b"\x89PNG\r\n\x1a\n"
    rgba_header = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 6, 0, 0, 0))
    # 1 GiB of zero rows in about 1 MB.
    bomb = signature + rgba_header + png_chunk(b"IDAT", deflated(b"\0" * (1 << 20) for _ in range(1024))) + \
        png_chunk(b"IEND")
    # 16 x 16 pixels of 8-bit palette indices, a palette of 2 entries, one
    # pixel naming entry 200.
    rows = bytearray((b"\0" + b"\1" * 16) * 16)
    rows[3 * 17 + 1 + 5] = 200
    palette = signature + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 3, 0, 0, 0)) + \
        png_chunk(b"PLTE", b"\0\0\0\xff\0\0") + png_chunk(b"IDAT", zlib.compress(bytes(rows))) + png_chunk(b"IEND")
    icon = os.path.join(root, "logo.png")
    cases = [
        ("dotted keys 250,000 deep", "a." * 250000 + "a = 1\n",
         "twpack.toml:1:130: it nests deeper than 64 levels of dotted keys, tables and arrays (its keys stand at its top)"),
        ("a table header 250,000 deep", base + "[" + "a." * 250000 + "a]\n",
         "twpack.toml:4:131: it nests deeper than 64 levels of dotted keys, tables and arrays (its keys stand at its top)"),
        ("a NUL in the folder", 'folder = "../app\\u0000/../nothere"\nexe = "App.exe"\noutput = "out/App.exe"\n',
         "twpack.toml:1:10: folder holds \\u0000 (a NUL character), which no text or path may hold"),
        ("a NUL in the program", 'folder = "app"\nexe = "App\\u0000.exe"\noutput = "out/App.exe"\n',
         "twpack.toml:2:7: exe holds \\u0000 (a NUL character), which no text or path may hold"),
        ("a NUL where toml++ quotes it", base + "skip-special = f\0\n",
         "twpack.toml:4:17: Error while parsing boolean: expected 'false', saw 'f\\u0000'"),
        ("a line end in a key", base + '"fo\\nlder" = "app"\n', "twpack.toml:4:1: unknown key fo\\x0alder; did you mean folder?"),
        ("a character past ASCII outside quotes", base + "quality = 1 \u00e9\n",
         "twpack.toml:4:13: a character past ASCII outside quotes (only text in quotes and comments may hold one)"),
        ("a NUL in a key", base + '"fo\\u0000lder" = "app"\n',
         "twpack.toml:4:1: a key holds \\u0000 (a NUL character), which no key may hold"),
        ("an icon that inflates to 1 GiB", base + 'icon = "logo.png"\n',
         "logo.png is not a PNG that can be decoded: its image data inflates to more than the 262400 bytes its "
         "pixels take", bomb),
        ("an icon indexing past its palette", base + 'icon = "logo.png"\n',
         "logo.png is not a PNG that can be decoded: its pixel at 5, 3 names palette entry 200, past the 2 its "
         "PLTE holds", palette),
    ]
    for label, text, message, *png in cases:
        with open(project, "w") as f:
            f.write(text)
        if png:
            with open(icon, "wb") as f:
                f.write(png[0])
        for run in range(2):
            code, out, err, megabytes = measured_twpack("build", "--quiet", cwd=root)
            # The project file's faults are the command's (status 2), the
            # icon's an input's (status 1).
            expected = (1, f"twpack: error: {message}\n") if png else \
                (2, f"twpack: {message}\nsee 'twpack build --help'\n")
            if (code, err) != expected or out:
                return f"{label}: status {code}, {err[:300]!r}"
            if megabytes > 300:
                return f"{label}: {megabytes} MB"
    if os.listdir(os.path.dirname(output)):
        return f"left {os.listdir(os.path.dirname(output))}"
    twpack("create", app, "--exe", "App.exe", "-o", os.path.join(root, "one.twpkg"), "--quiet")
    name, stream, digest = first_entry(os.path.join(root, "one.twpkg"))
    package = os.path.join(root, "repeated.twpkg")
    with open(package, "wb") as f:
        f.write(package_with([(name, stream, digest)] * 20000, name))
    code, out, err, megabytes = measured_twpack("verify", package)
    lines = (out + err).splitlines()
    if megabytes > 300 or max(map(len, lines)) > 1000 or not re.search("; and [0-9]+ more$", out + err, re.M):
        return f"verify of 20,000 names: status {code}, {megabytes} MB, lines of {list(map(len, lines))[:5]}"
    return None


# 16. No output replaces an input or what is not a regular file: build's
# output is never its project file; init writes only where build would (no
# folder, link, FIFO or device, --force or not), and only names the file
# gives back exactly.
def outputs_replace_no_input(root):
    app = app_folder(root)
    project = os.path.join(root, "twpack.toml")
    text = 'folder = "app"\nexe = "App.exe"\noutput = "twpack.toml"\n'
    with open(project, "w") as f:
        f.write(text)
    code, out, err = twpack("build", "--quiet", cwd=root)
    if code != 1 or err != "twpack: error: output twpack.toml is the project file twpack.toml: choose another output\n":
        return f"build over its project file: status {code}, {err!r}"
    if open(project).read() != text:
        return "build replaced its project file"
    targets = {"a folder": os.path.join(root, "folder"), "a link": os.path.join(root, "link.toml"),
               "a FIFO": os.path.join(root, "fifo.toml")}
    os.mkdir(targets["a folder"])
    os.symlink(project, targets["a link"])
    os.mkfifo(targets["a FIFO"])
    if os.geteuid() == 0:
        targets["a device"] = os.path.join(root, "null.toml")
        os.mknod(targets["a device"], 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    kinds = {"a folder": "a folder", "a link": "a symbolic link", "a FIFO": "a FIFO", "a device": "a character device"}
    for label, target in targets.items():
        before = os.lstat(target)
        for force in ([], ["--force"]):
            code, out, err = twpack("init", app, "-o", target, *force, cwd=root, timeout=30)
            wanted = f"twpack: error: output {target} is {kinds[label]}, not a regular file: twpack replaces only " \
                "regular files\n"
            if code != 1 or err != wanted or out:
                return f"init -o {label} {force}: status {code}, {err!r}"
            after = os.lstat(target)
            if (after.st_mode, after.st_ino) != (before.st_mode, before.st_ino):
                return f"init -o {label} {force} replaced it"
    # Names a project file cannot give back: bytes that are not UTF-8, a
    # backslash (in the folder's name, or in the only program's).
    names = [(b"app\xff", b"App.exe", "the folder {folder} is not UTF-8 text"),
             (b"my\\app", b"App.exe", "the folder {folder} holds a backslash"),
             (b"tool", b"bin\\App.exe", "the program bin\\App.exe holds a backslash")]
    for folder_name, program, why in names:
        folder = os.path.join(os.fsencode(root), folder_name)
        os.mkdir(folder)
        with open(os.path.join(folder, program), "wb") as f:
            f.write(PROGRAM)
        output = os.path.join(root, "written.toml")
        code, out, err = twpack("init", os.fsdecode(folder), "-o", output, cwd=root)
        shown = os.fsdecode(folder).encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
        message = why.format(folder=shown)
        if code != 1 or message not in err or "which a project file cannot name exactly: rename it" not in err or \
                os.path.exists(output):
            return f"init {folder_name!r}: status {code}, {err!r}"
    return None


ROWS = [
    ("1 each build its own stamp", build_stamps, True),
    ("2 extract follows no link", extract_follows_no_link, False),
    ("2 extract checks digests", extract_checks_digests, False),
    ("3 create refuses special files", create_refuses_special_files, False),
    ("4 outputs and modes", outputs_and_modes, False),
    ("5 interrupted runs leave nothing", interrupted_runs_leave_nothing, False),
    ("6 embed checks what it embeds", embed_checks, True),
    ("7 messages name file and reason", messages_name_file_and_reason, False),
    ("8 build and embed take only Windows programs", programs_checked, True),
    ("9 texts and versions", texts_and_versions, False),
    ("10 a forged cache entry is compressed again", forged_cache_entry, False),
    ("11 the cache stays a cache", cache_stays_a_cache, False),
    ("12 inputs are looked at before they are read", inputs_looked_at_first, False),
    ("13 PNG icons are checked chunk by chunk", icons_checked, False),
    ("14 names from a package print escaped", names_print_escaped, False),
    ("15 inputs made to break it", inputs_made_to_break_it, False),
    ("16 outputs replace no input and no special file", outputs_replace_no_input, False),
]

failures = 0
for label, row, needs_launchers in ROWS:
    if needs_launchers and not HAVE_LAUNCHERS:
        print(f"SKIP {label}: no launchers in {WINDOWS_BIN!r}")
        continue
    with tempfile.TemporaryDirectory() as root:
        try:
            problem = row(root)
        except Exception as error:  # a row that breaks is a failed row
            problem = f"{type(error).__name__}: {error}"
    if problem:
        failures += 1
        print(f"FAIL {label}: {problem}")
    else:
        print(f"ok   {label}")
sys.exit(1 if failures else 0)
