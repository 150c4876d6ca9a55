"""Widescreen sites of translated game code.

game.toml's [widescreen] lists guest instructions whose results the widescreen engine widens (off-
screen tests, bounds, angles, backdrop coordinates) and the game's sprite functions. At each site
the translated code calls the same engine hook that the interpreter calls for RAM code, so the
game's main code widens the same way; the hooks check the instruction word themselves where a
site names one, and return the unwidened result while the picture is not widened.

Addresses compare with the KSEG bits dropped (& 1FFFFFFFh); each list keeps its first 64 entries
(16 backdrop sites), as the engine does.
"""

PHYS = 0x1FFFFFFF
LIST_CAP = 64
BACKDROP_CAP = 16

# [widescreen.cull] address lists, and the kind names the emitter uses.
CULL_LISTS = ("bias", "slti", "range", "slti_lower", "negsub", "vxrange", "depth", "plane_nx", "xclip_load")

# [widescreen.bg2d] sites of a scrolling background's streaming: key -> kind. Each hook takes the
# value the instruction computed (the packet-budget compare its two operands) and gives the one
# to use while the picture is widened.
BG2D_SITES = {
    "count_site": "bg2d_cols",
    "startcol_site": "bg2d_startcol",
    "startx_site": "bg2d_startx",
    "stream_left_site": "bg2d_stream_left",
    "stream_right_site": "bg2d_stream_right",
    "bufbase_site": "bg2d_bufbase",
    "cap_site": "bg2d_cap",
}
_BG2D_VALUE_HOOKS = {
    "bg2d_cols": "psx_ws_bg2d_cols",
    "bg2d_startx": "psx_ws_bg2d_startx",
    "bg2d_stream_left": "psx_ws_bg2d_stream_left",
    "bg2d_stream_right": "psx_ws_bg2d_stream_right",
}
BG2D_STAGE_INIT = "psx_ws_zol6_bg_stage_init();"


class Sites:
    """kind -> set of masked addresses; sprite_tag_funcs: masked function entries."""

    def __init__(self, kinds=None, sprite_tag_funcs=(), bg2d_init_func=0, bg2d_col_mask=63):
        self.kinds = {k: frozenset(v) for k, v in (kinds or {}).items() if v}
        self.sprite_tag_funcs = frozenset(a & PHYS for a in sprite_tag_funcs)
        self.bg2d_init_func = bg2d_init_func & PHYS
        self.bg2d_col_mask = bg2d_col_mask

    def __bool__(self):
        return bool(self.kinds or self.sprite_tag_funcs or self.bg2d_init_func)

    def at(self, addr):
        """The kinds of site at a guest address (a set, empty for none)."""
        a = addr & PHYS
        return {k for k, v in self.kinds.items() if a in v}

    def tags_sprites(self, entry_pc):
        return (entry_pc & PHYS) in self.sprite_tag_funcs

    def inits_background(self, entry_pc):
        """The background engine's stage set-up function: the stage clear runs at its entry."""
        return self.bg2d_init_func != 0 and (entry_pc & PHYS) == self.bg2d_init_func


def from_lists(lists, sprite_tag_funcs=(), bg2d_init_func=0, bg2d_col_mask=63):
    """Sites from kind -> address list (config order), capped like the engine's lists."""
    kinds = {}
    for k, addrs in lists.items():
        cap = BACKDROP_CAP if k == "backdrop_x" else LIST_CAP
        kinds[k] = {a & PHYS for a in list(addrs)[:cap]}
    return Sites(kinds, sprite_tag_funcs, bg2d_init_func, bg2d_col_mask)


# ---- emission -------------------------------------------------------------------------------

def _r(n):
    return "0u" if n == 0 else f"r[{n}]"


def _hx(v):
    return f"0x{v & 0xFFFFFFFF:08X}u"


def _compare_chain(i, kinds, signed_a, imm_expr, unsigned_imm):
    """The clauses of a compare site in the interpreter's order: (kind, C statement)."""
    pc, w = _hx(i.addr), _hx(i.word)
    a = "(int32_t)ws_a" if signed_a else "ws_a"
    clauses = []
    if "aspect_cone" in kinds and i.op in ("slt", "slti"):
        clauses.append(f"if (psx_ws_aspect_cone_site(cpu, {pc}, {w}, ws_r, &ws_o)) ws_r = ws_o;")
    if "keep" in kinds:
        clauses.append(f"if (psx_ws_cull_keep_site({pc}, {w}, ws_r, &ws_o)) ws_r = ws_o;")
    if i.op in ("slti", "sltiu") and "depth" in kinds:
        bound = f"psx_ws_depth_bound({imm_expr})"
        clauses.append(f"ws_r = {a} < {('(uint32_t)' + bound) if unsigned_imm else bound};")
    elif i.op == "slti" and "slti_lower" in kinds:
        clauses.append(f"ws_r = psx_ws_cull_slti_lower((int32_t)ws_a, {imm_expr}) != 0;")
    elif i.op == "slti" and "slti" in kinds:
        clauses.append(f"ws_r = psx_ws_cull_slti((int32_t)ws_a, {imm_expr}) != 0;")
    elif i.op == "sltiu" and "vxrange" in kinds:
        clauses.append(f"ws_r = psx_ws_cull_vxrange((int32_t)ws_a, (int32_t){imm_expr}) != 0;")
    elif i.op == "sltiu" and "range" in kinds:
        clauses.append(f"ws_r = ws_a < {imm_expr} + 2u * (uint32_t)psx_ws_activation_margin();")
    return clauses


def _chain_text(clauses):
    out = []
    for n, c in enumerate(clauses):
        out.append(c if n == 0 else "else " + c if c.startswith("if ") else "else { " + c + " }")
    return out


def _compare(i, step_line, kinds):
    if i.op == "slt":
        a, b, dest, signed = _r(i.rs), _r(i.rt), i.rd, True
        game = "(int32_t)ws_a < (int32_t)ws_b"
        imm = None
    elif i.op == "sltu":
        a, b, dest, signed = _r(i.rs), _r(i.rt), i.rd, False
        game = "ws_a < ws_b"
        imm = None
    elif i.op == "slti":
        a, b, dest, signed = _r(i.rs), None, i.rt, True
        imm = f"{i.simm}"
        game = f"(int32_t)ws_a < {imm}"
    else:  # sltiu: the immediate sign-extended, compared unsigned
        a, b, dest, signed = _r(i.rs), None, i.rt, False
        imm = f"{i.simm & 0xFFFFFFFF}u"
        game = f"ws_a < {imm}"
    clauses = _compare_chain(i, kinds, signed, imm, i.op == "sltiu")
    if not clauses:
        return None
    lines = [step_line, "{", f"  const uint32_t ws_a = {a};"]
    if b is not None:
        lines.append(f"  const uint32_t ws_b = {b};")
    uses_o = any("ws_o" in c for c in clauses)
    lines.append(f"  int32_t ws_r = {game}" + (", ws_o = ws_r;" if uses_o else ";"))
    lines += ["  " + c for c in _chain_text(clauses)]
    lines.append(f"  r[{dest}] = (uint32_t)ws_r;" if dest else "  (void)ws_r;")
    lines.append("}")
    return lines


# Instructions whose result register is rd; the other ALU forms and loads write rt.
_RD_FORMS = {"add", "addu", "sub", "subu", "and", "or", "xor", "nor", "sll", "srl", "sra", "sllv", "srlv", "srav"}
_RT_FORMS = {"addi", "addiu", "andi", "ori", "xori", "lui", "lb", "lbu", "lh", "lhu", "lw"}


def _bg2d(i, lines, kinds, load_dest, col_mask):
    """A background streaming site: the instruction's result passed through its hook; the budget
    compare replaced by the widened one. None when the form has no result to hook."""
    if "bg2d_cap" in kinds and i.op in ("slt", "slti", "sltu", "sltiu"):
        dest = i.rd if i.op in ("slt", "sltu") else i.rt
        if not dest:
            return None
        b = _r(i.rt) if i.op in ("slt", "sltu") else f"{_hx(i.simm)}"
        head = [lines[0]] if lines and lines[0].startswith("STEP") else []
        return head + [f"r[{dest}] = (uint32_t)psx_ws_bg2d_undercap((int32_t){_r(i.rs)}, (int32_t){b});"]
    if i.op in _RD_FORMS:
        dest = f"r[{i.rd}]" if i.rd else None
    elif i.op in _RT_FORMS:
        dest = load_dest if load_dest is not None else (f"r[{i.rt}]" if i.rt else None)
    else:
        return None
    if dest is None:
        return None
    post = []
    for kind, hook in _BG2D_VALUE_HOOKS.items():
        if kind in kinds:
            post.append(f"{dest} = (uint32_t){hook}((int32_t){dest});")
    if "bg2d_startcol" in kinds:
        post.append(f"{dest} = (uint32_t)psx_ws_bg2d_startcol((int32_t){dest}, {_hx(col_mask)});")
    if "bg2d_bufbase" in kinds:
        post.append(f"{dest} = psx_ws_zol6_bg_bufbase({dest});")
    return lines + post if post else None


def rewrite(i, lines, kinds, load_dest=None, col_mask=63):
    """The statements of instruction i (lines: its normal ones, the step first where it has one)
    with the hooks of its sites applied; lines unchanged when no hook applies to this form."""
    if not kinds:
        return lines
    if any(k.startswith("bg2d_") for k in kinds):
        out = _bg2d(i, lines, kinds, load_dest, col_mask)
        if out is not None:
            return out
    op = i.op
    pc, w = _hx(i.addr), _hx(i.word)
    if op in ("slt", "sltu", "slti", "sltiu"):
        step_line = lines[0] if lines and lines[0].startswith("STEP") else ""
        out = _compare(i, step_line, kinds)
        return [x for x in out if x] if out else lines
    if op in ("addi", "addiu") and kinds & {"angle", "bias"}:
        if not i.rt:
            return lines
        pre = [f"const uint32_t ws_a = {_r(i.rs)};"]
        post = [f"uint32_t ws_v = ws_a + {_hx(i.simm)};"]
        clauses = []
        if "angle" in kinds:
            post.append("int32_t ws_o = 0;")
            clauses.append(f"if (psx_ws_angle_site({pc}, {w}, &ws_o)) ws_v = (uint32_t)ws_o;")
        if "bias" in kinds:
            clauses.append("ws_v += (uint32_t)psx_ws_activation_margin();")
        post += _chain_text(clauses) + [f"r[{i.rt}] = ws_v;"]
        return _wrap(lines, pre, post)
    if op in ("sub", "subu") and i.rs == 0 and "negsub" in kinds and i.rd:
        pre = [f"const uint32_t ws_b = {_r(i.rt)};"]
        post = [f"r[{i.rd}] = (uint32_t)(-psx_ws_x_margin()) - ws_b;"]
        return _wrap(lines, pre, post)
    if op == "lui" and "signed_x_bound" in kinds and i.rt:
        post = [f"if (psx_ws_is_signed_x_bound_site({pc}, {w})) "
                f"r[{i.rt}] = (uint32_t)psx_ws_player_x_bound((int32_t)r[{i.rt}]);"]
        return _wrap(lines, [], post)
    if op == "lw" and kinds & {"plane_nx", "xclip_load"}:
        dest = load_dest if load_dest is not None else (f"r[{i.rt}]" if i.rt else None)
        if dest is None:
            return lines
        post = []
        if "plane_nx" in kinds:
            post.append(f"{dest} = (uint32_t)psx_ws_plane_nx((int32_t){dest});")
        if "xclip_load" in kinds:
            post.append(f"{dest} = (uint32_t)psx_ws_xclip_bound((int32_t){dest});")
        return lines + post
    if op == "sh" and "backdrop_x" in kinds:
        step_line = lines[0] if lines and lines[0].startswith("STEP") else ""
        ea = f"{_r(i.rs)} + {_hx(i.simm)}" if i.rs else _hx(i.simm)
        return [x for x in [step_line,
                            f"PSX_GEN_SH({ea}, (uint32_t)psx_ws_backdrop_x((int32_t)({_r(i.rt)} & 0xFFFFu))"
                            f" & 0xFFFFu, {pc});"] if x]
    return lines


def _wrap(lines, pre, post):
    """pre, the instruction's own statements and post in one block (after its step)."""
    head = [lines[0]] if lines and lines[0].startswith("STEP") else []
    body = lines[len(head):]
    return head + ["{"] + ["  " + s for s in pre + body + post] + ["}"]


SPRITE_TAG = "psx_ws_sprite_tag(cpu);"
