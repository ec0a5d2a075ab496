#!/usr/bin/env bash
# Times BPS creation as a whole command (`i` writing a .bps patch) on the
# generated pairs of kelvarin_bps_sizes at 1, 4 and 16 MiB, with
# /usr/bin/time -v: CPU seconds (user + system) and peak memory, beside the
# two inputs' size, the patch's size, and whether `p` applied to a copy of
# the source gives the target.
#
# Usage: bench/run-bps.sh [build folder ...] (default: build-bench, built
# with -DKELVARIN_BENCH=ON). With several folders each case runs with each
# build in turn, side by side in one run. SCALES="4 16 64" picks the sizes
# (4: 1 MiB images), RUNS the runs per timing (default 3, the median kept).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
builds=()
for b in "${@:-$here/../build-bench}"; do
  builds+=("$(cd "$b" && pwd)")
done
# The pairs come from the last build's generator (older ones may not write them).
pairs=${builds[${#builds[@]} - 1]}/bench/kelvarin_bps_sizes
for tool in "$pairs" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
for b in "${builds[@]}"; do
  [ -x "$b/kelvarin" ] || { echo "missing $b/kelvarin" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-3}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-6s %-34s %-6s %7s %9s %9s %6s %9s %s\n' image case build cpu_s peak_MiB input_MiB ratio patch applies
for scale in ${SCALES:-4 16 64}; do
  dir=$work/$scale
  mkdir -p "$dir"
  "$pairs" "$scale" "$dir" >"$dir/names.txt"
  while read -r n name; do
    # A file of no bytes is no image to load: those cases are left out.
    [ -s "$dir/$n-source.bin" ] && [ -s "$dir/$n-target.bin" ] || continue
    label=0
    for b in "${builds[@]}"; do
      label=$((label + 1))
      cpus=() peaks=()
      for ((k = 0; k < runs; k++)); do
        (cd "$dir" && /usr/bin/time -v -o "$work/time.txt" \
          "$b/kelvarin" "$n-target.bin" i "$n-source.bin" "$n-$label.bps" >/dev/null 2>&1)
        cpus+=("$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$work/time.txt")")
        peaks+=("$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")")
      done
      cp "$dir/$n-source.bin" "$dir/copy.bin"
      applies=no
      if (cd "$dir" && "$b/kelvarin" copy.bin p "$n-$label.bps" >/dev/null 2>&1) &&
        cmp -s "$dir/copy.bin" "$dir/$n-target.bin"; then
        applies=yes
      fi
      cpu=$(printf '%s\n' "${cpus[@]}" | median)
      peak=$(printf '%s\n' "${peaks[@]}" | median)
      input=$(($(stat -c %s "$dir/$n-source.bin") + $(stat -c %s "$dir/$n-target.bin")))
      awk -v s="$((scale / 4))M" -v c="$name" -v l="$label" -v cpu="$cpu" -v p="$peak" -v i="$input" \
        -v z="$(stat -c %s "$dir/$n-$label.bps")" -v a="$applies" \
        'BEGIN { pm = p / 1024; im = i / 1048576;
                 printf "%-6s %-34s %-6s %7.2f %9.1f %9.1f %6.2f %9d %s\n", s, substr(c, 1, 34), l, cpu, pm, im, pm / im, z, a }'
    done
  done <"$dir/names.txt"
done
