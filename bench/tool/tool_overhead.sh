#!/usr/bin/env bash
# The transcoder's cost over the bare library (bare_coding), CPU time paired run by run with
# farm-bench --vs, on 10 minutes of 8 kHz raw speech (encode) and its frame file (decode); and the
# peak memory of a 10-minute decode through the module (--via-module).
#   bench/tool/tool_overhead.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
tool=$build/bin/g729
bare=$build/bin/bare_coding
export G729_MODULE=${G729_MODULE:-$build/lib/codec_trelwa.so}
work=$(mktemp -d /tmp/g729-overhead-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Ten minutes of real speech: the codec2 samples, end to end, repeated.
speech=(/usr/share/codec2/raw/*.raw)
: >"$work/ten.raw"
while [ "$(stat -c %s "$work/ten.raw")" -lt 9600000 ]; do cat "${speech[@]}" >>"$work/ten.raw"; done
head -c 9600000 "$work/ten.raw" >"$work/in.raw"
"$bare" encode "$work/in.raw" "$work/in.g729"

echo "== encode, 8 kHz raw: g729 (A) against the bare library (B)"
farm-bench -n "$runs" --timeout 600 --vs "$bare encode $work/in.raw $work/bare.g729" -- \
  "$tool" encode -q "$work/in.raw" "$work/tool.g729"
cmp "$work/bare.g729" "$work/tool.g729"

echo "== decode, .g729 frame file: g729 (A) against the bare library (B)"
farm-bench -n "$runs" --timeout 600 --vs "$bare decode $work/in.g729 $work/bare.raw" -- \
  "$tool" decode -q "$work/in.g729" "$work/tool.raw"
cmp "$work/bare.raw" "$work/tool.raw"

echo "== decode of 10 minutes through the module (--via-module): peak memory, against the library path"
farm-bench -n 3 --timeout 600 --vs "$tool decode -q $work/in.g729 $work/lib.raw" -- \
  "$tool" decode -q --via-module "$work/in.g729" "$work/module.raw"
cmp "$work/lib.raw" "$work/module.raw"
