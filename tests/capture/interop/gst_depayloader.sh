#!/usr/bin/env bash
# Our written capture is replayed to 127.0.0.1 into GStreamer's rtpg729depay; the frames it writes
# must equal our .g729 encode of the same audio.
# Usage: gst_depayloader.sh G729_TOOL SPEECH_RAW
source "$(dirname "$0")/common.sh"
tool=$1
speech=$2
need gst-launch-1.0 gst-inspect-1.0 timeout
need_gst_element rtpg729depay
PYTHON=${PYTHON:-python3}
[ -r "$speech" ] || skip "no speech file $speech"

head -c 64000 "$speech" >"$work/speech.raw"
truncate -s $(($(stat -c %s "$work/speech.raw") / 160 * 160)) "$work/speech.raw"
"$tool" encode --quiet "$work/speech.raw" "$work/speech.g729"
"$tool" encode --quiet --ptime 30 "$work/speech.raw" "$work/call.pcap"
packets=$("$tool" streams --json "$work/call.pcap" | "$PYTHON" -c 'import json, sys; print(json.load(sys.stdin)["streams"][0]["packets"])')
port=$(free_udp_port)

# num-buffers makes udpsrc end the stream after the last packet, so filesink closes a whole file.
timeout 60 gst-launch-1.0 -q udpsrc address=127.0.0.1 port="$port" num-buffers="$packets" \
  caps='application/x-rtp,media=audio,clock-rate=8000,encoding-name=G729,payload=18' \
  ! rtpg729depay ! filesink location="$work/depayloaded.g729" >"$work/gst.log" 2>&1 &
pids+=($!)
"$PYTHON" "$(dirname "$0")/replay_rtp.py" "$work/call.pcap" 127.0.0.1 "$port" "$packets"
wait "${pids[0]}" || { cat "$work/gst.log" >&2; echo "rtpg729depay did not end" >&2; exit 1; }
pids=()
cmp "$work/speech.g729" "$work/depayloaded.g729"
echo "rtpg729depay wrote our frames: $packets packets, $(stat -c %s "$work/depayloaded.g729") bytes"
