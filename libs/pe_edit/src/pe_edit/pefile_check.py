#!/usr/bin/python3
"""What twpack writes, read by an independent parser (python3-pefile).

Usage: pefile_check.py TWPACK PORTABLE_BARE_EXE
Exit 0 when every check passes, 1 on a failure, 77 (skipped) when there is
no bare launcher yet (the Windows build makes it).

Runs twpack under LANG=C with an icon, every version option and non-ASCII
texts, twice: the same bytes. Then checks the result's headers, sections,
resource tree and checksum, the vendor's own version record without version
options, PNG files as icons with 48, 32 and 16 pixel images beside them, embed without branding keeping the launcher's record, and a signed
launcher: its signature goes, the result signs and verifies again.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL", message)


def run(*args, expect=0):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "LC_ALL": "C", "HOME": os.environ.get("HOME", "/")}
    done = subprocess.run(args, env=env, capture_output=True)
    check(done.returncode == expect, f"{args[:2]} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done


def icon_file(path):
    images = []
    for size, colour in ((16, 0xFF0000), (32, 0x00FF00), (48, 0x0000FF)):
        header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
        images.append((size, header + struct.pack("<I", 0xFF000000 | colour) * (size * size) + bytes((size + 31) // 32 * 4 * size)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(image for _, image in images))


def png_file(path, width, height):
    """A PNG of width x height pixels, 8-bit red, green, blue and alpha."""
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes((0x20, 0x60, 0xA0, 0xFF)) * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def resources(pe):
    """{(type, name): (language, bytes)}; names as ints or str."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        type_key = type_entry.id if type_entry.name is None else str(type_entry.name)
        for name_entry in type_entry.directory.entries:
            name_key = name_entry.id if name_entry.name is None else str(name_entry.name)
            for language in name_entry.directory.entries:
                data = language.data.struct
                found.setdefault((type_key, name_key), []).append(
                    (language.id, pe.get_data(data.OffsetToData, data.Size), data.OffsetToData, data.Size))
    return found


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode("utf-8")] = value.decode("utf-8")
    return strings


def check_image(path, stub_path, label, manifest_name=None):
    """The checks every result passes; with `manifest_name` (bytes), the
    manifest's first assembly identity is named so, the rest the stub's."""
    import pefile
    pe = pefile.PE(path)
    stub = pefile.PE(stub_path)
    size = os.path.getsize(path)
    check(pe.FILE_HEADER.Machine == 0x8664 and pe.OPTIONAL_HEADER.Magic == 0x20B, f"{label}: not PE32+ x86-64")
    check(pe.verify_checksum(), f"{label}: checksum {pe.OPTIONAL_HEADER.CheckSum:#x} is not {pe.generate_checksum():#x}")
    file_alignment = pe.OPTIONAL_HEADER.FileAlignment
    section_alignment = pe.OPTIONAL_HEADER.SectionAlignment
    check(file_alignment == stub.OPTIONAL_HEADER.FileAlignment, f"{label}: file alignment changed")
    previous_end = None
    initialized = 0
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode()
        check(section.PointerToRawData % file_alignment == 0, f"{label}: {name} raw offset not file-aligned")
        check(section.SizeOfRawData % file_alignment == 0, f"{label}: {name} raw size not file-aligned")
        check(section.VirtualAddress % section_alignment == 0, f"{label}: {name} address not aligned")
        check(section.PointerToRawData + section.SizeOfRawData <= size, f"{label}: {name} runs past the file")
        if previous_end is not None:
            check(section.VirtualAddress == align(previous_end, section_alignment), f"{label}: {name} not right after the last")
        previous_end = section.VirtualAddress + section.Misc_VirtualSize
        if section.Characteristics & 0x40:
            initialized += section.SizeOfRawData
    last = pe.sections[-1]
    check(pe.OPTIONAL_HEADER.SizeOfImage == align(last.VirtualAddress + last.Misc_VirtualSize, section_alignment),
          f"{label}: SizeOfImage {pe.OPTIONAL_HEADER.SizeOfImage:#x}")
    check(pe.OPTIONAL_HEADER.SizeOfInitializedData == initialized, f"{label}: SizeOfInitializedData")
    check(size == last.PointerToRawData + last.SizeOfRawData, f"{label}: data after the last section")
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    check(security.VirtualAddress == 0 and security.Size == 0, f"{label}: a security directory is left")

    by_name = {s.Name.rstrip(b"\0").decode(): s for s in pe.sections}
    stub_by_name = {s.Name.rstrip(b"\0").decode(): s for s in stub.sections}
    rsrc = by_name.get(".rsrc")
    check(rsrc is not None, f"{label}: no .rsrc")
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    check(directory.VirtualAddress == rsrc.VirtualAddress, f"{label}: resource directory not at .rsrc's start")
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
    reloc = by_name.get(".reloc")
    if reloc is not None:
        check(reloc.VirtualAddress <= relocations.VirtualAddress and
              relocations.VirtualAddress + relocations.Size <= reloc.VirtualAddress + reloc.Misc_VirtualSize,
              f"{label}: base relocation directory not in .reloc")
        check(reloc.get_data()[:relocations.Size] == stub_by_name[".reloc"].get_data()[:relocations.Size],
              f"{label}: .reloc's blocks changed")
    # Every section before the resources: the same place and bytes as the
    # stub's, but for the build stamp's digits in ".twpkg" (after the package,
    # from the next multiple of 8: the slot's length 34, then "timestamp = ",
    # 20 digits, CR LF), which build rewrites, and the package checks (after
    # the extract folder slot of 256 bytes, from the next multiple of 8: 50,
    # then "package checks = " and the checks), which every copy gets.
    for name, section in by_name.items():
        if section.VirtualAddress < rsrc.VirtualAddress:
            old = stub_by_name[name]
            data, old_data = section.get_data(), old.get_data()
            if name == ".twpkg":
                line = (8 + struct.unpack_from("<Q", old_data, 0)[0] + 7) // 8 * 8 + 8
                check(struct.unpack_from("<Q", data, line - 8)[0] == 34 and data[line:line + 12] == b"timestamp = "
                      and data[line + 12:line + 32].isdigit() and data[line + 32:line + 34] == b"\r\n",
                      f"{label}: no stamp line in .twpkg")
                folder = (line + 34 + 7) // 8 * 8 + 8
                checks = (folder + 256 + 7) // 8 * 8 + 8
                check(struct.unpack_from("<Q", data, checks - 8)[0] == 50 and
                      data[checks:checks + 17] == b"package checks = ", f"{label}: no package checks in .twpkg")
                data = data[:line + 12] + data[line + 32:checks + 17] + data[checks + 50:]
                old_data = old_data[:line + 12] + old_data[line + 32:checks + 17] + old_data[checks + 50:]
            check(section.VirtualAddress == old.VirtualAddress and data == old_data, f"{label}: {name} changed")
    found = resources(pe)
    for entries in found.values():
        for _, _, rva, length in entries:
            check(rsrc.VirtualAddress <= rva and rva + length <= rsrc.VirtualAddress + rsrc.Misc_VirtualSize,
                  f"{label}: resource data outside .rsrc")
            check(rva % 4 == 0, f"{label}: resource data not on four bytes")
    stub_found = resources(stub)
    expected = [(l, b) for l, b, _, _ in stub_found[(RT_MANIFEST, 1)]]
    if manifest_name is not None:
        expected = [(l, re.sub(rb'(<assemblyIdentity[^>]*?\sname=")[^"]*', lambda m: m.group(1) + manifest_name, b,
                               count=1)) for l, b in expected]
        check(all(b'name="' + manifest_name + b'"' in b for _, b in expected), f"{label}: no identity to name")
    check(found.get((RT_MANIFEST, 1)) is not None and
          [(l, b) for l, b, _, _ in found[(RT_MANIFEST, 1)]] == expected,
          f"{label}: the manifest is not the stub's, with its language")
    check((RT_RCDATA, "TWPKG") in found, f"{label}: no TWPKG resource")
    pe.close()
    stub.close()
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    twpack, stub = sys.argv[1], sys.argv[2]
    if not os.path.isfile(stub):
        print(f"skipped: {stub} not built yet")
        return 77
    try:
        import pefile
    except ImportError:
        print("FAIL python3-pefile is not installed (scripts/deps installs it)")
        return 1
    work = tempfile.mkdtemp(prefix="twpack-pefile-")
    try:
        app = os.path.join(work, "App")
        os.makedirs(os.path.join(app, "data"))
        # A Windows program: build takes no other.
        shutil.copy(stub, os.path.join(app, "MyApp.exe"))
        with open(os.path.join(app, "data", "x.txt"), "wb") as f:
            f.write(b"data")
        icon = os.path.join(work, "app.ico")
        icon_file(icon)

        # Branded, twice, under LANG=C with non-ASCII texts and output name.
        branding = ["--icon", icon, "--product-name", "Pr\u00f6duct \u2713", "--company", "M\u00e4ker",
                    "--description", "The app", "--file-version", "1.2.3.4", "--product-version", "5.6.7.8",
                    "--copyright", "\u00a9 2025 M\u00e4ker"]
        outputs = []
        for folder in ("one", "two"):
            os.makedirs(os.path.join(work, folder))
            output = os.path.join(work, folder, "V\u00e9ndor App.exe")
            run(twpack, "build", app, "--exe", "MyApp.exe", "-o", output, "--quiet", "--stub", stub, *branding)
            outputs.append(output)
        if failures:
            return 1
        with open(outputs[0], "rb") as a, open(outputs[1], "rb") as b:
            check(a.read() == b.read(), "the same build twice gave different bytes")
        # The product's name names the manifest's assembly: its ASCII letters, a dot between.
        found = check_image(outputs[0], stub, "branded", manifest_name=b"Pr.duct")
        check(sorted(name for (t, name) in found if t == RT_ICON) == [1, 2, 3], "icons are not 1, 2, 3")
        groups = [name for (t, name) in found if t == RT_GROUP_ICON]
        check(len(groups) == 1, f"icon groups: {groups}")
        if len(groups) == 1:
            group = found[(RT_GROUP_ICON, groups[0])][0][1]
            count = struct.unpack_from("<H", group, 4)[0]
            ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(count)]
            check(ids == [1, 2, 3], f"the group names {ids}")
        pe = pefile.PE(outputs[0])
        strings = version_strings(pe)
        expected = {"ProductName": "Pr\u00f6duct \u2713", "CompanyName": "M\u00e4ker", "FileDescription": "The app",
                    "FileVersion": "1.2.3.4", "ProductVersion": "5.6.7.8", "LegalCopyright": "\u00a9 2025 M\u00e4ker",
                    "OriginalFilename": "V\u00e9ndor App.exe", "InternalName": "V\u00e9ndor App"}
        check(strings == expected, f"version strings: {strings}")
        fixed = pe.VS_FIXEDFILEINFO[0]
        check((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS) ==
              (0x10002, 0x30004, 0x50006, 0x70008), "numeric versions")
        pe.close()

        # A PNG, named .png or not, is the first image of its icon: the file
        # itself, its size in the group entry (256 written as 0); then a
        # 32-bit DIB (height doubled for the mask) of each of 48, 32 and 16
        # pixels smaller than its larger side, its pixels the PNG's one colour.
        for name, width, height, scaled in (("logo.png", 256, 256, [48, 32, 16]), ("renamed.ico", 48, 32, [32, 16])):
            png = os.path.join(work, name)
            png_file(png, width, height)
            with open(png, "rb") as f:
                png_bytes = f.read()
            output = os.path.join(work, "png icon.exe")
            run(twpack, "build", app, "--exe", "MyApp.exe", "-o", output, "--quiet", "--stub", stub, "--icon", png)
            found = check_image(output, stub, name)
            icons = {key[1]: entries for key, entries in found.items() if key[0] == RT_ICON}
            count = 1 + len(scaled)
            check(sorted(icons) == list(range(1, count + 1)) and [b for _, b, _, _ in icons[1]] == [png_bytes],
                  f"{name}: the icon images are not the PNG and {scaled}: {sorted(icons)}")
            images = [png_bytes] + [icons[i][0][1] for i in range(2, count + 1) if i in icons]
            for size, image in zip(scaled, images[1:]):
                # The PNG fitted inside the square, centred (here wider than
                # high: rows of transparent black, masked, above and below).
                rows = max(1, (height * size + width // 2) // width)
                top = (size - rows) // 2
                mask_row = (size + 31) // 32 * 4
                coloured = [top <= y < top + rows for y in reversed(range(size))]  # bottom row first
                pixels = b"".join((bytes((0xA0, 0x60, 0x20, 0xFF)) if c else bytes(4)) * size for c in coloured)
                mask = b"".join(bytes(mask_row) if c else (b"\xff" * (size // 8)).ljust(mask_row, b"\0") for c in coloured)
                check(struct.unpack_from("<IiiHHI", image) == (40, size, 2 * size, 1, 32, 0) and
                      image[40:] == pixels + mask,
                      f"{name}: the {size}-pixel image is not a 32-bit DIB of the PNG's colour")
            groups = [entries for key, entries in found.items() if key[0] == RT_GROUP_ICON]
            check(len(groups) == 1 and len(groups[0]) == 1, f"{name}: icon groups: {len(groups)}")
            if len(groups) == 1:
                group = groups[0][0][1]
                entries = [(width % 256, height % 256, 0, 0, 1, 32, len(png_bytes), 1)] + [
                    (size, size, 0, 0, 1, 32, len(image), i + 2) for i, (size, image) in enumerate(zip(scaled, images[1:]))]
                check(len(group) == 6 + 14 * count and struct.unpack_from("<HHH", group) == (0, 1, count) and
                      [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)] == entries,
                      f"{name}: the group entries {group.hex()}")

        # No version options: the output's own names, none of the launcher's.
        plain = os.path.join(work, "Plain App.exe")
        run(twpack, "build", app, "--exe", "MyApp.exe", "-o", plain, "--quiet", "--stub", stub)
        check_image(plain, stub, "plain")
        pe = pefile.PE(plain)
        strings = version_strings(pe)
        check(strings == {"FileDescription": "Plain App", "FileVersion": "0.0.0.0", "InternalName": "Plain App",
                          "OriginalFilename": "Plain App.exe", "ProductName": "Plain App",
                          "ProductVersion": "0.0.0.0"}, f"plain version strings: {strings}")
        fixed = pe.VS_FIXEDFILEINFO[0]
        check((fixed.FileVersionMS, fixed.FileVersionLS) == (0, 0), "plain numeric version")
        pe.close()
        records = [b for (t, _), entries in resources(pefile.PE(plain)).items() if t == RT_VERSION
                   for _, b, _, _ in entries]
        check(len(records) == 1, f"plain output has {len(records)} version records")
        record = b"".join(records)
        for borrowed in ("Tarnwick", "MeadowlarkBridge", "portable.exe"):
            check(borrowed.encode("utf-16-le") not in record, f"plain output carries {borrowed}")

        # embed without branding keeps the launcher's icon and record.
        package = os.path.join(work, "app.twpkg")
        run(twpack, "create", app, "--exe", "MyApp.exe", "-o", package, "--quiet")
        embedded = os.path.join(work, "embedded.exe")
        run(twpack, "embed", stub, package, "-o", embedded)
        found = check_image(embedded, stub, "embedded")
        stub_pe = pefile.PE(stub)
        stub_found = resources(stub_pe)
        for key in stub_found:
            if key[0] in (RT_ICON, RT_GROUP_ICON, RT_VERSION):
                check([(l, b) for l, b, _, _ in found.get(key, [])] == [(l, b) for l, b, _, _ in stub_found[key]],
                      f"embed changed {key}")
        stub_pe.close()
        run(twpack, "verify", embedded)

        # brand: the icon, a version record and the subsystem on a launcher
        # that carries a package, which stays.
        branded = os.path.join(work, "Branded.exe")
        run(twpack, "brand", embedded, "--icon", icon, "--file-version", "1.2.3.4", "--subsystem", "console", "-o", branded)
        found = check_image(branded, embedded, "brand")
        check(sorted(name for (t, name) in found if t == RT_ICON) == [1, 2, 3], "brand: icons are not 1, 2, 3")
        embedded_pe = pefile.PE(embedded)
        check(found[(RT_RCDATA, "TWPKG")][0][1] == resources(embedded_pe)[(RT_RCDATA, "TWPKG")][0][1],
              "brand changed the TWPKG resource")
        embedded_pe.close()
        pe = pefile.PE(branded)
        strings = version_strings(pe)
        check(strings.get("FileVersion") == "1.2.3.4" and strings.get("OriginalFilename") == "Branded.exe",
              f"brand: version strings {strings}")
        check(pe.OPTIONAL_HEADER.Subsystem == 3, f"brand: subsystem {pe.OPTIONAL_HEADER.Subsystem}")
        pe.close()

        # The subsystem: a console program's launcher is a console launcher,
        # a windowed program's or a file that is no program a windowed one
        # (with one line); --subsystem overrides; the checksum stays right.
        tool = os.path.join(work, "Tool")
        os.makedirs(tool)
        console_program = pefile.PE(stub)
        console_program.OPTIONAL_HEADER.Subsystem = 3
        console_program.write(os.path.join(tool, "Tool.exe"))
        console_program.close()
        shutil.copy(stub, os.path.join(tool, "Windowed.exe"))
        cases = (("console program", tool, "Tool.exe", [], 3),
                 ("windowed program", tool, "Windowed.exe", [], 2),
                 ("console asked for", tool, "Windowed.exe", ["--subsystem", "console"], 3),
                 ("windows asked for", tool, "Tool.exe", ["--subsystem", "windows"], 2))
        # A program that is no Windows program is refused, whatever the subsystem.
        not_program = os.path.join(work, "NotProgram")
        os.makedirs(not_program)
        with open(os.path.join(not_program, "App.exe"), "wb") as f:
            f.write(b"MZ not really a program")
        for extra in ([], ["--subsystem", "console"]):
            output = os.path.join(work, "refused.exe")
            done = run(twpack, "build", not_program, "--exe", "App.exe", "-o", output, "--quiet", "--stub", stub, *extra,
                       expect=1)
            check(done.stderr.decode().splitlines() == ["twpack: error: App.exe is not a Windows program"],
                  f"no program {extra}: {done.stderr!r}")
            check(not os.path.exists(output), f"no program {extra}: an output was written")
        for label, folder, program, extra, expected in cases:
            output = os.path.join(work, "subsystem.exe")
            done = run(twpack, "build", folder, "--exe", program, "-o", output, "--quiet", "--stub", stub, *extra)
            check_image(output, stub, label)
            pe = pefile.PE(output)
            check(pe.OPTIONAL_HEADER.Subsystem == expected, f"{label}: subsystem {pe.OPTIONAL_HEADER.Subsystem}")
            pe.close()
            lines = done.stderr.decode().splitlines()
            check(lines == [], f"{label}: {lines}")
            listed = run(twpack, "list", output).stdout.decode()
            name = "console" if expected == 3 else "windows"
            check(listed.startswith(f"{output}: launcher\nsubsystem: {name}\n"), f"{label}: list says {listed.splitlines()[:2]}")
            check(run(twpack, "verify", output).stdout.decode() == f"subsystem: {name}\nsigned: no\n", f"{label}: verify")
            import json
            check(json.loads(run(twpack, "list", output, "--json").stdout)["subsystem"] == name, f"{label}: --json")
        tool_package = os.path.join(work, "tool.twpkg")
        run(twpack, "create", tool, "--exe", "Tool.exe", "-o", tool_package, "--quiet")
        embedded_tool = os.path.join(work, "embedded_tool.exe")
        run(twpack, "embed", stub, tool_package, "-o", embedded_tool)
        check_image(embedded_tool, stub, "embedded console program")
        check(pefile.PE(embedded_tool).OPTIONAL_HEADER.Subsystem == 3, "embed: not a console launcher")
        switched = os.path.join(work, "switched.exe")
        run(twpack, "subsystem", embedded_tool, "--subsystem", "windows", "-o", switched)
        check_image(switched, stub, "subsystem command")
        check(pefile.PE(switched).OPTIONAL_HEADER.Subsystem == 2, "subsystem command: not windowed")

        # A signed launcher: the signature goes with one note; the result
        # signs and verifies.
        if shutil.which("osslsigncode") and shutil.which("openssl"):
            key, crt = os.path.join(work, "k.pem"), os.path.join(work, "c.pem")
            run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days", "2",
                "-subj", "/CN=twpack test")
            signed_stub = os.path.join(work, "signed_bare.exe")
            run("osslsigncode", "sign", "-certs", crt, "-key", key, "-h", "sha256", "-in", stub, "-out", signed_stub)
            from_signed = os.path.join(work, "from_signed.exe")
            done = run(twpack, "build", app, "--exe", "MyApp.exe", "-o", from_signed, "--quiet", "--stub", signed_stub)
            check(done.stderr.decode().count("signature is removed") == 1, f"no note: {done.stderr.decode()}")
            check_image(from_signed, stub, "from a signed launcher")
            resigned = os.path.join(work, "resigned.exe")
            run("osslsigncode", "sign", "-certs", crt, "-key", key, "-h", "sha256", "-in", from_signed, "-out", resigned)
            run("osslsigncode", "verify", "-CAfile", crt, "-in", resigned)
            verified = run(twpack, "verify", resigned).stdout.decode()
            check(verified == "subsystem: windows\nsigned: yes (the signature is not checked)\n", f"verify: {verified!r}")
        else:
            check(False, "osslsigncode or openssl missing (scripts/deps installs them)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("pefile: all checks passed" if not failures else f"pefile: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
