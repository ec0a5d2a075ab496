#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds
# (default 20) on its seed corpus. A crash fails the run and leaves the
# input that caused it in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARIN_FUZZ=ON -DKELVARIN_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$jobs"

mkdir -p build/fuzz/artifacts
status=0
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  seeds=fuzz/corpus/$name
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  # Absolute paths: some targets work inside their scratch folder.
  # A fixed seed makes the run repeatable on the same machine.
  if ! "$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$PWD/build/fuzz/artifacts/$name-" "$PWD/$work" \
      >build/fuzz/"$name".log 2>&1; then
    echo "FUZZ FAILURE in $name:"; tail -40 build/fuzz/"$name".log
    status=1
  fi
done
exit $status
