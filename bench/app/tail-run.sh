#!/usr/bin/env bash
# The live tail under load: in a pair of network namespaces joined by a veth
# pair, the analyser's window (offscreen) captures while one sender offers
# UDP frames at RATE frames per second (default 100000) for SECONDS (default
# 10), once with the live tail off and once with it on. Prints the frames
# offered and, for each run, what the window's counters say (received,
# kept, lost), the rows Stop and Display listed, the newest row the tail
# showed and the window's CPU time. Printed, never judged.
#
#   bench/app/tail-run.sh [BUILD_DIR] [SECONDS] [RATE]
#
# Needs root and iproute2. Everything happens inside the two namespaces,
# which are removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
seconds=${2:-10}
rate=${3:-100000}
bench=$build/bench/tramlet-bench-tail
blast=$build/bench/tramlet_udp_blast
[ "$(id -u)" = 0 ] || { echo "tail bench: needs root (network namespaces)" >&2; exit 1; }
[ -x "$bench" ] && [ -x "$blast" ] || { echo "tail bench: build tramlet-bench-tail and tramlet_udp_blast first" >&2; exit 1; }

work=$(mktemp -d /tmp/tramlet-tail-bench.XXXXXX)
nsa=tlttail$$a
nsb=tlttail$$b
cleanup() {
  ip netns del "$nsa" 2>/dev/null || true
  ip netns del "$nsb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$nsa"
ip netns add "$nsb"
for ns in "$nsa" "$nsb"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$nsa" link add tltA address 02:00:00:00:00:0a type veth peer name tltB address 02:00:00:00:00:0b netns "$nsb"
ip -n "$nsa" link set tltA up
ip -n "$nsb" link set tltB up

echo "offered rate: $rate frames/s for $seconds s on a veth pair"
for mode in off on; do
  rm -f "$work/ready" "$work/done"
  ip netns exec "$nsb" env HOME="$work" XDG_RUNTIME_DIR="$work" \
    "$bench" tltB "$mode" "$work/ready" "$work/done" >"$work/out.$mode" 2>"$work/err.$mode" &
  pid=$!
  for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
  [ -e "$work/ready" ] || { cat "$work/err.$mode" >&2; kill "$pid" 2>/dev/null; exit 1; }
  sleep 0.3
  offered=$(ip netns exec "$nsa" "$blast" tltA "$seconds" "$rate" | tail -1)
  sleep 0.5
  touch "$work/done"
  wait "$pid" || { cat "$work/err.$mode" >&2; exit 1; }
  echo "sender: $offered"
  cat "$work/out.$mode"
done
