#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and run the codec. Safe to run again.
set -euo pipefail

packages=(build-essential cmake g++ pkg-config binutils libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libsoxr-dev libfftw3-dev codec2-examples
          libgsm1-dev libspeex-dev libopus-dev libcodec2-dev       # the peer benchmark's other codecs
          g++-aarch64-linux-gnu qemu-user)                         # the aarch64 CI stage
# Packet captures (the tool reads them itself): GStreamer's RTP G.729 (de)payloader, tcpdump and scapy for
# the interop tests. Only these: GStreamer's bad/ugly/libav sets, ffmpeg, tshark and Wireshark
# carry a G.729 implementation of their own.
packages+=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good tcpdump python3-scapy)
# The GStreamer plugin (gstg729) and its tests: GStreamer's dev packages (the harness is in libgstreamer1.0-dev),
# valgrind for the pipeline under it, PyGObject for the README's Python lines.
packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev valgrind python3-gi gir1.2-gstreamer-1.0)
# The call report page's browser test: headless Chromium (Debian's chromium carries no G.729 and pulls no
# libavcodec) and a font for its screenshots.
packages+=(chromium fonts-dejavu-core)
# The Python package (python/) and its tests, the archive job's Dask among them.
packages+=(python3-dev python3-numpy python3-pytest python3-distributed pybind11-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "setup: installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
