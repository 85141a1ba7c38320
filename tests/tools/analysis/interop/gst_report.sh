#!/usr/bin/env bash
# GStreamer's rtpg729pay sends our .g729 frames in real time through a relay that drops, delays and
# reorders chosen packets; tcpdump captures what reaches the receiver on lo. `g729 report` of that
# capture must count exactly the injected loss, late and reordered packets, give the RFC 3550 jitter
# that an independent reading of the capture gives, and decode the call to its full length. Then the
# payloader without a timed source, which stamps every packet alike: the report must say the
# timestamps are frozen and still decode the whole call, placed by sequence number.
# Usage: gst_report.sh G729_TOOL SPEECH_RAW
here=$(dirname "$0")
source "$here/../../capture/interop/common.sh"
tool=$1
speech=$2
need gst-launch-1.0 gst-inspect-1.0 tcpdump timeout python3
need_gst_element rtpg729pay
[ -r "$speech" ] || skip "no speech file $speech"
PYTHON=${PYTHON:-python3}

# Up to 4 s of speech in whole frames, two frames a packet.
head -c 64000 "$speech" >"$work/speech.raw"
truncate -s $(($(stat -c %s "$work/speech.raw") / 320 * 320)) "$work/speech.raw"
"$tool" encode --quiet "$work/speech.raw" "$work/speech.g729"
frames=$(($(stat -c %s "$work/speech.g729") / 10))
packets=$((frames / 2))

field() {  # field JSON EXPRESSION: prints the value of d[...] of the first stream
  "$PYTHON" -c "import json, sys; d = json.load(open(sys.argv[1])); s = d['streams'][0]; print($2)" "$1"
}

check() {  # check WHAT GOT WANTED
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: report says $2, injected $3" >&2
    exit 1
  fi
  echo "ok: $1 = $2"
}

# 1. Timed payloader; packets 10 and 11 and 40 dropped, 60 held back 150 ms (late in a 60 ms buffer,
#    and overtaken), 120 held back 30 ms (overtaken, yet in time).
relay_in=$(free_udp_port)
sink=$(free_udp_port)
dropped=3
start_tcpdump $((packets - dropped)) "$sink" "$work/faults.pcap"
timeout 60 "$PYTHON" "$here/fault_relay.py" "$relay_in" "$sink" "$packets" --drop 10,11,40 \
  --delay 60:150,120:30 --timeout 40 &
relay=$!
pids+=($relay)
sleep 0.3
# rawaudioparse times the bytes as 16-bit samples at 500 Hz, 1000 bytes a second (G.729's 8 kbit/s),
# so that udpsink with sync=true sends each packet at its time.
timeout 60 gst-launch-1.0 -q filesrc location="$work/speech.g729" \
  ! rawaudioparse use-sink-caps=false format=pcm pcm-format=s16le sample-rate=500 num-channels=1 \
  ! capssetter caps='audio/G729,rate=8000,channels=1' replace=true join=false \
  ! rtpg729pay min-ptime=20000000 max-ptime=20000000 \
  ! udpsink host=127.0.0.1 port="$relay_in" sync=true >"$work/gst.log" 2>&1 || { cat "$work/gst.log" >&2; exit 1; }
wait "$relay" || { echo "the relay did not see every packet" >&2; exit 1; }
wait "$tcpdump_pid" || { cat "$work/tcpdump.log" >&2; echo "tcpdump did not see the packets" >&2; exit 1; }
pids=()

"$tool" report --jitter-buffer 60ms "$work/faults.pcap" "$work/faults.html" --json "$work/faults.json"
check "packets expected" "$(field "$work/faults.json" "s['expected']")" "$packets"
check "packets lost" "$(field "$work/faults.json" "s['lost']")" "$dropped"
check "loss bursts" "$(field "$work/faults.json" "s['loss_bursts']['count']")" 2
check "packets late" "$(field "$work/faults.json" "s['playout']['late']")" 1
check "packets reordered" "$(field "$work/faults.json" "s['reordered']")" 2
check "duplicates" "$(field "$work/faults.json" "s['duplicates']")" 0
check "timestamp fault" "$(field "$work/faults.json" "s['timestamps']['fault']")" none
check "frames decoded" "$(field "$work/faults.json" "round(s['audio']['seconds'] * 100)")" "$frames"
# 3 lost and 1 late packets of two frames each.
check "frames concealed" "$(field "$work/faults.json" "round(s['audio']['concealed_s'] * 100)")" 8
check "frames missing as heard" "$(field "$work/faults.json" "s['frames']['missing']")" 8
independent=$("$PYTHON" "$here/rtp_jitter.py" "$work/faults.pcap")
"$PYTHON" - "$work/faults.json" "$independent" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))["streams"][0]
independent = json.loads(sys.argv[2])
# A packet held back 150 ms alone lifts J by at least 150/16 ms.
assert s["jitter_ms"]["max"] >= 150.0 / 16.0, s["jitter_ms"]
assert abs(s["jitter_ms"]["max"] - independent["max_ms"]) < 0.01, (s["jitter_ms"], independent)
print("ok: jitter max %.3f ms, as read independently %.3f ms" % (s["jitter_ms"]["max"], independent["max_ms"]))
PY

# 2. No timed source: the payloader stamps every packet alike; the relay paces them at 20 ms.
relay_in=$(free_udp_port)
sink=$(free_udp_port)
start_tcpdump "$packets" "$sink" "$work/frozen.pcap"
timeout 60 "$PYTHON" "$here/fault_relay.py" "$relay_in" "$sink" "$packets" --pace 20 --timeout 40 &
relay=$!
pids+=($relay)
sleep 0.3
timeout 60 gst-launch-1.0 -q filesrc location="$work/speech.g729" blocksize=20 \
  ! 'audio/G729,rate=8000,channels=1' \
  ! rtpg729pay min-ptime=20000000 max-ptime=20000000 \
  ! udpsink host=127.0.0.1 port="$relay_in" sync=false >"$work/gst.log" 2>&1 || { cat "$work/gst.log" >&2; exit 1; }
wait "$relay" || { echo "the relay did not see every packet" >&2; exit 1; }
wait "$tcpdump_pid" || { cat "$work/tcpdump.log" >&2; echo "tcpdump did not see the packets" >&2; exit 1; }
pids=()

"$tool" report "$work/frozen.pcap" "$work/frozen.html" --json "$work/frozen.json"
check "timestamp fault" "$(field "$work/frozen.json" "s['timestamps']['fault']")" frozen
check "placement" "$(field "$work/frozen.json" "s['timestamps']['placement']")" sequence
check "frames decoded" "$(field "$work/frozen.json" "round(s['audio']['seconds'] * 100)")" "$frames"
check "packets lost" "$(field "$work/frozen.json" "s['lost']")" 0
echo "gst_report: injected faults counted exactly; the frozen-timestamp call decodes to its full length"
