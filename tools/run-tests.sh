#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the default build (RelWithDebInfo), the
# address+undefined-behaviour sanitizer build, and a short run of each fuzz target (clang with
# libFuzzer; tests/fuzz/CMakeLists.txt says how to run them longer). Starts Xvfb when there is no
# display.
#
#   tools/run-tests.sh [ctest arguments...]
#   FERRULE_TEST_PRESETS="default" tools/run-tests.sh    # one build only
#   CMAKE_BUILD_PARALLEL_LEVEL=5 tools/run-tests.sh -j5  # fewer build and test jobs
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
steps_prefix=run-tests
# The generator's modules leave no byte-code cache in the source tree.
export PYTHONDONTWRITEBYTECODE=1
# shellcheck source=lib/steps.sh
. "$here/tools/lib/steps.sh"
cd "$here"

step "set-up" "the set-up's own message above names what failed"
"$here/tools/setup-deps.sh"

presets=${FERRULE_TEST_PRESETS:-"default asan fuzz"}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

xvfb_pid=
xvfb_fd=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_fd" ]; then rm -f "$xvfb_fd" "$xvfb_fd.log"; fi
}
trap cleanup EXIT
step "Xvfb" "the tests need a display: set DISPLAY, or check that Xvfb (package xvfb) starts"
if [ -z "${DISPLAY:-}" ]; then
  # -displayfd: the server takes a free display number itself (two runs at once never share one)
  # and writes it there once it accepts connections. -noreset: by default the server resets when
  # its last client leaves, and a test that connects during the reset is refused. 1920x1080: the
  # launcher's 1100 x 880 window fits unscaled.
  xvfb_fd=$(mktemp "${TMPDIR:-/tmp}/ferrule-xvfb.XXXXXX")
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$xvfb_fd" >"$xvfb_fd.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do
    if grep -qx '[0-9][0-9]*' "$xvfb_fd"; then export DISPLAY=":$(head -n1 "$xvfb_fd")"; break; fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "${DISPLAY:-}" ]; then
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "run-tests: Xvfb gave no display within 30 s" >&2
    else
      echo "run-tests: Xvfb ended before it gave a display; its last lines:" >&2
      tail -n 5 "$xvfb_fd.log" >&2 || true
    fi
    exit 1
  fi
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
    # The build gives each test binary its leak setting: on, but for the ones that load the GPU
    # drivers (Mesa keeps its allocations until exit). This default covers everything else.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  fi
  ctest --preset "$p" "$@" || status=1
done
exit $status
