"""The guest image being translated and its address model.

A program is one or more regions of code bytes. Each region says where its bytes run (the
runtime address the code is linked for), which dispatch key every byte has, and which address a
resume stub stores for it:

- a game executable: one region, the text in RAM, keyed by its RAM offset;
- a BIOS image: the ROM, keyed by its physical address, plus one region per copy range of the
  profile, whose bytes come from the ROM and run in RAM, keyed by their RAM address ("ram") or by
  their ROM address ("rom"); resume stubs of BIOS code always store the KSEG1 address of the
  instruction in the ROM image.
"""
from .mips import decode

PHYS_MASK = 0x1FFFFFFF
RAM_KEY_MASK = 0x1FFFFF
ROM_KSEG1 = 0xA0000000
BIOS_SIZE = 0x80000  # the runtime accepts BIOS images of exactly this size


class ImageError(Exception):
    """An image or patch that does not fit the program; the message names the site."""


class Region:
    __slots__ = ("name", "data", "runtime_base", "key_base", "resume_base", "size")

    def __init__(self, name, data, runtime_base, key_base, resume_base):
        self.name = name
        self.data = bytearray(data)
        self.size = len(data) & ~3
        self.runtime_base = runtime_base & 0xFFFFFFFF
        self.key_base = key_base
        self.resume_base = resume_base & 0xFFFFFFFF

    def has_key(self, key):
        return self.key_base <= key < self.key_base + self.size

    def word(self, off):
        return int.from_bytes(self.data[off:off + 4], "little")

    def pc(self, off):
        return (self.runtime_base + off) & 0xFFFFFFFF

    def key(self, off):
        return self.key_base + off

    def resume(self, off):
        return (self.resume_base + off) & 0xFFFFFFFF


class Copy:
    """One ROM range that runs in RAM (the address-model copy of a BIOS profile)."""
    __slots__ = ("name", "rom_phys", "ram_phys", "size", "key_ram", "kernel_bless")

    def __init__(self, name, rom_phys, ram_phys, size, key_ram, kernel_bless):
        self.name, self.rom_phys, self.ram_phys, self.size = name, rom_phys, ram_phys, size
        self.key_ram, self.kernel_bless = key_ram, kernel_bless


class Program:
    """kind "bios" or "game"; stem names the generated symbols and files."""

    def __init__(self, kind, stem, image_name):
        self.kind = kind
        self.stem = stem
        self.image_name = image_name
        self.regions = []          # copy regions first, so that they shadow the ROM
        self.copies = []
        self.seeds = []            # configs.Seed
        self.install_slot_keys = set()
        self.aliases = []          # (ram key, target key)
        self.rom = b""             # the whole BIOS image (identifying checksums)
        self.bios_info = None      # the BIOS profile
        self.text_range = None     # game: (phys lo, phys hi) of the translated text
        self.widescreen = None     # game: widescreen.Sites of game.toml
        self.vsync_query = ()      # game: the VSync routine answered natively and its variables
        self.data_shard_funcs = set()  # game: entries whose calls are memoised as data shards
        self._decoded = {}

    # -- address model ------------------------------------------------------------------------
    def key_of(self, target):
        """Dispatch key of a guest address, as the runtime computes it for this image."""
        target &= 0xFFFFFFFF
        if target & 0x1F800000 == 0:
            key = target & RAM_KEY_MASK
            for c in self.copies:
                if not c.key_ram and c.ram_phys <= key < c.ram_phys + c.size:
                    return c.rom_phys + (key - c.ram_phys)
            return key
        phys = target & PHYS_MASK
        for c in self.copies:
            if c.key_ram and c.rom_phys <= phys < c.rom_phys + c.size:
                return c.ram_phys + (phys - c.rom_phys)
        return phys

    def locate_key(self, key):
        for r in self.regions:
            if r.has_key(key):
                return r, key - r.key_base
        return None

    def locate(self, target):
        """(region, offset) of the code that runs at a guest address, or None outside the image."""
        if target & 3:
            return None
        key = self.key_of(target)
        if key in self.install_slot_keys:
            return None
        return self.locate_key(key)

    def instr(self, region, off):
        """The decoded instruction at a region offset (cached); None past the region's end."""
        if off < 0 or off + 4 > region.size:
            return None
        k = (id(region), off)
        i = self._decoded.get(k)
        if i is None:
            i = decode(region.word(off), region.pc(off))
            self._decoded[k] = i
        return i

    # -- patches ------------------------------------------------------------------------------
    def apply_patches(self, patches):
        for p in patches:
            loc = self.locate(p.address)
            if loc is None:
                raise ImageError(f"patch '{p.id}': address 0x{p.address:08X} is outside the translated image")
            region, off = loc
            found = region.word(off)
            if found != p.expected:
                raise ImageError(f"patch '{p.id}': expected 0x{p.expected:08X} at 0x{p.address:08X}, "
                                 f"found 0x{found:08X}")
            region.data[off:off + 4] = p.replacement.to_bytes(4, "little")
        self._decoded.clear()


def game_program(stem, exe, image_name, load_address=None, text_size=None):
    """The program of a game executable (recomp.psexe.PsxExe); load_address and text_size, when
    given, narrow the translated text to a part of the loaded image."""
    lo = exe.t_addr if load_address is None else load_address
    start = (lo - exe.t_addr) & 0xFFFFFFFF
    if start > exe.t_size:
        raise ImageError(f"{image_name}: load_address 0x{lo:08X} lies outside the executable's text "
                         f"(0x{exe.t_addr:08X}, 0x{exe.t_size:X} bytes)")
    size = exe.t_size - start if text_size is None else min(text_size, exe.t_size - start)
    if size < 4:
        raise ImageError(f"{image_name}: the text to translate is empty (text 0x{exe.t_addr:08X}, "
                         f"0x{exe.t_size:X} bytes; translated from 0x{lo:08X}, 0x{size:X} bytes)")
    prog = Program("game", stem, image_name)
    phys = lo & PHYS_MASK
    if phys + size > 0x200000:
        raise ImageError(f"{image_name}: text 0x{lo:08X}+0x{size:X} does not fit in RAM")
    prog.regions.append(Region("text", exe.text[start:start + size], lo, phys & RAM_KEY_MASK, lo))
    prog.text_range = (phys, phys + size)
    return prog


def bios_program(stem, rom, image_name, profile):
    """The program of a BIOS image described by a profile (recomp.configs.BiosConfig)."""
    base_phys = profile.load_address & PHYS_MASK
    if len(rom) != BIOS_SIZE:
        raise ImageError(f"{image_name}: a BIOS image is exactly {BIOS_SIZE} bytes (512 KiB), this one is "
                         f"{len(rom)} bytes")
    prog = Program("bios", stem, image_name)
    prog.rom = bytes(rom)
    prog.bios_info = profile
    for c in profile.address_copies:
        rom_lo, rom_hi = c.rom_lo & PHYS_MASK, c.rom_hi & PHYS_MASK
        if not base_phys <= rom_lo < rom_hi <= base_phys + len(rom):
            raise ImageError(f"{profile.config_path}: address_model.copy '{c.name}': ROM range "
                             f"0x{c.rom_lo:08X}-0x{c.rom_hi:08X} lies outside the image")
        size = (rom_hi - rom_lo) & ~3
        ram_phys = c.ram_lo & RAM_KEY_MASK
        runtime = c.runtime_base or (0x80000000 | ram_phys)
        data = rom[rom_lo - base_phys:rom_lo - base_phys + size]
        key_base = ram_phys if c.dispatch_key_ram else rom_lo
        prog.copies.append(Copy(c.name, rom_lo, ram_phys, size, c.dispatch_key_ram, c.kernel_bless))
        prog.regions.append(Region(c.name, data, runtime, key_base, ROM_KSEG1 | rom_lo))
    prog.regions.append(Region("rom", rom, ROM_KSEG1 | base_phys, base_phys, ROM_KSEG1 | base_phys))
    prog.install_slot_keys = {prog.key_of(a) for a in profile.install_slots}
    prog.aliases = [(prog.key_of(a.ram_addr), a.target_key) for a in profile.bios_aliases]
    return prog
