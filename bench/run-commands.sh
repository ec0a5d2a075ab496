#!/usr/bin/env bash
# Times whole commands of the built program on generated images of 4 MiB
# and 16 MiB with /usr/bin/time -v: CPU seconds (user + system; the pause
# of 150 ms at the end of a run is wall time, not CPU) and peak memory,
# beside the size of the files each command reads.
#
# Usage: bench/run-commands.sh [build folder] (default: build-bench, which
# must have been configured with -DKELVARIN_BENCH=ON and built).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
kelvarin=$build/kelvarin
make_data=$build/bench/kelvarin_bench_data
for tool in "$kelvarin" "$make_data" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One row: command name, MiB size, CPU seconds, peak MiB, MiB of input
# files, and whether the run ended with status 0.
printf '%-6s %-5s %-32s %8s %9s %9s %6s\n' size cmd "arguments" cpu_s peak_MiB input_MiB ratio
run() {
  local size=$1 name=$2 inputs=$3
  shift 3
  local status=0
  (cd "$work/$size" && /usr/bin/time -v -o "$work/time.txt" "$kelvarin" "$@" >"$work/out.txt" 2>&1) || status=$?
  local user sys peak input
  user=$(awk -F': ' '/User time/ {print $2}' "$work/time.txt")
  sys=$(awk -F': ' '/System time/ {print $2}' "$work/time.txt")
  peak=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")
  input=0
  for f in $inputs; do
    input=$((input + $(stat -c %s "$work/$size/$f")))
  done
  awk -v s="$size" -v n="$name" -v a="$*" -v u="$user" -v y="$sys" -v p="$peak" -v i="$input" -v st="$status" \
    'BEGIN { cpu = u + y; pm = p / 1024; im = i / 1048576;
             printf "%-6s %-5s %-32s %8.2f %9.1f %9.1f %6.2f%s\n", s "M", n, substr(a, 1, 32), cpu, pm, im,
                    (im > 0 ? pm / im : 0), (st == 0 ? "" : "  (status " st ")") }'
}

for size in 4 16; do
  dir=$work/$size
  mkdir -p "$dir"
  "$make_data" "$dir" "$size"
  cp "$dir/plain.smc" "$dir/insert.smc"
  cp "$dir/plain.smc" "$dir/target.smc"
  run $size d "plain.smc table.txt" plain.smc d table.txt dump.txt 100000h
  run $size t "insert.smc insert.txt table.txt" insert.smc t insert.txt
  run $size z "insert.smc table.txt" insert.smc z table.txt out.txt 200000h 100000h 3 1 30000
  run $size l "plain.smc table.txt" plain.smc l table.txt "The dragon awaits"
  run $size i "changed.smc plain.smc" changed.smc i plain.smc changes.ips
  run $size p "target.smc changes.ips" target.smc p changes.ips
  run $size o "table.txt dte.txt" table.txt o dte.txt 20
  run $size ar "code.smc" code.smc ar 0
  run $size b "plain.smc" plain.smc b 0 tiles.bmp
  run $size f "game.gb tiles.bmp" game.gb f 0 tiles.bmp
done
