#!/usr/bin/env python3
"""clang over every source, the Windows ones included: a second compiler and clang-tidy.

Reads the compile commands of the host build and of the Windows (MinGW)
build and runs clang-tidy once on each of the project's C and C++ sources,
with the build's own flags: the host's for the host target, the Windows
build's with --target=x86_64-w64-windows-gnu against the MinGW headers and
the C++ library the build's own compiler uses. One parse gives both:

- clang's warnings (WARNINGS below) as errors. GCC 12 has no lifetime
  warnings; clang's -Wdangling sees a reference or view kept past the
  temporary it points into wherever PORTABLE_LIFETIMEBOUND marks the
  accessor (platform/lifetime.h);
- the checks of the .clang-tidy file at the top of the tree, as errors.

Before the tree it checks a planted copy of a fault this project once
shipped (a reference into a temporary path) under each build's flags; when
clang lets that pass, the check itself is broken and the run fails.

Usage: clang_checks.py [--jobs N] SOURCE_DIR BUILD_DIR [BUILD_DIR ...]
Exit status 0 when every source is clean, 1 otherwise.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

# Beyond -Wall -Wextra: the lifetime family, and what catches real faults
# without restating style.
WARNINGS = [
    "-Wall",
    "-Wextra",
    "-Wdangling",
    "-Wdangling-gsl",
    "-Wreturn-stack-address",
    "-Wconditional-uninitialized",
    "-Wimplicit-fallthrough",
    "-Wloop-analysis",
    "-Wself-assign",
    "-Wself-move",
    "-Wunreachable-code-return",
    "-Werror",
]

# Arguments of the build's compiler that say where its output goes; each
# with the number of values that follow it.
DROPPED = {"-o": 1, "-c": 0, "-MD": 0, "-MMD": 0, "-MT": 1, "-MF": 1, "-MQ": 1}

SOURCE_SUFFIXES = (".cc", ".cpp", ".c")

PLANTED = """\
#include <string>
#include "platform/system_path.h"
std::size_t planted(std::u16string given) {
  const std::u16string& shown = portable::platform::SystemPath::from_system(std::move(given)).shown();
  return shown.size();
}
"""


def system_includes(compiler):
    """The C++ library folders `compiler` searches, in its order."""
    probe = subprocess.run([compiler, "-E", "-x", "c++", "-", "-v"], input="", capture_output=True, text=True)
    lines = probe.stderr.splitlines()
    try:
        start = lines.index("#include <...> search starts here:") + 1
        end = lines.index("End of search list.")
    except ValueError:
        sys.exit(f"clang checks: cannot read the include folders of {compiler}")
    return [os.path.normpath(line.strip()) for line in lines[start:end] if "/include/c++" in line]


def arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


class Build:
    """One build's compile commands, and how clang takes them."""

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        path = os.path.join(build_dir, "compile_commands.json")
        if not os.path.exists(path):
            sys.exit(f"clang checks: {path} is missing; configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON")
        with open(path, encoding="utf-8") as stream:
            self.entries = json.load(stream)
        self.extra = []
        compilers = sorted({arguments(entry)[0] for entry in self.entries})
        mingw = [c for c in compilers if "mingw32" in os.path.basename(c) and "++" in os.path.basename(c)]
        self.windows = bool(mingw)
        if self.windows:
            self.extra = ["--target=x86_64-w64-windows-gnu", "-nostdinc++"]
            for folder in system_includes(mingw[0]):
                self.extra += ["-isystem", folder]

    @property
    def kind(self):
        return "Windows" if self.windows else "host"

    def flags(self, entry, source):
        """The compile flags of `entry` for clang, without the compiler, the source and the output."""
        flags = []
        skip = 0
        for arg in arguments(entry)[1:]:
            if skip:
                skip -= 1
            elif arg in DROPPED:
                skip = DROPPED[arg]
            elif os.path.normpath(os.path.join(entry["directory"], arg)) != source:
                flags.append(arg)
        return flags + self.extra + ["-Wno-unknown-warning-option"] + WARNINGS


def tidy(source, flags, directory, header_filter):
    command = ["clang-tidy", "--quiet", f"--header-filter={header_filter}", source, "--"] + flags
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    # clang-tidy's count of what it suppressed is no finding.
    lines = [line for line in (result.stdout + result.stderr).splitlines()
             if not line.startswith(("Suppressed ", "Use -header-filter", "Use -system-headers"))
             and not line.endswith(" warnings generated.") and not line.endswith(" warning generated.")]
    return result.returncode, lines


def planted_fault_refused(build, header_filter):
    """True when clang refuses the planted dangling reference under `build`'s flags."""
    template = next((e for e in build.entries if e["file"].endswith("system_path.cc")), None)
    if template is None:
        sys.exit(f"clang checks: no compile command for system_path.cc in {build.build_dir}")
    template_source = os.path.normpath(os.path.join(template["directory"], template["file"]))
    # In the build folder, below the tree's .clang-tidy, so that its checks
    # are the ones that must refuse the planted line.
    with tempfile.TemporaryDirectory(dir=build.build_dir) as folder:
        planted = os.path.join(folder, "planted_dangling.cc")
        with open(planted, "w", encoding="utf-8") as stream:
            stream.write(PLANTED)
        status, lines = tidy(planted, build.flags(template, template_source), template["directory"], header_filter)
    return status != 0 and any("clang-diagnostic-dangling" in line for line in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("source_dir")
    parser.add_argument("build_dirs", nargs="+")
    options = parser.parse_args()

    source_dir = os.path.realpath(options.source_dir)
    header_filter = "^" + source_dir + "/(libs|tools|apps)/"
    builds = [Build(build_dir) for build_dir in options.build_dirs]
    for build in builds:
        if not planted_fault_refused(build, header_filter):
            print(f"clang checks: clang let the planted dangling reference pass ({build.kind} flags): "
                  "the lifetime check is off", file=sys.stderr)
            return 1

    jobs = []
    for build in builds:
        seen = set()
        for entry in build.entries:
            source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            if not source.startswith(source_dir + os.sep) or not source.endswith(SOURCE_SUFFIXES):
                continue
            relative = os.path.relpath(source, source_dir)
            if relative.startswith((".deps" + os.sep, "build" + os.sep)) or relative in seen:
                continue
            seen.add(relative)
            jobs.append((build, relative, source, build.flags(entry, source), entry["directory"]))

    started = time.monotonic()
    failed = []
    reported = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        futures = {pool.submit(tidy, source, flags, directory, header_filter): (build, relative)
                   for build, relative, source, flags, directory in jobs}
        for future in concurrent.futures.as_completed(futures):
            build, relative = futures[future]
            status, lines = future.result()
            if status == 0 and not lines:
                continue
            failed.append(relative)
            # A finding in a header shows once, not once per source that includes it.
            fresh = [line for line in lines if line not in reported]
            reported.update(lines)
            print(f"clang checks: {relative} ({build.kind}):", file=sys.stderr)
            print("\n".join(fresh) if fresh else "  (the findings above, in a header it includes)", file=sys.stderr)
    windows = sum(1 for build, *_ in jobs if build.windows)
    summary = f"{len(jobs)} sources ({len(jobs) - windows} host, {windows} Windows)"
    elapsed = time.monotonic() - started
    if failed:
        print(f"clang checks: findings in {len(failed)} of {summary}", file=sys.stderr)
        return 1
    print(f"clang checks: nothing found in {summary} ({elapsed:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
