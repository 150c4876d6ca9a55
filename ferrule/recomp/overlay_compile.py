"""Compiles captured RAM code into native overlay shards for the runtime's shard cache.

Reads the capture file (a JSON list of windows: "load_addr", "size", "bytes_b64" and the entry
addresses the runtime dispatched), follows each entry's control flow inside its window to find the
function's words, writes them with the shard mode, and builds each shard with gcc or tcc. A shard is
written under a temporary name and renamed into place (with its ".ranges" manifest first), readable
by others but writable only by this user, then announced on standard output:

    PSX_SHARD_PUBLISHED <path>
    PSX_SHARD_RESULT ok=N failed=N skipped=N elapsed_ms=N

ok counts shards built now, failed shards whose build failed, skipped functions the shard mode
refuses and shards already in the cache.
"""
import base64
import json
import os
import subprocess
import tempfile
import time
from pathlib import Path

from .mips import decode
from .shard_emit import Function, ShardError, emit_shard

SHARD_SUFFIX = ".so"
MAX_FUNCTION_WORDS = 16384


class CompileError(Exception):
    pass


def _addr(v):
    return int(v, 16) if isinstance(v, str) else int(v)


def read_windows(path):
    """[(base, image bytes, [entry addresses])] of the capture file: the entries the runtime
    dispatched, and the first word of every run of executed words."""
    try:
        data = json.loads(Path(path).read_text())
    except (OSError, ValueError) as e:
        raise CompileError(f"cannot read the capture file {path}: {e}")
    if not isinstance(data, list):
        raise CompileError(f"{path}: not a list of capture windows")
    out = []
    for w in data:
        try:
            base = _addr(w["load_addr"]) | 0x80000000
            image = base64.b64decode(w["bytes_b64"])
            entries = {(_addr(a) & 0x1FFFFFFF) | 0x80000000
                       for key in ("dispatch_entry_pcs", "function_entry_pcs") for a in w.get(key, [])}
            # code the interpreter ran from a call: the first word of each executed run
            executed = {(_addr(a) & 0x1FFFFFFF) | 0x80000000 for a in w.get("executed_pcs", [])}
            entries |= {a for a in executed if a - 4 not in executed}
            entries = sorted(entries)
        except (KeyError, ValueError, TypeError) as e:
            raise CompileError(f"{path}: malformed window: {e}")
        out.append((base, image, entries))
    return out


def function_words(image, base, entry):
    """Addresses of the words reached from entry inside the window: branches followed both ways, a
    jump followed when it stays inside, calls stepped over, a register jump the end of a path."""
    end = base + len(image) - (len(image) % 4)
    seen, todo = set(), [entry]

    def word(a):
        o = a - base
        return int.from_bytes(image[o:o + 4], "little")

    while todo:
        pc = todo.pop()
        while base <= pc < end and pc not in seen:
            if len(seen) >= MAX_FUNCTION_WORDS:
                raise ShardError(f"{entry:08X}: function too large")
            seen.add(pc)
            ins = decode(word(pc), pc)
            if not ins.has_delay_slot:
                pc += 4
                continue
            if base <= pc + 4 < end:
                seen.add(pc + 4)  # the delay slot
            if ins.op == "jr":
                break
            if ins.op == "j":
                pc = ins.branch_target
                continue
            if not ins.links:
                todo.append(ins.branch_target)
            pc += 8
    return sorted(seen)


def ranges_of(words):
    out = []
    for a in words:
        if out and out[-1][0] + out[-1][1] == a:
            out[-1][1] += 4
        else:
            out.append([a, 4])
    return [(s, n) for s, n in out]


def _publish(tmp, final):
    os.chmod(tmp, 0o644)
    os.replace(tmp, final)


def build_shard(c_text, manifest, stem, out_dir, compiler, cc, include):
    """Builds one shard into out_dir; its path."""
    final = out_dir / f"{stem}{SHARD_SUFFIX}"
    with tempfile.TemporaryDirectory(prefix=".compile-", dir=out_dir) as work:
        work = Path(work)
        src = work / f"{stem}.c"
        src.write_text(c_text)
        lib = work / f"{stem}{SHARD_SUFFIX}"
        argv = [cc, "-shared"]
        if compiler == "gcc":
            argv += ["-fPIC", "-O1"]
        argv += ["-I", str(include), "-o", str(lib), str(src)]
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        if r.returncode != 0 or not lib.is_file():
            raise CompileError(f"{stem}: {compiler} failed ({r.returncode}): {r.stdout.strip()[-400:]}")
        ranges = work / f"{stem}.ranges"
        ranges.write_text(manifest)
        _publish(ranges, out_dir / f"{stem}.ranges")
        _publish(lib, final)
    return final


def compile_overlays(captures, out_dir, compiler, include, tcc=None, log=print):
    """Compiles every window of the capture file; (ok, failed, skipped)."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    out_dir = out_dir.resolve()
    cc = (tcc or "tcc") if compiler == "tcc" else os.environ.get("CC", "gcc")
    ok = failed = skipped = 0
    for base, image, entries in read_windows(captures):
        funcs = []
        for entry in entries:
            try:
                fn = Function(entry, ranges_of(function_words(image, base, entry)))
                emit_shard(image, base, [fn])  # refused functions stay interpreted
                funcs.append(fn)
            except ShardError as e:
                log(f"skipped: {e}")
                skipped += 1
        if not funcs:
            continue
        c_text, manifest, stem = emit_shard(image, base, funcs)
        if (out_dir / f"{stem}{SHARD_SUFFIX}").exists():
            skipped += 1
            continue
        try:
            path = build_shard(c_text, manifest, stem, out_dir, compiler, cc, include)
        except (CompileError, OSError) as e:
            log(f"failed: {e}")
            failed += 1
            continue
        print(f"PSX_SHARD_PUBLISHED {path}", flush=True)
        ok += 1
    return ok, failed, skipped


def run_compile_overlays(args, log=print):
    """The compile-overlays command; exit status 0 when every shard built."""
    t0 = time.monotonic()
    captures = args.captures or os.environ.get("PSX_OVERLAY_CAPTURES", "")
    out_dir = args.out_dir or os.environ.get("PSX_OVERLAY_CACHE_DIR", "")
    include = args.runtime_include or str(Path(__file__).resolve().parents[2])
    try:
        if not captures or not out_dir:
            raise CompileError("no capture file or shard folder (--captures/--out-dir or PSX_OVERLAY_*)")
        ok, failed, skipped = compile_overlays(captures, out_dir, args.compiler, include, args.tcc, log)
    except (CompileError, OSError) as e:
        log(f"error: {e}")
        print("PSX_SHARD_RESULT ok=0 failed=1 skipped=0", flush=True)
        return 1
    ms = int((time.monotonic() - t0) * 1000)
    print(f"PSX_SHARD_RESULT ok={ok} failed={failed} skipped={skipped} elapsed_ms={ms}", flush=True)
    return 0 if failed == 0 else 1
