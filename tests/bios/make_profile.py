#!/usr/bin/env python3
"""Writes the BIOS profile and the seeds of one stand-in BIOS image from its ELF.

  make_profile.py ELF TEMPLATE ROM NAME PROFILE_OUT SEEDS_OUT

The template is the profile with placeholders: @SYMBOL@ becomes the symbol's address as a
hexadecimal string, @dec:SYMBOL@ its value in decimal, and @rom@, @seeds@ and @name@ the paths of
the ROM image and the seeds file and the image's name. The seeds are every function symbol of the
image (the generator finds the rest by following calls). Kernel symbols (k_*) must lie in the
kernel copy or the kernel's data, or the kernel would run code or read data it never copied.
"""
import re
import struct
import sys
from pathlib import Path

STT_FUNC = 2
SHN_UNDEF = 0
SHT_SYMTAB = 2


class ProfileError(Exception):
    pass


def read_symbols(path):
    """{name: (value, type)} of the ELF's symbol table; local symbols included."""
    data = Path(path).read_bytes()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise ProfileError(f"{path}: not a 32-bit little-endian ELF")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
    sections = [struct.unpack_from("<10I", data, shoff + i * shentsize) for i in range(shnum)]
    out = {}
    for sh in sections:
        if sh[1] != SHT_SYMTAB:
            continue
        stroff = sections[sh[6]][4]
        for j in range(sh[5] // 16):
            name_off, value, _size, info, _other, shndx = struct.unpack_from("<IIIBBH", data, sh[4] + 16 * j)
            if not name_off or shndx == SHN_UNDEF:
                continue
            end = data.index(b"\0", stroff + name_off)
            name = data[stroff + name_off:end].decode("ascii", "replace")
            out[name] = (value & 0xFFFFFFFF, info & 0xF)
    return out


def symbol(syms, name):
    if name not in syms:
        raise ProfileError(f"the image defines no symbol {name} (built without standin_bios.ld?)")
    return syms[name][0]


def check_kernel(elf, syms):
    val = lambda n: symbol(syms, n)
    ranges = [(val("__kernel_vma"), val("__kernel_vma_end")), (val("__kbss_start"), val("__kbss_end"))]
    for name, (addr, _t) in sorted(syms.items()):
        if name.startswith("k_") and not any(lo <= addr < hi for lo, hi in ranges):
            raise ProfileError(f"{elf}: kernel symbol {name} at 0x{addr:08X} lies outside the kernel "
                               "(its section was not named after it)")


def seeds(syms):
    val = lambda n: symbol(syms, n)
    code = [(0xBFC00000, val("__rom_code_end")), (val("__kernel_vma"), val("__kernel_vma_end")),
            (val("__shell_vma"), val("__shell_vma_end"))]
    lines = []
    for name, (addr, kind) in sorted(syms.items(), key=lambda kv: (kv[1][0], kv[0])):
        if kind == STT_FUNC and any(lo <= addr < hi for lo, hi in code):
            lines.append(f"{addr:08X} {name}")
    return "# Every function of the image, from its symbol table.\n" + "\n".join(lines) + "\n"


def fill(template_path, syms, fixed):
    text = Path(template_path).read_text()

    def sub(m):
        key = m.group(1)
        if key in fixed:
            return fixed[key]
        dec = key.startswith("dec:")
        name = key[4:] if dec else key
        if name not in syms:
            raise ProfileError(f"{template_path}: placeholder @{key}@ names no symbol of the image")
        v = syms[name][0]
        return str(v) if dec else f"0x{v:08X}"

    return re.sub(r"@([A-Za-z0-9_:]+)@", sub, text)


def write_if_changed(path, text):
    p = Path(path)
    if p.exists() and p.read_text() == text:
        return
    tmp = p.with_name(p.name + ".tmp")
    tmp.write_text(text)
    tmp.replace(p)


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    elf, template, rom, name, profile_out, seeds_out = argv
    try:
        syms = read_symbols(elf)
        check_kernel(elf, syms)
        fixed = {"rom": Path(rom).resolve().as_posix(), "seeds": Path(seeds_out).resolve().as_posix(),
                 "name": name}
        profile = fill(template, syms, fixed)
        write_if_changed(seeds_out, seeds(syms))
        write_if_changed(profile_out, profile)
    except (OSError, ProfileError) as e:
        print(f"make_profile: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
