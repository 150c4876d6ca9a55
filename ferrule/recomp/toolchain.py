"""The build toolchain: finding cmake, ninja and the compilers, and rebuilding the product.

On this platform the system's own cmake and compilers are the toolchain; the portable pack of
other platforms is not used here.
"""
import os
import re
import shutil
import subprocess
import tempfile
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


def find_toolchain():
    """{"cmake", "ninja", "cc", "cxx"} paths; raises ToolchainError naming what is missing."""
    tools = {
        "cmake": first_on_path([os.environ.get("CMAKE"), "cmake"]),
        "ninja": first_on_path(["ninja", "ninja-build"]),
        "cc": first_on_path([os.environ.get("CC"), "cc", "clang", "gcc"]),
        "cxx": first_on_path([os.environ.get("CXX"), "c++", "clang++", "g++"]),
    }
    missing = [k for k, v in tools.items() if not v]
    if missing:
        raise ToolchainError("not found on PATH: " + ", ".join(missing))
    return tools


def check_toolchain(progress=None):
    """Finds the tools, checks the cmake version and compiles and links a C and a C++ program.
    Returns the tools; raises ToolchainError with the reason."""
    say = progress or (lambda m: None)
    tools = find_toolchain()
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


def rebuild(project_root, build_dir, target, basename, progress, build_type="Release", generated_dir=None):
    """Configures (when needed) and builds the product target; returns the executable's path.
    generated_dir: the folder of translated code the product links (the configuration's)."""
    if not (Path(project_root) / "CMakeLists.txt").is_file():
        raise ToolchainError(f"{project_root} holds no CMakeLists.txt: --project-root must name the "
                             "project's source folder")
    tools = check_toolchain(progress.log)
    build_dir = Path(os.path.abspath(build_dir))
    if build_dir.exists() and not build_dir.is_dir():
        raise ToolchainError(f"--build-dir {build_dir} is a file, not a folder")
    try:
        build_dir.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        raise ToolchainError(f"cannot create the build folder {build_dir}: {e.strerror}") from None
    progress.phase("configure", 0.05, "Configuring the build")
    cmd = [tools["cmake"], "-S", str(project_root), "-B", str(build_dir)]
    if not (build_dir / "CMakeCache.txt").is_file():
        cmd += ["-G", "Ninja", f"-DCMAKE_BUILD_TYPE={build_type}", f"-DCMAKE_MAKE_PROGRAM={tools['ninja']}",
                f"-DCMAKE_C_COMPILER={tools['cc']}", f"-DCMAKE_CXX_COMPILER={tools['cxx']}",
                "-DFERRULE_TESTS=OFF", "-DFERRULE_BENCH=OFF"]
    if generated_dir is not None:
        cmd.append(f"-DFERRULE_GENERATED_DIR={Path(generated_dir).resolve()}")
    if _stream(cmd, progress) != 0:
        raise ToolchainError(f"configuring {project_root} into {build_dir} failed")
    progress.phase("build", 0.2, f"Building {target}")
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
    if _stream([tools["cmake"], "--build", str(build_dir), "--target", target, "--", f"-j{jobs}"],
               progress) != 0:
        raise ToolchainError(f"building {target} failed")
    exe = product_path(build_dir, target, basename)
    if not exe.is_file():
        raise ToolchainError(f"the build finished but {exe} does not exist")
    return exe
