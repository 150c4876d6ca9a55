#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the default build (RelWithDebInfo) and the
# address+undefined-behaviour sanitizer build. Starts Xvfb when there is no display.
#
#   tools/run-tests.sh [ctest arguments...]
#   FERRULE_TEST_PRESETS="default" tools/run-tests.sh    # one build only
#   CMAKE_BUILD_PARALLEL_LEVEL=5 tools/run-tests.sh -j5  # fewer build and test jobs
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
steps_prefix=run-tests
# shellcheck source=lib/steps.sh
. "$here/tools/lib/steps.sh"
cd "$here"

step "set-up" "the set-up's own message above names what failed"
"$here/tools/setup-deps.sh"

presets=${FERRULE_TEST_PRESETS:-"default asan"}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
step "Xvfb" "the tests need a display: set DISPLAY, or check that Xvfb (package xvfb) starts"
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=
  done
  [ -n "${DISPLAY:-}" ] || { echo "run-tests: could not start Xvfb" >&2; exit 1; }
  echo "run-tests: started Xvfb on $DISPLAY"
fi
export SDL_VIDEO_DRIVER=${SDL_VIDEO_DRIVER:-x11}
export SDL_AUDIO_DRIVER=${SDL_AUDIO_DRIVER:-dummy}

status=0
for p in $presets; do
  echo "run-tests: === $p ==="
  step "configure $p" "the CMake messages above say why; removing build/$p and running again starts afresh"
  cmake --preset "$p" >/dev/null || { echo "run-tests: configuring preset $p failed" >&2; exit 1; }
  step "build $p" "the compiler's messages above say why"
  t0=$SECONDS
  cmake --build --preset "$p" -j "$jobs" || { echo "run-tests: building preset $p failed" >&2; exit 1; }
  echo "run-tests: built $p in $((SECONDS - t0)) s"
  step "tests $p" ""
  if [ "$p" = asan ]; then
    # Mesa's drivers keep allocations until exit; leaks of our own code still show in the other checks.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  fi
  ctest --preset "$p" "$@" || status=1
done
exit $status
