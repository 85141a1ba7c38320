#!/usr/bin/env bash
# `cmake --install --component gstreamer` puts the plugin alone into GStreamer's directory of the prefix, and
# gst-inspect-1.0 lists g729enc and g729dec from there, with their metadata and the dtx property.
# Usage: installed_plugin.sh CMAKE BUILD_DIR INSTALL_SUBDIR
set -euo pipefail
cmake=$1
build=$2
subdir=$3
command -v gst-inspect-1.0 >/dev/null || { echo "SKIP: gst-inspect-1.0 is not installed" >&2; exit 77; }
prefix=$(mktemp -d /tmp/g729-gst-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --component gstreamer --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort)
[ "$installed" = "./$subdir/libgstg729.so" ] || { echo "installed: $installed (expected ./$subdir/libgstg729.so)" >&2; exit 1; }

export GST_PLUGIN_PATH=$prefix/$subdir
export GST_REGISTRY=$prefix/registry.bin
gst-inspect-1.0 g729 >"$prefix/plugin.txt" 2>&1 || { cat "$prefix/plugin.txt" >&2; exit 1; }
grep -q "Filename .*$prefix/$subdir/libgstg729.so" "$prefix/plugin.txt"
grep -Eq '^ +g729enc: G.729 Annex A encoder$' "$prefix/plugin.txt"
grep -Eq '^ +g729dec: G.729 Annex A decoder$' "$prefix/plugin.txt"
gst-inspect-1.0 g729enc >"$prefix/enc.txt"
grep -Eq '^ +Klass +Codec/Encoder/Audio$' "$prefix/enc.txt"
grep -Eq '^ +dtx +: Voice activity detection' "$prefix/enc.txt"
gst-inspect-1.0 g729dec >"$prefix/dec.txt"
grep -Eq '^ +Klass +Codec/Decoder/Audio$' "$prefix/dec.txt"
grep -q 'audio/G729' "$prefix/dec.txt"
echo "gst-inspect-1.0 lists g729enc and g729dec from $subdir"
