#!/usr/bin/env bash
# CI stage: cross-builds the codec and its tests for 64-bit ARM and runs them, pinned digests included, under
# qemu-user. Only the codec's test program is built: the host layer, the module and the transcoder have no
# arithmetic of their own, and every bit they pass on comes from the codec.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
build=build-aarch64
toolchain="$PWD/cmake/aarch64-linux-gnu.cmake"
gtest_prefix="$PWD/$build/gtest"

echo "== aarch64: googletest from /usr/src/googletest with the cross compiler"
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$build/googletest" -j"$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

echo "== aarch64: the codec and its tests"
cmake -S . -B "$build/tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$gtest_prefix" -DG729_BUILD_TOOLS=OFF -DG729_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build/tree" -j"$jobs" --target codec_tests

echo "== x86-64: the codec alone, for the frame-kind comparison"
# The optimised tree of scripts/test.sh has it already when CI ran that first; brought up to date, not rebuilt.
host=build
if [ ! -f "$host/CMakeCache.txt" ]; then
  host="$build/host"
  cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DG729_BUILD_TOOLS=OFF -DG729_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$host" -j"$jobs" --target g729codec >/dev/null

# GCC contracts a*b+c into one fused instruction by default on ARM, scalar (fmadd, fmsub, fnmadd, fnmsub) or
# vector (fmla, fmls); the codec's bits depend on it not doing so. The outputs alone would not show it: on the
# streams below, a contracting build gives the same bytes and samples, only its intermediate values differ.
fused=$(aarch64-linux-gnu-objdump -d "$build/tree/lib/libg729codec.a" | grep -cE '\s(fn?m(add|sub)|fml[as])\s' || true)
if [ "$fused" -ne 0 ]; then
  echo "aarch64: $fused fused multiply-add instructions in the codec" >&2
  exit 1
fi
echo "aarch64: no fused multiply-add in the codec"

echo "== aarch64: codec tests under qemu-aarch64, $jobs shards"
pids=()
for ((shard = 0; shard < jobs; ++shard)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard qemu-aarch64 -L /usr/aarch64-linux-gnu \
    "$build/tree/bin/codec_tests" --gtest_brief=1 >"$build/shard-$shard.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((shard = 0; shard < jobs; ++shard)); do
  wait "${pids[$shard]}" || { failed=1; cat "$build/shard-$shard.log"; }
done
passed=$(awk '/^\[  PASSED  \]/ { n += $4 } END { print n + 0 }' "$build"/shard-*.log)
echo "aarch64: ${passed:-0} codec tests passed in $jobs shards"
if [ "$failed" -ne 0 ] || [ "${passed:-0}" -eq 0 ]; then
  echo "aarch64: codec tests failed" >&2
  exit 1
fi

echo "== aarch64 against x86-64: every kind of frame, the same bits"
# On x86-64 the C library picks its cos, acos and pow by CPU; with FMA hidden from it, it takes the variants that
# a CPU without FMA runs, and those differ from the others in the last bit on some of the codec's arguments.
speech_dir=$(sed -n 's/^G729_SPEECH_DIR:PATH=//p' "$build/tree/CMakeCache.txt")
flags=(-std=c++17 -O2 -ffp-contract=off -fno-fast-math -I. -Wl,--wrap=cos,--wrap=acos,--wrap=log10,--wrap=pow)
sources=(bench/arch/frame_kinds_digest.cpp bench/arch/libm_calls.cpp)
g++ "${flags[@]}" "${sources[@]}" "$host/lib/libg729codec.a" -lm -o "$build/frame_kinds_x86-64"
aarch64-linux-gnu-g++ "${flags[@]}" "${sources[@]}" "$build/tree/lib/libg729codec.a" -lm -o "$build/frame_kinds_aarch64"
out="$build/frame_kinds"
"$build/frame_kinds_x86-64" "$speech_dir" "$out-libm-x86-64.txt" >"$out-x86-64.txt"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-FMA4,-AVX2 \
  "$build/frame_kinds_x86-64" "$speech_dir" "$out-libm-x86-64-no-fma.txt" >"$out-x86-64-no-fma.txt"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/frame_kinds_aarch64" "$speech_dir" "$out-libm-aarch64.txt" \
  >"$out-aarch64.txt"
for other in aarch64 x86-64-no-fma; do
  if ! diff "$out-x86-64.txt" "$out-$other.txt"; then
    echo "$other: the streams above differ from x86-64's" >&2
    exit 1
  fi
  echo "$other: $(wc -l <"$out-x86-64.txt") streams of every frame kind equal to x86-64's"
  # Told, not failed on: the bits that reach the output are what must agree.
  if cmp -s "$out-libm-x86-64.txt" "$out-libm-$other.txt"; then
    echo "$other: every libm result equal to x86-64's"
  else
    echo "$other: libm results that differ from x86-64's (without changing the output):"
    { diff "$out-libm-x86-64.txt" "$out-libm-$other.txt" || true; } | sed -n 's/^> /  /p'
  fi
done
echo "aarch64 stage passed"
