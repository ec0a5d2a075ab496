#!/usr/bin/env bash
# The fuzz step of the test run: builds the fuzz targets with clang, then
# runs each on a fresh copy of its corpus in fuzz/corpus/ (every input in
# it is replayed first) followed by mutations from a fixed seed, RUNS
# executions in all (default 4000), as many targets side by side as there
# are cores. Names after RUNS pick targets (default: all of them).
#
#   bash fuzz/run.sh [RUNS [NAME...]]
# The same tree gives the same executions and the same result
# on every machine: the mutations are guided by coverage alone (no
# comparison operands, which carry the scratch and temporary file names),
# the corpus is never reloaded on a timer, and address-space layout
# randomisation is off for the targets. A failure fails the run and
# leaves the input that caused it in build/fuzz/artifacts/.
#
# Open-ended fuzzing, whose findings become corpus files, is
# scripts/fuzz-campaign.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-4000}
shift || true
jobs=$(nproc)

bash fuzz/build.sh

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    targets+=("build/fuzz/fuzz/$name")
  done
else
  targets=(build/fuzz/fuzz/*_fuzz)
fi

rm -rf build/fuzz/artifacts build/fuzz/corpus build/fuzz/scratch
mkdir -p build/fuzz/artifacts

# Runs one target; its log is build/fuzz/NAME.log.
fuzz_one() {
  local target=$1 name work
  name=$(basename "$target")
  work=build/fuzz/corpus/$name
  mkdir -p "$work" build/fuzz/scratch/"$name"
  [ -d fuzz/corpus/"$name" ] && cp fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  # Absolute paths: some targets work inside their scratch folder.
  KELVARIN_FUZZ_SCRATCH="$PWD/build/fuzz/scratch/$name" \
    setarch "$(uname -m)" -R "$target" -seed=1 -runs="$runs" -use_cmp=0 -use_memmem=0 \
    -reload=0 -timeout=60 -rss_limit_mb=2048 \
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
for target in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do
    reap
  done
  fuzz_one "$target" &
  running[$!]=$(basename "$target")
done
while [ ${#running[@]} -gt 0 ]; do
  reap
done

# One line a target: its executions and the coverage they reached, which
# a second run of the same tree repeats exactly.
for target in "${targets[@]}"; do
  name=$(basename "$target")
  done_line=$(grep -oE '#[0-9]+[[:space:]]+DONE.*' build/fuzz/"$name".log | tail -1 |
    sed -E 's/[[:space:]]+exec\/s.*//; s/[[:space:]]+/ /g') || true
  echo "fuzzed $name: ${done_line:-no summary}"
done
for name in "${failed[@]}"; do
  echo "FUZZ FAILURE in $name:"
  tail -40 build/fuzz/"$name".log
done
[ ${#failed[@]} -eq 0 ]
