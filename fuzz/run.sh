#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds
# (default 20) on its seed corpus, as many side by side as there are
# cores. A crash fails the run and leaves the input that caused it in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARIN_FUZZ=ON -DKELVARIN_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$jobs"

mkdir -p build/fuzz/artifacts

# Runs one target; its log is build/fuzz/NAME.log.
fuzz_one() {
  local target=$1 name seeds work
  name=$(basename "$target")
  seeds=fuzz/corpus/$name
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  # Absolute paths: some targets work inside their scratch folder.
  # A fixed seed makes the run repeatable on the same machine.
  "$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$PWD/build/fuzz/artifacts/$name-" "$PWD/$work" \
    >build/fuzz/"$name".log 2>&1
}

declare -A running=()
failed=()
# Waits for one running target and notes it when it failed.
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  if [ "$status" -ne 0 ]; then
    failed+=("${running[$pid]}")
  fi
  unset "running[$pid]"
}
for target in build/fuzz/fuzz/*_fuzz; do
  while [ ${#running[@]} -ge "$jobs" ]; do
    reap
  done
  fuzz_one "$target" &
  running[$!]=$(basename "$target")
done
while [ ${#running[@]} -gt 0 ]; do
  reap
done

for name in "${failed[@]}"; do
  echo "FUZZ FAILURE in $name:"
  tail -40 build/fuzz/"$name".log
done
[ ${#failed[@]} -eq 0 ]
