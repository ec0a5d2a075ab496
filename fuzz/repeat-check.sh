#!/usr/bin/env bash
# Checks that the fuzz step repeats itself: three quick targets run twice
# from the same corpus and seed must report the same executions and the
# same coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
names=(round_trip_fuzz png_fuzz message_file_fuzz)
first=$(bash fuzz/run.sh 2000 "${names[@]}" | grep '^fuzzed ')
second=$(bash fuzz/run.sh 2000 "${names[@]}" | grep '^fuzzed ')
if [ "$first" != "$second" ]; then
  echo "The fuzz step did not repeat itself:"
  diff <(echo "$first") <(echo "$second") || true
  exit 1
fi
echo "The fuzz step repeats itself:"
echo "$first"
