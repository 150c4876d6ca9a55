"""Dispatch entry points and the generated dispatch source.

Every function entry and every resume label becomes a key of the sorted dispatch table. A key
that several functions reach (shared code) belongs to one of them: the function whose entry it
is, else the function with the greatest entry not above it, else the one with the smallest entry.
A resume key runs the C function (the piece) that holds its label: the dispatcher passes the
address in cpu->pc and the function's entry switch finds the label. Only an alias onto a resume
label needs a stub, which stores the label's resume address first.
BIOS images also get their image description, the kernel-body table and the backend record; game
executables get the game-side text queries and the hash of their translation. The records are the
runtime's (core/psx_bios_backend.h).
"""
import hashlib
import re
import zlib

from .emit import hexu, plan_pieces


def c_identifier(stem):
    s = re.sub(r"[^A-Za-z0-9_]", "_", stem)
    return "_" + s if not s or s[0].isdigit() else s


class Names:
    def __init__(self, stem):
        self.prefix = c_identifier(stem)

    def func(self, fn):
        return f"{self.prefix}_func_{fn.key:08X}"

    def stub(self, fn, resume_addr):
        return f"{self.func(fn)}_cont_{resume_addr:08X}"

    def piece(self, fn, piece):
        """The C function of one piece: the function's own name for the piece with its entry."""
        if piece.entry_off == fn.entry_off:
            return self.func(fn)
        return f"{self.func(fn)}_at_{fn.region.key(piece.entry_off):08X}"

    def sym(self, what):
        return f"{self.prefix}_{what}"


class Layout:
    """Which key runs what: entries[key] = function, (function, offset) for a resume label, or
    ("alias", key)."""

    def __init__(self, prog, disc, log=None, piece_insns=None):
        log = log or (lambda m: None)
        self.prog = prog
        self.functions = [disc.functions[k] for k in sorted(disc.functions)]
        self.entries = {}
        self.stubs = {}       # function key -> sorted resume offsets it owns
        self.pieces = {}      # function key -> its pieces
        self.alias_stubs = []  # (alias key, function, offset): aliases onto a resume label
        for fn in self.functions:
            self.entries[fn.key] = fn
            kw = {} if piece_insns is None else {"limit": piece_insns}
            self.pieces[fn.key] = plan_pieces(prog, fn, **kw)
        cands = {}
        for fn in self.functions:
            if fn.untranslated:
                continue
            for off in sorted(fn.labels - {fn.entry_off}):
                key = fn.region.key(off)
                if key in prog.install_slot_keys:
                    continue
                cands.setdefault(key, []).append((fn, off))
        for key in sorted(cands):
            if key in self.entries:
                continue
            cs = cands[key]
            below = [c for c in cs if c[0].key <= key]
            owner = max(below, key=lambda c: c[0].key) if below else min(cs, key=lambda c: c[0].key)
            self.entries[key] = owner
            self.stubs.setdefault(owner[0].key, []).append(owner[1])
        self.aliases = []
        for ram_key, target in prog.aliases:
            if target not in self.entries:
                log(f"alias 0x{ram_key:08X} -> 0x{target:08X}: the target has no translated code; skipped")
                continue
            if ram_key in self.entries:
                log(f"alias 0x{ram_key:08X}: the key already runs translated code; the alias is skipped")
                continue
            self.entries[ram_key] = ("alias", target)
            self.aliases.append((ram_key, target))
            e = self.entries[target]
            if isinstance(e, tuple) and self.piece_of(*e).entry_off != e[1]:
                self.alias_stubs.append((ram_key, e[0], e[1]))

    def piece_of(self, fn, off):
        for p in self.pieces[fn.key]:
            if off in p.offs:
                return p
        return self.pieces[fn.key][0]

    def function_of(self, key):
        e = self.entries[key]
        if isinstance(e, tuple) and e[0] == "alias":
            return self.function_of(e[1])
        return e[0] if isinstance(e, tuple) else e

    def symbol(self, names, key):
        e = self.entries[key]
        if isinstance(e, tuple) and e[0] == "alias":
            target = self.entries[e[1]]
            if isinstance(target, tuple) and target[0] != "alias" and \
                    self.piece_of(*target).entry_off != target[1]:
                fn, off = target
                return names.stub(fn, fn.region.resume(off))
            return self.symbol(names, e[1])
        if isinstance(e, tuple):
            fn, off = e
            return names.piece(fn, self.piece_of(fn, off))
        return names.func(e)

    def resume_points(self):
        return sum(len(v) for v in self.stubs.values())

    def resume_stubs(self):
        return len(self.alias_stubs)


def key_function(prog, names):
    """The dispatch key rule of the image, inline (the functions' entry switches use it too)."""
    lines = [f"static inline uint32_t {names.sym('key_of')}(uint32_t target) {{",
             "  if ((target & 0x1F800000u) == 0u) {",
             "    const uint32_t key = target & 0x1FFFFFu;"]
    for c in prog.copies:
        if not c.key_ram:
            lines += [f"    if (key - {hexu(c.ram_phys)} < {hexu(c.size)}) /* {c.name} runs in RAM, keyed by ROM */",
                      f"      return {hexu(c.rom_phys)} + (key - {hexu(c.ram_phys)});"]
    lines += ["    return key;", "  }", "  const uint32_t phys = target & 0x1FFFFFFFu;"]
    for c in prog.copies:
        if c.key_ram:
            lines += [f"  if (phys - {hexu(c.rom_phys)} < {hexu(c.size)}) /* ROM copy of {c.name}, keyed by RAM */",
                      f"    return {hexu(c.ram_phys)} + (phys - {hexu(c.rom_phys)});"]
    lines += ["  return phys;", "}"]
    return lines


def _find_function(names):
    t = names.sym("dispatch_table")
    return [f"PsxNativeFn {names.sym('dispatch_find')}(uint32_t key) {{",
            "  uint32_t lo = 0u, hi = " + names.sym("dispatch_table_count") + ";",
            "  while (lo < hi) {",
            "    const uint32_t mid = lo + (hi - lo) / 2u;",
            f"    const uint32_t k = {t}[mid].key;",
            "    if (k == key)",
            f"      return {t}[mid].function;",
            "    if (k < key)",
            "      lo = mid + 1u;",
            "    else",
            "      hi = mid;",
            "  }",
            "  return NULL;",
            "}"]


def kernel_copy(prog):
    ram = [c for c in prog.copies if c.key_ram]
    blessed = [c for c in ram if c.kernel_bless]
    return (blessed or ram or [None])[0]


def bodies(layout, keys):
    """(key, start, end) of the translated function each key runs: the RAM range it was translated
    from, which must still hold that code before the function may run."""
    out = []
    for key in keys:
        fn = layout.function_of(key)
        lo, hi = fn.span()
        out.append((key, fn.region.key(lo), fn.region.key(hi - 4) + 4))
    return out


def kernel_bodies(prog, layout):
    c = kernel_copy(prog)
    if c is None:
        return []
    return bodies(layout, [k for k in sorted(layout.entries) if c.ram_phys <= k < c.ram_phys + c.size])


def shell_bodies(prog, layout):
    """(key, RAM start, RAM end, ROM offset) for each key of a copy that runs in RAM under its ROM
    keys (the shell): the RAM range of the function holding the key, within the copy, and the ROM
    offset of its bytes. The function runs from RAM only while RAM still holds them."""
    base_phys = prog.bios_info.load_address & 0x1FFFFFFF
    out = []
    for c in prog.copies:
        if c.key_ram:
            continue
        top = c.rom_phys + c.size
        keys = [k for k in sorted(layout.entries) if c.rom_phys <= k < top]
        for key, lo, hi in bodies(layout, keys):
            lo, hi = max(lo, c.rom_phys), min(hi, top)
            if lo >= hi:
                lo, hi = key, min(key + 4, top)
            out.append((key, c.ram_phys + (lo - c.rom_phys), c.ram_phys + (hi - c.rom_phys), lo - base_phys))
    return sorted(out)


def image_checksums(rom):
    n = len(rom) & ~3
    total = sum(int.from_bytes(rom[i:i + 4], "little") for i in range(0, n, 4)) & 0xFFFFFFFF
    return total, zlib.crc32(rom) & 0xFFFFFFFF, hashlib.sha256(rom).hexdigest()


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def dispatch_source(prog, layout, names, header_name):
    """The dispatch source of one program."""
    out = [f"/* Dispatch of the translated code of {prog.image_name}. Generated by ferrule; do not edit. */",
           f'#include "{header_name}"', ""]
    keys = sorted(layout.entries)
    out.append(f"const DispatchTableEntry {names.sym('dispatch_table')}[{max(1, len(keys))}] = {{")
    for k in keys:
        out.append(f"  {{{hexu(k)}, {layout.symbol(names, k)}}},")
    if not keys:
        out.append("  {0u, NULL},")
    out += ["};", f"const uint32_t {names.sym('dispatch_table_count')} = {len(keys)}u;", ""]
    out += [f"uint32_t {names.sym('dispatch_key')}(uint32_t target) {{",
            f"  return {names.sym('key_of')}(target);", "}", ""]
    out += _find_function(names) + [""]
    if prog.kind == "bios":
        out += _bios_parts(prog, layout, names)
    return "\n".join(out) + "\n"


def _bios_parts(prog, layout, names):
    prof = prog.bios_info
    c = kernel_copy(prog)
    base_phys = prof.load_address & 0x1FFFFFFF
    kstart, kend, koff = (c.ram_phys, c.ram_phys + c.size, c.rom_phys - base_phys) if c else (0, 0, 0)
    total, crc, sha = image_checksums(prog.rom)
    bodies = kernel_bodies(prog, layout)
    label = prof.id or prof.name
    out = [f"const PsxBiosKernelBody {names.sym('psx_bios_kernel_bodies')}[{max(1, len(bodies))}] = {{"]
    out += [f"  {{{hexu(k)}, {hexu(a)}, {hexu(b)}}}," for k, a, b in bodies] or ["  {0u, 0u, 0u},"]
    out += ["};", f"const uint32_t {names.sym('psx_bios_kernel_body_count')} = {len(bodies)}u;", ""]
    shells = shell_bodies(prog, layout)
    out += [f"/* {{key, RAM start, RAM end, ROM offset}} of the shell's functions, which run from RAM. */",
            f"const PsxBiosShellBody {names.sym('psx_bios_shell_bodies')}[{max(1, len(shells))}] = {{"]
    out += [f"  {{{hexu(k)}, {hexu(a)}, {hexu(b)}, {hexu(r)}}}," for k, a, b, r in shells] or ["  {0u, 0u, 0u, 0u},"]
    out += ["};", "",
            f"const PsxBiosImage {names.sym('psx_bios_image')} = {{",
            f"  {hexu(kstart)}, /* kernel window start */",
            f"  {hexu(kend)}, /* kernel window end */",
            f"  {hexu(koff)}, /* kernel ROM offset */",
            f"  {hexu(prof.shell_entry_phys)}, /* shell entry */",
            f"  {hexu(prof.deliver_event_ret)}, /* DeliverEvent anchor */",
            f"  {hexu(len(prog.rom))}, /* ROM size */",
            f"  {hexu(total)}, /* ROM word sum */",
            f"  {hexu(crc)}, /* CRC-32 */",
            f"  {c_string(sha)},",
            f"  {c_string(label)},",
            f"  {1 if prof.redistributable else 0}u, /* built in */",
            "};"]
    return out


def backend_source(prog, layout, names, header_name):
    """The backend record of a BIOS image and its two dispatch entry points, which run the
    runtime's dispatch routine; kept apart from the tables so that they can be linked alone."""
    nbodies = len(kernel_bodies(prog, layout))
    nshells = len(shell_bodies(prog, layout))
    out = [f"/* Backend of the translated BIOS {prog.image_name}. Generated by ferrule; do not edit. */",
           f'#include "{header_name}"', "",
           f"extern const PsxBiosShellBody {names.sym('psx_bios_shell_bodies')}[];", "",
           "/* The dispatch routine of the runtime, over the active backend. */",
           "void psx_dispatch_impl(CPUState *cpu, uint32_t target, uint32_t ret);",
           "",
           f"void {names.sym('psx_dispatch')}(CPUState *cpu, uint32_t target) {{",
           "  psx_dispatch_impl(cpu, target, 0u);", "}", "",
           f"void {names.sym('psx_dispatch_call')}(CPUState *cpu, uint32_t target, uint32_t ret) {{",
           "  psx_dispatch_impl(cpu, target, ret);", "}", "",
           f"const PsxBiosBackend {names.sym('psx_bios_backend')} = {{",
           f"  &{names.sym('psx_bios_image')},",
           f"  {names.sym('psx_dispatch')},",
           f"  {names.sym('psx_dispatch_call')},",
           f"  {names.sym('psx_bios_kernel_bodies')},",
           f"  {nbodies}u,",
           f"  {names.sym('dispatch_key')},",
           f"  {names.sym('dispatch_find')},",
           f"  {names.sym('dispatch_table')},",
           f"  {len(layout.entries)}u,",
           f"  {names.sym('psx_bios_shell_bodies')},",
           f"  {nshells}u,",
           "};", "",
           "/* Overlay shards compiled for this runtime follow its calling convention. */",
           "extern int32_t g_psx_cps_mode;",
           f"__attribute__((constructor)) static void {names.sym('cps_mode_init')}(void) {{",
           "  g_psx_cps_mode = 1;", "}"]
    return "\n".join(out) + "\n"


INDEX_CACHE_SLOTS = 256  # entries of the game side's key -> entry cache (a power of two)


def game_source(prog, layout, names, header_name):
    """The game-side queries. A function may run while the text image guard passes the RAM range
    it was translated from; without an image the guard's rule for one address holds. A range that
    passed stays passed until a store into the text, a change of the image or newly marked code
    (g_text_guard_gen, g_dirty_ram_code_gen): the check then runs again."""
    lo, hi = prog.text_range
    table, count = names.sym("dispatch_table"), names.sym("dispatch_table_count")
    spans, index = names.sym("dispatch_bodies"), names.sym("dispatch_index")
    passed, cache, native_ok = names.sym("guard_passed"), names.sym("index_cache"), names.sym("native_ok")
    rows = bodies(layout, sorted(layout.entries))
    n = max(1, len(rows))
    out = [f"/* Game-side queries of the translated text of {prog.image_name}. Generated by ferrule; do not edit. */",
           f'#include "{header_name}"',
           '#include "core/bus/memory.h"',
           '#include "ferrule/game_side.h"', "",
           f"/* {{start, length}} of the code each entry of {table} runs, in its order. */",
           f"static const uint32_t {spans}[{n}][2] = {{"]
    out += [f"  {{{hexu(a)}, {hexu(b - a)}}}," for _k, a, b in rows] or ["  {0u, 0u},"]
    out += ["};", "",
            "/* Per entry: the text guard generation + 1 and the code generation at which its range",
            " * last passed the guard (0: not since). */",
            f"static struct {{ uint64_t text_gen; uint32_t code_gen; }} {passed}[{n}];", "",
            "/* Entries by key, direct-mapped (a poll loop alternates between a few functions): ~key, so",
            " * that a zeroed slot holds no key of the text, and the entry, -1 for none. */",
            f"static struct {{ uint32_t not_key; int32_t index; }} {cache}[{INDEX_CACHE_SLOTS}];", "",
            "/* The entry of an address, -1 for none. */",
            f"static inline int32_t {index}(uint32_t address) {{",
            f"  if (address >= 0xC0000000u || (address & 0x1FFFFFFFu) - {hexu(lo)} >= {hexu(hi - lo)})",
            "    return -1; /* not in the text */",
            f"  const uint32_t key = {names.sym('key_of')}(address);",
            f"  const uint32_t slot = (key >> 2) & {hexu(INDEX_CACHE_SLOTS - 1)};",
            f"  if ({cache}[slot].not_key == ~key)",
            f"    return {cache}[slot].index;",
            "  int32_t found = -1;",
            f"  uint32_t lo = 0u, hi = {count};",
            "  while (lo < hi) {",
            "    const uint32_t mid = lo + (hi - lo) / 2u;",
            f"    if ({table}[mid].key == key) {{",
            "      found = (int32_t)mid;",
            "      break;",
            "    }",
            f"    if ({table}[mid].key < key)",
            "      lo = mid + 1u;",
            "    else",
            "      hi = mid;",
            "  }",
            f"  {cache}[slot].not_key = ~key;",
            f"  {cache}[slot].index = found;",
            "  return found;",
            "}", "",
            "/* The guard for entry i, entered at address. */",
            f"static inline int {native_ok}(int32_t i, uint32_t address) {{",
            "  if (!dirty_ram_text_image_registered())",
            "    return dirty_ram_text_native_ok(address & 0x1FFFFFu);",
            "  const uint64_t text_gen = g_text_guard_gen + 1u;",
            f"  if ({passed}[i].text_gen == text_gen && {passed}[i].code_gen == g_dirty_ram_code_gen)",
            "    return 1;",
            f"  if (!dirty_ram_text_native_ok_ranges({spans}[i], 1)) {{",
            f"    {passed}[i].text_gen = 0u;",
            "    return 0;",
            "  }",
            f"  {passed}[i].text_gen = text_gen;",
            f"  {passed}[i].code_gen = g_dirty_ram_code_gen;",
            "  return 1;", "}", "",
            "int psx_game_address_in_text(uint32_t address) {",
            "  const uint32_t phys = address & 0x1FFFFFFFu;",
            f"  return address < 0xC0000000u && phys >= {hexu(lo)} && phys < {hexu(hi)};", "}", "",
            "int psx_game_text_native_ok(uint32_t address) {",
            f"  const int32_t i = {index}(address);",
            f"  return i >= 0 && {native_ok}(i, address);", "}", "",
            "int psx_game_text_native_ok_full(void) {",
            "  return 1;", "}", "",
            "PsxGameCodeFn psx_game_dispatch_find(uint32_t address) {",
            f"  const int32_t i = {index}(address);",
            f"  return i < 0 ? NULL : {table}[i].function;", "}", "",
            "PsxGameCodeFn psx_game_native_find(uint32_t address, int *refused) {",
            f"  const int32_t i = {index}(address);",
            "  *refused = 0;",
            "  if (i < 0)",
            "    return NULL;",
            f"  if ({native_ok}(i, address))",
            f"    return {table}[i].function;",
            "  *refused = 1;",
            "  return NULL;", "}", ""]
    return "\n".join(out)


def codegen_hash(sources):
    """The code-generation hash of a translation: the CRC-32 of its C sources ({name: bytes}) in
    name order, each as its name, its length and its bytes. 0 stands for no translated code, so a
    translation never has it."""
    crc = 0
    for name in sorted(sources):
        data = sources[name]
        crc = zlib.crc32(data, zlib.crc32(f"{name}\0{len(data)}\0".encode("utf-8"), crc))
    return crc or 0xFFFFFFFF


def codegen_hash_source(value):
    """The game side's answer to the runtime: which translation is built in."""
    return ("/* The code-generation hash of this translation: every source of it but this function. */\n"
            "uint32_t psx_game_codegen_hash(void) {\n"
            f"  return {hexu(value)};\n"
            "}\n")
