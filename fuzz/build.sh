#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARIN_FUZZ=ON -DKELVARIN_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)"
