#!/usr/bin/env bash
# GStreamer's rtpg729pay fed from filesrc with no timed source stamps every packet with the same RTP
# timestamp. tcpdump captures it on lo; streams must say the timestamps are frozen, and our decode
# (placed by sequence number) must equal our decode of the file, sample for sample.
# Usage: gst_frozen_timestamps.sh G729_TOOL SPEECH_RAW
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

# No parser before the payloader: its buffers carry no time, so every packet gets the same timestamp.
timeout 60 gst-launch-1.0 -q filesrc location="$work/speech.g729" \
  ! capsfilter caps='audio/G729,rate=8000,channels=1' \
  ! rtpg729pay min-ptime=20000000 max-ptime=20000000 \
  ! udpsink host=127.0.0.1 port="$port" sync=false >"$work/gst.log" 2>&1 || { cat "$work/gst.log" >&2; exit 1; }
wait "${pids[0]}" || { cat "$work/tcpdump.log" >&2; echo "tcpdump did not see $packets packets" >&2; exit 1; }
pids=()

"$tool" streams "$work/call.pcap" | tee "$work/streams.txt"
grep -q "$((packets - 1)) frozen" "$work/streams.txt" || { echo "streams did not see the frozen timestamps" >&2; exit 1; }
"$tool" decode --quiet "$work/call.pcap" "$work/from_capture.raw"
cmp "$work/from_file.raw" "$work/from_capture.raw"
echo "rtpg729pay with frozen timestamps decodes to the file's full length: $(stat -c %s "$work/from_capture.raw") bytes"
