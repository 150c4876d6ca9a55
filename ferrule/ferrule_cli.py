#!/usr/bin/env python3
"""ferrule: translates the BIOS and the game's MIPS code into C and rebuilds the product.

  ferrule_cli.py generate --project-root R --config game.toml [--disc IMAGE] [--bios ROM] [--json-progress]
      Translates the BIOS (the profile named by [recompiler] bios_config, or the image given with
      --bios) and the game's executable (from the disc's SYSTEM.CNF, or [game] exe without --disc)
      into their output folders. Exit 0 when the sources are in place, 3 when the disc is not the
      dump the configuration expects, 1 on any other failure.
  ferrule_cli.py ensure-toolchain --project-root R [--json-progress]
      Exit 0 when cmake, ninja and the C and C++ compilers of the activated toolchain (the pack
      CORBEL_TOOLCHAIN_DIR names, else the tools first on PATH) are usable.
  ferrule_cli.py rebuild --project-root R --config game.toml --build-dir B [--target T]
                         [--exe-basename N] (--no-pgo [--prune-after build-intermediates]
                         | --disc IMAGE --force-pgo [--pgo-video]) [--json-progress]
      Builds the product target (default: the product of ferrule/product.txt) linking the translated
      code of the configuration's out_dir; exit 0 when the executable is in the build folder. With
      --force-pgo: an instrumented clang build, a headless training run on the disc ended by its
      soft exit (after FERRULE_PGO_TRAIN_SECONDS, default 60, 120 with --pgo-video), llvm-profdata,
      and the optimised build.
  ferrule_cli.py bios-profile --rom ROM --out PROFILE [--seeds SEEDS] [--name NAME] [--redistributable]
                              [--json-progress]
      Writes the BIOS profile of a 512 KiB image and its seeds file, found from the image alone;
      says what it found and what not. --redistributable marks an image whose licence lets the
      product carry it (its built-in BIOS). Exit 0 when the profile is written, 1 when the image cannot
      be described (nothing is written then).
  ferrule_cli.py compile-overlays [--captures FILE] [--out-dir DIR] [--compiler gcc|tcc] [--tcc TCC]
                                  [--runtime-include DIR] [--game-toml F] [--recompiler R] [--cps]
      Compiles the RAM code of a capture file into native overlay shards in the shard cache,
      printing "PSX_SHARD_PUBLISHED path" for each and one "PSX_SHARD_RESULT" line; the capture
      file and the folder default to PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR.
  ferrule_cli.py translate (--exe EXE [--config game.toml] | --rom ROM --profile bios.toml)
                           --out DIR [--stem S] [--seeds FILE ...] [--parts N] [--discovery MODE]
      Translates one image into one folder (used by the build for guest test programs).

With --json-progress every event is one JSON object a line on standard output: "phase" (with
"pct" and "message"), "log", "error" and a last "result".
"""
import argparse
import os
import sys
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from recomp.bios_profile import ProfileError, write_profile  # noqa: E402
from recomp.configs import ConfigError, load_game_config  # noqa: E402
from recomp.generate import EXIT_FAIL, EXIT_OK, run_generate, run_translate  # noqa: E402
from recomp.layout import GENERATED_DIR, PRODUCT  # noqa: E402
from recomp.overlay_compile import run_compile_overlays  # noqa: E402
from recomp.progress import Progress  # noqa: E402
from recomp.shard_emit import Function, ShardError, emit_shard  # noqa: E402
from recomp.toolchain import ToolchainError, check_toolchain, pgo_rebuild, prune_intermediates, rebuild  # noqa: E402


def _ensure_toolchain(args, progress):
    progress.phase("toolchain", 0.1, "Checking cmake and the compilers")
    try:
        tools = check_toolchain(progress.log)
    except ToolchainError as e:
        progress.error(f"No usable toolchain: {e}")
        return EXIT_FAIL
    progress.phase("toolchain", 1.0, "The toolchain is usable")
    progress.result("The toolchain is usable", toolchain_bin=str(Path(tools["cmake"]).resolve().parent))
    return EXIT_OK


def _rebuild(args, progress):
    if args.toolchain_zip:
        progress.error("rebuild does not install toolchains: install the ZIP with the setup wizard's toolchain "
                       "step (Install from ZIP), then rebuild")
        return EXIT_FAIL
    pgo = args.force_pgo
    if args.no_pgo == pgo:
        progress.error("rebuild needs either --no-pgo or --disc with --force-pgo")
        return EXIT_FAIL
    if pgo and not args.disc:
        progress.error("--force-pgo needs --disc: the training run plays the disc")
        return EXIT_FAIL
    if args.prune_after not in (None, "build-intermediates"):
        progress.error(f"--prune-after {args.prune_after}: only build-intermediates can be pruned")
        return EXIT_FAIL
    root = Path(args.project_root or os.getcwd()).resolve()
    generated = root / GENERATED_DIR
    try:
        if args.config:
            # the product links the folder the configuration's translations went to
            generated = load_game_config(args.config, exe_required=False, disc_names_exe=True).out_dir
        if pgo:
            exe = pgo_rebuild(root, args.build_dir, args.target or PRODUCT, args.exe_basename or PRODUCT,
                              args.disc, progress, video=args.pgo_video, generated_dir=generated)
        else:
            exe = rebuild(root, args.build_dir, args.target or PRODUCT, args.exe_basename or PRODUCT, progress,
                          generated_dir=generated)
    except ConfigError as e:
        progress.error(str(e))
        return EXIT_FAIL
    except ToolchainError as e:
        progress.error(f"Rebuild failed: {e}")
        return EXIT_FAIL
    if args.prune_after == "build-intermediates":
        n = prune_intermediates(args.build_dir)
        progress.log(f"removed {n} object files from {args.build_dir}")
    progress.phase("done", 1.0, f"Built {exe.name}")
    progress.result(f"Built {exe}", executable=str(exe), toolchain_bin=str(Path(exe).parent))
    return EXIT_OK


def _parse_shard_func(text):
    """ENTRY=START+LEN[,START+LEN...] (hex), or ENTRY+LEN for one range from the entry."""
    if "=" in text:
        entry, ranges = text.split("=", 1)
    else:
        entry, ranges = text.split("+", 1)[0], text
    out = []
    for r in ranges.split(","):
        s, n = r.split("+", 1)
        out.append((int(s, 16), int(n, 16)))
    return Function(int(entry, 16), out)


def _shard(args, progress):
    try:
        image = Path(args.image).read_bytes()
        funcs = [_parse_shard_func(f) for f in args.func]
        c_text, manifest, stem = emit_shard(image, int(args.base, 16), funcs,
                                            int(args.pair_id, 16) if args.pair_id else None)
    except (OSError, ValueError, ShardError) as e:
        progress.error(f"Shard not written: {e}")
        return EXIT_FAIL
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    stem = args.stem or stem
    (out / f"{stem}.c").write_text(c_text)
    (out / f"{stem}.ranges").write_text(manifest)
    progress.result(f"Wrote {stem}.c and {stem}.ranges", stem=stem, functions=len(funcs))
    return EXIT_OK


def _bios_profile(args, progress):
    progress.phase("bios-profile", 0.1, f"Running the reset code of {Path(args.rom).name}")
    try:
        found = write_profile(args.rom, args.out, args.seeds, args.name, log=progress.log,
                              redistributable=args.redistributable)
    except ProfileError as e:
        progress.error(str(e))
        return EXIT_FAIL
    progress.phase("done", 1.0, f"Wrote {args.out}")
    progress.result(f"Wrote {args.out}", profile=str(Path(args.out).resolve()),
                    found=len(found.found), missing=len(found.missing))
    return EXIT_OK


def build_parser():
    p = argparse.ArgumentParser(prog="ferrule_cli.py", description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="command", required=True)

    def common(sp):
        sp.add_argument("--project-root", help="the project's root folder")
        sp.add_argument("--json-progress", action="store_true", help="one JSON object per event on stdout")

    g = sub.add_parser("generate", help="translate the BIOS and the game into C")
    common(g)
    g.add_argument("--config", required=True, help="the game's game.toml")
    g.add_argument("--disc", help="the disc image (.cue, .iso, .bin, .img)")
    g.add_argument("--bios", help="the BIOS image to translate in place of the profile's")
    g.add_argument("--parts", type=int,
                   help="exactly this many function files for each program (a build that names its sources)")
    g.add_argument("--lockstep-hooks", action="store_true",
                   help="call the lockstep checkers at every block leader and around every function of the game")

    t = sub.add_parser("ensure-toolchain", help="check that cmake and the compilers are usable")
    common(t)

    r = sub.add_parser("rebuild", help="build the product")
    common(r)
    r.add_argument("--config", help="the game's game.toml")
    r.add_argument("--build-dir", required=True)
    r.add_argument("--target", help=f"the build target (default {PRODUCT})")
    r.add_argument("--exe-basename", help=f"the executable's base name (default {PRODUCT})")
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--prune-after")
    r.add_argument("--disc")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--toolchain-zip")

    b = sub.add_parser("bios-profile", help="write the BIOS profile of an image from the image alone")
    common(b)
    b.add_argument("--rom", required=True, help="the BIOS image (512 KiB)")
    b.add_argument("--out", required=True, help="the profile to write")
    b.add_argument("--seeds", help="the seeds file to write (default: beside the profile)")
    b.add_argument("--name", help="the image's name in the profile (default: the file name)")
    b.add_argument("--redistributable", action="store_true",
                   help="the image may be redistributed: the product carries it as its built-in BIOS")

    x = sub.add_parser("translate", help="translate one image into one folder")
    common(x)
    x.add_argument("--exe", help="a PS-X EXE")
    x.add_argument("--rom", help="a BIOS image (with --profile)")
    x.add_argument("--profile", help="the BIOS profile of --rom")
    x.add_argument("--config", help="a game.toml for the executable (patches, seeds, discovery)")
    x.add_argument("--out", required=True, help="output folder")
    x.add_argument("--stem", help="stem of the generated names")
    x.add_argument("--seeds", action="append", help="an additional seeds file")
    x.add_argument("--parts", type=int, help="exactly this many function files")
    x.add_argument("--piece-insns", type=int,
                   help="instructions of one C function before a guest function is split (default 1024)")
    x.add_argument("--discovery", choices=("reachable", "whole-image"))
    x.add_argument("--lockstep-hooks", action="store_true",
                   help="call the lockstep checkers at every block leader and around every function")
    sh = sub.add_parser("shard", help="write guest functions of a RAM image as one native overlay shard")
    common(sh)
    sh.add_argument("--image", required=True, help="raw guest memory, starting at --base")
    sh.add_argument("--base", required=True, help="guest address of the image's first byte (hex)")
    sh.add_argument("--func", action="append", required=True,
                    help="a function: ENTRY=START+LEN[,START+LEN...] or ENTRY+LEN (hex)")
    sh.add_argument("--pair-id", help="the pair id of the shard and its manifest (hex)")
    sh.add_argument("--stem", help="file stem (default: region_crc, the cache's shard name)")
    sh.add_argument("--out", required=True, help="output folder")
    co = sub.add_parser("compile-overlays", help="compile captured RAM code into native overlay shards")
    common(co)
    co.add_argument("--captures", help="the capture file (default: PSX_OVERLAY_CAPTURES)")
    co.add_argument("--game-toml", help="the game configuration (accepted for the runtime's command)")
    co.add_argument("--recompiler", help="the recompiler (accepted for the runtime's command)")
    co.add_argument("--runtime-include", help="folder of the runtime headers (default: this source tree)")
    co.add_argument("--out-dir", help="the shard cache folder (default: PSX_OVERLAY_CACHE_DIR)")
    co.add_argument("--cps", action="store_true", help="the machine core's CPS mode (accepted)")
    co.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    co.add_argument("--tcc", help="the tcc compiler (default: tcc on PATH)")
    return p


def _compile_overlays(args, progress):
    return run_compile_overlays(args, log=progress.log)


def main(argv=None):
    args = build_parser().parse_args(argv)
    progress = Progress(json_mode=args.json_progress)
    if args.command != "translate" and args.project_root and not Path(args.project_root).is_dir():
        progress.error(f"project root not found: {args.project_root}")
        return EXIT_FAIL
    if args.command == "translate" and args.parts is not None and args.parts < 1:
        progress.error("--parts must be at least 1")
        return EXIT_FAIL
    if args.command == "translate" and args.piece_insns is not None and args.piece_insns < 16:
        progress.error("--piece-insns must be at least 16")
        return EXIT_FAIL
    run = {"generate": run_generate, "ensure-toolchain": _ensure_toolchain, "rebuild": _rebuild,
           "translate": run_translate, "bios-profile": _bios_profile, "shard": _shard,
           "compile-overlays": _compile_overlays}[args.command]
    try:
        return run(args, progress)
    except KeyboardInterrupt:
        progress.error("interrupted")
        return EXIT_FAIL
    except Exception as e:  # an internal fault: report it as one line the wizard can show
        import traceback
        where = traceback.extract_tb(e.__traceback__)[-1]
        progress.error(f"Internal error (Traceback: {type(e).__name__}: {e} at "
                       f"{Path(where.filename).name}:{where.lineno})")
        return EXIT_FAIL


if __name__ == "__main__":
    sys.exit(main())
