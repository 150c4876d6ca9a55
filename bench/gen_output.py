#!/usr/bin/env python3
"""Size and compile cost of the generator's output, the old emitter beside the current one.

For each input program it translates the whole text with both generators, then compiles every
generated C file as each tree's build compiles translated code (C11 with the flags its
ferrule/CMakeLists.txt gives them) in parallel jobs, the two outputs' files in turn so that both
see the same machine load, and reports: bytes of C per guest instruction, compiler CPU per guest
instruction (per instruction emitted, and per instruction of the text when the whole output is
compiled) and the peak memory of the largest compile job. With --bench-build (a configured
build folder with ramcode_bench built) it also translates the RAM-code workload with both,
links ramcode_bench around each translation and reports host instructions per guest instruction
(bench/ramcode/host_per_guest.py, callgrind).

    bench/gen_output.py --old REV [--jobs 5] [--synthetic-kib 512] [--exe EXE ...]
                        [--rom ROM PROFILE ...] [--old-sample-kib N] [--bench-build DIR] [--keep DIR]

The inputs: a synthetic program built from our own generated C with gcc-mipsel-linux-gnu (about
--synthetic-kib of text, with a few very large functions among many ordinary ones), and the
executables given with --exe (our test programs) and BIOS images given with --rom and their profile (our
BIOS stand-ins, translated as the build translates them). The old generator is taken from the git
revision REV of this tree. Compiling the old output of a large input takes hours, so with
--old-sample-kib only about that many KiB of its C are compiled and the figures per instruction
are those of the files compiled (the instructions of a file are counted from its comments).
"""
import argparse
import json
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CFLAGS = ["-march=r3000", "-mabi=32", "-EL", "-mno-abicalls", "-fno-pic", "-msoft-float", "-G0", "-O2",
          "-ffreestanding", "-fno-builtin", "-nostdlib", "-no-pie", "-static", "-w"]
INSN_COMMENT = re.compile(r"/\* [0-9A-F]{8}:? ")


# ---- the synthetic program ------------------------------------------------------------------

def _statement(rng, depth, nvars):
    v = lambda: f"v{rng.randrange(nvars)}"  # noqa: E731
    k = rng.randrange(1, 1 << rng.choice((4, 8, 15)))
    c = rng.randrange(8)
    if depth > 0 and c == 0:
        body = "\n".join(_statement(rng, depth - 1, nvars) for _ in range(rng.randrange(2, 5)))
        return f"if ({v()} > {k}u) {{\n{body}\n}} else {{ {v()} ^= {k}u; }}"
    if depth > 0 and c == 1:
        body = "\n".join(_statement(rng, depth - 1, nvars) for _ in range(rng.randrange(2, 4)))
        return f"for (unsigned i = 0; i < ({v()} & 7u); ++i) {{\n{body}\n}}"
    if c == 2:
        return f"{v()} = mem[({v()} + {k}u) & 255u] + {v()};"
    if c == 3:
        return f"mem[({v()} >> 3) & 255u] = {v()} * {k}u;"
    if c == 4:
        return f"{v()} = ({v()} << {rng.randrange(1, 31)}) | ({v()} >> {rng.randrange(1, 31)});"
    if c == 5:
        return f"{v()} += (int)(short){v()} / (int)({v()} | 1u);"
    if c == 6:
        return f"hmem[({v()} >> 1) & 127u] = (unsigned short)({v()} - {k}u);"
    return f"{v()} = {v()} {rng.choice('+-^&|')} {k}u;"


def synthetic_source(kib, seed=23):
    """C source of roughly `kib` KiB of MIPS text: many functions of tens to hundreds of
    instructions that call each other and switch over small ranges, and a few of thousands."""
    rng = random.Random(seed)
    out = ["typedef unsigned int u32;", "volatile u32 mem[256];", "volatile unsigned short hmem[128];",
           "u32 sink;"]
    # bytes of text per statement, roughly, at -O2
    n_small = max(4, kib * 1024 // 1760)
    names = []
    for n in range(n_small + 3):
        big = n < 3
        nvars = 8
        stmts = [_statement(rng, 3 if big else 2, nvars) for _ in range(rng.randrange(700, 900) if big
                                                                     else rng.randrange(8, 40))]
        name = f"f{n}"
        callees = [c for c in rng.sample(names, min(len(names), 3))] if names else []
        body = [f"u32 {name}(u32 a, u32 b) {{",
                "  u32 " + ", ".join(f"v{i} = a * {i + 1}u + b" for i in range(nvars)) + ";"]
        body += ["  " + s for s in stmts]
        if rng.random() < 0.4:
            body += ["  switch (v0 & 7u) {"] + [f"  case {c}: v{c % nvars} += {rng.randrange(99)}u; break;"
                                                for c in range(8)] + ["  default: break;", "  }"]
        for c in callees:
            body.append(f"  v1 += {c}(v2, v3);")
        body.append("  return " + " ^ ".join(f"v{i}" for i in range(nvars)) + ";")
        body.append("}")
        out += body
        names.append(name)
    out += ["u32 bench_main(void) {", "  u32 s = 0;"]
    out += [f"  s += {n}(s, {i}u);" for i, n in enumerate(names)]
    out += ["  sink = s;", "  return s;", "}"]
    return "\n".join(out) + "\n"


def build_synthetic(kib, work):
    cc = shutil.which("mipsel-linux-gnu-gcc")
    if not cc:
        sys.exit("gen_output: mipsel-linux-gnu-gcc not found (tools/setup-deps.sh installs it)")
    src = work / "synthetic.c"
    src.write_text(synthetic_source(kib))
    start = work / "start.S"
    start.write_text(".set noreorder\n.globl _start\n_start:\n  jal bench_main\n  nop\n1: j 1b\n  nop\n")
    elf, exe = work / "synthetic.elf", work / "synthetic.exe"
    subprocess.run([cc, *CFLAGS, "-T", str(ROOT / "cmake/guest/exe.ld"), "-Wl,--build-id=none", "-o", str(elf),
                    str(start), str(src)], check=True)
    subprocess.run([sys.executable, str(ROOT / "tools/psexe.py"), "exe", str(elf), str(exe)], check=True)
    return exe


# ---- translation and compiling --------------------------------------------------------------

def translate(cli, exe, out, profile=None):
    """Translates an executable (whole image), or a BIOS image with its profile."""
    shutil.rmtree(out, ignore_errors=True)
    t0 = time.monotonic()
    what = ["--exe", str(exe), "--discovery", "whole-image"] if profile is None else \
        ["--rom", str(exe), "--profile", str(profile)]
    p = subprocess.run([sys.executable, str(cli), "translate", *what, "--out", str(out),
                        "--stem", "Bench", "--json-progress"],
                       capture_output=True, text=True)
    if p.returncode:
        sys.exit(f"gen_output: {cli} failed on {exe}:\n{p.stdout[-2000:]}{p.stderr[-2000:]}")
    result = json.loads(p.stdout.strip().splitlines()[-1])
    return result, time.monotonic() - t0


def files_to_compile(out, sample_bytes=None):
    """The generated C files of a folder, or about sample_bytes of its part files."""
    files = sorted(out.glob("*.c"))
    if sample_bytes is None:
        return files
    parts = [f for f in files if "_part_" in f.name]
    rng = random.Random(1)
    rng.shuffle(parts)
    chosen, total = [], 0
    for f in parts:
        if total >= sample_bytes:
            break
        chosen.append(f)
        total += f.stat().st_size
    return sorted(chosen)


def generated_flags(root):
    """The flags a tree's build gives translated C (ferrule_generated_flags, or -g1 alone in the
    trees before it), after the build type's -O2; gcc's own parameters only for gcc."""
    text = (root / "ferrule/CMakeLists.txt").read_text()
    m = re.search(r"function\(ferrule_generated_(?:flags|debug_info) target\)(.*?)endfunction", text, re.S)
    flags = ["-O2", "-g1"]
    version = subprocess.run([os.environ.get("CC", "cc"), "--version"], capture_output=True, text=True).stdout
    gcc = "clang" not in version
    for cond, opts in re.findall(r"\$<(\$<.*?>+):([^>]*)>", m.group(1) if m else ""):
        if "C_COMPILER_ID:GNU" in cond and not gcc:
            continue
        flags += opts.split()
    return flags


def compile_interleaved(sides, jobs):
    """Compiles the files of every side (label, folder, include root, files) in parallel jobs,
    taking the sides' files in turn so that all of them see the same load, each with its tree's
    flags; returns per label (CPU s, peak RSS bytes of one job)."""
    cc = os.environ.get("CC", "cc")
    n = max(len(files) for _, _, _, files in sides)
    todo = []
    for k in range(n):
        for label, out, include_root, files in sides:
            todo += [(label, out, include_root, f) for f in files[k * len(files) // n:(k + 1) * len(files) // n]]
    totals = {label: [0.0, 0] for label, _, _, _ in sides}
    flags = {label: generated_flags(include_root) for label, _, include_root, _ in sides}
    running = {}
    while todo or running:
        while todo and len(running) < jobs:
            label, out, include_root, f = todo.pop(0)
            p = subprocess.Popen([cc, "-std=c11", *flags[label], "-c", "-w", "-I", str(include_root), "-I", str(out),
                                  "-o", os.devnull, str(f)])
            running[p.pid] = (label, f, p)  # held: a dropped Popen is reaped by the next one's clean-up
        pid, status, ru = os.wait4(-1, 0)
        if pid not in running:
            continue
        label, f, p = running.pop(pid)
        p.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        if os.waitstatus_to_exitcode(status):
            sys.exit(f"gen_output: compiling {f} failed")
        totals[label][0] += ru.ru_utime + ru.ru_stime
        totals[label][1] = max(totals[label][1], ru.ru_maxrss * 1024)
    return totals


def measure(name, exe, emitters, work, jobs, profile=None):
    """Translates exe (a BIOS image with profile) with every emitter (label, CLI, include root,
    sample bytes or None), compiles the outputs interleaved and returns one row per emitter."""
    rows, sides = [], []
    for label, cli, include_root, sample_bytes in emitters:
        out = work / name / label
        result, gen_s = translate(cli, exe, out, profile)
        files = files_to_compile(out, sample_bytes)
        sides.append((label, out, include_root, files))
        ins = result.get("instructions") or 1
        all_bytes = sum(f.stat().st_size for f in out.iterdir() if f.suffix in (".c", ".h"))
        rows.append({
            "input": name,
            "emitter": label,
            "text_bytes": exe.stat().st_size - (2048 if profile is None else 0),
            "instructions": ins,
            "functions": result.get("functions"),
            "resume_stubs": result.get("resume_stubs"),
            "c_bytes": all_bytes,
            "c_bytes_per_insn": round(all_bytes / ins, 1),
            "largest_file_bytes": max(f.stat().st_size for f in out.glob("*.c")),
            "generate_s": round(gen_s, 1),
            "files_compiled": len(files),
            "compiled_bytes": sum(f.stat().st_size for f in files),
            # instructions emitted in the files compiled, counted from their comments
            "compiled_insns": sum(len(INSN_COMMENT.findall(f.read_text())) for f in files),
        })
    totals = compile_interleaved(sides, jobs)
    for row in rows:
        cpu, peak = totals[row["emitter"]]
        row["compile_cpu_s"] = round(cpu, 1)
        row["compile_ms_per_insn"] = round(1000 * cpu / max(1, row["compiled_insns"]), 3)
        if row["files_compiled"] == len(list((work / name / row["emitter"]).glob("*.c"))):
            # the whole text: per instruction of the text (emitted ones count shared tails twice)
            row["compile_ms_per_distinct_insn"] = round(1000 * cpu / row["instructions"], 3)
        row["peak_job_mib"] = round(peak / 2**20, 1)
    return rows


def host_per_guest(bench_build, emitters, work):
    """Translates the RAM-code workload of bench_build with every emitter (label, CLI, include
    root), links a ramcode_bench around each translation (the build's own objects and libraries
    otherwise) and returns {label: host per guest text} of bench/ramcode/host_per_guest.py."""
    build = Path(bench_build).resolve()
    exe = build / "bench/ramcode/ramcode_bench_work.exe"
    cmds = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "bench/ramcode/ramcode_bench"],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    link = next(c for c in reversed(cmds) if " -o bench/ramcode/ramcode_bench " in c)
    compile_cmd = next(c for c in cmds if "Ramwork_part_000.c" in c and " -c " in c)
    incs = re.findall(r"(?:-I|-isystem )\S+", compile_cmd)
    cc = compile_cmd.split()[0]
    out = {}
    for label, cli, include_root in emitters:
        folder = work / "ramwork" / label
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([sys.executable, str(cli), "translate", "--exe", str(exe), "--discovery", "whole-image",
                        "--out", str(folder), "--stem", "Ramwork", "--parts", "2"], check=True, capture_output=True)
        objs = []
        for c in sorted(folder.glob("Ramwork_*.c")):
            if c.name.endswith("_game.c"):
                continue
            o = c.with_suffix(".o")
            inc = [x for x in incs if "ramcode_bench_work_c" not in x and not x.endswith(str(ROOT))]
            subprocess.run([cc, "-std=c11", *generated_flags(include_root), "-w", "-I", str(folder),
                            "-I", str(include_root), *" ".join(inc).split(), "-c", "-o", str(o), str(c)], check=True)
            objs.append(str(o))
        lib = folder / "libramwork.a"
        subprocess.run(["ar", "rcs", str(lib), *objs], check=True)
        binary = folder / "ramcode_bench"
        cmd = link.removeprefix(": && ").split(" && ")[0]
        cmd = cmd.replace("bench/ramcode/libramcode_bench_work_c.a", str(lib)).replace(
            "-o bench/ramcode/ramcode_bench", f"-o {binary}")
        subprocess.run(cmd, shell=True, cwd=build, check=True)
        line = subprocess.run([sys.executable, str(ROOT / "bench/ramcode/host_per_guest.py"), str(binary)],
                              capture_output=True, text=True, check=True).stdout.strip().splitlines()[-1]
        out[label] = line.split(": ", 1)[1]
    return out


def old_tree(rev, work):
    """The tree of git revision rev, extracted into work/old-tree."""
    work.mkdir(parents=True, exist_ok=True)
    old_root = work / "old-tree"
    shutil.rmtree(old_root, ignore_errors=True)
    old_root.mkdir()
    # the whole tree: the generated sources include headers from several folders of it
    tar = subprocess.run(["git", "-C", str(ROOT), "archive", rev], capture_output=True, check=True).stdout
    subprocess.run(["tar", "-x", "-C", str(old_root)], input=tar, check=True)
    return old_root


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--old", required=True, help="git revision of the old generator")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--synthetic-kib", type=int, default=512)
    ap.add_argument("--exe", action="append", default=[], help="a further executable to measure")
    ap.add_argument("--rom", nargs=2, action="append", default=[], metavar=("ROM", "PROFILE"),
                    help="a BIOS image and its profile to measure")
    ap.add_argument("--old-sample-kib", type=int, help="compile only about this much of the old output")
    ap.add_argument("--bench-build", help="a build folder with ramcode_bench built: host instructions per guest "
                                          "instruction of both translations of its workload")
    ap.add_argument("--keep", help="keep the work folder here")
    args = ap.parse_args()

    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="gen_output."))
    old_root = old_tree(args.old, work)

    inputs = []
    if args.synthetic_kib:
        inputs.append(("synthetic", build_synthetic(args.synthetic_kib, work), None))
    inputs += [(Path(e).stem, Path(e), None) for e in args.exe]
    inputs += [(Path(r).stem, Path(r), Path(p)) for r, p in args.rom]
    rows = []
    for name, exe, profile in inputs:
        emitters = [("old", old_root / "ferrule/ferrule_cli.py", old_root,
                     None if args.old_sample_kib is None else args.old_sample_kib * 1024),
                    ("new", ROOT / "ferrule/ferrule_cli.py", ROOT, None)]
        for row in measure(name, exe, emitters, work, args.jobs, profile):
            rows.append(row)
            print(json.dumps(row), flush=True)
    keys = ["input", "emitter", "text_bytes", "instructions", "c_bytes_per_insn", "largest_file_bytes",
            "resume_stubs", "files_compiled", "compile_ms_per_insn", "compile_ms_per_distinct_insn", "peak_job_mib",
            "generate_s"]
    print("\n| " + " | ".join(keys) + " |\n|" + "---|" * len(keys))
    for r in rows:
        print("| " + " | ".join(str(r.get(k)) for k in keys) + " |")
    if args.bench_build:
        speed = host_per_guest(args.bench_build, [("old", old_root / "ferrule/ferrule_cli.py", old_root),
                                                  ("new", ROOT / "ferrule/ferrule_cli.py", ROOT)], work)
        print()
        for label, line in speed.items():
            print(f"ramcode workload, {label} generator: {line}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
