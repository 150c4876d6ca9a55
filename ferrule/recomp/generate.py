"""The generate job: the game's executable and the BIOS image translated into the generated folder."""
import hashlib
import os
import time
from pathlib import Path

from . import configs, inputs
from .configs import ConfigError, Seed, load_bios_config, load_game_config, load_seeds
from .disc import DiscError, DiscImage, WrongDisc, read_boot_executable, verify_disc
from .discovery import read_word
from .program import ImageError, bios_program, game_program
from .psexe import ExeError, parse_exe
from .toolchain import first_on_path
from .translate import OutputError, translate

EXIT_OK, EXIT_FAIL, EXIT_WRONG_DISC = 0, 1, 3

# Errors that end a job with a message (and exit code 1).
JOB_ERRORS = (ConfigError, DiscError, ImageError, ExeError, OutputError, OSError)


def _read(path, what):
    inputs.note(path)
    why = inputs.not_a_file(path)
    if why:
        raise ConfigError(f"{path}: cannot read the {what}: {why}")
    try:
        return Path(path).read_bytes()
    except OSError as e:
        raise ConfigError(f"{path}: cannot read the {what}: {e.strerror}") from None


def _check_seeds(prog, seeds, strict, where):
    """Seeds outside the image are errors in strict mode and skipped otherwise."""
    kept, outside = [], []
    for s in seeds:
        (kept if prog.locate(s.address) is not None else outside).append(s)
    if outside and strict:
        raise ConfigError(f"{where}: seed 0x{outside[0].address:08X} lies outside {prog.image_name} "
                          "(set strict = false to skip such seeds)")
    return kept, outside


def bios_job(profile, image_path=None):
    """(program, seeds, extra keys) of a BIOS image described by a profile; image_path replaces the
    profile's image (the user's own dump of the same BIOS)."""
    path = Path(image_path) if image_path else profile.rom_path
    rom = _read(path, "BIOS image")
    if profile.image_sha256:
        sha = hashlib.sha256(rom).hexdigest()
        if sha != profile.image_sha256.lower():
            raise ImageError(f"{path}: SHA-256 {sha} differs from the image the BIOS profile "
                             f"{profile.config_path} describes ({profile.image_sha256.lower()})")
    prog = bios_program(profile.out_stem, rom, path.name, profile)
    if prog.locate(profile.entry_pc) is None:
        raise ImageError(f"{profile.config_path}: entry_pc 0x{profile.entry_pc:08X} lies outside {path.name}")
    seeds = [Seed(profile.entry_pc, "reset")]
    inputs.note(profile.seeds_path)
    if profile.seeds_path.is_file() or profile.strict:
        seeds += load_seeds(profile.seeds_path)
    for vec in profile.bios_vectors:
        for n in range(vec.table_count):
            w = read_word(prog, (vec.table_rom_addr + 4 * n) & 0xFFFFFFFF)
            if w is None:
                raise ConfigError(f"{profile.config_path}: bios_vectors table 0x{vec.table_rom_addr:08X} "
                                  f"entry {n} lies outside the image")
            if w and prog.locate(w) is not None:
                seeds.append(Seed(w))
    keys = [a.target_key for a in profile.bios_aliases]
    if profile.shell_entry_phys:
        seeds.append(Seed(0x80000000 | profile.shell_entry_phys, "shell"))
    seeds, outside = _check_seeds(prog, seeds, profile.strict, profile.config_path)
    return prog, seeds, keys, outside


def game_job(cfg, exe_bytes, image_name, extra_seed_files=()):
    """(program, seeds) of the game executable with the configuration's patches applied."""
    exe = parse_exe(exe_bytes, image_name)
    stem = cfg.out_stem if cfg else configs.derive_out_stem(image_name)
    # only the layout the file gives: the header of this executable gives the rest
    keys = cfg.layout_keys if cfg else set()
    prog = game_program(stem, exe, image_name, cfg.load_address if "load_address" in keys else None,
                        cfg.text_size if "text_size" in keys else None)
    if cfg:
        prog.apply_patches(cfg.patches)
        prog.widescreen = cfg.widescreen
        prog.vsync_query = cfg.vsync_query
        prog.data_shard_funcs = {a & 0xFFFFFFFF for a in cfg.function_lists.get("data_shards.funcs", [])}
    entry = cfg.entry_pc if "entry_pc" in keys else exe.pc0
    if prog.locate(entry) is None:
        lo, hi = prog.text_range
        where = f"{cfg.config_path}: entry_pc" if "entry_pc" in keys else f"{image_name}: the entry"
        raise ImageError(f"{where} 0x{entry:08X} lies outside the translated text "
                         f"(0x{lo | 0x80000000:08X} to 0x{hi | 0x80000000:08X})")
    seeds = [Seed(entry, "entry")]
    if cfg and cfg.seeds is not None:
        seeds += load_seeds(cfg.seeds)
        for key in sorted(cfg.function_lists):
            seeds += [Seed(a) for a in cfg.function_lists[key]]
    for f in extra_seed_files:
        seeds += load_seeds(f)
    strict = cfg.strict if cfg else False
    seeds, outside = _check_seeds(prog, seeds, strict, cfg.config_path if cfg else image_name)
    return prog, seeds, outside


class _Phase:
    """Maps one translation's own 0..1 progress into a slice of the job's."""

    def __init__(self, progress, name, lo, hi):
        self.progress, self.name, self.lo, self.hi = progress, name, lo, hi
        self.message = ""

    def __call__(self, frac, message):
        if message:
            self.message = message
        self.progress.phase(self.name, self.lo + (self.hi - self.lo) * frac, self.message)


def _translate(progress, prog, seeds, out_dir, name, lo, hi, **kw):
    t0 = time.monotonic()
    res = translate(prog, seeds, out_dir, log=progress.log, progress=_Phase(progress, name, lo, hi),
                    inputs=inputs.recorded(), **kw)
    progress.log(f"{prog.image_name}: {res.functions} functions, {res.entry_points} entry points, "
                 f"{res.resume_stubs} resume stubs, {res.instructions} instructions ({res.bytes_covered} bytes "
                 f"of code) in {time.monotonic() - t0:.1f} s ({res.written} files written)")
    progress.log(f"{prog.image_name}: entries from {res.seed_entries} seeds, {res.call_entries} calls, "
                 f"{res.pointer_entries} pointers ({res.rejected_pointers} pointers rejected as data), "
                 f"{res.sweep_entries} from the sweep, {res.shared_entries} from code several functions "
                 f"reached; {res.untranslated} entries untranslated, "
                 f"{res.bytes_not_reached} bytes not reached")
    return res


def toolchain_bin():
    """The bin folder of the cmake the rebuild will use, or ""."""
    cm = first_on_path([os.environ.get("CMAKE"), "cmake"])
    return str(Path(cm).resolve().parent) if cm else ""


def run_generate(args, progress):
    """generate: the BIOS and the game translated into their output folders."""
    try:
        progress.phase("config", 0.01, "Reading the game configuration")
        # its own read names the file; a disc names the executable itself
        cfg = load_game_config(args.config, exe_required=False, disc_names_exe=bool(args.disc))
        if args.disc:
            inputs.note(args.disc)
            progress.phase("disc", 0.03, "Reading the disc image")
            with DiscImage(args.disc) as disc:
                boot_name, exe_bytes = read_boot_executable(disc)
                progress.log(f"{disc.path.name}: boots {boot_name}")
                verify_disc(disc, boot_name, cfg, progress=lambda f: progress.phase(
                    "verify", 0.04 + 0.2 * f, "Verifying the disc image"))
            image_name = boot_name.replace("\\", "/").split("/")[-1]
            if not cfg.out_stem:
                cfg.out_stem = configs.derive_out_stem(image_name)
        else:
            try:
                exe_bytes = _read(cfg.exe_path, "game executable")
            except ConfigError as e:
                if os.path.lexists(cfg.exe_path):
                    raise
                raise ConfigError(f"{e} ([game] exe; {configs.root_note(cfg.config_path, cfg.project_root)})") \
                    from None
            image_name = cfg.exe_path.name
        if cfg.bios_config is None:
            raise ConfigError(f"{cfg.config_path}: [recompiler] names no bios_config (the BIOS profile)")
        # both images are checked before anything is written
        gprog, gseeds, goutside = game_job(cfg, exe_bytes, image_name)
        gprog.lockstep_hooks = getattr(args, "lockstep_hooks", False)
        try:
            profile = load_bios_config(cfg.bios_config)
        except ConfigError as e:
            if os.path.lexists(cfg.bios_config):
                raise
            raise ConfigError(f"{e} ([recompiler] bios_config; "
                              f"{configs.root_note(cfg.config_path, cfg.project_root)})") from None
        prog, seeds, keys, outside = bios_job(profile, args.bios)
        progress.phase("bios", 0.25, "Translating the BIOS")
        for s in outside:
            progress.log(f"BIOS seed 0x{s.address:08X} lies outside the image; skipped")
        # the product links one folder of translated code: the BIOS goes where the game goes
        if profile.out_dir_named and Path(profile.out_dir) != Path(cfg.out_dir):
            progress.log(f"{profile.config_path}: out_dir {profile.out_dir} is not the folder the product "
                         f"links; the BIOS is translated into {cfg.out_dir} with the game")
        parts = getattr(args, "parts", None)
        bios = _translate(progress, prog, seeds, cfg.out_dir, "bios", 0.25, 0.55, extra_keys=keys,
                          whole_image=(profile.discovery == "whole-image"), parts=parts)
        progress.phase("game", 0.55, "Translating the game")
        for s in goutside:
            progress.log(f"seed 0x{s.address:08X} lies outside the game text; skipped")
        game = _translate(progress, gprog, gseeds, cfg.out_dir, "game", 0.55, 0.98,
                          whole_image=(cfg.discovery == "whole-image"), parts=parts)
    except WrongDisc as e:
        progress.error(f"Disc verification failed: {e}")
        return EXIT_WRONG_DISC
    except JOB_ERRORS as e:
        progress.error(str(e))
        return EXIT_FAIL
    progress.phase("done", 1.0, "Translated code is in place")
    progress.result(
        f"{bios.stem}: {bios.functions} functions; {game.stem}: {game.functions} functions",
        toolchain_bin=toolchain_bin(),
        bios=bios.stem, game=game.stem,
        bios_dispatch=str(Path(cfg.out_dir) / f"{bios.stem}_dispatch.c"),
        game_dispatch=str(Path(cfg.out_dir) / f"{game.stem}_dispatch.c"),
        **{f"bios_{k}": v for k, v in bios.figures().items()},
        **{f"game_{k}": v for k, v in game.figures().items()})
    return EXIT_OK


def run_translate(args, progress):
    """translate: one image into one folder (the build and the tests translate guest programs so)."""
    try:
        if args.rom:
            if not args.profile:
                raise ConfigError("translate --rom needs --profile (the BIOS profile)")
            profile = load_bios_config(args.profile)
            if args.stem:
                profile.out_stem = args.stem
            prog, seeds, keys, outside = bios_job(profile, args.rom)
            for f in args.seeds or ():
                seeds += load_seeds(f)
            whole = (args.discovery or profile.discovery) == "whole-image"
        else:
            cfg = load_game_config(args.config, exe_required=False) if args.config else None
            exe_path = Path(args.exe) if args.exe else (cfg.exe_path if cfg else None)
            if exe_path is None:
                raise ConfigError("translate needs --exe, --rom or --config")
            if cfg and args.stem:
                cfg.out_stem = args.stem
            prog, seeds, outside = game_job(cfg, _read(exe_path, "executable"), exe_path.name, args.seeds or ())
            if args.stem:
                prog.stem = args.stem
            keys = ()
            mode = args.discovery or (cfg.discovery if cfg else "reachable")
            whole = mode == "whole-image"
        for s in outside:
            progress.log(f"seed 0x{s.address:08X} lies outside {prog.image_name}; skipped")
        prog.lockstep_hooks = args.lockstep_hooks
        kw = {} if args.piece_insns is None else {"piece_insns": args.piece_insns}
        res = _translate(progress, prog, seeds, args.out, prog.kind, 0.0, 0.99, whole_image=whole,
                         parts=args.parts, extra_keys=keys, **kw)
    except JOB_ERRORS as e:
        progress.error(str(e))
        return EXIT_FAIL
    progress.result(f"{res.stem}: {res.functions} functions", stem=res.stem, **res.figures())
    return EXIT_OK
