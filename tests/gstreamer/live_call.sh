#!/usr/bin/env bash
# A live call on 127.0.0.1 in real time: a sender paced by the pipeline clock (g729enc ! rtpg729pay !
# udpsink), a bounded relay that loses chosen packets, and a receiver (udpsrc ! rtpjitterbuffer do-lost=true
# ! rtpg729depay ! g729dec), while tcpdump captures the relay's packets to the receiver on lo.
#   - the receiver's audio equals `g729 decode` of the sender's own frames with the frames of the lost packets
#     marked missing: it conceals exactly the lost frames (and, with dtx, fills the silence not sent);
#   - it equals `g729 decode` of the capture.
# Usage: live_call.sh TOOL RUNNER PLUGIN_DIR REGISTRY SPEECH_RAW SECONDS plain|dtx LOST
# LOST is a number of packets to lose, chosen with a fixed seed, or their indices (from 0) separated by commas.
source "$(dirname "$0")/gst_common.sh"
speech=$1
seconds=$2
mode=$3
lost_packets=$4
need_gst_element rtpg729pay
need_gst_element rtpg729depay
need_gst_element rtpjitterbuffer
here=$(dirname "$0")

# The speech, repeated up to the call's length, in whole frames.
: >"$work/long.raw"
while (($(stat -c %s "$work/long.raw") < seconds * 16000)); do cat "$speech" >>"$work/long.raw"; done
whole_frames_of "$work/long.raw" $((seconds * 16000)) "$work/speech.raw"
frames=$(($(stat -c %s "$work/speech.raw") / 160))
dtx=false
jitterbuffer="rtpjitterbuffer latency=200 do-lost=true"  # room for a loaded machine: a late packet is a lost one
[ "$mode" = dtx ] && dtx=true

# The packets the sender will send, two frames each (the speech before a SID and the SID each alone); the lost
# ones chosen with a fixed seed, never among the first 5 or the last 10.
packets=$(packets_sent_for "$work/speech.raw" "$dtx" 20000000)
if [[ "$lost_packets" == *,* ]]; then
  lost=$lost_packets
else
  lost=$("$PYTHON" -c "import random; print(','.join(map(str, sorted(random.Random(729).sample(range(5, $packets - 10), $lost_packets)))))")
fi
received=$((packets - $(echo "$lost" | tr ',' '\n' | grep -c .)))

relay_port=$(free_udp_port)
receiver_port=$(free_udp_port)
start_capture "$received" "$receiver_port" "$work/call.pcap" $((seconds + 30))
"$runner" --timeout $((seconds + 30)) udpsrc address=127.0.0.1 port="$receiver_port" num-buffers="$received" \
  caps="$caps_rtp" ! $jitterbuffer ! rtpg729depay ! g729dec \
  ! filesink location="$work/received.raw" 2>"$work/receiver.log" &
receiver=$!
pids+=("$receiver")
"$PYTHON" "$here/relay.py" "$relay_port" "$receiver_port" "$packets" "$lost" "$work/lost.log" 10 &
relay=$!
pids+=("$relay")
wait_for_udp_port "$receiver_port"
wait_for_udp_port "$relay_port"

started=$(date +%s.%N)
"$runner" --timeout $((seconds + 30)) filesrc location="$work/speech.raw" ! $raw_in \
  ! g729enc dtx=$dtx ! tee name=t \
  t. ! queue ! rtpg729pay min-ptime=20000000 max-ptime=20000000 ! udpsink host=127.0.0.1 port="$relay_port" sync=true \
  t. ! queue ! filesink location="$work/sent.frames"
sent_in=$(echo "$(date +%s.%N) - $started" | bc)
wait "$relay" || { echo "the relay failed" >&2; exit 1; }
wait "$receiver" || { cat "$work/receiver.log" >&2; echo "the receiver failed" >&2; exit 1; }
wait "$capture_pid" || { cat "$work/tcpdump.log" >&2; echo "tcpdump did not see $received packets" >&2; exit 1; }
pids=()
echo "live call, $mode: $frames frames sent in $sent_in s, $packets packets, lost $lost, received $received"

"$tool" decode --quiet "$work/call.pcap" "$work/from_capture.raw"
cmp "$work/from_capture.raw" "$work/received.raw"
echo "the receiver's $(stat -c %s "$work/received.raw") bytes equal g729 decode of the capture on lo"
# The sender's own frames: what it wrote beside the packets, or, with DTX (where that file cannot say which
# frames went unsent), the tool's DTX encode of the same samples, which is the same coder.
if [ "$mode" = plain ]; then
  sent="$work/sent.frames.g729"
  mv "$work/sent.frames" "$sent"
else
  sent="$work/sent.bit"
  "$tool" encode --quiet --dtx "$work/speech.raw" "$sent"
fi
"$PYTHON" "$here/lossy_bit.py" "$sent" "$work/lossy.bit" "$work/lost.log"
"$tool" decode --quiet "$work/lossy.bit" "$work/from_sender.raw"
# The receiver ends with the last packet it got; the tool's decode goes on to the end of the frames.
cmp -n "$(stat -c %s "$work/received.raw")" "$work/from_sender.raw" "$work/received.raw"
echo "and g729 decode of the sender's frames with exactly the lost packets' frames missing"
