#!/usr/bin/env bash
# Builds the parent project of subproject/ against this source tree and holds its users' bytes to
# those of the g729 tool of this build. Usage: subproject_test.sh CMAKE SOURCE_DIR G729 SPEECH_FILE [FLAGS]
set -euo pipefail
cmake=$1
source_dir=$2
g729=$3
speech=$4
extra_flags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/g729-subproject.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# The parent has no GTest, Google Benchmark, pkg-config (so no FFTW) or threads library: the subproject
# must not look for them.
hidden=()
for package in GTest benchmark PkgConfig Threads; do
  hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done
"$cmake" -S "$here/subproject" -B parent -DG729_SOURCE_DIR="$source_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$extra_flags" -DCMAKE_CXX_FLAGS="$extra_flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$extra_flags" "${hidden[@]}" >configure.log
# Tests, benchmarks, fuzzers, the host layer and the transcoder belong to the top-level build only.
for target in codec_tests api_tests codec_bench g729 velhost g729quality; do
  if "$cmake" --build parent --target help | grep -qx "\.\.\. $target"; then
    echo "subproject test: the subproject defines $target" >&2
    exit 1
  fi
done
"$cmake" --build parent -j2 --target consumer_shared consumer_static >build.log

"$g729" encode -q "$speech" reference.g729
"$g729" decode -q reference.g729 reference.raw
for kind in shared static; do
  parent/consumer_$kind encode "$speech" $kind.g729
  parent/consumer_$kind decode reference.g729 $kind.raw
  cmp reference.g729 $kind.g729
  cmp reference.raw $kind.raw
done
echo "subproject: both users give the tool's bytes"
