#!/usr/bin/env bash
# GStreamer's rtpg729pay sends a .g729 file of our encoder to 127.0.0.1 while tcpdump captures lo;
# our decode of that capture must equal our decode of the file, sample for sample.
# Usage: gst_payloader.sh G729_TOOL SPEECH_RAW
source "$(dirname "$0")/common.sh"
tool=$1
speech=$2
need gst-launch-1.0 gst-inspect-1.0 tcpdump timeout
need_gst_element rtpg729pay
[ -r "$speech" ] || skip "no speech file $speech"

# Up to 4 s of speech in whole frames, two frames a packet.
head -c 64000 "$speech" >"$work/speech.raw"
frames=$(($(stat -c %s "$work/speech.raw") / 160))
truncate -s $((frames * 160)) "$work/speech.raw"
packets=$(((frames + 1) / 2))
"$tool" encode --quiet "$work/speech.raw" "$work/speech.g729"
"$tool" decode --quiet "$work/speech.g729" "$work/from_file.raw"
port=$(free_udp_port)

# -Z root keeps tcpdump from handing the file to an unprivileged user that cannot write here.
timeout 60 tcpdump -i lo -n -U -Z root -c "$packets" -w "$work/call.pcap" "udp and dst host 127.0.0.1 and dst port $port" \
  2>"$work/tcpdump.log" &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/tcpdump.log" 2>/dev/null && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    skip "tcpdump cannot capture on lo here: $(tr '\n' ' ' <"$work/tcpdump.log")"
  fi
  sleep 0.1
done
grep -q "listening on" "$work/tcpdump.log" || skip "tcpdump did not start capturing on lo"

# The payloader needs timed buffers: rawaudioparse times the bytes as 16-bit samples at 500 Hz,
# which is 1000 bytes a second, G.729's 8 kbit/s; capssetter then names them G.729.
timeout 60 gst-launch-1.0 -q filesrc location="$work/speech.g729" \
  ! rawaudioparse use-sink-caps=false format=pcm pcm-format=s16le sample-rate=500 num-channels=1 \
  ! capssetter caps='audio/G729,rate=8000,channels=1' replace=true join=false \
  ! rtpg729pay min-ptime=20000000 max-ptime=20000000 \
  ! udpsink host=127.0.0.1 port="$port" sync=false >"$work/gst.log" 2>&1 || { cat "$work/gst.log" >&2; exit 1; }
wait "${pids[0]}" || { cat "$work/tcpdump.log" >&2; echo "tcpdump did not see $packets packets" >&2; exit 1; }
pids=()

"$tool" streams "$work/call.pcap"
"$tool" decode --quiet "$work/call.pcap" "$work/from_capture.raw"
cmp "$work/from_file.raw" "$work/from_capture.raw"
echo "rtpg729pay capture decodes equal to the file: $(stat -c %s "$work/from_capture.raw") bytes"
