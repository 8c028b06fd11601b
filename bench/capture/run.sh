#!/usr/bin/env bash
# Capture benchmark: in a pair of network namespaces joined by a veth pair,
# offer UDP frames as fast as one sender can for SECONDS (default 10) while
# tramlet-cli capture and tcpdump -w /dev/null capture on the same interface.
# Prints the frames offered, the frames each kept and the ratio, and the CPU
# time each spent per million frames kept. Then steps the offered rate
# (RATES, frames per second, each for STEP_SECONDS, default 3) with both
# capturing side by side, and prints each side's share and CPU time per
# million frames at every step and its highest rate without loss. Last, the
# CPU time tramlet-cli spends with a selective condition table (port 53: one
# frame in sixteen), with the kernel filter and without it.
#
# Both write every frame they keep to a pcap file in the bench's temporary
# folder (DUMP=/dev/null lets tcpdump write nowhere instead). A second round
# at full speed leaves the file out on both sides (tramlet-cli saves only
# the ring's last 2048 frames, as a .Net file, tcpdump writes to /dev/null),
# to tell the capture's own cost from the writing's.
#
#   bench/capture/run.sh [BUILD_DIR] [SECONDS]
#   RATES="100000 400000" STEP_SECONDS=5 bench/capture/run.sh ...   (RATES="" skips the steps)
#
# Needs root, iproute2 and tcpdump. Everything happens inside the two
# namespaces, which are removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)  # absolute: the run directory links to it
seconds=${2:-10}
rates=${RATES-50000 100000 200000 300000 400000 600000 800000 1000000 1500000}
step_seconds=${STEP_SECONDS:-3}
cli=$build/run/tramlet-cli

[ "$(id -u)" = 0 ] || { echo "capture bench: needs root (network namespaces)" >&2; exit 1; }
command -v tcpdump >/dev/null || { echo "capture bench: needs tcpdump" >&2; exit 1; }
[ -x "$cli" ] || { echo "capture bench: no $cli (build first)" >&2; exit 1; }

work=$(mktemp -d /tmp/tramlet-capture-bench.XXXXXX)
nsa=tltbench$$a
nsb=tltbench$$b
cleanup() {
  ip netns del "$nsa" 2>/dev/null || true
  ip netns del "$nsb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

blast=$build/bench/tramlet_udp_blast
if [ ! -x "$blast" ] || [ "$here/udp_blast.cpp" -nt "$blast" ]; then
  blast=$work/udp_blast
  g++ -O2 -std=c++20 -o "$blast" "$here/udp_blast.cpp"
fi

# The namespace pair, silent apart from what the sender offers.
ip netns add "$nsa"
ip netns add "$nsb"
for ns in "$nsa" "$nsb"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$nsa" link add tltA address 02:00:00:00:00:0a type veth peer name tltB address 02:00:00:00:00:0b netns "$nsb"
ip -n "$nsa" link set tltA up
ip -n "$nsb" link set tltB up

# A run directory of our own, so the filter files can differ per run.
run=$work/run
mkdir -p "$run/Config"
ln -s "$build/run/Protocol" "$run/Protocol"
cp "$build/run/Config/Tramlet.sys" "$build/run/Config/Tramlet.inf" "$run/Config/"

# One record of PortFilter.Con: row 0 = "i" <--> "53".
port53_filter() {
  { printf '\x02\x00<-->'; head -c 36 /dev/zero; printf 'i'; head -c 149 /dev/zero
    printf '53'; head -c 148 /dev/zero; } > "$run/Config/PortFilter.Con"
}

ticks=$(getconf CLK_TCK)

# CPU seconds (user + system) a running process has spent so far.
process_cpu() {
  awk -v hz="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# CPU seconds per million frames, or n/a without frames.
per_million() {
  awk -v c="$1" -v n="$2" 'BEGIN { if (n > 0) printf "%.2f", c * 1e6 / n; else print "n/a" }'
}

# Runs one capture while the sender offers frames (for SECS seconds, at RATE
# frames per second, 0: as fast as it can); sets offered, kept, dumped
# (tcpdump's count, when asked for), cpu (tramlet-cli's user+sys s) and
# dcpu (tcpdump's).
capture_round() {
  local with_tcpdump=$1 env_extra=$2 secs=${3:-$seconds} rate=${4:-0}
  local tlog=$work/tramlet.log dlog=$work/tcpdump.log tpid dpid=
  local duration=$((secs + 3))
  ip netns exec "$nsb" env $env_extra bash -c \
    "'$cli' -C '$run' capture -i tltB -t $duration -w '$work/out.${out_ext:-pcap}' 2>'$tlog'; times >'$work/times'" &
  tpid=$!
  if [ "$with_tcpdump" = yes ]; then
    ip netns exec "$nsb" tcpdump -i tltB -w "${DUMP:-$work/dump.pcap}" -B 8192 -q 2>"$dlog" &
    dpid=$!
  fi
  sleep 1.5
  offered=$(ip netns exec "$nsa" "$blast" tltA "$secs" "$rate")
  wait "$tpid" || true
  if [ -n "$dpid" ]; then
    # ip netns exec runs tcpdump in its own process.
    dcpu=$(process_cpu "$dpid")
    kill -INT "$dpid" 2>/dev/null || true
    wait "$dpid" || true
    dumped=$(sed -n 's/^\([0-9]*\) packets captured.*/\1/p' "$dlog")
  fi
  kept=$(sed -n 's/^Frames kept = \([0-9]*\)/\1/p' "$tlog")
  # times: second line holds the children's user and system time, e.g. 0m1.234s 0m0.567s
  cpu=$(sed -n 2p "$work/times" | awk '{
      n = split($1, u, /[ms]/); m = split($2, s, /[ms]/);
      printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
}

echo "capture bench: ${seconds} s of UDP frames offered on a veth pair"
rm -f "$run/Config/"*.Con
capture_round yes ""
ratio=$(awk -v a="$kept" -v b="$dumped" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }')
printf '%-28s %12s\n' "frames offered" "$offered"
printf '%-28s %12s\n' "kept by tramlet-cli" "$kept"
printf '%-28s %12s\n' "kept by tcpdump" "$dumped"
printf '%-28s %12s\n' "ratio tramlet / tcpdump" "$ratio"
printf '%-28s %12s\n' "tramlet-cli CPU s" "$cpu"
printf '%-28s %12s\n' "tcpdump CPU s" "$dcpu"
printf '%-28s %12s\n' "tramlet-cli CPU s / M frames" "$(per_million "$cpu" "$kept")"
printf '%-28s %12s\n' "tcpdump CPU s / M frames" "$(per_million "$dcpu" "$dumped")"
echo "the same without writing every frame (tramlet-cli -w .Net, tcpdump -w /dev/null):"
out_ext=Net DUMP=/dev/null capture_round yes ""
printf '%-28s %12s frames of %s, CPU s / M frames %s\n' "kept by tramlet-cli" "$kept" "$offered" \
  "$(per_million "$cpu" "$kept")"
printf '%-28s %12s frames of %s, CPU s / M frames %s\n' "kept by tcpdump" "$dumped" "$offered" \
  "$(per_million "$dcpu" "$dumped")"

# Both sides at each offered rate; a side is lossless when it kept every
# frame offered.
if [ -n "$rates" ]; then
  echo
  echo "offered rate stepped, ${step_seconds} s per step, both capturing at once:"
  echo "(CPU: seconds of user and system time per million frames kept)"
  printf '%12s %12s %12s %8s %8s %12s %8s %8s\n' "target/s" "offered/s" "tramlet" "%" "CPU" "tcpdump" "%" "CPU"
  best_t=0 best_d=0
  for rate in $rates; do
    capture_round yes "" "$step_seconds" "$rate"
    per_s=$((offered / step_seconds))
    pt=$(awk -v a="$kept" -v b="$offered" 'BEGIN { printf "%.1f", (b > 0 ? 100 * a / b : 0) }')
    pd=$(awk -v a="$dumped" -v b="$offered" 'BEGIN { printf "%.1f", (b > 0 ? 100 * a / b : 0) }')
    printf '%12s %12s %12s %8s %8s %12s %8s %8s\n' "$rate" "$per_s" "$kept" "$pt" \
      "$(per_million "$cpu" "$kept")" "$dumped" "$pd" "$(per_million "$dcpu" "$dumped")"
    if [ "${kept:-0}" -ge "$offered" ] && [ "$per_s" -gt "$best_t" ]; then best_t=$per_s; fi
    if [ "${dumped:-0}" -ge "$offered" ] && [ "$per_s" -gt "$best_d" ]; then best_d=$per_s; fi
  done
  printf '%-28s %12s frames/s\n' "tramlet-cli lossless up to" "$best_t"
  printf '%-28s %12s frames/s\n' "tcpdump lossless up to" "$best_d"
fi

echo
echo "selective condition table (destination or source port 53, 1 frame in 16):"
port53_filter
capture_round no ""
printf '%-28s %12s frames offered %12s kept, CPU %s s\n' "with the kernel filter" "$offered" "$kept" "$cpu"
capture_round no "TRAMLET_KERNEL_FILTER=0"
printf '%-28s %12s frames offered %12s kept, CPU %s s\n' "without the kernel filter" "$offered" "$kept" "$cpu"
