# Shared by the interop scripts: a scratch directory, skipping (exit 77) when a program is missing,
# a free UDP port on loopback, and a bound on everything that runs.
set -euo pipefail

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

need() {
  for program in "$@"; do
    command -v "$program" >/dev/null 2>&1 || skip "$program is not installed (scripts/setup.sh installs it)"
  done
}

need_gst_element() {
  gst-inspect-1.0 "$1" >/dev/null 2>&1 || skip "GStreamer element $1 is missing (gstreamer1.0-plugins-good)"
}

# Debian's python3 with its python3-scapy, whatever python3 comes first on PATH.
python_with_scapy() {
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import scapy.all' >/dev/null 2>&1; then
      echo "$candidate"
      return
    fi
  done
  skip "scapy is not installed (python3-scapy)"
}

free_udp_port() {
  "${PYTHON:-python3}" -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_tcpdump COUNT PORT OUT: captures COUNT UDP packets to 127.0.0.1:PORT on lo into OUT, in the
# background (its pid in tcpdump_pid and pids); returns once it listens, skips where lo cannot be
# captured. -Z root keeps tcpdump from handing the file to an unprivileged user that cannot write here.
start_tcpdump() {
  local count=$1 port=$2 out=$3
  timeout 60 tcpdump -i lo -n -U -Z root -c "$count" -w "$out" "udp and dst host 127.0.0.1 and dst port $port" \
    2>"$work/tcpdump.log" &
  tcpdump_pid=$!
  pids+=($tcpdump_pid)
  for _ in $(seq 1 100); do
    grep -q "listening on" "$work/tcpdump.log" 2>/dev/null && return
    kill -0 "$tcpdump_pid" 2>/dev/null || skip "tcpdump cannot capture on lo here: $(tr '\n' ' ' <"$work/tcpdump.log")"
    sleep 0.1
  done
  skip "tcpdump did not start capturing on lo"
}

work=$(mktemp -d /tmp/g729-interop-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
