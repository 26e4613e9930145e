#!/usr/bin/env bash
# Configures (once) and builds one build folder: scripts/build.sh <folder> [cmake options...]
# (VKD_TARGETS limits the build to some targets.)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
shift
case "$folder" in /*) ;; *) folder="$top/$folder" ;; esac

if [ ! -f "$folder/build.ninja" ] || [ "$#" -gt 0 ]; then
    cmake -S "$top" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$folder.configure.log" 2>&1 ||
        { cat "$folder.configure.log"; exit 1; }
fi
# VKD_TARGETS (blank-separated) builds only those targets and what they need.
targets=()
for target in ${VKD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$folder" -j "${VKD_JOBS:-$(nproc)}" "${targets[@]}"
