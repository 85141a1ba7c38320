#!/usr/bin/env bash
# GStreamer's rtpg729pay sends a .g729 file of our encoder to 127.0.0.1 while tcpdump captures lo;
# our decode of that capture must equal our decode of the file, sample for sample.
#   timed:  the payloader fed timed buffers, as from a live source;
#   frozen: fed from filesrc with no timed source, it stamps every packet with the same RTP
#           timestamp: streams must say so, and the decode (placed by sequence number) must still
#           give the file's full length.
# Usage: gst_payloader.sh G729_TOOL SPEECH_RAW timed|frozen
source "$(dirname "$0")/common.sh"
tool=$1
speech=$2
mode=${3:-timed}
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
start_tcpdump "$packets" "$port" "$work/call.pcap"

if [ "$mode" = frozen ]; then
  # No parser before the payloader: its buffers carry no time, so every packet gets the same timestamp.
  timing=(capsfilter caps='audio/G729,rate=8000,channels=1')
else
  # The payloader needs timed buffers: rawaudioparse times the bytes as 16-bit samples at 500 Hz,
  # which is 1000 bytes a second, G.729's 8 kbit/s; capssetter then names them G.729.
  timing=(rawaudioparse use-sink-caps=false format=pcm pcm-format=s16le sample-rate=500 num-channels=1
          ! capssetter caps='audio/G729,rate=8000,channels=1' replace=true join=false)
fi
timeout 60 gst-launch-1.0 -q filesrc location="$work/speech.g729" ! "${timing[@]}" \
  ! rtpg729pay min-ptime=20000000 max-ptime=20000000 \
  ! udpsink host=127.0.0.1 port="$port" sync=false >"$work/gst.log" 2>&1 || { cat "$work/gst.log" >&2; exit 1; }
wait "$tcpdump_pid" || { cat "$work/tcpdump.log" >&2; echo "tcpdump did not see $packets packets" >&2; exit 1; }
pids=()

"$tool" streams "$work/call.pcap" | tee "$work/streams.txt"
if [ "$mode" = frozen ]; then
  grep -q "$((packets - 1)) frozen" "$work/streams.txt" || { echo "streams did not see the frozen timestamps" >&2; exit 1; }
fi
"$tool" decode --quiet "$work/call.pcap" "$work/from_capture.raw"
cmp "$work/from_file.raw" "$work/from_capture.raw"
echo "rtpg729pay ($mode) capture decodes equal to the file: $(stat -c %s "$work/from_capture.raw") bytes"
