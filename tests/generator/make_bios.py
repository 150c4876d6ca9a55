#!/usr/bin/env python3
"""Writes the synthetic BIOS of the generator tests into a folder: testbios.rom, its profile and
its seeds (make_bios.py OUT_DIR)."""
import sys
from pathlib import Path

import gentest as g


def main(out):
    out = Path(out).resolve()
    rom, _ = g.synthetic_bios()
    g.write(out / "testbios.rom", rom)
    g.write(out / "seeds.txt", "# the exception handler and the kernel entry\nBFC00180 exception\n"
                               "80000540 kernel_entry\n")
    g.write(out / "profile.toml", g.bios_profile(out / "testbios.rom", out / "generated", out / "seeds.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
