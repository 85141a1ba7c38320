#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the prefix, and then, with the build tree hidden
# where the system allows it, builds users of the installed library (a C99 program through pkg-config,
# a CMake project through find_package against the shared and against the static library) and holds
# their bytes to those of the installed g729 tool. The C program is built with the README's own
# pkg-config line, and find_package is asked for the release and for the ABI.
# Usage: consumer_test.sh CMAKE BUILD_DIR CONSUMER_SOURCE_DIR SPEECH_FILE [EXTRA_COMPILER_FLAGS]
set -euo pipefail
cmake=$1
build=$(cd "$2" && pwd)
consumer_source=$(cd "$3" && pwd)
speech=$4
extra_flags=${5:-}
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md

work=$(mktemp -d "${TMPDIR:-/tmp}/g729-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
unset G729_MODULE LD_LIBRARY_PATH

fail() {
  echo "consumer test: $*" >&2
  exit 1
}

# ---- install, and the module component alone ----------------------------------------------------
"$cmake" --install "$build" --prefix "$work/installed" >/dev/null
"$cmake" --install "$build" --prefix "$work/module-only" --component module >/dev/null
module_files=$(cd "$work/module-only" && find . -type f | sort)
[ "$module_files" = "./lib/velmora/modules/codec_trelwa.so" ] ||
  fail "--component module installed: $module_files"

# Moving the prefix proves that nothing in it points back at where it was installed.
mv "$work/installed" "$work/prefix"
prefix=$work/prefix
for f in bin/g729 lib/g729/libvelhost.so lib/libg729.a lib/libg729.so lib/libg729.so.1 include/g729/g729.h \
         lib/pkgconfig/g729.pc lib/cmake/G729/G729Config.cmake lib/cmake/G729/G729ConfigVersion.cmake \
         lib/cmake/G729/G729Targets.cmake lib/velmora/modules/codec_trelwa.so; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# The host library is the tool's private one: out of the public libdir, found through the tool's RUNPATH alone.
[ ! -e "$prefix/lib/libvelhost.so" ] || fail "libvelhost.so is in the public libdir"
runpath=$(readelf -d "$prefix/bin/g729" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/g729' ] || fail "bin/g729 RUNPATH is '$runpath'"
soname=$(readelf -d "$prefix/lib/libg729.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libg729.so.1" ] || fail "SONAME is '$soname'"

# ---- the users ----------------------------------------------------------------------------------
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
grep -qx '    export PKG_CONFIG_PATH=/opt/g729/lib/pkgconfig' "$readme" || fail "the README sets no PKG_CONFIG_PATH"
readme_cc=$(grep -m1 '^    cc -std=c99 app.c -o app ' "$readme") || fail "no pkg-config line in the README"
c_consumer_cc=${readme_cc/app.c -o app/\"$consumer_source/consumer.c\" -o c_consumer}
eval "$c_consumer_cc -Wall -Wextra -pedantic -Werror $extra_flags"
for kind in shared static; do
  static=OFF
  [ "$kind" = static ] && static=ON
  "$cmake" -S "$consumer_source" -B "cmake_$kind" -DCMAKE_PREFIX_PATH="$prefix" -DG729_CONSUMER_STATIC=$static \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$extra_flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >/dev/null
  "$cmake" --build "cmake_$kind" >/dev/null
done

# find_package(G729 VERSION) reads a request with the SONAME's major number as the ABI, any other as the release.
release=$(pkg-config --modversion g729)
release_major=${release%%.*}
release_minor=$(echo "$release" | cut -d. -f2)
abi=${soname#libg729.so.}
mkdir probe
cat >probe/CMakeLists.txt <<'PROBE'
cmake_minimum_required(VERSION 3.20)
project(g729_version_probe NONE)
foreach(request IN LISTS REQUESTS)
  unset(G729_DIR CACHE)
  unset(G729_ABI_VERSION)
  find_package(G729 ${request} QUIET)
  message(STATUS "probe ${request}: ${G729_FOUND} ${G729_ABI_VERSION}")
endforeach()
PROBE
# Each request and whether it is met: the ABI, the release, and their neighbours on either side.
cases="$abi 1
$abi.0 1
$abi...<$((abi + 1)) 1
$release_major 1
$release_major.$release_minor 1
$release 1
$((abi + 1)) 0
0 0
$((release_major + 1)) 0
$release_major.$((release_minor + 1)) 0
$((release_major - 1)) 0"
requests=$(cut -d' ' -f1 <<<"$cases" | paste -sd';')
"$cmake" -S probe -B probe/build -DCMAKE_PREFIX_PATH="$prefix" "-DREQUESTS=$requests" >probe.txt
expected=$(while read -r request found; do
  abi_seen=
  [ "$found" = 1 ] && abi_seen=$abi
  echo "-- probe $request: $found $abi_seen"
done <<<"$cases")
got=$(grep '^-- probe ' probe.txt)
[ "$got" = "$expected" ] || fail "find_package(G729 VERSION) answered:
$got
instead of:
$expected"

readelf -d cmake_shared/consumer | grep -q 'NEEDED.*libg729\.so\.1' || fail "the shared consumer does not load libg729.so.1"
if readelf -d cmake_static/consumer | grep -q 'NEEDED.*libg729'; then fail "the static consumer loads libg729"; fi

# ---- everything runs from the prefix alone -------------------------------------------------------
# In a private mount namespace an empty file system covers the build tree, so a path back into it
# cannot resolve; without user namespaces the loader's own trace says where the host library came from.
cat >run.sh <<'SCRIPT'
set -euo pipefail
prefix=$1
speech=$2
g729=$prefix/bin/g729
"$g729" encode -q "$speech" reference.g729
"$g729" decode -q reference.g729 reference.raw
"$g729" encode -q --via-module "$speech" module.g729
"$g729" version >version.txt
for user in ./c_consumer ./cmake_shared/consumer ./cmake_static/consumer; do
  name=$(echo "$user" | tr -c 'a-z_\n' '_')
  "$user" encode "$speech" "$name.g729"
  "$user" decode reference.g729 "$name.raw"
done
SCRIPT
if unshare -rm true 2>/dev/null; then
  unshare -rm bash -c 'mount -t tmpfs tmpfs "$1" && shift && exec bash run.sh "$@"' _ "$build" "$prefix" "$speech"
  echo "ran with the build tree hidden"
else
  bash run.sh "$prefix" "$speech"
  LD_DEBUG=libs "$prefix/bin/g729" version 2>loader.txt >/dev/null
  grep -q "calling init: $prefix/bin/../lib/g729/libvelhost.so" loader.txt ||
    fail "bin/g729 does not take libvelhost.so from the prefix"
  echo "ran with the build tree in place (no user namespaces here)"
fi

grep -q "22.0_3.1.10" version.txt || fail "g729 version printed: $(cat version.txt)"
cmp reference.g729 module.g729 || fail "the installed module encodes otherwise than the installed tool"
for name in __c_consumer __cmake_shared_consumer __cmake_static_consumer; do
  cmp reference.g729 "$name.g729" || fail "$name encodes otherwise than g729 encode"
  cmp reference.raw "$name.raw" || fail "$name decodes otherwise than g729 decode"
done
echo "consumers: $(stat -c %s reference.g729) bytes and $(stat -c %s reference.raw) bytes as g729 gives them"
