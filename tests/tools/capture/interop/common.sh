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

work=$(mktemp -d /tmp/g729-interop-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
