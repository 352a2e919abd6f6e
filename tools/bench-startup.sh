#!/usr/bin/env bash
# Cold start to the first drawn frame with an empty data root, and resident memory then.
# Each run gets a fresh home, so every start is a first start. Prints one line per run.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/shell/quillo}
runs=${RUNS:-5}
platform=${QT_QPA_PLATFORM:-xcb}
for i in $(seq "$runs"); do
  home=$(mktemp -d)
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  if [ "$platform" = "xcb" ]; then
    out=$(HOME=$home USERPROFILE=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
      QUILLO_EXIT_AFTER_FIRST_FRAME=1 QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s '-screen 0 1600x1000x24' "$binary" 2>/dev/null | grep 'first frame' || true)
  else
    out=$(HOME=$home USERPROFILE=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
      QUILLO_EXIT_AFTER_FIRST_FRAME=1 QT_QPA_PLATFORM=$platform "$binary" 2>/dev/null | grep 'first frame' || true)
  fi
  echo "run $i ($platform): ${out:-no frame reported}"
  rm -rf "$home"
done
