#!/usr/bin/env bash
# Refreshes the globe packer's seeds in the packet fuzz corpora
# (fuzz/{quadtree_packet,terrain_packet,packet_inflate,image_decode}/corpus/packer_*)
# from a small packed folder. Usage: refresh-fuzz-seeds.sh [BUILD_DIR]
# (default build/asan); the sources come from scripts/packages.d/globe-data.txt.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$repo/build/asan"}
ninja -C "$build" globe-pack-seeds
"$build/tools/globe-pack/globe-pack-seeds" "$repo"
