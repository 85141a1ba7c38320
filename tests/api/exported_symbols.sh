#!/usr/bin/env bash
# The dynamic symbols libg729.so defines must be exactly the pinned list: the C interface, nothing of
# the C++ inside. Usage: exported_symbols.sh LIBRARY PINNED_LIST
set -euo pipefail
library=$1
pinned=$2
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if ! diff -u <(sort "$pinned") <(printf '%s\n' "$actual"); then
  echo "exported symbols of $library differ from $pinned (- pinned, + exported)" >&2
  exit 1
fi
echo "exported symbols: $(printf '%s\n' "$actual" | wc -l), as pinned"
