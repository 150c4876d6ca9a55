#!/usr/bin/env python3
"""Records the discs of a multi-disc game in its game.toml.

  update_disc_set.py --game-toml game.toml DISC [DISC ...]

Sets the key `discs` of the [game] table (or [program] without one) to the given disc images in
their order, and leaves every other line of the file as it stands. Paths inside the project root
are written relative to it. The file is replaced only after the new text has been read back with
the expected discs. Exit 0 when the set was recorded, 1 with a message otherwise.
"""
import argparse
import os
import re
import sys
import tomllib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
from recomp.configs import find_project_root  # noqa: E402

_HEADER = re.compile(r"^\s*\[\s*([A-Za-z0-9_.\-\"' ]+?)\s*\]\s*(#.*)?$")
_ARRAY_HEADER = re.compile(r"^\s*\[\[")
_DISCS_KEY = re.compile(r"^(\s*)discs\s*=")


class DiscSetError(Exception):
    pass


def toml_string(text):
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\u{ord(ch):04X}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def _value_end(lines, row, col):
    """(row, column) just after the value that starts at lines[row][col] (an array may span lines)."""
    depth = 0
    r, c = row, col
    while r < len(lines):
        line = lines[r]
        while c < len(line):
            ch = line[c]
            if ch in "\"'":
                triple = line.startswith(ch * 3, c)
                quote = ch * 3 if triple else ch
                c += len(quote)
                while True:
                    if r >= len(lines):
                        raise DiscSetError("unterminated string in the discs value")
                    line = lines[r]
                    if quote[0] == '"' and c < len(line) and line[c] == "\\":
                        c += 2
                        continue
                    if line.startswith(quote, c):
                        c += len(quote)
                        break
                    if c >= len(line):
                        r, c = r + 1, 0
                        if not triple:
                            raise DiscSetError("unterminated string in the discs value")
                        continue
                    c += 1
                continue
            if ch == "#":
                break
            if ch == "[":
                depth += 1
            elif ch == "]":
                depth -= 1
                if depth == 0:
                    return r, c + 1
            elif depth == 0 and not ch.isspace():
                # a scalar value ends at the end of its line (or at a comment)
                end = line.find("#", c)
                return r, len(line) if end < 0 else end
            c += 1
        r, c = r + 1, 0
    raise DiscSetError("the discs value does not end")


def rewrite(text, discs_value):
    """The text with the game table's discs key set to discs_value (added when absent)."""
    lines = text.split("\n")
    headers = []  # (line, table name or None for an array of tables)
    for n, line in enumerate(lines):
        if _ARRAY_HEADER.match(line):
            headers.append((n, None))
        else:
            m = _HEADER.match(line)
            if m:
                headers.append((n, m.group(1).strip().strip("\"'")))
    names = [h[1] for h in headers]
    want = "game" if "game" in names else "program"
    if want not in names:
        raise DiscSetError("no [game] table")
    k = names.index(want)
    start = headers[k][0]
    end = headers[k + 1][0] if k + 1 < len(headers) else len(lines)
    new_line = f"discs = {discs_value}"
    for n in range(start + 1, end):
        m = _DISCS_KEY.match(lines[n])
        if m:
            col = lines[n].index("=") + 1
            while col < len(lines[n]) and lines[n][col] in " \t":
                col += 1
            r, c = _value_end(lines, n, col)
            rest = lines[r][c:]
            lines[n:r + 1] = [m.group(1) + new_line + rest]
            return "\n".join(lines)
    at = end
    while at > start + 1 and not lines[at - 1].strip():
        at -= 1
    lines.insert(at, new_line)
    return "\n".join(lines)


def record_disc_set(game_toml, discs):
    path = Path(os.path.abspath(game_toml))
    try:
        text = path.read_text(encoding="utf-8")
        doc = tomllib.loads(text)
    except OSError as e:
        raise DiscSetError(f"{path}: cannot read: {e.strerror}") from None
    except tomllib.TOMLDecodeError as e:
        raise DiscSetError(f"TOML syntax error in {path}: {e}") from None
    if not isinstance(doc.get("game", doc.get("program")), dict):
        raise DiscSetError(f"{path}: missing [game] (or [program]) block")
    root = find_project_root(path)
    values = []
    for d in discs:
        if not d:
            raise DiscSetError("an empty disc path")
        p = Path(os.path.abspath(d))
        try:
            values.append(p.relative_to(root).as_posix())
        except ValueError:
            values.append(str(p))
    new = rewrite(text, "[" + ", ".join(toml_string(v) for v in values) + "]")
    try:
        check = tomllib.loads(new)
    except tomllib.TOMLDecodeError as e:
        raise DiscSetError(f"{path}: the updated file would not parse ({e}); left unchanged") from None
    table = check.get("game", check.get("program"))
    if table.get("discs") != values:
        raise DiscSetError(f"{path}: the updated file would not hold the disc set; left unchanged")
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(new, encoding="utf-8")
    os.replace(tmp, path)
    return values


def main(argv=None):
    ap = argparse.ArgumentParser(description="Records the discs of a multi-disc game in game.toml.")
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("discs", nargs="+")
    args = ap.parse_args(argv)
    try:
        values = record_disc_set(args.game_toml, args.discs)
    except DiscSetError as e:
        print(f"ferrule: error: {e}", file=sys.stderr)
        return 1
    print(f"ferrule: recorded {len(values)} discs in {args.game_toml}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
