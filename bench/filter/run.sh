#!/usr/bin/env bash
# Display filter speed: generates a pcap of 1,000,000 frames (or $FRAMES) of
# a desktop's traffic with tramlet-bench-gen, then prints
#   - tramlet-bench-filter: the filter alone over the frames in memory, per
#     expression, and a hex byte search over every frame (goal < 1 s each
#     for 10^6 frames);
#   - tramlet-cli list -Y EXPR FILE beside tshark -n -r FILE -Y EXPR (elapsed
#     and CPU time, peak memory), the whole program each.
# Prints, never judges. Uses the build in build/ (or $TRAMLET_BUILD_DIR);
# needs /usr/bin/time.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${TRAMLET_BUILD_DIR:-$top/build}
frames=${FRAMES:-1000000}
expr=${EXPR:-ip.addr == 10.0.0.0/8 && tcp.flags.syn == 1}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
cmake --build "$build" -j2 --target tramlet-cli tramlet-bench-gen tramlet-bench-filter run_dir >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/desktop.pcap"
"$build/bench/tramlet-bench-gen" "$top/tests/data/decode/desktop-mix.pcap" "$file" "$frames"
echo "$frames frames, $(du -m "$file" | cut -f1) MB, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$build/bench/tramlet-bench-filter" "$file"
echo

measure() {  # NAME COMMAND...
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    echo "$name failed:" >&2
    cat "$work/err" >&2
    return 0
  }
  read -r elapsed user sys kb <"$work/time"
  awk -v n="$name" -v e="$elapsed" -v u="$user" -v s="$sys" -v k="$kb" -v rows="$(wc -l <"$work/out")" 'BEGIN {
    printf "%-26s %8.2f s elapsed %8.2f s cpu %8.1f MB peak %9d rows\n", n, e, u + s, k / 1024, rows }'
}
echo "-Y '$expr':"
measure "tramlet-cli list" "$build/run/tramlet-cli" -C "$build/run" list "$file"
measure "tramlet-cli list -Y" "$build/run/tramlet-cli" -C "$build/run" list -Y "$expr" "$file"
if command -v tshark >/dev/null; then
  measure "tshark -Y" tshark -n -r "$file" -Y "$expr"
else
  echo "tshark: not installed"
fi
