#!/usr/bin/env bash
# Configures this source tree as a library-only build with GTest, Google Benchmark, pkg-config (and so
# FFTW, libsndfile, libsoxr) and the threads library hidden, as a packager's minimal build or a machine
# without them would have it: the configure must pass and define the libraries, the module and their
# install rules, and nothing of the tests, benchmarks, host layer or transcoder.
# Usage: library_only_test.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1
source_dir=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/g729-library-only.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "library-only test: $*" >&2
  exit 1
}

hidden=()
for package in GTest benchmark PkgConfig Threads; do
  hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done
"$cmake" -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DG729_BUILD_TESTS=OFF \
  -DG729_BUILD_BENCHMARKS=OFF -DG729_BUILD_TOOLS=OFF "${hidden[@]}" >"$work/configure.log" 2>&1 ||
  fail "the configure failed: $(cat "$work/configure.log")"

targets=$("$cmake" --build "$work/build" --target help | sed -n 's/^\.\.\. //p')
for wanted in g729_shared g729_static codec_trelwa install; do
  grep -qx "$wanted" <<<"$targets" || fail "no target $wanted"
done
for unwanted in velhost g729quality g729tools g729 codec_tests api_tests host_tests codec_bench; do
  if grep -qx "$unwanted" <<<"$targets"; then fail "the library-only build defines $unwanted"; fi
done
# What `cmake --install` would put down: the library's files and the module, no private host library.
if grep -rq velhost "$work/build/cmake_install.cmake" "$work/build"/*/cmake_install.cmake; then
  fail "the install rules name the host layer"
fi
echo "library-only: configured without GTest, benchmark, pkg-config or threads"
