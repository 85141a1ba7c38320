#!/usr/bin/env bash
# Both elements under valgrind, DTX and lost time included: no memory error and no block definitely lost.
# (The sanitized CI build runs every plugin test under AddressSanitizer and LeakSanitizer besides.)
# Usage: valgrind_pipeline.sh TOOL RUNNER PLUGIN_DIR REGISTRY SPEECH_RAW
source "$(dirname "$0")/gst_common.sh"
speech=$1
need valgrind
whole_frames_of "$speech" 48000 "$work/speech.raw"
"$tool" encode --quiet "$work/speech.raw" "$work/speech.g729"
truncate -s -3 "$work/speech.g729"  # a malformed tail: one warning, concealed

check() {
  G_SLICE=always-malloc G_DEBUG=gc-friendly valgrind --error-exitcode=9 --leak-check=full \
    --errors-for-leak-kinds=definite --num-callers=40 "$runner" --timeout 120 "$@" 2>"$work/valgrind.log" || {
    cat "$work/valgrind.log" >&2
    exit 1
  }
  grep -E "ERROR SUMMARY|definitely lost" "$work/valgrind.log" | sed 's/^==[0-9]*== */  /'
}
echo "g729enc dtx=true ! g729dec:"
check filesrc location="$work/speech.raw" ! $raw_in ! g729enc dtx=true ! g729dec ! fakesink
echo "a .g729 file with a malformed tail ! g729dec:"
check filesrc location="$work/speech.g729" ! g729dec ! fakesink
