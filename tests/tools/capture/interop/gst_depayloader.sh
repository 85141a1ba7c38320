#!/usr/bin/env bash
# Our written capture is replayed to 127.0.0.1 into GStreamer's rtpg729depay; the frames it writes
# must equal our .g729 encode of the same audio, and with DTX our speech and SID frames in order.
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
"$tool" encode --quiet --dtx "$work/speech.raw" "$work/speech.bit"
"$PYTHON" "$(dirname "$0")/packed_frames.py" "$work/speech.bit" "$work/speech_dtx.packed"

# Replays CAPTURE into rtpg729depay, which writes OUT.
depayload() {
  local capture=$1 out=$2
  local packets port
  packets=$("$tool" streams --json "$capture" | "$PYTHON" -c 'import json, sys; print(json.load(sys.stdin)["streams"][0]["packets"])')
  port=$(free_udp_port)
  # num-buffers makes udpsrc end the stream after the last packet, so filesink closes a whole file.
  timeout 60 gst-launch-1.0 -q udpsrc address=127.0.0.1 port="$port" num-buffers="$packets" \
    caps='application/x-rtp,media=audio,clock-rate=8000,encoding-name=G729,payload=18' \
    ! rtpg729depay ! filesink location="$out" >"$work/gst.log" 2>&1 &
  pids+=($!)
  "$PYTHON" "$(dirname "$0")/replay_rtp.py" "$capture" 127.0.0.1 "$port" "$packets"
  wait "${pids[0]}" || { cat "$work/gst.log" >&2; echo "rtpg729depay did not end" >&2; exit 1; }
  pids=()
  echo "rtpg729depay: $packets packets of $capture, $(stat -c %s "$out") bytes"
}

"$tool" encode --quiet --ptime 30 "$work/speech.raw" "$work/call.pcap"
depayload "$work/call.pcap" "$work/depayloaded.g729"
cmp "$work/speech.g729" "$work/depayloaded.g729"
"$tool" encode --quiet --dtx "$work/speech.raw" "$work/dtx.pcap"
depayload "$work/dtx.pcap" "$work/depayloaded_dtx"
cmp "$work/speech_dtx.packed" "$work/depayloaded_dtx"
