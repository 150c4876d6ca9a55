#!/usr/bin/env python3
"""Old and new in one run: the translated 600-frame drawing run (draw) or the OpenBIOS boot to the
drawing program's frame (openbios) of two build folders, side by side.

    compare_builds.py draw|openbios OLD_BUILD NEW_BUILD [--runs N] [--callgrind]

Each build folder is a configured and built tree (build/default of a worktree). Reported per
build: the median CPU time (user + system) of N child runs and the guest time they ran as a
multiple of it; with --callgrind, one run under callgrind per build: its instruction count, and
the device catch-up's share of it inclusive and without the GPU commands it carries out.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FRAME_CYCLES = 564480
HALTING = b"ferrule bios: === halting ===\n"


def make_disc(work, exe, cnf):
    src = os.path.join(work, "src")
    os.makedirs(src)
    shutil.copy(exe, os.path.join(src, "PSX.EXE"))
    with open(os.path.join(src, "SYSTEM.CNF"), "w", newline="") as f:
        f.write(cnf)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "discmaker.py"), "disc", "--dir", src, "--out",
                    os.path.join(work, "disc"), "--audio-seconds", "1"], stdout=subprocess.DEVNULL, check=True)
    return os.path.join(work, "disc", "disc.cue")


def run(args, cwd, interrupt_at=None):
    """CPU seconds of the child (and its output), sent Ctrl-C once interrupt_at appears."""
    env = dict(os.environ, SDL_AUDIO_DRIVER="dummy")
    env.pop("DISPLAY", None)
    p = subprocess.Popen(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    out = b""
    while True:
        chunk = p.stdout.read1(65536)
        if not chunk:
            break
        out += chunk
        if interrupt_at and interrupt_at in out:
            p.send_signal(signal.SIGINT)
            interrupt_at = None
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit("the run failed:\n" + out.decode(errors="replace")[-2000:])
    return usage.ru_utime + usage.ru_stime


def workload(kind, build, work):
    """The child's arguments, its folder, the text to interrupt it at and its guest seconds."""
    app = os.path.join(build, "tests", "app")
    if kind == "draw":
        cue = make_disc(work, os.path.join(app, "app_draw600.exe"), "BOOT = cdrom:\\PSX.EXE;1\r\n")
        toml = os.path.join(build, "bench", "app", "ferrule_standin_xlate600_files", "game.toml")
        args = [os.path.join(build, "bench", "app", "ferrule_standin_xlate600"), "--headless", "--renderer",
                "software", "--bios", os.path.join(app, "app_cdboot_rom.rom"), "--disc", cue, "--memcard-dir",
                os.path.join(work, "cards"), "--game", toml]
        return args, None, lambda: 600 / 60.0
    cue = make_disc(work, os.path.join(app, "app_draw.exe"),
                    "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n")
    figures = os.path.join(work, "figures.bin")
    args = [os.path.join(app, "openbios", "app_openbios_tests"), "--boot-child", work, cue, figures, "translated"]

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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("kind", choices=["draw", "openbios"])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--callgrind", action="store_true")
    a = ap.parse_args()
    for label, build in (("old", a.old), ("new", a.new)):
        work = tempfile.mkdtemp(prefix="ferrule-compare-")
        try:
            args, interrupt_at, guest_seconds = workload(a.kind, os.path.abspath(build), work)
            cpu = statistics.median(run(args, work, interrupt_at) for _ in range(a.runs))
            guest = guest_seconds()
            line = f"{a.kind} {label}: {cpu:.3f} s CPU for {guest:.2f} s of guest time, {guest / cpu:.1f}x real time"
            if a.callgrind:
                out = os.path.join(work, "callgrind.out")
                run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + args, work, interrupt_at)
                total, catch_up, gpu = callgrind_shares(out)
                line += (f"; {total:,} instructions, catch-up {100.0 * catch_up / total:.1f}% inclusive, "
                         f"{100.0 * (catch_up - gpu) / total:.1f}% without the GPU commands")
            print(line, flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
