#!/usr/bin/env bash
# Configures this source tree as a library-only build with GTest, Google Benchmark, pkg-config (and so
# FFTW, libsndfile, libsoxr) and the threads library hidden, as a packager's minimal build or a machine
# without them would have it: the configure must pass and define the libraries, the module and their
# install rules, and nothing of the tests, benchmarks, host layer or transcoder; the build installs the
# library's files and the module alone.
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
# It builds, and installs the library's files and the module: no tool, no private host library.
"$cmake" --build "$work/build" -j2 >"$work/build.log" 2>&1 || fail "the build failed: $(tail -n 20 "$work/build.log")"
"$cmake" --install "$work/build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f -o -type l | sort)
expected="./include/g729/g729.h
./lib/cmake/G729/G729Config.cmake
./lib/cmake/G729/G729ConfigVersion.cmake
./lib/cmake/G729/G729Targets-release.cmake
./lib/cmake/G729/G729Targets.cmake
./lib/libg729.a
./lib/libg729.so
./lib/libg729.so.1
./lib/$(readlink "$work/prefix/lib/libg729.so.1")
./lib/pkgconfig/g729.pc
./lib/velmora/modules/codec_trelwa.so"
[ "$installed" = "$expected" ] || fail "the library-only build installed:
$installed"
echo "library-only: built and installed without GTest, benchmark, pkg-config or threads"
