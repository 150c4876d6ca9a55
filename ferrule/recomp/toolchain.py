"""The build toolchain: finding cmake, ninja and the compilers, and rebuilding the product.

The toolchain is the one the setup host activated: the pack CORBEL_TOOLCHAIN_DIR names (its bin/
holds cmake and clang), else the tools first on PATH. A profile-guided rebuild builds with clang
instrumented, trains on the disc in a headless run ended by its soft exit, merges the profiles
with llvm-profdata and builds again with them.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

EXE_SUFFIX = ".exe" if os.name == "nt" else ""
MIN_CMAKE = (3, 25)


class ToolchainError(Exception):
    pass


def _run(cmd, cwd=None, timeout=None):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)


def first_on_path(names):
    for n in names:
        if n:
            p = shutil.which(n)
            if p:
                return p
    return None


def activated_pack_bin():
    """The bin folder of the pack the setup host activated (CORBEL_TOOLCHAIN_DIR), or None."""
    root = os.environ.get("CORBEL_TOOLCHAIN_DIR")
    if not root:
        return None
    b = Path(root) / "bin"
    return b if (b / ("cmake" + EXE_SUFFIX)).is_file() else None


def _in_bin(b, name):
    p = b / (name + EXE_SUFFIX)
    return str(p) if p.is_file() else None


def find_toolchain(prefer_clang=False):
    """{"cmake", "ninja", "cc", "cxx"} paths; raises ToolchainError naming what is missing.
    The activated pack's cmake and clang come first; prefer_clang takes clang from PATH too."""
    b = activated_pack_bin()
    cc_names = ["clang", "cc", "gcc"] if prefer_clang else [os.environ.get("CC"), "cc", "clang", "gcc"]
    cxx_names = ["clang++", "c++", "g++"] if prefer_clang else [os.environ.get("CXX"), "c++", "clang++", "g++"]
    tools = {
        "cmake": first_on_path([os.environ.get("CMAKE")]) or (b and _in_bin(b, "cmake")) or first_on_path(["cmake"]),
        "ninja": (b and _in_bin(b, "ninja")) or first_on_path(["ninja", "ninja-build"]),
        "cc": (b and _in_bin(b, "clang")) or first_on_path(cc_names),
        "cxx": (b and _in_bin(b, "clang++")) or first_on_path(cxx_names),
    }
    missing = [k for k, v in tools.items() if not v]
    if missing:
        raise ToolchainError("not found on PATH: " + ", ".join(missing))
    return tools


def check_toolchain(progress=None, prefer_clang=False):
    """Finds the tools, checks the cmake version and compiles and links a C and a C++ program.
    Returns the tools; raises ToolchainError with the reason."""
    say = progress or (lambda m: None)
    tools = find_toolchain(prefer_clang)
    try:
        out = _run([tools["cmake"], "--version"], timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired) as e:
        raise ToolchainError(f"{tools['cmake']} does not run: {e}") from None
    m = re.search(r"version (\d+)\.(\d+)", out)
    if not m or (int(m.group(1)), int(m.group(2))) < MIN_CMAKE:
        raise ToolchainError(f"{tools['cmake']}: cmake {'.'.join(map(str, MIN_CMAKE))} or newer is needed, "
                             f"found {m.group(0) if m else 'an unknown version'}")
    say(f"cmake: {tools['cmake']} ({m.group(0)})")
    with tempfile.TemporaryDirectory(prefix="ferrule-tc-") as tmp:
        for key, src, code in (("cc", "t.c", "int main(void) { return 0; }\n"),
                               ("cxx", "t.cpp", "#include <vector>\nint main() { std::vector<int> v{1}; "
                                                "return v[0] - 1; }\n")):
            path = Path(tmp) / src
            path.write_text(code)
            exe = Path(tmp) / ("t_" + key + EXE_SUFFIX)
            try:
                r = _run([tools[key], str(path), "-o", str(exe)], timeout=120)
            except (OSError, subprocess.TimeoutExpired) as e:
                raise ToolchainError(f"{tools[key]} does not run: {e}") from None
            if r.returncode != 0 or not exe.is_file():
                raise ToolchainError(f"{tools[key]} cannot compile and link a test program: "
                                     + " ".join(r.stdout.split())[:300])
            if _run([str(exe)], timeout=60).returncode != 0:
                raise ToolchainError(f"a test program built by {tools[key]} does not run")
            say(f"{key}: {tools[key]}")
    return tools


def _stream(cmd, progress, cwd=None):
    """Runs a command, passing its output on as log lines; returns its exit code."""
    progress.log("$ " + " ".join(cmd))
    try:
        p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace")
    except OSError as e:
        raise ToolchainError(f"cannot start {cmd[0]}: {e.strerror}") from None
    for line in p.stdout:
        line = line.rstrip()
        if line:
            progress.log(line)
    return p.wait()


def product_path(build_dir, target, basename):
    """The product executable: the base name (or the one the build's exe-name file gives, which
    may name a path inside the build folder) with the platform's executable suffix."""
    name_file = Path(build_dir) / f"ferrule_exe_name-{target}.txt"
    try:
        line = name_file.read_text(encoding="utf-8").splitlines()[0].rstrip()
        if line:
            basename = line
    except (OSError, IndexError):
        pass
    if EXE_SUFFIX and basename.endswith(EXE_SUFFIX):
        basename = basename[:-len(EXE_SUFFIX)]
    return Path(build_dir) / (basename + EXE_SUFFIX)


def prune_intermediates(build_dir):
    """Removes the object files of a finished build (the product and the build files stay)."""
    build_dir = Path(build_dir)
    removed = 0
    for root, _dirs, files in os.walk(build_dir):
        if "CMakeFiles" not in Path(root).relative_to(build_dir).parts:
            continue
        for f in files:
            if f.endswith((".o", ".obj")):
                os.unlink(os.path.join(root, f))
                removed += 1
    return removed


def _configure_and_build(tools, project_root, build_dir, target, progress, build_type, generated_dir,
                         flags=None, fresh=False, pct=(0.05, 0.2)):
    progress.phase("configure", pct[0], "Configuring the build")
    cmd = [tools["cmake"], "-S", str(project_root), "-B", str(build_dir)]
    if fresh:
        cmd.append("--fresh")
    if fresh or not (build_dir / "CMakeCache.txt").is_file():
        cmd += ["-G", "Ninja", f"-DCMAKE_BUILD_TYPE={build_type}", f"-DCMAKE_MAKE_PROGRAM={tools['ninja']}",
                f"-DCMAKE_C_COMPILER={tools['cc']}", f"-DCMAKE_CXX_COMPILER={tools['cxx']}",
                "-DFERRULE_TESTS=OFF", "-DFERRULE_BENCH=OFF"]
    for var, value in (flags or {}).items():
        cmd.append(f"-D{var}={value}")
    if generated_dir is not None:
        cmd.append(f"-DFERRULE_GENERATED_DIR={Path(generated_dir).resolve()}")
    if _stream(cmd, progress) != 0:
        raise ToolchainError(f"configuring {project_root} into {build_dir} failed")
    progress.phase("build", pct[1], f"Building {target}")
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
    if _stream([tools["cmake"], "--build", str(build_dir), "--target", target, "--", f"-j{jobs}"],
               progress) != 0:
        raise ToolchainError(f"building {target} failed")


def _make_build_dir(build_dir):
    build_dir = Path(os.path.abspath(build_dir))
    if build_dir.exists() and not build_dir.is_dir():
        raise ToolchainError(f"--build-dir {build_dir} is a file, not a folder")
    try:
        build_dir.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        raise ToolchainError(f"cannot create the build folder {build_dir}: {e.strerror}") from None
    return build_dir


def _profile_flags(flag):
    return {"CMAKE_C_FLAGS": flag, "CMAKE_CXX_FLAGS": flag, "CMAKE_EXE_LINKER_FLAGS": flag,
            "CMAKE_SHARED_LINKER_FLAGS": flag}


def find_profdata(cc):
    """llvm-profdata beside the clang in use, else on PATH."""
    beside = Path(cc).resolve().parent / ("llvm-profdata" + EXE_SUFFIX)
    if beside.is_file():
        return str(beside)
    b = activated_pack_bin()
    return (b and _in_bin(b, "llvm-profdata")) or first_on_path(["llvm-profdata"])


def train(exe, disc, profile_dir, seconds, progress, grace=60):
    """Runs the instrumented product headless on the disc; after `seconds` it is asked to end with
    its soft exit (SIGINT). Returns the raw profiles it wrote."""
    env = dict(os.environ)
    env["LLVM_PROFILE_FILE"] = str(Path(profile_dir) / "train-%p.profraw")
    env["PSX_HEADLESS"] = "1"
    cmd = [str(exe), "--headless", "--no-launcher", "--disc", str(disc)]
    progress.log("$ " + " ".join(cmd))
    try:
        p = subprocess.Popen(cmd, cwd=str(Path(exe).parent), env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError as e:
        raise ToolchainError(f"cannot start the training run {exe}: {e.strerror}") from None
    try:
        p.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        p.send_signal(signal.SIGINT)
        try:
            p.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            raise ToolchainError(f"the training run did not end within {grace} s of its soft exit") from None
    raws = sorted(glob.glob(str(Path(profile_dir) / "*.profraw")))
    if not raws:
        raise ToolchainError(f"the training run (exit {p.returncode}) wrote no profile")
    return raws


def pgo_rebuild(project_root, build_dir, target, basename, disc, progress, video=False, generated_dir=None,
                train_seconds=None):
    """An instrumented clang build, a headless training run on the disc, llvm-profdata, and the
    optimised build into build_dir; returns the executable's path."""
    if not (Path(project_root) / "CMakeLists.txt").is_file():
        raise ToolchainError(f"{project_root} holds no CMakeLists.txt: --project-root must name the "
                             "project's source folder")
    if not disc or not Path(disc).is_file():
        raise ToolchainError(f"the training disc {disc} does not exist")
    tools = check_toolchain(progress.log, prefer_clang=True)
    if "clang" not in Path(tools["cc"]).name or "clang" not in Path(tools["cxx"]).name:
        raise ToolchainError(f"a profile-guided rebuild needs clang; the compilers in use are {tools['cc']} "
                             f"and {tools['cxx']}")
    profdata = find_profdata(tools["cc"])
    if not profdata:
        raise ToolchainError("a profile-guided rebuild needs llvm-profdata, which was not found")
    build_dir = _make_build_dir(build_dir)
    inst_dir = build_dir / "pgo-instrumented"
    prof_dir = build_dir / "pgo-profiles"
    shutil.rmtree(prof_dir, ignore_errors=True)
    prof_dir.mkdir(parents=True)
    _configure_and_build(tools, project_root, inst_dir, target, progress, "Release", generated_dir,
                         flags=_profile_flags(f"-fprofile-generate={prof_dir}"), fresh=True, pct=(0.05, 0.1))
    inst_exe = product_path(inst_dir, target, basename)
    if not inst_exe.is_file():
        raise ToolchainError(f"the instrumented build finished but {inst_exe} does not exist")
    if train_seconds is None:
        train_seconds = float(os.environ.get("FERRULE_PGO_TRAIN_SECONDS") or (120 if video else 60))
    progress.phase("train", 0.45, f"Training on {Path(disc).name} for {train_seconds:g} s")
    raws = train(inst_exe, disc, prof_dir, train_seconds, progress)
    merged = prof_dir / "merged.profdata"
    progress.phase("profile", 0.6, "Merging the training profiles")
    if _stream([profdata, "merge", "-o", str(merged), *raws], progress) != 0 or not merged.is_file():
        raise ToolchainError("llvm-profdata could not merge the training profiles")
    flag = f"-fprofile-use={merged} -Wno-profile-instr-unprofiled -Wno-profile-instr-out-of-date"
    _configure_and_build(tools, project_root, build_dir, target, progress, "Release", generated_dir,
                         flags=_profile_flags(flag), fresh=True, pct=(0.65, 0.7))
    shutil.rmtree(inst_dir, ignore_errors=True)
    exe = product_path(build_dir, target, basename)
    if not exe.is_file():
        raise ToolchainError(f"the build finished but {exe} does not exist")
    return exe


def rebuild(project_root, build_dir, target, basename, progress, build_type="Release", generated_dir=None):
    """Configures (when needed) and builds the product target; returns the executable's path.
    generated_dir: the folder of translated code the product links (the configuration's)."""
    if not (Path(project_root) / "CMakeLists.txt").is_file():
        raise ToolchainError(f"{project_root} holds no CMakeLists.txt: --project-root must name the "
                             "project's source folder")
    tools = check_toolchain(progress.log)
    build_dir = _make_build_dir(build_dir)
    _configure_and_build(tools, project_root, build_dir, target, progress, build_type, generated_dir)
    exe = product_path(build_dir, target, basename)
    if not exe.is_file():
        raise ToolchainError(f"the build finished but {exe} does not exist")
    return exe
