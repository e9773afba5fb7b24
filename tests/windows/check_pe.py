#!/usr/bin/env python3
"""Checks the image header and the resources of a built ravo.exe.

    check_pe.py <ravo.exe> <icons directory> <version>

<version> is the project's (major.minor.patch, as CMake passes it), which the version record says.

Prints one line per failed expectation and exits 1 if there was any.
Needs Debian's python3-pefile.
"""

import struct
import sys
import zlib

import pefile

LANG_EN_US = 1033

# (icon name, size in pixels, PNG byte count), in the group's order: the 32 px image first.
ICONS = [(1, 32, 2319), (2, 16, 884), (3, 24, 1576), (4, 48, 3981), (5, 64, 5711), (6, 256, 23137)]

MANIFEST = (
    b' <assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
    b'  <dependency>  <dependentAssembly>  <assemblyIdentity  type="win32"'
    b'  name="Microsoft.Windows.Common-Controls"  version="6.0.0.0"  processorArchitecture="*"'
    b'  publicKeyToken="6595b64144ccf1df"  language="*"  />  </dependentAssembly>'
    b'  </dependency>  </assembly> '
)

def version_strings(version):
    return [
        ("CompanyName", "kelvo"),
        ("FileDescription", "Talvenor Ravo"),
        ("FileVersion", version),
        ("ProductName", "Talvenor Ravo"),
        ("ProductVersion", version),
    ]


def aligned(length):
    return (length + 3) & ~3


def block_bytes(key, value_bytes=0):
    """A version block's own part: its three 16-bit fields, its key as UTF-16 with a NUL, and its
    value, each starting on a 4-byte boundary."""
    return aligned(aligned(6 + 2 * (len(key) + 1)) + value_bytes)


def version_record_bytes(strings):
    """The record as windres lays it out: every block at its natural, 4-byte aligned length, with
    a NUL after every key and every value."""
    table = block_bytes("000004b0") + sum(block_bytes(k, 2 * (len(v) + 1)) for k, v in strings)
    string_info = block_bytes("StringFileInfo") + table
    var_info = block_bytes("VarFileInfo") + block_bytes("Translation", 4)
    return block_bytes("VS_VERSION_INFO", 52) + string_info + var_info

# DLLs whose presence would mean the C/C++ run time was not linked in.
RUNTIME_DLLS = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}


class Checker:
    def __init__(self):
        self.failures = []

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures.append(f"{what}: {actual!r}, expected {expected!r}")

    def true(self, what, condition):
        if not condition:
            self.failures.append(what)


def check_header(pe, c):
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    c.equal("machine", hex(fh.Machine), hex(0x8664))
    c.equal("image characteristics (executable, large-address aware)",
            hex(fh.Characteristics), hex(0x0002 | 0x0020))
    c.equal("optional header magic (PE32+)", hex(oh.Magic), hex(0x20B))
    c.equal("subsystem (Windows GUI)", oh.Subsystem, 2)
    c.equal("subsystem version", (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion), (6, 0))
    c.equal("operating-system version",
            (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion), (6, 0))
    # high-entropy VA, dynamic base, NX compatible, terminal-server aware
    c.equal("DLL characteristics", hex(oh.DllCharacteristics), hex(0x0020 | 0x0040 | 0x0100 | 0x8000))
    c.equal("stack reserve", oh.SizeOfStackReserve, 1 << 20)
    c.equal("stack commit", oh.SizeOfStackCommit, 4096)
    c.equal("heap reserve", oh.SizeOfHeapReserve, 1 << 20)
    c.equal("heap commit", oh.SizeOfHeapCommit, 4096)
    c.true(f"checksum {oh.CheckSum:#x} does not match the file", pe.verify_checksum())
    security = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    c.equal("signature directory", (security.VirtualAddress, security.Size), (0, 0))
    c.equal("bytes after the last section", len(pe.get_overlay() or b""), 0)
    imported = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    c.equal("run-time DLLs imported", sorted(imported & RUNTIME_DLLS), [])


def resources(pe):
    """{(type, name): [(language, bytes)]} of every resource."""
    out = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            for lang_entry in name_entry.directory.entries:
                entry = lang_entry.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                out.setdefault((type_entry.id, name_entry.id), []).append((lang_entry.id, data))
    return out


def png_layout(data):
    """(chunk types, width, height, bit depth, colour type, interlace) of a PNG, checking CRCs."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    chunks, offset, header = [], 8, None
    while offset < len(data):
        length, kind = struct.unpack_from(">I4s", data, offset)
        body = data[offset + 8:offset + 8 + length]
        (crc,) = struct.unpack_from(">I", data, offset + 8 + length)
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return None
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        chunks.append(kind.decode())
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    return chunks, width, height, depth, colour, interlace


def check_resources(pe, icons_dir, version, c):
    found = resources(pe)
    expected_keys = {(3, name) for name, _, _ in ICONS} | {(14, 32512), (16, 1), (24, 1)}
    c.equal("resources (type, name)", sorted(found), sorted(expected_keys))
    for key, entries in found.items():
        c.equal(f"languages of resource {key}", [lang for lang, _ in entries], [LANG_EN_US])

    def data(key):
        return found.get(key, [(None, b"")])[0][1]

    for name, size, length in ICONS:
        image = data((3, name))
        c.equal(f"icon {name} bytes", len(image), length)
        with open(f"{icons_dir}/{size}x{size}.png", "rb") as f:
            c.true(f"icon {name} is not icons/{size}x{size}.png", image == f.read())
        c.equal(f"icon {name} PNG layout", png_layout(image),
                (["IHDR", "IDAT", "IEND"], size, size, 8, 6, 0))

    group = data((14, 32512))
    c.equal("icon group bytes", len(group), 6 + 14 * len(ICONS))
    if len(group) == 90:
        c.equal("icon group header", struct.unpack_from("<HHH", group), (0, 1, 6))
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(6)]
        c.equal("icon group entries", entries,
                [(size % 256, size % 256, 0, 0, 1, 32, length, name) for name, size, length in ICONS])

    c.equal("manifest", data((24, 1)), MANIFEST)
    c.equal("manifest bytes", len(MANIFEST), 334)

    strings = version_strings(version)
    c.equal("version record bytes", len(data((16, 1))), version_record_bytes(strings))
    fields = tuple(int(part) for part in version.split(".")) + (0,)
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if fixed is None:
        c.true("no version record parsed", False)
        return
    c.equal("version fixed part", (
        hex(fixed.Signature), hex(fixed.StrucVersion),
        (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
         fixed.FileVersionLS & 0xFFFF),
        (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
         fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF),
        hex(fixed.FileFlagsMask), fixed.FileFlags, hex(fixed.FileOS), fixed.FileType,
        fixed.FileSubtype, (fixed.FileDateMS, fixed.FileDateLS)), (
        hex(0xFEEF04BD), hex(0x10000), fields, fields, hex(0x3F), 0, hex(0x40004), 1,
        0, (0, 0)))
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables = [(t.LangID.decode(), [(k.decode(), v.decode()) for k, v in t.entries.items()])
                      for t in info.StringTable]
        elif info.Key == b"VarFileInfo":
            translations = [v for var in info.Var for v in var.entry.values()]
    c.equal("version strings", tables, [("000004b0", strings)])
    c.equal("version translation (language, code page)", translations, ["0x0000 0x04b0"])


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    pe = pefile.PE(sys.argv[1])
    c = Checker()
    check_header(pe, c)
    check_resources(pe, sys.argv[2], sys.argv[3], c)
    for failure in c.failures:
        print(failure)
    print(f"{sys.argv[1]}: {'FAILED' if c.failures else 'ok'}")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
