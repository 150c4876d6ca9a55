#!/usr/bin/env bash
# Runs tools/setup-deps.sh against stand-in dpkg-query, apt-get, apt-cache, sudo, dpkg-source and cmake
# commands first on PATH, answering as a fresh machine would, and checks what the script asked for and
# what it said. Needs no root and no archive.
#
#   setup_deps_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
standins=$(cd "$(dirname "${BASH_SOURCE[0]}")/standins" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

fail() { echo "FAIL [$case_name]: $*"; failed=1; }
expect() { # expect DESCRIPTION COMMAND...
  local what=$1; shift
  "$@" || fail "$what"
}
has() { grep -qF -- "$2" "$1"; }
lacks() { ! grep -qF -- "$2" "$1"; }

# world NAME: a copy of the set-up in a tree of its own, an empty cache, a machine with nothing
# installed, and an archive that serves every pin (the pins' sums rewritten to the stand-in .dsc files).
world() {
  case_name=$1
  w=$tmp/$1
  mkdir -p "$w/tree/tools/lib" "$w/fake/archive" "$w/cache" "$w/home"
  cp "$source_dir/tools/setup-deps.sh" "$w/tree/tools/"
  cp "$source_dir/tools/lib/steps.sh" "$w/tree/tools/lib/"
  : >"$w/fake/installed"; : >"$w/fake/fail"; : >"$w/fake/served"; : >"$w/fake/listed"; : >"$w/fake/log"
  while read -r name version sum; do
    printf 'Source: %s\nVersion: %s\n' "$name" "$version" >"$w/fake/archive/${name}_$version.dsc"
    local new; new=$(sha256sum "$w/fake/archive/${name}_$version.dsc" | cut -d' ' -f1)
    sed -i "s/ $sum\"/ $new\"/" "$w/tree/tools/setup-deps.sh"
    echo "$name=$version" >>"$w/fake/served"
    echo "$name $version" >>"$w/fake/listed"
  done < <(sed -n 's/^  "\([^ ]*\) \([^ ]*\) [^ ]* \([0-9a-f]\{64\}\)"$/\1 \2 \3/p' "$w/tree/tools/setup-deps.sh")
}

# serve NAME VERSION: the archive also lists and serves another version.
serve() {
  printf 'Source: %s\nVersion: %s\n' "$1" "$2" >"$w/fake/archive/${1}_$2.dsc"
  echo "$1=$2" >>"$w/fake/served"
  echo "$1 $2" >>"$w/fake/listed"
}
unserve() { sed -i "/^$1=/d" "$w/fake/served"; }
unlist() { sed -i "/^$1 /d" "$w/fake/listed"; }

run_setup() {
  : >"$w/fake/log"
  PATH="$standins:$PATH" FAKE_ROOT="$w/fake" FERRULE_DEPS_CACHE="$w/cache" HOME="$w/home" \
    timeout 60 bash "$w/tree/tools/setup-deps.sh" >"$w/out" 2>"$w/err"
  rc=$?
}

show() { echo "--- stdout"; cat "$w/out"; echo "--- stderr"; cat "$w/err"; echo "--- asked"; cat "$w/fake/log"; }

# ---------------------------------------------------------------- a fresh machine, then a warm run
world fresh
run_setup
expect "a fresh set-up succeeds (status $rc)" [ "$rc" = 0 ]
expect "one dpkg-query for all packages" [ "$(grep -c '^dpkg-query' "$w/fake/log")" = 1 ]
expect "every package asked about is installed in one request, through sudo" \
  [ "$(cat "$w/fake/installs")" = "$(paste -sd' ' "$w/fake/asked")" ]
expect "the install goes through sudo without a password" has "$w/fake/log" "sudo -n apt-get install -y --no-install-recommends"
expect "the install says how many packages and how long" grep -q "installing [0-9]* Debian packages (on a fresh machine about 3 minutes" "$w/out"
expect "the sources are fetched one by one with progress" has "$w/out" "downloading source package libsdl3 3.2.10+ds-1 (1 of 4"
expect "the SDL3 build says what it does and how long" grep -q "building SDL3 .*about 40 s" "$w/out"
expect "the paths file names the unpacked sources" grep -q "FERRULE_IMGUI_SRC \"$w/cache/src/imgui-" "$w/tree/.deps.cmake"
expect "the paths file names the SDL3 prefix" grep -q "FERRULE_SDL3_PREFIX \"$w/cache/sdl3-" "$w/tree/.deps.cmake"
expect "nothing on stderr" [ ! -s "$w/err" ]
[ "$failed" = 0 ] || show

case_name=warm
before=$(stat -c %Y.%s "$w/tree/.deps.cmake")
sleep 1
run_setup
expect "a warm run succeeds (status $rc)" [ "$rc" = 0 ]
expect "a warm run asks dpkg-query and nothing else" [ -z "$(grep -v '^dpkg-query' "$w/fake/log")" ]
expect "a warm run prints nothing" [ ! -s "$w/out" ]
expect "a warm run warns of nothing" [ ! -s "$w/err" ]
[ "$failed" = 0 ] || show
expect "a warm run leaves the paths file alone" [ "$(stat -c %Y.%s "$w/tree/.deps.cmake")" = "$before" ]

# ---------------------------------------------------------------- only the missing packages
world partial
run_setup   # first run to learn the package list
grep -vx -e libfmt-dev -e xvfb -e tcc "$w/fake/asked" >"$w/fake/installed"
: >"$w/fake/installs"
run_setup
expect "a partly set-up machine succeeds" [ "$rc" = 0 ]
expect "exactly the missing packages are asked for" [ "$(cat "$w/fake/installs")" = "libfmt-dev xvfb tcc" ]

# ---------------------------------------------------------------- apt failing
world install-once
echo install-once >"$w/fake/fail"
run_setup
expect "a failed install is retried after refreshing the lists (status $rc)" [ "$rc" = 0 ]
expect "the retry says why" has "$w/out" "apt-get install failed; refreshing the package lists and trying again"
expect "the lists are refreshed before the retry" has "$w/fake/log" "apt-get update"

world install-fails
echo install >"$w/fake/fail"
run_setup
expect "an install that keeps failing stops the set-up" [ "$rc" = 1 ]
expect "its message names the packages" grep -q "setup: error: apt-get install failed for: build-essential" "$w/err"
expect "its hint names the archive" has "$w/err" "setup: hint: run again with access to the Debian archive"
expect "nothing else is tried after it" lacks "$w/fake/log" "indextargets"

world update-fails
printf 'install\nupdate\n' >"$w/fake/fail"
run_setup
expect "a failing refresh stops the set-up" [ "$rc" = 1 ]
expect "its message says so" has "$w/err" "setup: error: apt-get update failed"

# ---------------------------------------------------------------- pins
world fallback
unserve libsdl3; serve libsdl3 3.2.20+ds-1
run_setup
expect "a vanished pin falls back to the archive's version (status $rc)" [ "$rc" = 0 ]
expect "the fallback is announced loudly" has "$w/err" "pinned libsdl3 3.2.10+ds-1 is no longer served; falling back to 3.2.20+ds-1"
expect "the fallback is unpacked and stamped under the pin" \
  [ "$(cat "$w/cache/src/libsdl3.stamp")" = "3.2.10+ds-1 $w/cache/src/libsdl3-3.2.20+ds-1" ]

world vanished
unserve imgui; unlist imgui
run_setup
expect "a pin gone from the archive stops the set-up (status $rc)" [ "$rc" = 1 ]
expect "with its own message" has "$w/err" "setup: error: source package imgui is not in the archive at all"

world fallback-refused
unserve toml11; serve toml11 4.5.0-1; unserve toml11
run_setup
expect "a refused fallback stops the set-up (status $rc)" [ "$rc" = 1 ]
expect "with its own message" has "$w/err" "setup: error: downloading source package toml11=4.5.0-1 failed"

world wrong-sum
echo tampered >>"$w/fake/archive/libchdr_0.3.0+dfsg-1.dsc"
run_setup
expect "a .dsc that does not match its pin stops the set-up (status $rc)" [ "$rc" = 1 ]
expect "with the file and both sums" grep -q "libchdr_0.3.0+dfsg-1.dsc: SHA-256 [0-9a-f]* does not match the pin" "$w/err"

# ---------------------------------------------------------------- any other failing step
world no-sources
echo indextargets >"$w/fake/fail"
run_setup
expect "a failing command stops the set-up with its status (status $rc)" [ "$rc" = 100 ]
expect "the error names the step, the command and the line" \
  grep -q 'setup: error: step "pinned source packages" failed: `.*apt-get indextargets.*` exited with status 100 (setup-deps.sh, line [0-9]*)' "$w/err"
expect "and gives the step's hint" has "$w/err" "setup: hint: run again with access to the Debian archive"

world sdl-fails
echo sdl-build >"$w/fake/fail"
run_setup
expect "a failing SDL3 build stops the set-up (status $rc)" [ "$rc" = 1 ]
expect "with the log's tail and its place" has "$w/err" "ninja: build stopped"
expect "and names the log" has "$w/err" "setup: error: SDL3 build failed (log: $w/cache/sdl3-build.log)"
run_setup_again() { : >"$w/fake/fail"; run_setup; }
run_setup_again
expect "the next run builds SDL3 and succeeds" [ "$rc" = 0 ]

# ---------------------------------------------------------------- run.sh starts the product in the caller's folder
case_name=run-folder
w=$tmp/run-folder
mkdir -p "$w/tree/tools/lib" "$w/tree/build/default/app" "$w/bin" "$w/caller"
cp "$source_dir/tools/run.sh" "$w/tree/tools/"
cp "$source_dir/tools/lib/steps.sh" "$w/tree/tools/lib/"
printf '#!/bin/sh\nexit 0\n' >"$w/tree/tools/setup-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$w/bin/cmake"
printf '#!/bin/sh\npwd >"%s"\nprintf "%%s\\n" "$@" >>"%s"\n' "$w/ran" "$w/ran" >"$w/tree/build/default/app/ferrule"
chmod +x "$w/tree/tools/setup-deps.sh" "$w/bin/cmake" "$w/tree/build/default/app/ferrule"
(cd "$w/caller" && PATH="$w/bin:$PATH" DISPLAY=:0 bash "$w/tree/tools/run.sh" --disc GAME.cue >"$w/out" 2>"$w/err")
expect "the product ran" [ -f "$w/ran" ]
expect "in the caller's folder, where its relative paths and its reports belong" \
  [ "$(head -n 1 "$w/ran" 2>/dev/null)" = "$w/caller" ]
expect "with the caller's arguments" has "$w/ran" "GAME.cue"

# ---------------------------------------------------------------- every set-up and test script
case_name=scripts
for s in tools/setup-deps.sh tools/run.sh tools/run-tests.sh; do
  expect "$s reports a failing step" grep -q '^\. "$here/tools/lib/steps.sh"' "$source_dir/$s"
done

if [ "$failed" = 0 ]; then echo "setup-deps decisions: all cases passed"; fi
exit $failed
