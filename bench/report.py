#!/usr/bin/env python3
"""Turns the benchmark's measurements into RESULTS.md and a gnuplot data file.

Usage: report.py BENCH_DIR RESULTS.md results.dat

Only the figures' part of RESULTS.md is written anew: everything from the
line HAND_WRITTEN on (or, in a file without it, from the first heading this
script does not write) is kept as it stands, with the sections bench/pack and
bench/console write.
"""
import json
import os
import statistics
import sys

bench, results_path, data_path = sys.argv[1:4]
HAND_WRITTEN = "<!-- hand-written below -->"
GENERATED_HEADINGS = ("# Benchmark results", "## Large files", "## Small files", "## Targets")


def medians(name):
    """The median of each command in NAME's hyperfine call: today's first, then the baseline's if timed."""
    with open(os.path.join(bench, name + ".json")) as source:
        return [statistics.median(result["times"]) for result in json.load(source)["results"]]


figures = {}
with open(os.path.join(bench, "figures.txt")) as source:
    for line in source:
        key, _, value = line.strip().partition(" ")
        figures[key] = value

timed = {name: medians(name) for name in ("floor", "cold", "warm", "repair", "native_extract", "native_md5", "hash_floor",
                                         "peer", "tree_read_floor", "tree_write_floor", "tree_cold", "tree_warm",
                                         "tree_native_extract", "tree_native_md5", "tree_peer")}
t = {name: values[0] for name, values in timed.items()}
# The baseline's medians, for the starts timed beside it.
base = {name: values[1] for name, values in timed.items() if len(values) > 1}
base_peak = {name: int(figures["baseline_" + name]) * 1024
             for name in ("cold_splash", "cold", "warm", "tree_cold", "tree_warm") if "baseline_" + name in figures}
base_launcher_alone = int(figures["baseline_launcher_alone"]) if "baseline_launcher_alone" in figures else None
if "baseline_commit" in figures:
    baseline_line = (f"Baseline: the launcher of commit {figures['baseline_commit']} "
                     f"(\"{figures['baseline_subject']}\"), built from that commit's sources with the same packages "
                     f"and timed in the same run, each start right after today's.")
else:
    baseline_line = f"Baseline: no baseline ({figures.get('baseline_none', 'not measured').strip()})."
mib = 1024 * 1024
peak = {name: int(figures[name]) * 1024 for name in ("floor", "cold", "warm", "tree_cold", "tree_warm")}
# A user's first start shows the splash; the bound holds for it.
peak["cold_splash"] = int(figures.get("cold_splash", figures["cold"])) * 1024
warm_limit = t["tree_read_floor"] + t["tree_native_md5"]
cold_limit = t["tree_write_floor"] + t["tree_native_extract"]
largest, package = int(figures["largest"]), int(figures["package"])
launcher_alone = int(figures["launcher_alone"])


def verdict(ok):
    return "met" if ok else "missed"


targets = [
    ("cold start ≤ 0.5 × the NSIS peer", t["cold"] <= 0.5 * t["peer"],
     f"{t['cold']:.3f} s vs {0.5 * t['peer']:.3f} s"),
    ("cold start ≤ 1.5 × native decode-and-write + Wine floor", t["cold"] <= 1.5 * t["native_extract"] + t["floor"],
     f"{t['cold']:.3f} s vs {1.5 * t['native_extract'] + t['floor']:.3f} s"),
    ("warm start ≤ 0.2 × the NSIS peer", t["warm"] <= 0.2 * t["peer"],
     f"{t['warm']:.3f} s vs {0.2 * t['peer']:.3f} s"),
    ("warm start ≤ 2 × md5sum + Wine floor", t["warm"] <= 2 * t["native_md5"] + t["floor"],
     f"{t['warm']:.3f} s vs {2 * t['native_md5'] + t['floor']:.3f} s"),
    # Wine's hash floor is where a warm start stands at best under Wine: a
    # whole start of a program that only reads the same files and hashes them
    # with the system's MD5.
    ("warm start ≤ 1.15 × (md5sum + Wine floor)", t["warm"] <= 1.15 * (t["native_md5"] + t["floor"]),
     f"{t['warm']:.3f} s vs {1.15 * (t['native_md5'] + t['floor']):.3f} s "
     f"({t['warm'] / (t['native_md5'] + t['floor']):.2f} ×; Wine's hash floor: "
     f"{t['hash_floor']:.3f} s, {t['hash_floor'] / (t['native_md5'] + t['floor']):.2f} ×)"),
    ("warm peak memory above the floor ≤ largest file + 16 MiB", peak["warm"] - peak["floor"] <= largest + 16 * mib,
     f"{(peak['warm'] - peak['floor']) / mib:.1f} MiB vs {(largest + 16 * mib) / mib:.1f} MiB"),
    ("cold peak memory above the floor ≤ largest file + package + 16 MiB (first start, with the splash)",
     peak["cold_splash"] - peak["floor"] <= largest + package + 16 * mib,
     f"{(peak['cold_splash'] - peak['floor']) / mib:.1f} MiB vs {(largest + package + 16 * mib) / mib:.1f} MiB"),
    ("launcher without its package ≤ 512 KiB", launcher_alone <= 512 * 1024, f"{launcher_alone / 1024:.0f} KiB"),
    ("small files: warm start ≤ 1.25 × (Wine read floor + md5sum)", t["tree_warm"] <= 1.25 * warm_limit,
     f"{t['tree_warm']:.3f} s vs {1.25 * warm_limit:.3f} s ({t['tree_warm'] / warm_limit:.2f} ×)"),
    ("small files: cold start ≤ 1.25 × (Wine write floor + native decode-and-write)",
     t["tree_cold"] <= 1.25 * cold_limit,
     f"{t['tree_cold']:.3f} s vs {1.25 * cold_limit:.3f} s ({t['tree_cold'] / cold_limit:.2f} ×)"),
]

tree_rows = [
    ("Wine read floor (open, read, close every file)", "tree_read_floor"),
    ("Wine write floor (create each folder; create, write, close every file)", "tree_write_floor"),
    ("launcher, cold start (no directory)", "tree_cold"),
    ("launcher, warm start (directory current)", "tree_warm"),
    ("native limit: Brotli decode + write", "tree_native_extract"),
    ("native limit: md5sum of the files", "tree_native_md5"),
    ("NSIS peer (solid LZMA, extracts every start)", "tree_peer"),
]

rows = [
    ("Wine floor (a trivial program)", "floor"),
    ("launcher, cold start (no directory)", "cold"),
    ("launcher, warm start (directory current)", "warm"),
    ("launcher, repair start (one large file edited)", "repair"),
    ("native limit: Brotli decode + write", "native_extract"),
    ("native limit: md5sum of the files", "native_md5"),
    ("Wine hash floor (open, read, CNG MD5, close every file)", "hash_floor"),
    ("NSIS peer (solid LZMA, extracts every start)", "peer"),
]
LAUNCHER_STARTS = ("cold", "warm", "repair", "tree_cold", "tree_warm")


def base_cells(name):
    """The baseline's median and today's over it, as two table cells."""
    if name not in LAUNCHER_STARTS:
        return "– | –"
    if name not in base:
        return "no baseline | –"
    return f"{base[name]:.3f} s | {t[name] / base[name]:.2f} ×"


def peak_cells(name):
    """The baseline's peak memory, as a table cell."""
    if name not in base_peak:
        return "–" if name == "floor" else "no baseline"
    return f"{base_peak[name] / mib:.1f}"


# What follows the figures is written by hand (or by bench/pack and
# bench/console) and kept as it stands.
kept = HAND_WRITTEN + "\n"
if os.path.exists(results_path):
    with open(results_path) as previous:
        text = previous.read()
    if HAND_WRITTEN in text:
        kept = text[text.index(HAND_WRITTEN):]
    else:
        offset = 0
        for line in text.splitlines(keepends=True):
            if (line.startswith("## ") and not line.startswith(GENERATED_HEADINGS)) or line.startswith("<!-- bench/"):
                kept = HAND_WRITTEN + "\n\n" + text[offset:]
                break
            offset += len(line)

with open(results_path, "w") as out:
    out.write("# Benchmark results\n\n")
    out.write("Written by `bench/run`; the figures of its last run. Medians of several runs, "
              "all under one Wine prefix with a warm wineserver.\n\n")
    out.write(f"Machine: {figures['cpu']}, {figures['cores']} cores, {figures['memory']} GiB; {figures['wine']}.\n\n")
    out.write(baseline_line + "\n\n")
    out.write("![figures](results.png)\n\n")
    out.write("## Large files: 98 DLLs\n\n")
    out.write(f"Package: {figures['entries']} files ({int(figures['entries']) - 1} x86-64 DLLs of Debian's Wine chosen "
              f"by a fixed rule, plus a trivial program), {int(figures['raw']) / 1e6:.1f} MB raw, "
              f"{package / 1e6:.1f} MB packed (twpack defaults), largest file {largest / 1e6:.1f} MB.\n\n")
    out.write("| Start | Median time | Baseline | Today / baseline | vs Wine floor |\n|---|---|---|---|---|\n")
    for label, name in rows:
        out.write(f"| {label} | {t[name]:.3f} s | {base_cells(name)} | {t[name] / t['floor']:.1f} × |\n")
    out.write("\n| Peak memory (resident) | MiB | Baseline MiB |\n|---|---|---|\n")
    for label, name in (("Wine floor", "floor"), ("cold start, first (with the splash)", "cold_splash"),
                        ("cold start, with an argument (no splash)", "cold"), ("warm start", "warm")):
        out.write(f"| {label} | {peak[name] / mib:.1f} | {peak_cells(name)} |\n")
    baseline_size = "none" if base_launcher_alone is None else f"{base_launcher_alone / 1024:.0f} KiB"
    out.write(f"\nLauncher without its package: {launcher_alone / 1024:.0f} KiB (baseline: {baseline_size}).\n\n")
    out.write("## Small files: a tree of Python and Node.js modules\n\n")
    out.write(f"Package: {figures['tree_files']} files in {figures['tree_folders']} folders up to "
              f"{figures['tree_depth']} deep (Python 3.11's standard library, pip and Pygments, npm with its "
              f"node_modules, from Debian packages; no __pycache__; plus the trivial program), "
              f"{int(figures['tree_raw']) / 1e6:.1f} MB raw, {int(figures['tree_package']) / 1e6:.1f} MB packed "
              f"(twpack defaults). The limits here are Wine's per-file floors: minimal programs that do only the "
              f"file calls, each file opened once, each folder created once.\n\n")
    out.write("| Start | Median time | Baseline | Today / baseline | per file |\n|---|---|---|---|---|\n")
    files = int(figures["tree_files"])
    for label, name in tree_rows:
        out.write(f"| {label} | {t[name]:.3f} s | {base_cells(name)} | {t[name] / files * 1000:.3f} ms |\n")
    out.write("\n| Peak memory (resident) | MiB | Baseline MiB |\n|---|---|---|\n")
    for label, name in (("cold start", "tree_cold"), ("warm start", "tree_warm")):
        out.write(f"| {label} | {peak[name] / mib:.1f} | {peak_cells(name)} |\n")
    out.write("\n")
    out.write("## Targets\n\n| Target | Result | Figures |\n|---|---|---|\n")
    for label, ok, detail in targets:
        out.write(f"| {label} | {verdict(ok)} | {detail} |\n")
    out.write("\n" + kept)



def data_line(label, name):
    """A line of the chart's data: the label, today's median, the baseline's ("-" where there is none)."""
    baseline = f"{base[name]:.4f}" if name in base else "-"
    return f"\"{label}\" {t[name]:.4f} {baseline}\n"


with open(data_path, "w") as out:
    # Two blocks, one per package (gnuplot's index 0 and 1).
    out.write("# label seconds baseline: 98 DLLs\n")
    for label, name in (("Wine floor", "floor"), ("cold", "cold"), ("warm", "warm"), ("repair", "repair"),
                        ("native decode+write", "native_extract"), ("native md5sum", "native_md5"),
                        ("NSIS peer", "peer")):
        out.write(data_line(label, name))
    out.write(f"\n\n# label seconds baseline: {figures['tree_files']} small files\n")
    for label, name in (("Wine read floor", "tree_read_floor"), ("Wine write floor", "tree_write_floor"),
                        ("cold", "tree_cold"), ("warm", "tree_warm"),
                        ("native decode+write", "tree_native_extract"), ("native md5sum", "tree_native_md5"),
                        ("NSIS peer", "tree_peer")):
        out.write(data_line(label, name))
