#!/usr/bin/env bash
# scapy reads the captures that g729 encode writes and checks every RTP header field.
# Usage: scapy_headers.sh G729_TOOL SPEECH_RAW
source "$(dirname "$0")/common.sh"
tool=$1
speech=$2
PYTHON=$(python_with_scapy)
[ -r "$speech" ] || skip "no speech file $speech"
check="$(dirname "$0")/check_rtp_headers.py"

# Speech with pauses, so that DTX has talkspurts to mark: the file, a second of silence, the file.
cat "$speech" >"$work/talk.raw"
head -c 16000 /dev/zero >>"$work/talk.raw"
cat "$speech" >>"$work/talk.raw"

"$tool" encode --quiet "$work/talk.raw" "$work/plain.pcap"
timeout 120 "$PYTHON" "$check" "$work/plain.pcap" 18 0x47373239 20 0 1
"$tool" encode --quiet --dtx --ptime 30 --payload-type 96 --ssrc 0x0BADCAFE --start 1700000000 \
  "$work/talk.raw" "$work/dtx.pcap"
timeout 120 "$PYTHON" "$check" "$work/dtx.pcap" 96 0x0BADCAFE 30 0 2
"$tool" encode --quiet --dtx --loss 15 --seed 4 "$work/talk.raw" "$work/lossy.pcap"
timeout 120 "$PYTHON" "$check" "$work/lossy.pcap" 18 0x47373239 20 1 1
