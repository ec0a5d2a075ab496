#!/usr/bin/env bash
# Times `p` with tiny BPS and UPS patches that declare a target far larger
# than the image they apply to (64 KiB), with /usr/bin/time -v: CPU
# seconds (user + system) and peak memory, and whether the run succeeded.
# Each patch comes with the right and with a wrong result checksum (its
# own checksum and the source's are right in both).
#
# Usage: bench/run-tiny-patches.sh [build folder ...] (default:
# build/release). SIZES="64 256" picks the declared targets in MiB (the
# limit is raised to fit); the patches are made with python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
builds=()
for b in "${@:-$here/../build/release}"; do
  builds+=("$(cd "$b" && pwd)")
done
for tool in /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d "$here/../tiny-patches.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The image and the patches: BPS reads one byte and copies it to the end
# of the target; UPS changes nothing and leaves the rest zeros.
python3 - "$work" ${SIZES:-64 256} <<'PY'
import sys, zlib
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
def number(v):
    out = bytearray()
    while True:
        low = v & 0x7F
        v >>= 7
        if v == 0:
            out.append(0x80 | low)
            return bytes(out)
        out.append(low)
        v -= 1
le = lambda v: v.to_bytes(4, "little")
image = bytes((i * 7) & 0xFF for i in range(65536))
open(f"{work}/image.bin", "wb").write(image)
for mib in sizes:
    size = mib << 20
    bps_body = (b"BPS1" + number(len(image)) + number(size) + number(0) + number(1) + b"A"
                + number(((size - 2) << 2) | 3) + number(0))
    bps_crc = zlib.crc32(b"A" * size)
    ups_body = b"UPS1" + number(len(image)) + number(size)
    ups_crc = zlib.crc32(image + bytes(size - len(image)))
    for kind, body, crc in (("bps", bps_body, bps_crc), ("ups", ups_body, ups_crc)):
        for label, result in (("right", crc), ("wrong", crc ^ 1)):
            patch = body + le(zlib.crc32(image)) + le(result)
            patch += le(zlib.crc32(patch))
            open(f"{work}/{mib}-{label}.{kind}", "wb").write(patch)
PY

printf '%-32s %-6s %7s %9s %s\n' patch build cpu_s peak_MiB result
for mib in ${SIZES:-64 256}; do
  for kind in bps ups; do
    for label in wrong right; do
      patch=$mib-$label.$kind
      n=0
      for b in "${builds[@]}"; do
        n=$((n + 1))
        cp "$work/image.bin" "$work/copy.bin"
        result=ok
        (cd "$work" && KELVARIN_MAX_IMAGE_MIB=$((mib > 64 ? mib : 64)) /usr/bin/time -v \
          -o "$work/time.txt" "$b/kelvarin" copy.bin p "$patch" >/dev/null 2>&1) || result=refused
        cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$work/time.txt")
        peak=$(awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' "$work/time.txt")
        printf '%-32s %-6s %7s %9s %s\n' "$(stat -c %s "$work/$patch")-byte $patch" "$n" "$cpu" "$peak" "$result"
      done
    done
  done
done
