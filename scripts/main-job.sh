#!/usr/bin/env bash
# The main job: a round trip of real speech through encoder and decoder, with the summary on stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/bin/g729 roundtrip "$@"
