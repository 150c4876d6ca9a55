"""Shared helpers of the generator's Python tests: the path to the tool, a small MIPS assembler for
synthetic programs, PS-X EXE and ROM images, BIOS profiles, and the setup host's reading of the
progress lines."""
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("FERRULE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
TOOL = SOURCE_DIR / "ferrule" / "ferrule_cli.py"
sys.path.insert(0, str(SOURCE_DIR / "ferrule"))

REG = {n: i for i, n in enumerate((
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"))}


def r(x):
    return REG[x] if isinstance(x, str) else x


# ---- encoders -------------------------------------------------------------------------------

def R(funct, rs=0, rt=0, rd=0, sa=0):
    return (r(rs) << 21) | (r(rt) << 16) | (r(rd) << 11) | (sa << 6) | funct


def I(op, rs, rt, imm):
    return (op << 26) | (r(rs) << 21) | (r(rt) << 16) | (imm & 0xFFFF)


def nop():
    return 0


def addiu(rt, rs, imm):
    return I(9, rs, rt, imm)


def ori(rt, rs, imm):
    return I(13, rs, rt, imm)


def lui(rt, imm):
    return I(15, 0, rt, imm)


def sltiu(rt, rs, imm):
    return I(11, rs, rt, imm)


def andi(rt, rs, imm):
    return I(12, rs, rt, imm)


def sltu(rd, rs, rt):
    return R(0x2B, rs, rt, rd)


def lw(rt, off, rs):
    return I(0x23, rs, rt, off)


def sw(rt, off, rs):
    return I(0x2B, rs, rt, off)


def addu(rd, rs, rt):
    return R(0x21, rs, rt, rd)


def sll(rd, rt, sa):
    return R(0, 0, rt, rd, sa)


def jr(rs):
    return R(8, rs)


def jalr(rs, rd="ra"):
    return R(9, rs, 0, rd)


def syscall():
    return R(0x0C)


def brk(code=0):
    return (code << 6) | 0x0D


def beq(rs, rt, here, target):
    return I(4, rs, rt, (target - here - 4) >> 2)


def bne(rs, rt, here, target):
    return I(5, rs, rt, (target - here - 4) >> 2)


def j(target):
    return (2 << 26) | ((target >> 2) & 0x3FFFFFF)


def jal(target):
    return (3 << 26) | ((target >> 2) & 0x3FFFFFF)


def mfc0(rt, rd):
    return (0x10 << 26) | (r(rt) << 16) | (rd << 11)


def mtc0(rt, rd):
    return (0x10 << 26) | (4 << 21) | (r(rt) << 16) | (rd << 11)


def rfe():
    return 0x42000010


def words_bytes(words):
    return b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)


class Asm:
    """Words placed at addresses: asm.at(addr, [w, ...]); asm.image(base, size) fills the rest."""

    def __init__(self):
        self.words = {}

    def at(self, addr, words):
        for n, w in enumerate(words):
            self.words[addr + 4 * n] = w
        return self

    def image(self, base, size, fill=0):
        data = bytearray(struct.pack("<I", fill) * (size // 4))
        for a, w in self.words.items():
            off = a - base
            assert 0 <= off < size, hex(a)
            data[off:off + 4] = struct.pack("<I", w & 0xFFFFFFFF)
        return bytes(data)


def exe_image(text, t_addr=0x80010000, pc0=None):
    """A PS-X EXE of the text (padded to 2048 bytes)."""
    text = text + b"\0" * (-len(text) % 2048)
    head = bytearray(2048)
    head[0:8] = b"PS-X EXE"
    struct.pack_into("<4I", head, 0x10, pc0 if pc0 is not None else t_addr, 0, t_addr, len(text))
    struct.pack_into("<I", head, 0x30, 0x801FFFF0)
    return bytes(head) + text


# ---- files ----------------------------------------------------------------------------------

def write(path, text):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text)
    return path


class TempDir:
    def __init__(self):
        self._t = tempfile.TemporaryDirectory(prefix="ferrule-gen-")
        self.path = Path(self._t.name)

    def __truediv__(self, other):
        return self.path / other

    def cleanup(self):
        self._t.cleanup()


def run_tool(*args, cwd=None, env=None, timeout=None, preexec_fn=None):
    """(exit code, stdout lines, stderr text) of ferrule_cli.py; preexec_fn runs in the child
    before the tool starts (a resource limit, say)."""
    e = dict(os.environ)
    if env:
        e.update(env)
    p = subprocess.run([sys.executable, str(TOOL), *map(str, args)], cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, env=e, timeout=timeout, preexec_fn=preexec_fn)
    return p.returncode, p.stdout.splitlines(), p.stderr


# ---- the setup host's reading of a progress line -----------------------------------------------

def host_string(line, key):
    """A string value as the host finds it: the exact text "key":" then up to the next unescaped
    double quote; a backslash makes the next character literal."""
    pat = f'"{key}":"'
    i = line.find(pat)
    if i < 0:
        return ""
    i += len(pat)
    out = []
    while i < len(line):
        c = line[i]
        if c == "\\" and i + 1 < len(line):
            out.append(line[i + 1])
            i += 2
            continue
        if c == '"':
            break
        out.append(c)
        i += 1
    return "".join(out)


def host_pct(line):
    """The "pct" number as the host reads it: -1 when absent or unreadable."""
    pat = '"pct":'
    i = line.find(pat)
    if i < 0:
        return -1.0
    i += len(pat)
    while i < len(line) and line[i] == " ":
        i += 1
    j = i
    while j < len(line) and (line[j].isdigit() or line[j] in "+-.eE"):
        j += 1
    try:
        return float(line[i:j])
    except ValueError:
        return -1.0


def host_events(lines):
    """(event, pct, text) for each line the host hands to its progress callback, in order."""
    out = []
    for line in lines:
        if not line.startswith("{"):
            continue
        ev = host_string(line, "event")
        if ev == "phase":
            msg = host_string(line, "message") or host_string(line, "phase") or None
            out.append(("phase", host_pct(line), msg))
        elif ev in ("log", "error"):
            msg = host_string(line, "message")
            if msg:
                out.append((ev, -1.0, msg))
        elif ev == "result":
            out.append(("result", -1.0, host_string(line, "toolchain_bin")))
    return out


# ---- a synthetic BIOS ---------------------------------------------------------------------------

ROM_BASE = 0xBFC00000
KERNEL_ROM = 0xBFC10000   # the kernel's bytes in the ROM
KERNEL_RAM = 0x80000500   # where the BIOS copies them
KERNEL_SIZE = 0x100
SHELL_ROM = 0xBFC20000
SHELL_RAM = 0x80030000
SHELL_SIZE = 0x40


def synthetic_bios():
    """(ROM bytes, {name: address}): reset code that copies a kernel and a shell from the ROM into
    RAM with a ROM function, calls a ROM function, the kernel (which runs in RAM keyed by its RAM
    address) and the shell (which runs in RAM keyed by its ROM address) and stops; a function table
    of a call vector; an exception handler at 0xBFC00180; fill elsewhere."""
    a = Asm()
    k = KERNEL_RAM          # kernel code as it runs
    kr = KERNEL_ROM         # the same bytes in the ROM
    names = {"reset": ROM_BASE, "rom_func": ROM_BASE + 0x80, "rom_copy": ROM_BASE + 0xA0,
             "handler": ROM_BASE + 0x180, "k_entry": k + 0x40, "k_b0": k + 0x60, "k_c0": k + 0x80,
             "k_table": k + 0xC0, "shell": SHELL_RAM}

    def copy(src, dst, size):
        return [lui("a0", src >> 16), ori("a0", "a0", src & 0xFFFF), lui("a1", dst >> 16),
                ori("a1", "a1", dst & 0xFFFF), addiu("a2", "zero", size), jal(names["rom_copy"]), nop()]

    def call(target):
        return [lui("t0", target >> 16), ori("t0", "t0", target & 0xFFFF), jalr("t0"), nop()]

    a.at(ROM_BASE, [jal(names["rom_func"]), nop()]
         + copy(KERNEL_ROM, KERNEL_RAM, KERNEL_SIZE) + copy(SHELL_ROM, SHELL_RAM, SHELL_SIZE)
         + call(names["k_entry"]) + call(names["shell"]) + [jr("zero"), nop()])
    a.at(names["rom_func"], [addiu("v0", "zero", 5), jr("ra"), nop()])
    copy_loop = names["rom_copy"]
    a.at(copy_loop, [lw("t1", 0, "a0"), addiu("a2", "a2", -4), sw("t1", 0, "a1"), addiu("a0", "a0", 4),
                     bne("a2", "zero", copy_loop + 16, copy_loop), addiu("a1", "a1", 4), jr("ra"), nop()])
    a.at(names["handler"], [mfc0("k0", 14), nop(), jr("k0"), rfe()])
    # kernel (bytes in the ROM at kr, running at k): entry calls the B0 function by its RAM address
    a.at(kr + 0x40, [addiu("sp", "sp", -8), sw("ra", 0, "sp"), jal(names["k_b0"]), nop(),
                     lw("ra", 0, "sp"), nop(), jr("ra"), addiu("sp", "sp", 8)])
    a.at(kr + 0x60, [addiu("v1", "zero", 0x60), jr("ra"), nop()])
    a.at(kr + 0x80, [addiu("v1", "zero", 0x80), jr("ra"), nop()])
    # function table of the C0 vector, read from the ROM copy
    a.at(kr + 0xC0, [names["k_c0"], names["k_b0"]])
    # shell (bytes at SHELL_ROM, running at SHELL_RAM): a countdown loop
    a.at(SHELL_ROM, [addiu("t0", "zero", 3), addiu("t0", "t0", -1),
                     bne("t0", "zero", SHELL_RAM + 8, SHELL_RAM + 4), nop(), jr("ra"), nop()])
    return a.image(ROM_BASE, 0x80000, fill=0xFFFFFFFF), names


def bios_profile(rom_path, out_dir, seeds_path, name="TestBIOS", stem="TestBIOS", extra=""):
    return f"""
[program]
name = "{name}"
id = "TESTBIOS"
rom = "{rom_path}"
load_address = "0xBFC00000"
text_size = "0x80000"

[recompiler]
seeds = "{seeds_path}"
out_dir = "{out_dir}"
out_stem = "{stem}"

[[recompiler.bios_vectors]]
ram_addr = "0xC0"
index_reg = 9
table_rom_addr = "0x{KERNEL_ROM + 0xC0:08X}"
table_count = 2

[[recompiler.bios_aliases]]
ram_addr = "0x80000080"
target_key = "0x1FC00180"

[recompiler.address_model]
normalize_mask = "0x1FFFFFFF"

[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0x{KERNEL_ROM:08X}"
rom_hi = "0x{KERNEL_ROM + KERNEL_SIZE:08X}"
ram_lo = "0x{KERNEL_RAM & 0x1FFFFFFF:08X}"
runtime_base = "0x{KERNEL_RAM:08X}"
dispatch_key = "ram"
kernel_bless = true

[[recompiler.address_model.copy]]
name = "shell"
rom_lo = "0x{SHELL_ROM:08X}"
rom_hi = "0x{SHELL_ROM + SHELL_SIZE:08X}"
ram_lo = "0x{SHELL_RAM & 0x1FFFFFFF:08X}"
runtime_base = "0x{SHELL_RAM:08X}"
dispatch_key = "rom"

[[recompiler.install_slots]]
ram_addr = "0xA0"
[[recompiler.install_slots]]
ram_addr = "0xB0"
[[recompiler.install_slots]]
ram_addr = "0xC0"

[recompiler.runtime_exports]
shell_entry_phys = "0x{SHELL_RAM & 0x1FFFFFFF:08X}"
{extra}
"""


def game_text():
    """A small game: main calls a function and a switch, then returns."""
    a = Asm()
    base = 0x80010000
    a.at(base, [jal(base + 0x40), nop(), jal(base + 0x80), addiu("a0", "zero", 2), jr("zero"), nop()])
    a.at(base + 0x40, [addiu("v0", "zero", 1), jr("ra"), nop()])
    # switch (a0) over a 3-entry table at base + 0x100
    a.at(base + 0x80, [sltiu("v0", "a0", 3), beq("v0", "zero", base + 0x84, base + 0xC0), lui("v1", 0x8001),
                       sll("a0", "a0", 2), addiu("v1", "v1", 0x100), addu("v1", "v1", "a0"), lw("v0", 0, "v1"),
                       nop(), jr("v0"), nop()])
    a.at(base + 0xA8, [addiu("v0", "zero", 10), jr("ra"), nop()])
    a.at(base + 0xB4, [addiu("v0", "zero", 20), jr("ra"), nop()])
    a.at(base + 0xC0, [addiu("v0", "zero", 30), jr("ra"), nop()])
    a.at(base + 0x100, [base + 0xA8, base + 0xB4, base + 0xC0])
    return a.image(base, 0x800)


def game_project(tmp, disc_keys="", patches="", discovery="reachable", exe=True):
    """A project folder with game.toml, seeds, the synthetic BIOS and a game executable; returns
    the game.toml path."""
    root = Path(tmp)
    write(root / ".gitignore", "")
    rom, _ = synthetic_bios()
    write(root / "bios" / "testbios.bin", rom)
    write(root / "bios" / "seeds.txt", "# BIOS seeds\nBFC00180 exception\n80000540 kernel_entry\n")
    write(root / "bios" / "profile.toml", bios_profile("bios/testbios.bin", "ferrule/generated", "bios/seeds.txt"))
    if exe:
        write(root / "game" / "MAIN.EXE", exe_image(game_text()))
    write(root / "game" / "seeds.txt", "80010000 main\n")
    return write(root / "game.toml", f"""
[game]
name = "Test game"
id = "TEST-00001"
exe = "game/MAIN.EXE"
{disc_keys}

[recompiler]
seeds = "game/seeds.txt"
bios_config = "bios/profile.toml"
out_dir = "ferrule/generated"
out_stem = "TEST_000.01"
discovery = "{discovery}"
{patches}
""")
