# Shared by the plugin's scripts: the interop helpers of the capture tests (skip, need, free_udp_port, a
# scratch directory $work, background $pids ended on exit), the build's plugin in a registry of its own,
# and the build's pipeline runner. Usage: source gst_common.sh TOOL RUNNER PLUGIN_DIR REGISTRY
source "$(dirname "${BASH_SOURCE[0]}")/../tools/capture/interop/common.sh"
tool=$1
runner=$2
export GST_PLUGIN_PATH=$3
export GST_REGISTRY=$4
export GST_REGISTRY_FORK=no
shift 4
need gst-inspect-1.0 ss timeout
PYTHON=${PYTHON:-python3}
"$runner" --timeout 10 fakesrc num-buffers=1 ! fakesink 2>"$work/start.log" || {
  status=$?
  [ "$status" -eq 77 ] && skip "GStreamer cannot start: $(cat "$work/start.log")"
  cat "$work/start.log" >&2
  exit 1
}

caps_rtp='application/x-rtp,media=audio,clock-rate=8000,encoding-name=G729,payload=18'
raw_in='rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 num-channels=1'

# Waits until something listens on UDP port $1 of 127.0.0.1 (a receiver started in the background).
wait_for_udp_port() {
  for _ in $(seq 1 200); do
    [ -n "$(ss -Hlun "sport = :$1")" ] && return 0
    sleep 0.05
  done
  echo "nothing listens on UDP port $1" >&2
  return 1
}

# Starts tcpdump on lo for $1 packets to UDP port $2 into $3, for at most $4 seconds (default 60), or skips
# when lo cannot be captured.
start_capture() {
  local count=$1 port=$2 file=$3 limit=${4:-60}
  need tcpdump
  timeout "$limit" tcpdump -i lo -n -U -Z root -c "$count" -w "$file" "udp and dst host 127.0.0.1 and dst port $port" \
    2>"$work/tcpdump.log" &
  capture_pid=$!
  pids+=("$capture_pid")
  for _ in $(seq 1 100); do
    grep -q "listening on" "$work/tcpdump.log" 2>/dev/null && return 0
    kill -0 "$capture_pid" 2>/dev/null || skip "tcpdump cannot capture on lo here: $(tr '\n' ' ' <"$work/tcpdump.log")"
    sleep 0.1
  done
  skip "tcpdump did not start capturing on lo"
}

# Whole 10 ms frames of the first $2 bytes of speech file $1, into $3.
whole_frames_of() {
  head -c "$2" "$1" >"$3"
  truncate -s $(($(stat -c %s "$3") / 160 * 160)) "$3"
}

# The packets g729enc (dtx $2) and rtpg729pay (packet time $3 ns) make of the raw speech file $1.
packets_sent_for() {
  "$runner" --count sink filesrc location="$1" ! $raw_in ! g729enc dtx="$2" \
    ! rtpg729pay min-ptime="$3" max-ptime="$3" ! fakesink name=sink | sed -n 's/^sink: \([0-9]*\) buffers$/\1/p'
}
