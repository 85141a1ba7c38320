#!/usr/bin/env bash
# Our elements with GStreamer's own RTP payloader and depayloader over UDP on 127.0.0.1, both ways:
#   g729enc ! rtpg729pay ... rtpg729depay gives the frames of `g729 encode`, byte for byte;
#   the frames of `g729 encode` through rtpg729pay ... rtpg729depay ! g729dec give `g729 decode`;
#   with dtx, g729enc ! rtpg729pay ... rtpjitterbuffer ! rtpg729depay ! g729dec gives `g729 decode` of the
#   tool's DTX frames: SID frames carried, comfort noise over the RTP timestamps' silence.
# Usage: rtp_interop.sh TOOL RUNNER PLUGIN_DIR REGISTRY SPEECH_RAW
source "$(dirname "$0")/gst_common.sh"
speech=$1
need_gst_element rtpg729pay
need_gst_element rtpg729depay
need_gst_element rtpjitterbuffer

whole_frames_of "$speech" 64000 "$work/speech.raw"
frames=$(($(stat -c %s "$work/speech.raw") / 160))
"$tool" encode --quiet "$work/speech.raw" "$work/tool.g729"
"$tool" decode --quiet "$work/tool.g729" "$work/tool.raw"
pay='rtpg729pay min-ptime=20000000 max-ptime=20000000'

# Receives $1 packets on a fresh port with the pipeline tail $2 in the background; the port goes to $port.
receive() {
  port=$(free_udp_port)
  "$runner" --timeout 60 udpsrc address=127.0.0.1 port="$port" num-buffers="$1" caps="$caps_rtp" ! $2 \
    2>"$work/receiver.log" &
  receiver=$!
  pids+=("$receiver")
  wait_for_udp_port "$port"
}
finish() {
  wait "$receiver" || { cat "$work/receiver.log" >&2; echo "the receiver failed" >&2; exit 1; }
}

# 1. Ours to theirs: g729enc's frames through GStreamer's payloader and depayloader.
receive $(((frames + 1) / 2)) "rtpg729depay ! filesink location=$work/depayloaded.g729"
"$runner" filesrc location="$work/speech.raw" ! $raw_in ! g729enc ! $pay ! udpsink host=127.0.0.1 port="$port" sync=false
finish
cmp "$work/tool.g729" "$work/depayloaded.g729"
echo "g729enc ! rtpg729pay ! udp ! rtpg729depay: the tool's $frames frames"

# 2. Theirs to ours: the tool's frames, timed as G.729 (1000 bytes a second: 16-bit samples at 500 Hz),
# through GStreamer's payloader and depayloader into g729dec.
receive $(((frames + 1) / 2)) "rtpg729depay ! g729dec ! filesink location=$work/decoded.raw"
"$runner" filesrc location="$work/tool.g729" \
  ! rawaudioparse use-sink-caps=false format=pcm pcm-format=s16le sample-rate=500 num-channels=1 \
  ! capssetter caps='audio/G729,rate=8000,channels=1' replace=true join=false \
  ! $pay ! udpsink host=127.0.0.1 port="$port" sync=false
finish
cmp "$work/tool.raw" "$work/decoded.raw"
echo "rtpg729pay ! udp ! rtpg729depay ! g729dec: the tool's decode, $(stat -c %s "$work/decoded.raw") bytes"

# 3. DTX both ways.
"$tool" encode --quiet --dtx "$work/speech.raw" "$work/dtx.bit"
"$tool" decode --quiet "$work/dtx.bit" "$work/dtx.raw"
packets=$(packets_sent_for "$work/speech.raw" true 20000000)
receive "$packets" "rtpjitterbuffer mode=none latency=50 ! rtpg729depay ! g729dec ! filesink location=$work/dtx_decoded.raw"
"$runner" filesrc location="$work/speech.raw" ! $raw_in ! g729enc dtx=true ! $pay \
  ! udpsink host=127.0.0.1 port="$port" sync=false
finish
# The receiver ends with the last frame sent; the tool's decode goes on with comfort noise to the end.
received=$(stat -c %s "$work/dtx_decoded.raw")
cmp -n "$received" "$work/dtx.raw" "$work/dtx_decoded.raw"
"$PYTHON" - "$work/dtx.bit" "$received" <<'PY'
import struct, sys
data, received = open(sys.argv[1], "rb").read(), int(sys.argv[2])
offset, index, last_sent = 0, 0, -1
while offset + 4 <= len(data):
    sync, size = struct.unpack_from("<HH", data, offset)
    if size:
        last_sent = index
    offset += 4 + 2 * size
    index += 1
assert received == 160 * (last_sent + 1), f"received {received} bytes, the last frame sent is {last_sent}"
PY
echo "g729enc dtx=true ! rtpg729pay ! udp ! rtpjitterbuffer ! rtpg729depay ! g729dec: the tool's decode, $packets packets"
