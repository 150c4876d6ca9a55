#!/usr/bin/env python3
"""Old and new in one run: the speed of the path a user plays, for two build folders side by side.

    compare_builds.py KIND OLD_BUILD NEW_BUILD [--runs N] [--callgrind]

Each build folder is a configured and built tree (build/default of a worktree). Kinds:

  draw      the translated 600-frame drawing run (the program translated by generate)
  interp    the same program interpreted from RAM, as a disc without a rebuild runs; with
            --callgrind also host instructions per program instruction
  openbios  the OpenBIOS boot (translated BIOS, the program interpreted) to the drawing program's
            frame
  startup   headless start-up to the first guest instruction with a small data track and with a
            700 MB one (the same disc, its data track grown sparse), in wall and CPU time
  gp0mem    peak memory of a minute of guest time sending 10,000 GP0 commands a frame

Reported per build: the median CPU time (user + system) of N child runs and the guest time they
ran as a multiple of it; with --callgrind, one run under callgrind per build: its instruction
count, and the device catch-up's share of it inclusive and without the GPU commands it carries
out. The guest programs come from the new build (the old one may predate them).
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FRAME_CYCLES = 564480
HALTING = b"ferrule bios: === halting ===\n"
FIRST_INSN = b"ferrule runtime: executing from PC="
BIG_TRACK = 700 * 1000 * 1000


def make_disc(work, exe, cnf):
    src = os.path.join(work, "src")
    os.makedirs(src, exist_ok=True)
    shutil.copy(exe, os.path.join(src, "PSX.EXE"))
    with open(os.path.join(src, "SYSTEM.CNF"), "w", newline="") as f:
        f.write(cnf)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "discmaker.py"), "disc", "--dir", src, "--out",
                    os.path.join(work, "disc"), "--audio-seconds", "1"], stdout=subprocess.DEVNULL, check=True)
    return os.path.join(work, "disc", "disc.cue")


def run(args, cwd, interrupt_at=None, kill=False, keep_output=False):
    """CPU seconds of the child, its peak resident memory in KiB and the wall seconds to
    interrupt_at (or to its end). Once interrupt_at appears the child is sent Ctrl-C, or killed
    outright with kill (its CPU time then ends there)."""
    env = dict(os.environ, SDL_AUDIO_DRIVER="dummy")
    env.pop("DISPLAY", None)
    t0 = time.monotonic()
    p = subprocess.Popen(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    out = b""
    wall = None
    while True:
        chunk = p.stdout.read1(65536)
        if not chunk:
            break
        out += chunk
        if interrupt_at and interrupt_at in out:
            wall = time.monotonic() - t0
            p.send_signal(signal.SIGKILL if kill else signal.SIGINT)
            interrupt_at = None
    _, status, usage = os.wait4(p.pid, 0)
    if wall is None:
        wall = time.monotonic() - t0
    if status != 0 and not kill:
        sys.exit("the run failed:\n" + out.decode(errors="replace")[-2000:])
    if kill and interrupt_at:
        sys.exit("the run ended before " + interrupt_at.decode() + ":\n" + out.decode(errors="replace")[-2000:])
    result = (usage.ru_utime + usage.ru_stime, usage.ru_maxrss, wall)
    return result + (out,) if keep_output else result


def product(build, xlate=False):
    if xlate:
        return os.path.join(build, "bench", "app", "ferrule_standin_xlate600")
    return os.path.join(build, "tests", "app", "ferrule_standin")


def cd_shell_args(build, new, work, cue):
    # The product's stand-in BIOS is translated from the ROM image of its own build.
    return ["--headless", "--renderer", "software", "--bios", os.path.join(build, "tests", "app", "app_cdboot_rom.rom"),
            "--disc", cue, "--memcard-dir", os.path.join(work, "cards")]


def workload(kind, build, new, work):
    """The child's arguments, the text to interrupt it at and its guest seconds (a function)."""
    app = os.path.join(new, "tests", "app")
    if kind in ("draw", "interp"):
        cue = make_disc(work, os.path.join(app, "app_draw600.exe"), "BOOT = cdrom:\\PSX.EXE;1\r\n")
        args = [product(build, kind == "draw")] + cd_shell_args(build, new, work, cue)
        if kind == "draw":
            args += ["--game", os.path.join(build, "bench", "app", "ferrule_standin_xlate600_files", "game.toml")]
        return args, None, lambda: 600 / 60.0
    if kind == "gp0mem":
        cue = make_disc(work, os.path.join(new, "bench", "app", "bench_gp0_flood.exe"), "BOOT = cdrom:\\PSX.EXE;1\r\n")
        return [product(build)] + cd_shell_args(build, new, work, cue), None, lambda: 3600 / 60.0
    cue = make_disc(work, os.path.join(app, "app_draw.exe"),
                    "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n")
    figures = os.path.join(work, "figures.bin")
    args = [os.path.join(build, "tests", "app", "openbios", "app_openbios_tests"), "--boot-child", work, cue, figures,
            "translated"]

    def guest_seconds():
        with open(figures, "rb") as f:
            return float(f.readline().split()[0]) / FRAME_CYCLES / 60.0
    return args, HALTING, guest_seconds


def callgrind_shares(out_file):
    """Total instructions, and the catch-up's inclusive share with and without the GPU commands."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", out_file], capture_output=True, text=True).stdout
    total = catch_up = gpu = 0
    for line in text.splitlines():
        fields = line.split()
        if not fields or not fields[0][0].isdigit():
            continue
        count = int(fields[0].replace(",", ""))
        if "PROGRAM TOTALS" in line:
            total = count
        elif "psx_devices_service_to_now" in line and "[" in line:
            catch_up = max(catch_up, count)
        elif "gpu_write_gp0_words" in line and "[" in line:
            gpu = max(gpu, count)
    return total, catch_up, gpu


def compare_startup(label, build, new, runs):
    """Start-up to the first guest instruction, small data track against a 700 MB one."""
    work = tempfile.mkdtemp(prefix="ferrule-compare-")
    try:
        cue = make_disc(work, os.path.join(new, "tests", "app", "app_draw.exe"), "BOOT = cdrom:\\PSX.EXE;1\r\n")
        big = os.path.join(work, "big")
        shutil.copytree(os.path.join(work, "disc"), big)
        data = os.path.join(big, "disc_01.bin")
        size = os.path.getsize(data)
        with open(data, "r+b") as f:
            f.truncate(size + (BIG_TRACK - size) // 2352 * 2352)  # whole sectors of zeros, sparse
        figures = {}
        for name, disc in (("small", cue), ("700 MB", os.path.join(big, "disc.cue"))):
            args = [product(build)] + cd_shell_args(build, new, work, disc)
            samples = [run(args, work, FIRST_INSN, kill=True) for _ in range(runs)]
            figures[name] = (statistics.median(s[2] for s in samples), statistics.median(s[0] for s in samples))
        (ws, cs), (wb, cb) = figures["small"], figures["700 MB"]
        print(f"startup {label}: small track {1000 * ws:.0f} ms wall ({1000 * cs:.0f} ms CPU), 700 MB track "
              f"{1000 * wb:.0f} ms wall ({1000 * cb:.0f} ms CPU): {1000 * (wb - ws):+.0f} ms", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kind", choices=["draw", "interp", "openbios", "startup", "gp0mem"])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--callgrind", action="store_true")
    a = ap.parse_args()
    new = os.path.abspath(a.new)
    for label, build in (("old", a.old), ("new", a.new)):
        build = os.path.abspath(build)
        if a.kind == "startup":
            compare_startup(label, build, new, a.runs)
            continue
        work = tempfile.mkdtemp(prefix="ferrule-compare-")
        try:
            args, interrupt_at, guest_seconds = workload(a.kind, build, new, work)
            samples = [run(args, work, interrupt_at) for _ in range(a.runs)]
            cpu = statistics.median(s[0] for s in samples)
            guest = guest_seconds()
            line = f"{a.kind} {label}: {cpu:.3f} s CPU for {guest:.2f} s of guest time, {guest / cpu:.1f}x real time"
            if a.kind == "gp0mem":
                line += f", peak memory {max(s[1] for s in samples) / 1024:.1f} MiB"
            if a.callgrind:
                out = os.path.join(work, "callgrind.out")
                *_, text = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + args, work,
                               interrupt_at, keep_output=True)
                total, catch_up, gpu = callgrind_shares(out)
                line += (f"; {total:,} instructions, catch-up {100.0 * catch_up / total:.1f}% inclusive, "
                         f"{100.0 * (catch_up - gpu) / total:.1f}% without the GPU commands")
                insns = re.search(rb"dirty_insns=(\d+)", text)
                if a.kind == "interp" and insns and int(insns.group(1)):
                    line += f"; {total / int(insns.group(1)):.0f} host instructions per program instruction"
            print(line, flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
