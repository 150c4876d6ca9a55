"""Readers of the generator's inputs: game.toml, the BIOS profile and the seeds file.

They read the same files as the product's C++ readers, with the same checks and messages where
the generator depends on a key; keys that only the runtime uses are left alone.
"""
import os
import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

from . import inputs, widescreen


class ConfigError(Exception):
    """A configuration file that cannot be used; the message names the file and the key."""


# ---- value parsers --------------------------------------------------------------------------

_C_SPACE = " \t\n\v\f\r"
_HEX = "0123456789abcdefABCDEF"


def parse_hex(text, field_name):
    """Reads a hexadecimal number the way strtoul(text, 0, 16) does into 32 bits."""
    def fail():
        raise ConfigError(f"config field '{field_name}': expected hex string, got '{text}' (stoul)")

    if not isinstance(text, str):
        fail()
    i, n = 0, len(text)
    while i < n and text[i] in _C_SPACE:
        i += 1
    neg = False
    if i < n and text[i] in "+-":
        neg = text[i] == "-"
        i += 1
    if i + 1 < n and text[i] == "0" and text[i + 1] in "xX" and i + 2 < n and text[i + 2] in _HEX:
        i += 2
    start = i
    while i < n and text[i] in _HEX:
        i += 1
    if i == start:
        fail()
    value = int(text[start:i], 16)
    if value > 0xFFFFFFFF:
        fail()
    return (-value) & 0xFFFFFFFF if neg else value


def derive_out_stem(name):
    """The name without one final ".bin" or ".exe" (any letter case)."""
    if len(name) >= 4 and name[-4:].lower() in (".bin", ".exe"):
        return name[:-4]
    return name


def find_project_root(config_path):
    """The nearest folder at or above the file's own (at most 8) with .gitignore, .git or CMakeLists.txt."""
    own = Path(os.path.abspath(config_path)).parent
    cand = own
    for _ in range(8):
        for marker in (".gitignore", ".git", "CMakeLists.txt"):
            if os.path.lexists(cand / marker):
                return cand
        parent = cand.parent
        if parent == cand:
            break
        cand = parent
    return own


def root_note(config_path, root):
    """Says where a configuration's relative paths point, for a message about a path not found."""
    return (f"relative paths in {config_path} are resolved against its project root {root}, the nearest "
            "folder at or above it holding .gitignore, .git or CMakeLists.txt")


def resolve_path(root, value):
    """A path value joined to the project root (an absolute value replaces it), made absolute."""
    return Path(os.path.abspath(Path(root) / value))


def bios_model_token(path):
    """Lower-cased part of the file's stem after its last '-'."""
    stem = Path(path).stem
    return stem.rsplit("-", 1)[-1].lower()


def _rom_in_folder(folder, token):
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return None
    for name in names:
        p = Path(folder) / name
        if p.suffix.lower() in (".bin", ".rom") and p.is_file() and bios_model_token(p) == token:
            return p
    return None


# ---- typed lookups --------------------------------------------------------------------------

def _not_utf8(path, e):
    """The message for a text file that is not UTF-8: the file and where its first bad byte is."""
    return f"{path}: not UTF-8 text (byte 0x{e.object[e.start]:02X} at offset {e.start})"


def _load_toml(path, not_found):
    p = Path(os.path.abspath(path))
    inputs.note(p)
    if not p.exists():
        raise ConfigError(not_found.format(p))
    why = inputs.not_a_file(p)
    if why:
        raise ConfigError(f"{p}: cannot read: {why}")
    try:
        with open(p, "rb") as f:
            return p, tomllib.load(f)
    except tomllib.TOMLDecodeError as e:
        raise ConfigError(f"TOML syntax error in {p}: {e}") from None
    except UnicodeDecodeError as e:
        raise ConfigError(_not_utf8(p, e)) from None
    except OSError as e:
        raise ConfigError(f"{p}: cannot read: {e.strerror}") from None


def _typed(tbl, key, kind, path, where, default=None, required=False):
    if key not in tbl:
        if required:
            raise ConfigError(f"{path}: [{where}] missing '{key}' field")
        return default
    v = tbl[key]
    ok = {
        "str": isinstance(v, str),
        "bool": isinstance(v, bool),
        "int": isinstance(v, int) and not isinstance(v, bool),
        "table": isinstance(v, dict),
        "array": isinstance(v, list),
    }[kind]
    if not ok:
        names = {"str": "a string", "bool": "a boolean", "int": "an integer", "table": "a table",
                 "array": "an array"}
        raise ConfigError(f"{path}: {where}.{key} must be {names[kind]}")
    return v


def _type_words(v):
    """The TOML type of a value as messages name it."""
    if isinstance(v, bool):
        return "a boolean"
    if isinstance(v, int):
        return "an integer"
    return {str: "a string", float: "a number with a decimal point", list: "an array", dict: "a table"}.get(
        type(v), "a date or time")


def _hex_not_text(v, key, path, where, listed):
    """A hexadecimal value written without quotes (load_address = 0x80010000 is a TOML integer)."""
    number = v if isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 0xFFFFFFFF else 0x80010000
    quoted = f'"0x{number:08X}"'
    example = f"{key} = [{quoted}]" if listed else f"{key} = {quoted}"
    what = "a list of hexadecimal strings" if listed else "a hexadecimal string"
    raise ConfigError(f"{path}: {where}.{key} must be {what} in quotes, such as {example}, not {_type_words(v)}")


def _hex_key(tbl, key, path, where, field_name, default=None, required=False):
    if key in tbl and not isinstance(tbl[key], str):
        _hex_not_text(tbl[key], key, path, where, False)
    v = _typed(tbl, key, "str", path, where, required=required)
    if v is None:
        return default
    return parse_hex(v, field_name)


def _hex_list(tbl, key, path, where, field_name):
    if key in tbl and not isinstance(tbl[key], list):
        _hex_not_text(tbl[key], key, path, where, True)
    out = []
    for v in _typed(tbl, key, "array", path, where, default=[]):
        if not isinstance(v, str):
            _hex_not_text(v, key, path, where, True)
        out.append(parse_hex(v, field_name))
    return out


def _strings(tbl, key, path, where):
    """A list of strings; a missing key is an empty one."""
    arr = _typed(tbl, key, "array", path, where, default=[])
    for i, v in enumerate(arr):
        if not isinstance(v, str):
            raise ConfigError(f"{path}: {where}.{key}[{i}] must be a string, not {_type_words(v)}")
    return arr


def _tables(tbl, key, path, where):
    arr = _typed(tbl, key, "array", path, where, default=[])
    for v in arr:
        if not isinstance(v, dict):
            raise ConfigError(f"{path}: {where}.{key} must be an array of tables")
    return arr


# ---- BIOS profile ---------------------------------------------------------------------------

@dataclass
class BiosVectorTable:
    ram_addr: int
    index_reg: int
    table_rom_addr: int
    table_count: int
    table_ram_addr: int = 0


@dataclass
class BiosAlias:
    ram_addr: int
    target_key: int


@dataclass
class AddressCopyRange:
    name: str
    rom_lo: int
    rom_hi: int
    ram_lo: int
    runtime_base: int
    dispatch_key_ram: bool
    kernel_bless: bool = False


@dataclass
class BiosConfig:
    config_path: Path
    project_root: Path
    name: str
    id: str
    rom_path: Path
    load_address: int
    entry_pc: int
    text_size: int
    image_sha256: str
    redistributable: bool
    seeds_path: Path
    out_dir: Path
    strict: bool
    out_stem: str
    bios_vectors: list = field(default_factory=list)
    bios_aliases: list = field(default_factory=list)
    address_copies: list = field(default_factory=list)
    install_slots: list = field(default_factory=list)
    shell_entry_phys: int = 0
    deliver_event_ret: int = 0
    discovery: str = "reachable"
    out_dir_named: bool = False  # the profile writes out_dir itself (else the root's "generated")


RUNTIME_BLOCK_MESSAGE = (
    "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. "
    "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
    "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
    "deliver_event_ret enables the kernel-call HLE tier.)")


def load_bios_config(path):
    """Reads a BIOS profile; raises ConfigError naming the file on the first problem."""
    p, doc = _load_toml(path, "config file not found: {}")
    root = find_project_root(p)
    if "runtime" in doc:
        raise ConfigError(RUNTIME_BLOCK_MESSAGE.format(p))
    if isinstance(doc.get("program"), dict):
        prog, pname = doc["program"], "program"
    elif isinstance(doc.get("game"), dict):
        prog, pname = doc["game"], "game"
    else:
        raise ConfigError(f"{p}: missing [program] (or [game]) block")
    name = _typed(prog, "name", "str", p, pname, required=True)
    ident = _typed(prog, "id", "str", p, pname, default="")
    image_value = _typed(prog, "rom", "str", p, pname)
    if image_value is None:
        image_value = _typed(prog, "exe", "str", p, pname)
    if image_value is None:
        raise ConfigError(f"{p}: [program] missing 'rom' or 'exe' field")
    rom = resolve_path(root, image_value)
    if image_value and (not rom.exists() or rom.is_dir()):
        token = bios_model_token(rom)
        found = _rom_in_folder(rom.parent, token) or _rom_in_folder(rom.parent / "bios", token)
        if found is not None:
            rom = Path(os.path.abspath(found))
    load_address = _hex_key(prog, "load_address", p, pname, "program.load_address", required=True)
    entry_pc = _hex_key(prog, "entry_pc", p, pname, "program.entry_pc", default=load_address)
    text_size = _hex_key(prog, "text_size", p, pname, "program.text_size", required=True)
    image = _typed(prog, "image", "table", p, pname, default={})
    sha = _typed(image, "sha256", "str", p, pname + ".image", default="")
    redist = _typed(image, "redistributable", "bool", p, pname + ".image", default=False)

    rec = doc.get("recompiler")
    if not isinstance(rec, dict):
        raise ConfigError(f"{p}: missing [recompiler] block")
    if "seeds" not in rec:
        raise ConfigError(f"{p}: [recompiler] missing 'seeds' field")
    seeds = resolve_path(root, _typed(rec, "seeds", "str", p, "recompiler"))
    out_dir = resolve_path(root, _typed(rec, "out_dir", "str", p, "recompiler", default="generated"))
    out_dir_named = "out_dir" in rec
    strict = _typed(rec, "strict", "bool", p, "recompiler", default=True)
    out_stem = _typed(rec, "out_stem", "str", p, "recompiler")
    if out_stem is None:
        out_stem = derive_out_stem(image_value.replace("\\", "/").split("/")[-1])
    discovery = _typed(rec, "discovery", "str", p, "recompiler", default="reachable")
    if discovery not in ("whole-image", "reachable"):
        raise ConfigError(f"{p}: [recompiler].discovery must be 'whole-image' or 'reachable'")

    vectors = []
    for t in _tables(rec, "bios_vectors", p, "recompiler"):
        vectors.append(BiosVectorTable(
            ram_addr=_hex_key(t, "ram_addr", p, "bios_vectors", "bios_vectors.ram_addr", required=True),
            index_reg=_typed(t, "index_reg", "int", p, "bios_vectors", required=True) & 0xFFFFFFFF,
            table_rom_addr=_hex_key(t, "table_rom_addr", p, "bios_vectors", "bios_vectors.table_rom_addr",
                                    required=True),
            table_count=_typed(t, "table_count", "int", p, "bios_vectors", required=True) & 0xFFFFFFFF,
            table_ram_addr=_hex_key(t, "table_ram_addr", p, "bios_vectors", "bios_vectors.table_ram_addr",
                                    default=0)))
    aliases = []
    for t in _tables(rec, "bios_aliases", p, "recompiler"):
        aliases.append(BiosAlias(
            ram_addr=_hex_key(t, "ram_addr", p, "bios_aliases", "bios_aliases.ram_addr", required=True),
            target_key=_hex_key(t, "target_key", p, "bios_aliases", "bios_aliases.target_key",
                                required=True)))
    copies = []
    model = _typed(rec, "address_model", "table", p, "recompiler", default={})
    if "normalize_mask" in model:
        mask = _hex_key(model, "normalize_mask", p, "address_model", "address_model.normalize_mask")
        if mask != 0x1FFFFFFF:
            raise ConfigError(f"{p}: address_model.normalize_mask must be 0x1FFFFFFF")
    for t in _tables(model, "copy", p, "address_model"):
        cname = _typed(t, "name", "str", p, "address_model.copy", required=True)
        vals = [_hex_key(t, k, p, "address_model.copy", "address_model.copy." + k, required=True)
                for k in ("rom_lo", "rom_hi", "ram_lo", "runtime_base")]
        key = _typed(t, "dispatch_key", "str", p, "address_model.copy", required=True)
        if key not in ("ram", "rom"):
            raise ConfigError(f"{p}: address_model.copy '{cname}': dispatch_key must be \"ram\" or \"rom\", "
                              f"got '{key}'")
        bless = _typed(t, "kernel_bless", "bool", p, "address_model.copy", default=False)
        copies.append(AddressCopyRange(cname, *vals, dispatch_key_ram=(key == "ram"), kernel_bless=bless))
    slots = [_hex_key(t, "ram_addr", p, "install_slots", "install_slots.ram_addr", required=True)
             for t in _tables(rec, "install_slots", p, "recompiler")]
    exports = _typed(rec, "runtime_exports", "table", p, "recompiler", default={})
    shell = _hex_key(exports, "shell_entry_phys", p, "runtime_exports", "runtime_exports.shell_entry_phys",
                     default=0)
    deliver = _hex_key(exports, "deliver_event_ret", p, "runtime_exports",
                       "runtime_exports.deliver_event_ret", default=0)
    return BiosConfig(p, root, name, ident, rom, load_address, entry_pc, text_size, sha, redist, seeds,
                      out_dir, strict, out_stem, vectors, aliases, copies, slots, shell, deliver, discovery,
                      out_dir_named)


# ---- game.toml ------------------------------------------------------------------------------

@dataclass
class RecompilerPatch:
    id: str
    address: int
    expected: int
    replacement: int
    note: str = ""


@dataclass
class GameConfig:
    config_path: Path
    project_root: Path
    name: str
    id: str
    exe_path: Path
    region: str = ""
    players: int = 1
    load_address: int = None     # the key, else the executable header's (None: neither)
    entry_pc: int = None
    text_size: int = None
    stack_base: int = None
    layout_keys: set = field(default_factory=set)  # which of the four the file gives
    discs: list = field(default_factory=list)
    disc_serials: list = field(default_factory=list)
    has_disc_crc: bool = False
    disc_crc: int = 0
    disc_sha1: str = ""
    seeds: Path = None
    bios_thunks: Path = None
    bios_config: Path = None
    out_dir: Path = None
    strict: bool = True
    discovery: str = "whole-image"
    out_stem: str = ""
    patches: list = field(default_factory=list)
    function_lists: dict = field(default_factory=dict)
    widescreen: object = None    # widescreen.Sites: the sites translated code widens
    vsync_query: tuple = ()      # func, counter, GPU status pointer, counter-1 pointer and cache


DEFAULT_STACK = 0x801FFFF0
_LAYOUT = ("load_address", "entry_pc", "text_size", "stack_base")


def _kseg0_alias(a):
    """Addresses written as physical offsets into the first 2 MiB are taken as their KSEG0 alias."""
    return a | 0x80000000 if 1 <= a <= 0x1FFFFF else a


def exe_header_layout(path):
    """(load address, entry, text size, stack word) of a PS-X EXE the runtime would load, or None."""
    inputs.note(path)
    try:
        if inputs.not_a_file(path):
            return None
        data = Path(path).read_bytes()
    except OSError:
        return None
    if len(data) < 2052 or data[:8] != b"PS-X EXE":
        return None
    pc0, _gp, t_addr, t_size = (_kseg0_alias(int.from_bytes(data[o:o + 4], "little")) if o != 0x1C else
                                int.from_bytes(data[o:o + 4], "little") for o in (0x10, 0x14, 0x18, 0x1C))
    stack = _kseg0_alias(int.from_bytes(data[0x38:0x3C], "little"))
    kseg0 = range(0x80000000, 0xA0000000)
    if (t_addr not in kseg0 or not 0 < t_size <= 0x200000 or t_addr + t_size > 0x80200000
            or pc0 not in kseg0 or len(data) != 2048 + t_size):
        return None
    return t_addr, pc0, t_size, stack


def _load_layout(game, p, cfg, exe_required):
    """load_address, entry_pc, text_size and stack_base: the keys, else the executable's header."""
    for key in _LAYOUT:
        if key in game:
            setattr(cfg, key, _hex_key(game, key, p, "game", f"game.{key}"))
            cfg.layout_keys.add(key)
    if len(cfg.layout_keys) == len(_LAYOUT):
        return
    header = exe_header_layout(cfg.exe_path) if cfg.exe_path is not None else None
    if cfg.load_address is None:
        if header is None:
            if not exe_required:
                return
            raise ConfigError("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header")
        cfg.load_address = header[0]
    if cfg.entry_pc is None:
        cfg.entry_pc = header[1] if header else cfg.load_address
    if cfg.text_size is None:
        if header is None:
            if not exe_required:
                return
            raise ConfigError("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header")
        cfg.text_size = (header[2] + 0xFFF) & ~0xFFF
    if cfg.stack_base is None:
        cfg.stack_base = header[3] if header and header[3] else DEFAULT_STACK


def load_game_config(path, exe_required=True, disc_names_exe=False):
    """Reads game.toml with the product reader's checks, the keys the generator uses and the
    [game] record. exe_required: without the load layout keys, an executable that cannot give
    them is an error (as for the product); the generator, which reads the executable itself (or
    from the disc) and names it when it cannot, passes False and leaves them None.
    disc_names_exe: the executable comes from a disc's SYSTEM.CNF, so [game] exe and
    [recompiler] seeds may be left out (exe_path and seeds None; without out_stem the stem is
    left None for the caller to derive from the disc's executable)."""
    p, doc = _load_toml(path, "game config not found: {}")
    root = find_project_root(p)
    if isinstance(doc.get("game"), dict):
        game = doc["game"]
    elif isinstance(doc.get("program"), dict):
        game = doc["program"]
    else:
        raise ConfigError(f"{p}: missing [game] (or [program]) block")
    name = _typed(game, "name", "str", p, "game", required=True)
    ident = _typed(game, "id", "str", p, "game", default="")
    exe_value = _typed(game, "exe", "str", p, "game")
    if exe_value is None:
        exe_value = _typed(game, "rom", "str", p, "game")
    if exe_value is None and not disc_names_exe:
        raise ConfigError(f"{p}: [game] missing 'exe' or 'rom' field")
    cfg = GameConfig(p, root, name, ident, resolve_path(root, exe_value) if exe_value is not None else None)
    cfg.region = _typed(game, "region", "str", p, "game", default="")
    cfg.players = _typed(game, "players", "int", p, "game", default=1)
    _load_layout(game, p, cfg, exe_required)
    if "discs" in game:
        cfg.discs = [resolve_path(root, d) for d in _strings(game, "discs", p, "game")]
    elif "disc" in game:
        cfg.discs = [resolve_path(root, _typed(game, "disc", "str", p, "game"))]
    cfg.disc_serials = _strings(game, "disc_serials", p, "game")
    if "disc_crc" in game:
        cfg.has_disc_crc = True
        cfg.disc_crc = _hex_key(game, "disc_crc", p, "game", "game.disc_crc")
    cfg.disc_sha1 = _typed(game, "disc_sha1", "str", p, "game", default="").lower()

    rec = doc.get("recompiler")
    if not isinstance(rec, dict):
        raise ConfigError(f"{p}: missing [recompiler] block")
    if "seeds" in rec:
        cfg.seeds = resolve_path(root, _typed(rec, "seeds", "str", p, "recompiler"))
    elif not disc_names_exe:
        raise ConfigError(f"{p}: [recompiler] missing 'seeds' field")
    if "bios_thunks" in rec:
        cfg.bios_thunks = resolve_path(root, _typed(rec, "bios_thunks", "str", p, "recompiler"))
    if "bios_config" in rec:
        cfg.bios_config = resolve_path(root, _typed(rec, "bios_config", "str", p, "recompiler"))
    cfg.out_dir = resolve_path(root, _typed(rec, "out_dir", "str", p, "recompiler", default="generated"))
    cfg.strict = _typed(rec, "strict", "bool", p, "recompiler", default=True)
    cfg.discovery = _typed(rec, "discovery", "str", p, "recompiler", default="whole-image")
    if cfg.discovery not in ("whole-image", "reachable"):
        raise ConfigError(f"{p}: [recompiler].discovery must be 'whole-image' or 'reachable'")
    stem = _typed(rec, "out_stem", "str", p, "recompiler")
    if stem is not None:
        cfg.out_stem = stem
    elif exe_value is not None:
        cfg.out_stem = derive_out_stem(exe_value.replace("\\", "/").split("/")[-1])

    seen_ids, seen_phys = set(), set()
    for t in _tables(rec, "patch", p, "recompiler"):
        pid = _typed(t, "id", "str", p, "recompiler.patch", required=True)
        addr = _hex_key(t, "address", p, "recompiler.patch", "recompiler.patch.address", required=True)
        exp = _hex_key(t, "expected", p, "recompiler.patch", "recompiler.patch.expected", required=True)
        rep = _hex_key(t, "replacement", p, "recompiler.patch", "recompiler.patch.replacement", required=True)
        note = _typed(t, "note", "str", p, "recompiler.patch", default="")
        if not pid:
            raise ConfigError("recompiler.patch.id must not be empty")
        if addr % 4:
            raise ConfigError(f"{p}: recompiler patch '{pid}' address 0x{addr:08X} is not instruction-aligned")
        if pid in seen_ids:
            raise ConfigError(f"{p}: duplicate [[recompiler.patch]] id '{pid}'")
        phys = addr & 0x1FFFFFFF
        if phys in seen_phys:
            raise ConfigError(f"{p}: duplicate [[recompiler.patch]] physical address 0x{phys:08X} "
                              "(KUSEG/KSEG aliases are one site)")
        seen_ids.add(pid)
        seen_phys.add(phys)
        cfg.patches.append(RecompilerPatch(pid, addr, exp, rep, note))

    cfg.widescreen = _widescreen_sites(doc, p)

    lists = cfg.function_lists
    for key in ("mod_function_entry_funcs", "hot_funcs", "load_charge_batch_funcs"):
        lists[key] = _hex_list(rec, key, p, "recompiler", "recompiler." + key)
    shards = doc.get("data_shards", {})
    if isinstance(shards, dict):
        lists["data_shards.funcs"] = _hex_list(shards, "funcs", p, "data_shards", "data_shards.funcs")
    accel = doc.get("load_accel", {})
    vq = accel.get("vsync_query") if isinstance(accel, dict) else None
    if isinstance(vq, dict):
        five = ("func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr", "timer1_cache_addr")
        present = sum(1 for k in five if k in vq)
        if present not in (0, 5):
            raise ConfigError(f"{p}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, "
                              "timer1_ptr_addr, and timer1_cache_addr must be set together")
        if present:
            cfg.vsync_query = tuple(_hex_key(vq, k, p, "load_accel.vsync_query", "load_accel.vsync_query." + k)
                                    for k in five)
            lists["load_accel.vsync_query.func"] = [cfg.vsync_query[0]]
    return cfg


def _widescreen_sites(doc, p):
    """The widescreen sites of [widescreen]: the address lists of [widescreen.cull], the keep,
    angle and aspect-cone sites, the signed x bounds, the backdrop x sites and the sprite
    functions."""
    ws = doc.get("widescreen", {})
    if not isinstance(ws, dict):
        return widescreen.Sites()
    cull = ws.get("cull", {}) if isinstance(ws.get("cull", {}), dict) else {}
    lists = {}
    for kind in widescreen.CULL_LISTS:
        key = kind + "_sites"
        lists[kind] = _hex_list(cull, key, p, "widescreen.cull", "widescreen.cull." + key)

    def addresses(tables, where):
        return [_hex_key(t, "address", p, where, where + ".address", required=True) for t in tables]

    lists["keep"] = addresses(_tables(cull, "keep", p, "widescreen.cull"), "widescreen.cull.keep")
    lists["angle"] = addresses(_tables(cull, "angle", p, "widescreen.cull"), "widescreen.cull.angle")
    cone = cull.get("aspect_cone", {})
    if isinstance(cone, dict):
        lists["aspect_cone"] = addresses(_tables(cone, "sites", p, "widescreen.cull.aspect_cone"),
                                         "widescreen.cull.aspect_cone.sites")
    lists["signed_x_bound"] = addresses(_tables(ws, "signed_x_bound", p, "widescreen"), "widescreen.signed_x_bound")
    backdrop = ws.get("backdrop", {})
    if isinstance(backdrop, dict):
        lists["backdrop_x"] = _hex_list(backdrop, "x_sites", p, "widescreen.backdrop", "widescreen.backdrop.x_sites")
    tags = _hex_list(ws, "sprite_tag_funcs", p, "widescreen", "widescreen.sprite_tag_funcs")
    bg = ws.get("bg2d", {})
    init_func, col_mask = 0, 63
    if isinstance(bg, dict):
        for key, kind in widescreen.BG2D_SITES.items():
            site = _hex_key(bg, key, p, "widescreen.bg2d", "widescreen.bg2d." + key, default=0)
            lists[kind] = [site] if site else []
        init_func = _hex_key(bg, "init_func", p, "widescreen.bg2d", "widescreen.bg2d.init_func", default=0)
        cols = bg.get("ring_cols", 64)
        if isinstance(cols, int) and cols > 0 and cols & (cols - 1) == 0:
            col_mask = cols - 1
    return widescreen.from_lists(lists, tags, init_func, col_mask)


# ---- seeds file -----------------------------------------------------------------------------

@dataclass
class Seed:
    address: int
    name: str = ""
    restore: bool = False


def load_seeds(path):
    """Reads a seeds file: one function entry a line, "ADDRESS [NAME] [restore]", '#' comments.

    ADDRESS is hexadecimal (guest address the code runs at). "restore" marks a routine that
    reloads a saved register context: its register jumps end with the state-restore escape.
    """
    p = Path(path)
    inputs.note(p)
    why = inputs.not_a_file(p)
    if why:
        raise ConfigError(f"{p}: cannot read the seeds file: {why}")
    try:
        lines = p.read_text(encoding="utf-8").splitlines()
    except UnicodeDecodeError as e:
        raise ConfigError(_not_utf8(p, e)) from None
    except OSError as e:
        raise ConfigError(f"{p}: cannot read the seeds file: {e.strerror}") from None
    seeds = []
    for n, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        tokens = line.split()
        if not re.fullmatch(r"(0[xX])?[0-9a-fA-F]{1,8}", tokens[0]):
            raise ConfigError(f"{p}:{n}: expected a hexadecimal address, got '{tokens[0]}'")
        addr = int(tokens[0], 16)
        if addr % 4:
            raise ConfigError(f"{p}:{n}: seed address 0x{addr:08X} is not instruction-aligned")
        seed = Seed(addr)
        for tok in tokens[1:]:
            if tok == "restore":
                seed.restore = True
            elif not seed.name:
                seed.name = tok
            else:
                raise ConfigError(f"{p}:{n}: unexpected '{tok}' after the seed's name")
        seeds.append(seed)
    return seeds
