#!/usr/bin/env python3
"""Wraps a MIPS ELF executable into a PS-X EXE, or checks a ROM image's size.

  psexe.py exe  IN.elf OUT.exe [--stack 0x801FFFF0] [--symbols OUT.sym]
  psexe.py rom  IN.elf OUT.rom [--symbols OUT.sym]

The EXE is a 2048-byte header followed by the loadable image, padded to a multiple of 2048.
Symbols are written one a line as "ADDRESS NAME" (32-bit hex), sorted by address.
"""
import argparse
import struct
import sys

HEADER_SIZE = 2048
ROM_SIZE = 512 * 1024
MARKER = b"Sony Computer Entertainment Inc. for North America area"

PT_LOAD = 1
SHT_SYMTAB = 2
SHT_NOBITS = 8


class ElfError(Exception):
    pass


def read_elf(path, by_load_address=False):
    """Returns (entry, loadable segments [(address, bytes, memsz)], symbols {name: addr}). The
    address is where a segment runs, or with by_load_address where its bytes are stored (a ROM
    image holds code that runs elsewhere at its load address)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF":
        raise ElfError(f"{path}: not an ELF file")
    if data[4] != 1 or data[5] != 1:
        raise ElfError(f"{path}: not a 32-bit little-endian ELF")
    (e_type, e_machine, _ver, entry, phoff, shoff, _flags, _ehsize, phentsize, phnum,
     shentsize, shnum, _shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
    if e_machine != 8:
        raise ElfError(f"{path}: not a MIPS ELF (machine {e_machine})")
    segments = []
    for i in range(phnum):
        p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, _fl, _al = struct.unpack_from(
            "<IIIIIIII", data, phoff + i * phentsize)
        if p_type == PT_LOAD and p_memsz:
            addr = p_paddr if by_load_address else p_vaddr
            segments.append((addr, data[p_offset:p_offset + p_filesz], p_memsz))
    symbols = {}
    sections = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    for sh in sections:
        if sh[1] != SHT_SYMTAB:
            continue
        strtab = sections[sh[6]]
        stroff = strtab[4]
        for j in range(sh[5] // 16):
            st_name, st_value, _sz, _info, _other, st_shndx = struct.unpack_from("<IIIBBH", data, sh[4] + j * 16)
            if not st_name or st_shndx == 0:
                continue
            end = data.index(b"\0", stroff + st_name)
            name = data[stroff + st_name:end].decode("ascii", "replace")
            symbols[name] = st_value & 0xFFFFFFFF
    segments.sort()
    return entry & 0xFFFFFFFF, segments, symbols


def flat_image(segments):
    """Concatenates the file-backed part of the loadable segments from the lowest address."""
    base = segments[0][0]
    end = max(v + len(b) for v, b, _ in segments)
    image = bytearray(end - base)
    for v, b, _ in segments:
        image[v - base:v - base + len(b)] = b
    return base, image


def write_symbols(path, symbols):
    with open(path, "w") as f:
        for name, addr in sorted(symbols.items(), key=lambda kv: (kv[1], kv[0])):
            f.write(f"{addr:08X} {name}\n")


def make_exe(elf, out, stack):
    entry, segments, symbols = read_elf(elf)
    if not segments:
        raise ElfError(f"{elf}: no loadable segments")
    base, image = flat_image(segments)
    pad = (-len(image)) % 2048
    image += bytes(pad)
    bss_start = symbols.get("__bss_start", 0)
    bss_end = symbols.get("_end", bss_start)
    header = bytearray(HEADER_SIZE)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, symbols.get("_gp", 0), base, len(image))
    struct.pack_into("<IIII", header, 0x28, bss_start, bss_end - bss_start, stack, 0)
    header[0x4C:0x4C + len(MARKER)] = MARKER
    with open(out, "wb") as f:
        f.write(header)
        f.write(image)
    return symbols


def make_rom(elf, out):
    _entry, segments, symbols = read_elf(elf, by_load_address=True)
    base, image = flat_image(segments)
    if base != 0xBFC00000:
        raise ElfError(f"{elf}: ROM image must start at 0xBFC00000, starts at 0x{base:08X}")
    if len(image) > ROM_SIZE:
        raise ElfError(f"{elf}: ROM image is {len(image)} bytes, more than {ROM_SIZE}")
    image += b"\xff" * (ROM_SIZE - len(image))
    with open(out, "wb") as f:
        f.write(image)
    return symbols


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kind", choices=["exe", "rom"])
    ap.add_argument("elf")
    ap.add_argument("out")
    ap.add_argument("--stack", type=lambda s: int(s, 0), default=0x801FFFF0)
    ap.add_argument("--symbols")
    a = ap.parse_args(argv)
    try:
        symbols = make_exe(a.elf, a.out, a.stack) if a.kind == "exe" else make_rom(a.elf, a.out)
    except (OSError, ElfError) as e:
        print(f"psexe: {e}", file=sys.stderr)
        return 1
    if a.symbols:
        write_symbols(a.symbols, symbols)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
