#!/usr/bin/env bash
# Installs what is missing, builds the product (RelWithDebInfo) and starts it with the given arguments.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
"$here/tools/setup-deps.sh"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target ferrule
exec "$here/build/default/app/ferrule" "$@"
