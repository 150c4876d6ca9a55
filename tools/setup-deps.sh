#!/usr/bin/env bash
# Installs and builds everything ferrule needs on Debian 12 (bookworm), x86-64.
#
#  1. Debian packages from the machine's own archive (apt-get install, as root or through sudo).
#  2. Pinned Debian source packages (SDL3, Dear ImGui, libchdr, toml11) fetched through a private
#     apt configuration under the cache folder; the system's apt state is never touched.
#  3. SDL3 built into a prefix in the cache.
#  4. The paths file the CMake project includes (.deps.cmake at the top of the work tree).
#
# Every step is stamped, so a warm re-run does nothing and takes well under a second.
# The cache lives outside the work tree: FERRULE_DEPS_CACHE, default ~/.cache/ferrule-deps.
# A failing step prints its name, the command, the line and a hint.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
steps_prefix=setup
# shellcheck source=lib/steps.sh
. "$here/tools/lib/steps.sh"

say()  { printf 'setup: %s\n' "$*"; }
warn() { printf '\nsetup: WARNING: %s\n\n' "$*" >&2; }
die()  {
  printf 'setup: error: %s\n' "$*" >&2
  [ -z "$step_hint" ] || printf 'setup: hint: %s\n' "$step_hint" >&2
  exit 1
}

step "cache folder" "set FERRULE_DEPS_CACHE to a writable folder"
cache=${FERRULE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ferrule-deps}
mkdir -p "$cache"

# One set-up at a time per cache.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  say "waiting for another set-up that holds $cache/.lock"
  flock 9
fi

# ---------------------------------------------------------------- 1. Debian packages
packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev ccache python3
  libfmt-dev libstb-dev zlib1g-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  xvfb xauth libgl1-mesa-dri libegl-mesa0 libglx-mesa0 mesa-vulkan-drivers vulkan-tools glslang-tools
  # Vulkan validation layers, switched on by the Vulkan renderer tests through the loader environment
  vulkan-validationlayers
  mame-tools xorriso tcc libtcc-dev xdelta3 zip unzip
  # the launcher's text and symbol fonts, copied beside the program by the build
  fonts-lato fonts-noto-core
  # writes the ZIP archives the mod package installer tests install
  libarchive-dev
  # clang with its libFuzzer and sanitizer runtimes (fuzz targets)
  clang libclang-rt-14-dev
  # the system toolchain the setup host judges and activates: the linker, llvm-profdata for profile-guided
  # rebuilds, and curl and bsdtar for toolchain pack downloads and their extraction
  lld llvm curl libarchive-tools
  # SDL3 build dependencies (X11, Wayland, GL/EGL, Vulkan, audio, input)
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxfixes-dev libxtst-dev
  libxinerama-dev libxxf86vm-dev libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev
  libegl-dev libgl-dev libgles-dev libvulkan-dev libdrm-dev libgbm-dev
  libasound2-dev libpulse-dev libpipewire-0.3-dev libudev-dev libdbus-1-dev
)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif ! command -v sudo >/dev/null 2>&1; then die "installing packages needs root (no sudo found): $*"
  # Without a password when sudo allows it; asking for one otherwise. The command runs once either way.
  elif sudo -n true 2>/dev/null; then sudo -n "$@"
  else sudo "$@"
  fi
}

step "Debian packages" "run again with access to the Debian archive, as root or as a user sudo lets install packages"
command -v dpkg-query >/dev/null && command -v apt-get >/dev/null || \
  die "this set-up needs a Debian 12 machine with dpkg-query and apt-get"
# One dpkg-query for all of them: packages it has never heard of print nothing.
# It exits 1 when any of them is unknown: that is an answer, not an error.
installed=$( (dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true) | awk '$2=="installed"{print $1}')
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${#missing[@]} Debian packages (on a fresh machine about 3 minutes, up to 15 on a slow archive): ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! as_root apt-get install -y --no-install-recommends "${missing[@]}"; then
    say "apt-get install failed; refreshing the package lists and trying again"
    as_root apt-get update || die "apt-get update failed"
    as_root apt-get install -y --no-install-recommends "${missing[@]}" || \
      die "apt-get install failed for: ${missing[*]}"
  fi
  say "installed the Debian packages in $(step_seconds) s"
fi

# ---------------------------------------------------------------- 2. pinned source packages
# name  version  suite  sha256 of the .dsc
pins=(
  "libsdl3 3.2.10+ds-1 trixie bba5b49a77ce119e6a5342a6fd220d5bd59b42403f3407507d5d1706e5f8416a"
  "imgui 1.92.2b+ds-1 sid 0f236215e7c81c0a28122a6f8bfb534c0d9880ba59ebd89f1f096e08442de9f6"
  "toml11 4.4.0-1 trixie 02174e53ea1a7d0fecc508b036f762fa4113a43740de0cb329b8bb9a84659c97"
  "libchdr 0.3.0+dfsg-1 sid c03bc0ff438a57450cb8c4072c94b5094216b368416e1745655cec1abb45b4c4"
)

src="$cache/src"
mkdir -p "$src"
aptdir="$cache/apt"
apt_opts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$aptdir/parts"
  -o Dir::State::Lists="$aptdir/lists"
  -o Dir::Cache="$aptdir/cache"
  -o APT::Sandbox::User="$(id -un)"
  -o Debug::NoLocking=1
)
apt_ready=0
private_apt() {
  [ $apt_ready = 1 ] && return 0
  # The archive's address comes from the machine's own sources. awk reads to the end: leaving
  # early would end apt-get with SIGPIPE, a failure under pipefail.
  uri=$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(IDENTIFIER) $(REPO_URI)' \
        | awk '!found && $1=="deb" && $2=="bookworm" && $3=="main" && $4=="Packages" {print $5; found=1}')
  [ -n "$uri" ] || die "no 'deb bookworm main' source in this machine's apt configuration"
  mkdir -p "$aptdir/parts" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
  cat >"$aptdir/parts/ferrule-src.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  say "refreshing the private source index (trixie, sid; about 10 to 30 seconds)"
  with_heartbeat "refreshing the source index" "$aptdir/update.log" apt-get "${apt_opts[@]}" update -q || \
    { cat "$aptdir/update.log" >&2; die "apt-get update of the private source index failed (log: $aptdir/update.log)"; }
  apt_ready=1
}

# Downloads NAME=VERSION into the current folder, its output in dl.log.
fetch_source() {
  with_heartbeat "downloading $1" dl.log apt-get "${apt_opts[@]}" source -q --download-only "$1"
}

step "pinned source packages" "run again with access to the Debian archive; logs are under $src"
n_pin=0
for pin in "${pins[@]}"; do
  n_pin=$((n_pin + 1))
  read -r name version suite sum <<<"$pin"
  stamp="$src/$name.stamp"   # "pinned-version unpacked-folder"
  if [ -f "$stamp" ]; then
    read -r stamped_pin stamped_dir <"$stamp" || true
    if [ "${stamped_pin:-}" = "$version" ] && [ -d "${stamped_dir:-}" ]; then continue; fi
  fi
  private_apt
  work="$src/$name.download"
  rm -rf "$work"; mkdir -p "$work"
  got=$version
  t0=$SECONDS
  say "downloading source package $name $version ($n_pin of ${#pins[@]}; seconds to a few minutes each)"
  if ! (cd "$work" && fetch_source "$name=$version"); then
    cat "$work/dl.log" >&2 || true
    # showsrc exits 100 for a package it does not know: that is an answer, checked just below.
    got=$( (apt-cache "${apt_opts[@]}" showsrc "$name" 2>/dev/null || true) | awk '/^Version:/ {print $2}' | sort -V | tail -n1)
    [ -n "$got" ] || die "source package $name is not in the archive at all"
    warn "pinned $name $version is no longer served; falling back to $got. Update the pin in tools/setup-deps.sh."
    (cd "$work" && fetch_source "$name=$got") || \
      { cat "$work/dl.log" >&2 || true; die "downloading source package $name=$got failed"; }
  fi
  dscs=("$work"/*.dsc)
  [ -f "${dscs[0]}" ] || die "apt-get source $name=$got left no .dsc file in $work"
  dsc=${dscs[0]}
  if [ "$got" = "$version" ]; then
    have=$(sha256sum "$dsc" | cut -d' ' -f1)
    [ "$have" = "$sum" ] || die "$dsc: SHA-256 $have does not match the pin $sum"
  fi
  dest="$src/$name-$got"
  rm -rf "$dest"
  (cd "$work" && dpkg-source -q -x "$(basename "$dsc")" "$dest" >/dev/null 2>"$work/extract.log") || \
    { cat "$work/extract.log" >&2; die "dpkg-source -x failed for $dsc"; }
  echo "$version $dest" >"$stamp"
  say "unpacked $name $got ($((SECONDS - t0)) s)"
done

srcdir() { cut -d' ' -f2- "$src/$1.stamp"; }

# ---------------------------------------------------------------- 3. SDL3
step "SDL3 build" "the logs $cache/sdl3-configure.log and $cache/sdl3-build.log say why"
sdl_src=$(srcdir libsdl3)
cc_ver=$(cc --version | sed -n 1p)
sdl_flags="-DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF"
sdl_key=$(printf '%s\n%s\n%s\n' "$sdl_src" "$sdl_flags" "$cc_ver" | sha256sum | cut -c1-16)
sdl_prefix="$cache/sdl3-$sdl_key"
if [ ! -f "$sdl_prefix/.done" ]; then
  say "configuring and building SDL3 from $sdl_src (about 40 s to configure and 30 s to build on 8 cores)"
  rm -rf "$cache/sdl3-build" "$sdl_prefix"
  # shellcheck disable=SC2086
  with_heartbeat "configuring SDL3" "$cache/sdl3-configure.log" \
      cmake -S "$sdl_src" -B "$cache/sdl3-build" -G Ninja $sdl_flags -DCMAKE_INSTALL_PREFIX="$sdl_prefix" || \
    { tail -n 40 "$cache/sdl3-configure.log" >&2; die "SDL3 configure failed (log: $cache/sdl3-configure.log)"; }
  with_heartbeat "building SDL3" "$cache/sdl3-build.log" cmake --build "$cache/sdl3-build" || \
    { tail -n 40 "$cache/sdl3-build.log" >&2; die "SDL3 build failed (log: $cache/sdl3-build.log)"; }
  cmake --install "$cache/sdl3-build" >/dev/null || die "SDL3 install into $sdl_prefix failed"
  touch "$sdl_prefix/.done"
  rm -rf "$cache/sdl3-build"
  say "built SDL3 in $(step_seconds) s"
fi

# ---------------------------------------------------------------- 4. paths file
step "paths file" "check that the work tree $here is writable"
paths="$here/.deps.cmake"
content=$(cat <<CM
# Written by tools/setup-deps.sh; do not edit.
set(FERRULE_SDL3_PREFIX "$sdl_prefix")
set(FERRULE_IMGUI_SRC "$(srcdir imgui)")
set(FERRULE_TOML11_SRC "$(srcdir toml11)")
set(FERRULE_LIBCHDR_SRC "$(srcdir libchdr)")
CM
)
if [ ! -f "$paths" ] || [ "$(cat "$paths")" != "$content" ]; then
  printf '%s\n' "$content" >"$paths"
  say "wrote $paths"
fi
