#!/usr/bin/env bash
# Times whole commands of the built program on generated images of 4 MiB
# and 16 MiB with /usr/bin/time -v: CPU seconds (user + system; the pause
# of 150 ms at the end of a run is wall time, not CPU) and peak memory,
# beside the size of the files each command reads.
#
# Usage: bench/run-commands.sh [build folder ...] (default: build-bench,
# which must have been configured with -DKELVARIN_BENCH=ON and built). With
# several folders (say a build of the code before a change and one after)
# each command runs with each build in turn, side by side in one run; the
# inputs come from the last build's generator. A row "cat" times reading
# the image into memory, for comparison.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
builds=()
for b in "${@:-$here/../build-bench}"; do
  builds+=("$(cd "$b" && pwd)")
done
make_data=${builds[${#builds[@]} - 1]}/bench/kelvarin_bench_data
for tool in "$make_data" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
for b in "${builds[@]}"; do
  [ -x "$b/kelvarin" ] || { echo "missing $b/kelvarin" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One row per command: the median of RUNS runs (default 3) of its CPU
# seconds and of its peak memory, the MiB of the files it reads, and peak
# memory over those MiB; a run that ends with another status than 0 is
# marked (the searches that find nothing end so).
runs=${RUNS:-3}
printf '%-5s %-4s %-6s %-36s %7s %9s %9s %6s\n' image cmd build arguments cpu_s peak_MiB input_MiB ratio
run() {
  local n=0
  for b in "${builds[@]}"; do
    n=$((n + 1))
    run_one "$b/kelvarin" "$n" "$@"
  done
}
run_one() {
  local program=$1 label=$2 size=$3 name=$4 inputs=$5
  shift 5
  case $name in
  cat) program=cat ;;
  # Peers: grep -F over the same bytes, and writing the same bytes in
  # 64 KiB pieces (dd).
  grep) program=grep ;;
  dd) program=dd ;;
  esac
  # The quick commands run `reps` times within one timing (CPU time is
  # counted in hundredths of a second), and their time is divided by it.
  local reps=1
  case $name in l | l- | cat | grep | dd) reps=20 ;; esac
  local status=0 cpus=() peaks=()
  for ((k = 0; k < runs; k++)); do
    status=0
    (cd "$work/$size" && /usr/bin/time -v -o "$work/time.txt" \
      bash -c 'for ((r = 1; r < $0; r++)); do "$@" >/dev/null 2>&1; done; exec "$@"' "$reps" \
      "$program" "$@" >/dev/null 2>&1) || status=$?
    cpus+=("$(awk -F': ' -v r="$reps" '/User time/ {u = $2} /System time/ {s = $2} END {print (u + s) / r}' "$work/time.txt")")
    peaks+=("$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")")
  done
  local cpu peak input=0
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  peak=$(printf '%s\n' "${peaks[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  for f in $inputs; do
    input=$((input + $(stat -c %s "$work/$size/$f")))
  done
  awk -v s="$size" -v n="$name" -v l="$label" -v a="$*" -v c="$cpu" -v p="$peak" -v i="$input" -v st="$status" \
    'BEGIN { pm = p / 1024; im = i / 1048576;
             printf "%-5s %-4s %-6s %-36s %7.3f %9.1f %9.1f %6.2f%s\n", s "M", n, l, substr(a, 1, 36), c, pm, im,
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
  run $size cat "plain.smc" plain.smc
  run $size l "plain.smc table.txt" plain.smc l table.txt "The dragon awaits"
  run $size l- "plain.smc" plain.smc l - Translation
  run $size l- "plain.smc" plain.smc l - "Tr?nsl*tion" --width 16le
  run $size i "changed.smc plain.smc" changed.smc i plain.smc changes.ips
  run $size p "target.smc changes.ips" target.smc p changes.ips
  run $size o "table.txt dte.txt" table.txt o dte.txt 20
  run $size ar "code.smc" code.smc ar 0
  run $size a "lorom.smc" lorom.smc a 8000h
  run $size ap "lorom.smc" lorom.smc ap 8000h
  run $size b "plain.smc" plain.smc b 0 tiles.bmp
  run $size f "game.gb tiles.bmp" game.gb f 0 tiles.bmp
  # BPS creation from the scattered changes (the IPS pair above).
  run $size i "changed.smc plain.smc" changed.smc i plain.smc changes.bps
done

# Whole commands whose inputs do not grow with the image (4 MiB image).
dir=$work/4
# A dump of 100,000 strings (the text of the 30,000 inserted, then the
# bytes after it), beside writing the same bytes in 64 KiB pieces.
run 4 d "insert.smc table.txt" insert.smc d table.txt dump.txt 200000h 100000
run 4 dd "dump.txt" if=dump.txt of=copy.txt bs=64k
if command -v strace >/dev/null; then
  for b in "${builds[@]}"; do
    calls=$(cd "$dir" && strace -f -c -e trace=write -o "$work/strace.txt" "$b/kelvarin" insert.smc d table.txt \
      dump.txt 200000h 100000 >/dev/null 2>&1; awk '$NF == "write" {print $4}' "$work/strace.txt")
    echo "write calls of that d ($b): $calls for $(stat -c %s "$dir/dump.txt") bytes"
  done
fi
# Insertion of 10,000 to 100,000 strings of an eight-word vocabulary.
for n in 10000 20000 50000 100000; do
  cp "$dir/plain.smc" "$dir/small.smc"
  run 4 t "small.smc small-$n.txt table.txt" small.smc t small-$n.txt
done
# A text of 32,000 characters over 1 MiB of one byte, beside grep -F.
run 4 l "one.smc table.txt" one.smc l table.txt "$(cat "$dir/long.txt")"
run 4 grep "one.smc long.txt" -c -F -f long.txt one.smc
