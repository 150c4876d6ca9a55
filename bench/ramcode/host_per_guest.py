#!/usr/bin/env python3
"""Host instructions per guest instruction of translated code on the RAM-code workload, for one or
more builds of ramcode_bench in one run: callgrind's instruction count inside the translated
functions (the helpers they call included, the dispatch loop around them not) over the guest
instructions the runs executed, with the CPU rate of an ordinary run beside it.

    bench/ramcode/host_per_guest.py OLD/ramcode_bench NEW/ramcode_bench
"""
import re
import subprocess
import sys
import tempfile


def rate(binary):
    out = subprocess.run([binary, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"BM_WorkloadTranslated_median\s+([\d.]+) ms\s+([\d.]+) ms", out)
    g = re.search(r"workload (\d+) guest instructions", out)
    return float(m.group(2)), int(g.group(1))


def counted(binary):
    with tempfile.NamedTemporaryFile(suffix=".cg") as f:
        p = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={f.name}",
                            "--toggle-collect=*_func_*", binary, "--benchmark_filter=Translated",
                            "--benchmark_min_time=0.000001"], capture_output=True, text=True, check=True)
        ir = int(re.search(r"Collected : (\d+)", p.stderr).group(1))
        runs = int(re.search(r"BM_WorkloadTranslated\s+\S+ ms\s+\S+ ms\s+(\d+)", p.stdout).group(1))
    return ir, runs


def main(binaries):
    for b in binaries:
        ms, insns = rate(b)
        ir, runs = counted(b)
        print(f"{b}: {ir / (runs * insns):.1f} host instructions per guest instruction "
              f"({ir} over {runs} x {insns}), CPU {ms:.2f} ms a run, {insns / ms / 1e3:.0f} M guest instructions/s")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
