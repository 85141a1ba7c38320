#!/usr/bin/env bash
# The package as `cmake --install --component python` lays it out: installed into a fresh prefix, it
# imports from the prefix's Python path alone and codes, without the build tree.
set -euo pipefail
cmake=$1 build=$2 python=$3 install_dir=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --component python --prefix "$prefix" >/dev/null
cd "$prefix"
PYTHONPATH="$prefix/$install_dir" "$python" - "$prefix" <<'PY'
import sys
import g729
import g729.archive
assert g729.__file__.startswith(sys.argv[1]), g729.__file__
assert g729.archive.__file__.startswith(sys.argv[1]) and g729.Capture
frames = g729.encode(bytes(1600))
assert len(frames) == 10 and g729.decode(frames).shape == (800,)
PY
