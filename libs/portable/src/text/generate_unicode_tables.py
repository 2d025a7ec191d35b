#!/usr/bin/env python3
"""Writes unicode_tables.inc from the Unicode Character Database.

Usage: generate_unicode_tables.py [UCD_DIR] > unicode_tables.inc
UCD_DIR defaults to /usr/share/unicode (Debian's unicode-data package).

The output is committed; a test regenerates it and fails on any difference, so
the tables never drift from the generator or are edited by hand.
"""
import os
import re
import sys


def read_lines(path):
    with open(path, encoding="utf-8") as source:
        for line in source:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def expand_unicode_data(ucd):
    """Yields (code_point, fields) for every code point UnicodeData.txt covers,
    with the <..., First>/<..., Last> ranges expanded."""
    range_start = None
    for fields in read_lines(os.path.join(ucd, "UnicodeData.txt")):
        code = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            range_start = code
            continue
        if name.endswith(", Last>"):
            for inner in range(range_start, code + 1):
                yield inner, fields
            range_start = None
            continue
        yield code, fields


def property_ranges(path, wanted):
    code_points = set()
    for fields in read_lines(path):
        if fields[1] != wanted:
            continue
        if ".." in fields[0]:
            first, last = (int(part, 16) for part in fields[0].split(".."))
        else:
            first = last = int(fields[0], 16)
        code_points.update(range(first, last + 1))
    return code_points


def to_ranges(code_points):
    ranges = []
    for code in sorted(code_points):
        if ranges and ranges[-1][1] == code - 1:
            ranges[-1][1] = code
        else:
            ranges.append([code, code])
    return ranges


def emit_table(declaration, items, per_line):
    """A C++ array of `items` (each already written as an initialiser),
    `per_line` to a line."""
    out = [f"{declaration}[] = {{"]
    for start in range(0, len(items), per_line):
        out.append("    " + " ".join(items[start:start + per_line]))
    out.append("};")
    return out


def emit_ranges(name, code_points):
    items = [f"{{0x{first:X}, 0x{last:X}}}," for first, last in to_ranges(code_points)]
    return emit_table(f"constexpr CodePointRange {name}", items, 6)


def mapping_runs(mapping):
    """The mapping as runs: code points first, first + stride, ... last, each
    mapped to itself plus delta. Runs are ordered and disjoint: no mapped
    code point lies between two of a run's."""
    runs = []
    for code in sorted(mapping):
        delta = mapping[code] - code
        if runs:
            first, last, run_delta, stride = runs[-1]
            if run_delta == delta and (code - last == stride or (first == last and code - last in (1, 2))):
                runs[-1] = [first, code, delta, code - last]
                continue
        runs.append([code, code, delta, 1])
    return runs


def emit_mappings(name, mapping):
    items = [f"{{0x{first:X}, 0x{last:X}, {delta}, {stride}}}," for first, last, delta, stride in mapping_runs(mapping)]
    return emit_table(f"constexpr CaseRun {name}", items, 4)


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    with open(os.path.join(ucd, "ReadMe.txt"), encoding="utf-8") as readme:
        version = re.search(r"Version (\d+\.\d+\.\d+)", readme.read())
    version = version.group(1) if version else "unknown"

    simple_lower = {}
    simple_upper = {}
    numeric = set()
    for code, fields in expand_unicode_data(ucd):
        if fields[13]:
            simple_lower[code] = int(fields[13], 16)
        if fields[12]:
            simple_upper[code] = int(fields[12], 16)
        if fields[2] in ("Nd", "Nl", "No"):
            numeric.add(code)

    # The system's upper-casing of names: unit by unit, so only the Basic
    # Multilingual Plane maps, and only letters that are the lower case of
    # their own upper case (not U+0131, U+017F, U+00B5, titlecase letters,
    # final sigma, ...). This reproduces the system's table.
    simple_upper = {
        code: upper
        for code, upper in simple_upper.items()
        if code <= 0xFFFF and upper <= 0xFFFF and simple_lower.get(upper) == code
    }

    # Unconditional special casing only: the lines without a condition field.
    special_lower = {}
    for fields in read_lines(os.path.join(ucd, "SpecialCasing.txt")):
        condition = fields[4] if len(fields) > 4 else ""
        if condition:
            continue
        code = int(fields[0], 16)
        lower = [int(part, 16) for part in fields[1].split()]
        if lower != [code] and len(lower) > 1:
            special_lower[code] = lower

    derived = os.path.join(ucd, "DerivedCoreProperties.txt")
    alphabetic = property_ranges(derived, "Alphabetic")
    cased = property_ranges(derived, "Cased")
    case_ignorable = property_ranges(derived, "Case_Ignorable")
    white_space = property_ranges(os.path.join(ucd, "PropList.txt"), "White_Space")

    out = [
        "// Generated by generate_unicode_tables.py from the Unicode Character",
        f"// Database {version}. Do not edit: change the generator and run it again.",
        "",
        f'constexpr char kUnicodeVersion[] = "{version}";',
        "",
    ]
    out.extend(emit_mappings("kSimpleLowercase", simple_lower))
    out.append("")
    out.extend(emit_mappings("kSimpleUppercase", simple_upper))
    out.append("")
    out.append("constexpr SpecialMapping kSpecialLowercase[] = {")
    for code in sorted(special_lower):
        mapped = special_lower[code] + [0] * (3 - len(special_lower[code]))
        items = ", ".join(f"0x{part:X}" for part in mapped)
        out.append(f"    {{0x{code:X}, {len(special_lower[code])}, {{{items}}}}},")
    out.append("};")
    for name, code_points in (
        ("kAlphabetic", alphabetic),
        ("kNumeric", numeric),
        ("kCased", cased),
        ("kCaseIgnorable", case_ignorable),
        ("kWhiteSpace", white_space),
    ):
        out.append("")
        out.extend(emit_ranges(name, code_points))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
