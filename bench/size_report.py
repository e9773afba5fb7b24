#!/usr/bin/env python3
"""What a built program's bytes are made of: its sections, and its code and data by component.

    bench/size_report.py build/release/src/ravo                 # ELF, unstripped
    bench/size_report.py --map ravo.map build/win64/src/ravo.exe # PE, with the linker's map

The stripped size is that of `strip -o` of the file (or of the file itself when it is already
stripped, as ravo.exe is). Components are found from symbol names (`nm -C`), which LTO merges
across files, so their borders are approximate: code inlined into a caller counts where the
caller is. An ELF symbol has its own size; a PE symbol is given the distance to the next one.
With `--map`, the linker's map adds a table by input file (archive members grouped by
library), which is exact for what was not link-time optimised.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict

# First match wins: the order puts the narrow groups before the wide ones.
COMPONENTS = [
    ("JSON library (nlohmann-json instantiations)", re.compile(r"^nlohmann::|^void nlohmann::|^bool nlohmann::")),
    ("facilities: commands and their std::function invokers",
     re.compile(r"_facility\b|dremin::facilities::|Facility|facility\.|dremin::\(anonymous namespace\)::(open_|resolve_|reading_|changing_|monitor_)")),
    ("other std::function invokers and managers", re.compile(r"std::_Function_(handler|base)")),
    ("page scripts (minified, compiled in)", re.compile(r"dremin::scripts::|_ZN6dremin7scripts")),
    ("generated tables (asset bundle, permissions)", re.compile(r"ravo::generated::|_ZN4ravo9generated")),
    ("window icon pixels", re.compile(r"kPixels")),
    ("GTK backend (glue)", re.compile(r"dremin::gtk::|_ZN6dremin3gtk")),
    ("Win32 backend (glue)", re.compile(r"dremin::win32::|_ZN6dremin5win32")),
    ("Brotli decoder", re.compile(r"^_?Brotli|^_?kBrotli|^_?Decode|^_?SafeDecode|^_?ProcessCommands|^_?SafeProcessCommands|^_?ReadHuffman|^_?BuildHuffman|^_?BuildCodeLength|^_?BuildSimpleHuffman")),
    ("Dremin core", re.compile(r"dremin::|_ZN6dremin|_ZNK6dremin")),
    ("Ravo", re.compile(r"ravo::|_ZN4ravo")),
    ("C++ standard library", re.compile(r"^(void |bool |int |char |unsigned |long )?(std::|__gnu_cxx::|__cxxabiv1|operator new|operator delete|__cxa_|_Unwind_|__gxx_|typeinfo|vtable for std|vtable for __|d_|__gcclibcxx)")),
]
EXCEPTION_SECTIONS = {".eh_frame", ".eh_frame_hdr", ".gcc_except_table", ".pdata", ".xdata"}
DYNAMIC_SECTIONS = {".dynsym", ".dynstr", ".gnu.hash", ".gnu.version", ".gnu.version_r",
                    ".rela.dyn", ".rela.plt", ".relr.dyn", ".plt", ".plt.got", ".got", ".got.plt",
                    ".dynamic", ".idata", ".reloc"}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def is_pe(path):
    with open(path, "rb") as f:
        return f.read(2) == b"MZ"


def tool(name, pe):
    return f"x86_64-w64-mingw32-{name}" if pe else name


def stripped_size(path, pe):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "stripped")
        run(tool("strip", pe), "-o", out, path)
        return os.path.getsize(out)


def sections(path, pe):
    rows = []
    for line in run(tool("size", pe), "-A", path).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0].startswith(".") and parts[1].isdigit():
            rows.append((parts[0], int(parts[1])))
    return rows


def symbols(path, pe):
    """(name, size, kind) of every defined code or data symbol."""
    if not pe:
        rows = []
        for line in run("nm", "-C", "-S", "--defined-only", path).splitlines():
            m = re.match(r"^[0-9a-f]+ ([0-9a-f]+) (\w) (.*)$", line)
            if m and m.group(2).lower() in "tdrb":
                rows.append((m.group(3), int(m.group(1), 16), m.group(2).lower()))
        return rows
    entries = []
    for line in run(tool("nm", pe), "-C", "-n", "--defined-only", path).splitlines():
        m = re.match(r"^([0-9a-f]+) (\w) (.*)$", line)
        if m and m.group(2).lower() in "tdrb":
            entries.append((int(m.group(1), 16), m.group(2).lower(), m.group(3)))
    rows = []
    for (address, kind, name), following in zip(entries, entries[1:]):
        if following[1] == kind:
            rows.append((name, following[0] - address, kind))
    return rows


def component_of(name):
    for label, pattern in COMPONENTS:
        if pattern.search(name):
            return label
    return "other (C run-time, unnamed)"


def map_by_input(map_path):
    """Bytes of code and data per input, from a GNU ld map file."""
    per_input = defaultdict(int)
    wanted = re.compile(r"^ (\.text|\.rdata|\.data|\.rodata|\.xdata|\.pdata|\.eh_frame|\.gcc_except_table)\S*\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
    pending = None
    placed = False  # what comes before the memory map are the discarded input sections
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not placed:
                placed = line.startswith("Linker script and memory map")
                continue
            if pending is not None:
                m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
                if m:
                    per_input[library_of(m.group(2))] += int(m.group(1), 16)
                pending = None
                continue
            m = wanted.match(line)
            if m:
                per_input[library_of(m.group(3))] += int(m.group(2), 16)
            elif re.match(r"^ \.(text|rdata|data|rodata|xdata|pdata)\S*$", line):
                pending = line
    return per_input


def library_of(input_name):
    if "ltrans" in input_name:
        return "link-time optimised objects (Dremin and Ravo)"
    m = re.match(r"^(.*?)\((.*)\)$", input_name)
    if m:
        return os.path.basename(m.group(1))
    if "/dremin/" in input_name:
        return "Dremin objects"
    return os.path.basename(input_name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--map", help="the linker's map file (-Wl,-Map=...) of the same link")
    options = parser.parse_args()
    pe = is_pe(options.binary)
    if not shutil.which(tool("nm", pe)):
        sys.exit(f"{tool('nm', pe)} is not installed")

    print(f"file {os.path.getsize(options.binary):,} bytes, stripped "
          f"{stripped_size(options.binary, pe):,} bytes\n")
    print("| section group | bytes |\n|---|---:|")
    groups = defaultdict(int)
    for name, size in sections(options.binary, pe):
        if name.startswith((".debug", ".comment", ".note", ".symtab", ".strtab")) or name == ".bss":
            continue
        if name in EXCEPTION_SECTIONS:
            groups[f"exception and unwind tables ({name})"] += size
        elif name in DYNAMIC_SECTIONS:
            groups["dynamic linking and imports"] += size
        else:
            groups[name] += size
    for name, size in sorted(groups.items(), key=lambda item: -item[1]):
        print(f"| {name} | {size:,} |")

    per_component = defaultdict(int)
    for name, size, kind in symbols(options.binary, pe):
        if kind != "b":
            per_component[component_of(name)] += size
    if per_component:
        print("\n| component (code and data by symbol) | bytes |\n|---|---:|")
        for label, size in sorted(per_component.items(), key=lambda item: -item[1]):
            print(f"| {label} | {size:,} |")

    if options.map:
        print("\n| input (linker map: code, data, unwind) | bytes |\n|---|---:|")
        rows = sorted(map_by_input(options.map).items(), key=lambda item: -item[1])
        for name, size in rows[:20]:
            print(f"| {name} | {size:,} |")
        rest = sum(size for _, size in rows[20:])
        if rest:
            print(f"| {len(rows) - 20} more inputs | {rest:,} |")


if __name__ == "__main__":
    main()
