"""Writes the game.toml of our widescreen site program: every symbol ws_<kind>_<n> of its symbol
list becomes a site of that kind (with its instruction word where the kind names one), and
draw_sprite the sprite function.

    ws_config.py SYMBOLS EXE OUT_TOML
"""
import struct
import sys
from pathlib import Path

KEYED = {"keep": "widescreen.cull.keep", "angle": "widescreen.cull.angle",
         "signed_x_bound": "widescreen.signed_x_bound"}
LISTS = ("bias", "slti", "range", "slti_lower", "negsub", "vxrange", "depth", "plane_nx", "xclip_load")


def main(sym_path, exe_path, out_path):
    exe = Path(exe_path).read_bytes()
    t_addr = struct.unpack_from("<I", exe, 0x18)[0]
    syms = {}
    for line in Path(sym_path).read_text().split("\n"):
        if line.strip():
            addr, name = line.split()[:2]
            syms[name] = int(addr, 16) & 0xFFFFFFFF
    word = lambda a: struct.unpack_from("<I", exe, 2048 + a - t_addr)[0]
    sites = {}
    for name, addr in sorted(syms.items()):
        if name.startswith("ws_") and name.rsplit("_", 1)[-1].isdigit():
            sites.setdefault(name[3:].rsplit("_", 1)[0], []).append(addr)
    hx = lambda v: f'"0x{v:08X}"'
    seeds = Path(out_path).with_suffix(".seeds")
    seeds.write_text("# no seeds beyond the entry\n")
    out = ["[game]", 'name = "wscull"', f'exe = "{Path(exe_path).resolve()}"', "", "[recompiler]",
           f'seeds = "{seeds.resolve()}"', "", "[widescreen]",
           f"sprite_tag_funcs = [{hx(syms['draw_sprite'])}]", "", "[widescreen.cull]"]
    for kind in LISTS:
        if kind in sites:
            out.append(f"{kind}_sites = [{', '.join(hx(a) for a in sites[kind])}]")
    for kind, table in KEYED.items():
        for a in sites.get(kind, []):
            out += ["", f"[[{table}]]", f"address = {hx(a)}", f"expected = {hx(word(a))}"]
            if kind == "keep":
                out.append("result = 1")
    if "backdrop_x" in sites:
        out += ["", "[widescreen.backdrop]", f"x_sites = [{', '.join(hx(a) for a in sites['backdrop_x'])}]"]
    Path(out_path).write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:4])
