#!/usr/bin/env bash
# Installs what is missing, builds the product (RelWithDebInfo) and starts it with the given arguments.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The product runs in the caller's folder: its relative paths are the caller's, and what it writes
# into the current folder goes there, not into the source tree.
caller=$(pwd)
export PYTHONDONTWRITEBYTECODE=1
steps_prefix=run
# shellcheck source=lib/steps.sh
. "$here/tools/lib/steps.sh"
cd "$here"

step "set-up" "the set-up's own message above names what failed"
"$here/tools/setup-deps.sh"
step "configure" "the CMake messages above say why; removing build/default and running again starts afresh"
cmake --preset default >/dev/null
step "build" "the compiler's messages above say why"
cmake --build --preset default -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target ferrule
# Without a display (and no SDL video driver chosen) there is no window to open: run headless.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEO_DRIVER:-}" ]; then
  case " $* " in *" --headless "*) ;; *) echo "run: no display; starting headless (--headless)" >&2; set -- --headless "$@" ;; esac
fi
cd "$caller"
exec "$here/build/default/app/ferrule" "$@"
