#!/usr/bin/env bash
# The transcoder's cost over the bare library (bare_coding), CPU time paired run by run (the tool,
# then the bare program, in turn, so that a drift of the machine's speed falls on both), on an
# hour of 8 kHz raw speech (encode) and its frame file (decode; long enough that the 10 ms of the
# kernel's CPU accounting is under 1 %); and the peak memory of a
# one-hour decode through the module (--via-module). Needs GNU time (/usr/bin/time, Debian's time).
#   bench/tool/tool_overhead.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
tool=$build/bin/g729
bare=$build/bin/bare_coding
export G729_MODULE=${G729_MODULE:-$build/lib/codec_trelwa.so}
work=$(mktemp -d /tmp/g729-overhead-XXXXXX)
trap 'rm -rf "$work"' EXIT

# An hour of real speech: the codec2 samples, end to end, repeated.
speech=(/usr/share/codec2/raw/*.raw)
: >"$work/ten.raw"
while [ "$(stat -c %s "$work/ten.raw")" -lt 57600000 ]; do cat "${speech[@]}" >>"$work/ten.raw"; done
head -c 57600000 "$work/ten.raw" >"$work/in.raw"
"$bare" encode "$work/in.raw" "$work/in.g729"

# One run: "user+sys seconds peak-KiB" of the command.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time"
}

# pair NAME RUNS -- A... -- B...: A and B in turn after a warm-up of each; the median of A/B's CPU
# ratios run by run, their range, and each side's median peak memory.
pair() {
  local name=$1 count=$2
  shift 3
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  "${a[@]}" >/dev/null 2>&1
  "${b[@]}" >/dev/null 2>&1
  : >"$work/pairs"
  for ((i = 0; i < count; i++)); do
    echo "$(measure "${a[@]}") $(measure "${b[@]}")" >>"$work/pairs"
  done
  python3 - "$name" "$work/pairs" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[2])]
ratios = sorted(a / b for a, _, b, _ in rows if b > 0)
print(f"{sys.argv[1]}: CPU A/B median {statistics.median(ratios):.3f} ({ratios[0]:.3f} to {ratios[-1]:.3f}, {len(ratios)} pairs);"
      f" A {statistics.median(r[0] for r in rows):.3f} s, {statistics.median(r[1] for r in rows) / 1024:.1f} MiB;"
      f" B {statistics.median(r[2] for r in rows):.3f} s, {statistics.median(r[3] for r in rows) / 1024:.1f} MiB")
PY
}

pair "encode, 8 kHz raw: g729 (A) against the bare library (B)" "$runs" -- \
  "$tool" encode -q "$work/in.raw" "$work/tool.g729" -- "$bare" encode "$work/in.raw" "$work/bare.g729"
cmp "$work/bare.g729" "$work/tool.g729"

pair "decode, .g729 frame file: g729 (A) against the bare library (B)" "$runs" -- \
  "$tool" decode -q "$work/in.g729" "$work/tool.raw" -- "$bare" decode "$work/in.g729" "$work/bare.raw"
cmp "$work/bare.raw" "$work/tool.raw"

pair "decode of an hour through the module (A) against the library path (B)" 3 -- \
  "$tool" decode -q --via-module "$work/in.g729" "$work/module.raw" -- "$tool" decode -q "$work/in.g729" "$work/lib.raw"
cmp "$work/lib.raw" "$work/module.raw"
