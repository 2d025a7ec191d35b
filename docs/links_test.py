#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md names a file that exists,
and a heading of it when it names one (#anchor, as GitHub makes them); every
file of docs/ is linked from the README; the kit's README, which ships alone,
links nothing relative. Prints one line per broken link and exits 1.

Usage: links_test.py SOURCE_DIR"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*```")
INLINE_CODE = re.compile(r"`[^`]*`")


def prose_lines(text, blank_code=True):
    """(line number, line) outside fenced blocks, inline code blanked unless not `blank_code`."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, INLINE_CODE.sub("``", line) if blank_code else line


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, blanks to hyphens."""
    text = heading.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    found, seen = set(), {}
    for _, line in prose_lines(text, blank_code=False):
        match = re.match(r"#{1,6}\s+(.*)", line)
        if match:
            name = anchor(match.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            found.add(name if count == 0 else f"{name}-{count}")
    return found


def relative_links(text):
    for number, line in prose_lines(text):
        for match in LINK.finditer(line):
            target = match.group(1)
            if not re.match(r"[a-z][a-z0-9+.-]*:", target):
                yield number, target


def broken_links(path, read):
    """Lines naming each link of the file at `path` that does not resolve."""
    text = read(path)
    problems = []
    for number, target in relative_links(text):
        file_part, _, fragment = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        where = f"{path}:{number}: {target}"
        if not os.path.exists(linked):
            problems.append(f"{where}: no such file")
        elif fragment and linked.endswith(".md") and fragment not in anchors(read(linked)):
            problems.append(f"{where}: no heading #{fragment} in {os.path.relpath(linked)}")
    return problems


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def main():
    os.chdir(sys.argv[1])
    docs = sorted(os.path.join("docs", name) for name in os.listdir("docs") if name.endswith(".md"))
    problems = []
    for path in ["README.md"] + docs:
        problems += broken_links(path, read)
    readme_targets = {os.path.normpath(target.partition("#")[0]) for _, target in relative_links(read("README.md"))}
    problems += [f"README.md: links nowhere to {path}" for path in docs if path not in readme_targets]
    kit_readme = os.path.join("tools", "twpack", "kit", "README.md")
    problems += [f"{kit_readme}:{number}: {target}: the kit's README ships alone and links nothing relative"
                 for number, target in relative_links(read(kit_readme))]

    # The check itself: a planted broken link and a planted missing heading are found.
    planted = {"planted.md": "[a](missing.md) [b](README.md#no-such-heading) `[c](x.md)`\n"}
    found = broken_links("planted.md", lambda path: planted.get(path) or read(path))
    if len(found) != 2:
        problems.append(f"the check missed planted broken links: {found}")

    print("\n".join(problems), file=sys.stderr) if problems else None
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
