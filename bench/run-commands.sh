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

# One row per command: the median of RUNS runs (default 3) of its CPU
# seconds and of its peak memory, the MiB of the files it reads, and peak
# memory over those MiB; a run that ends with another status than 0 is
# marked (the searches that find nothing end so).
runs=${RUNS:-3}
printf '%-5s %-4s %-36s %7s %9s %9s %6s\n' image cmd arguments cpu_s peak_MiB input_MiB ratio
run() {
  local size=$1 name=$2 inputs=$3
  shift 3
  local status=0 cpus=() peaks=()
  for ((k = 0; k < runs; k++)); do
    status=0
    (cd "$work/$size" && /usr/bin/time -v -o "$work/time.txt" "$kelvarin" "$@" >"$work/out.txt" 2>&1) || status=$?
    cpus+=("$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$work/time.txt")")
    peaks+=("$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")")
  done
  local cpu peak input=0
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  peak=$(printf '%s\n' "${peaks[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  for f in $inputs; do
    input=$((input + $(stat -c %s "$work/$size/$f")))
  done
  awk -v s="$size" -v n="$name" -v a="$*" -v c="$cpu" -v p="$peak" -v i="$input" -v st="$status" \
    'BEGIN { pm = p / 1024; im = i / 1048576;
             printf "%-5s %-4s %-36s %7.2f %9.1f %9.1f %6.2f%s\n", s "M", n, substr(a, 1, 36), c, pm, im,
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
