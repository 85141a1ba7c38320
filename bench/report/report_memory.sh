#!/usr/bin/env bash
# Peak memory of the whole `g729 report` (both passes, decode and WAV files included) against the
# call's length: a synthetic call of HOURS hours (default 24) is written to a scratch directory and
# reported on; prints the peak resident size, which must stay within 64 MiB whatever HOURS is.
# Needs HOURS * 32 MB for the capture and HOURS * 230 MB for the four WAV files.
# Usage: report_memory.sh G729_TOOL [HOURS]
set -euo pipefail
tool=$1
hours=${2:-24}
work=$(mktemp -d /tmp/g729-report-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/long_call_capture.py" "$hours" "$work/call.pcap"
/usr/bin/time -f "%M %e" -o "$work/time" "$tool" report "$work/call.pcap" "$work/call.html" --json "$work/call.json"
read -r peak_kib seconds <"$work/time"
echo "g729 report of a ${hours}-hour call ($(($(stat -c %s "$work/call.pcap") / 1048576)) MiB capture):" \
  "peak resident $((peak_kib / 1024)) MiB, ${seconds} s; page $(($(stat -c %s "$work/call.html") / 1024)) KiB"
[ "$peak_kib" -le $((64 * 1024)) ]
