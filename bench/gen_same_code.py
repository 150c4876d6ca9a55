#!/usr/bin/env python3
"""Whether a change of the generator's text changed the code the compiler makes of it.

Translates each input program with the generator of git revision REV and with the current one,
then compiles, file by file, every part file of the old output beside a file of the same
functions, in the same order, taken from the new output (so a different cut into files does not
count), both at -O2, and compares their disassembly. Exits 1 when any file differs.

    bench/gen_same_code.py --old REV [--synthetic-kib 64] [--exe EXE ...] [--jobs 4] [--keep DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gen_output  # noqa: E402

ROOT = gen_output.ROOT
FUNC_START = re.compile(r"^(?:/\* [^\n]*\*/\n)?void (\w+)\(CPUState \*cpu\) \{$", re.M)


def split_functions(text):
    """(the part file's head, {function name: its text}) of a part file."""
    starts = list(FUNC_START.finditer(text))
    head = text[:starts[0].start()] if starts else text
    ends = [m.start() for m in starts[1:]] + [len(text)]
    return head, {m.group(1): text[m.start():e] for m, e in zip(starts, ends)}


def disassembly(src, include_root, out_dir, obj):
    subprocess.run([os.environ.get("CC", "cc"), "-std=c11", "-O2", "-c", "-w", "-I", str(include_root),
                    "-I", str(out_dir), "-o", str(obj), str(src)], check=True)
    text = subprocess.run(["objdump", "-d", "-r", "--no-show-raw-insn", str(obj)], capture_output=True,
                          text=True, check=True).stdout
    return text.split("Disassembly of section", 1)[-1]  # past the line naming the object file


def compare(old_out, old_root, new_out, work, jobs):
    """Names of the old part files whose functions compile differently from the new text."""
    new_head, new_funcs = None, {}
    for f in sorted(new_out.glob("*_part_*.c")):
        head, funcs = split_functions(f.read_text())
        new_head = new_head if new_head is not None else head
        new_funcs.update(funcs)
    pairs = []
    for f in sorted(old_out.glob("*_part_*.c")):
        _, funcs = split_functions(f.read_text())
        missing = sorted(set(funcs) - set(new_funcs))
        if missing:
            sys.exit(f"gen_same_code: {f.name}: {len(missing)} functions are not in the new output "
                     f"(first {missing[0]}): the two generators translate differently, not only the text")
        regrouped = work / f"new_{f.name}"
        regrouped.write_text(new_head + "".join(new_funcs[n] for n in funcs))
        pairs.append((f, regrouped))

    def same(pair):
        old, new = pair
        a = disassembly(old, old_root, old_out, work / f"old_{old.stem}.o")
        b = disassembly(new, ROOT, new_out, work / f"new_{old.stem}.o")
        return old.name, a == b

    with ThreadPoolExecutor(jobs) as ex:
        results = list(ex.map(same, pairs))
    return len(results), [name for name, ok in results if not ok]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--old", required=True, help="git revision of the old generator")
    ap.add_argument("--synthetic-kib", type=int, default=64)
    ap.add_argument("--exe", action="append", default=[], help="a further executable to translate")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep", help="keep the work folder here")
    args = ap.parse_args()

    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="gen_same_code."))
    old_root = gen_output.old_tree(args.old, work)

    inputs = [(Path(e).stem, Path(e)) for e in args.exe]
    if args.synthetic_kib:
        inputs.insert(0, ("synthetic", gen_output.build_synthetic(args.synthetic_kib, work)))
    failed = False
    for name, exe in inputs:
        outs = {}
        for label, root in (("old", old_root), ("new", ROOT)):
            outs[label] = work / name / label
            gen_output.translate(root / "ferrule/ferrule_cli.py", exe, outs[label])
        cmp_dir = work / name / "objects"
        cmp_dir.mkdir(exist_ok=True)
        n, differ = compare(outs["old"], old_root, outs["new"], cmp_dir, args.jobs)
        print(f"{name}: {n} part files, {n - len(differ)} compile to the same code"
              + (f"; differ: {', '.join(differ)}" if differ else ""), flush=True)
        failed |= bool(differ)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
