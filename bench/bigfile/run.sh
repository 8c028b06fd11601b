#!/usr/bin/env bash
# Captures of any size in the window, beside the peers.
#
#   bench/bigfile/run.sh [FRAMES...]      (default: 100000 1000000 10000000)
#
# For each size a pcap is generated (tramlet-bench-gen, from the template
# capture of real programs tests/data/decode/desktop-mix.pcap, so the frames
# carry a desktop's mix: TCP with options, IPv6, 802.1Q, DNS, ARP, ICMP), and
#   Tramlet, the window:  tramlet-bench-bigfile opens it in the real main
#     frame offscreen: first rows shown, indexed with statistics, sort by
#     "封包內容" and by "長度", select a row near the end (and in a window
#     of the first 2048 frames held in memory, a ".Net" file made with
#     tramlet-cli convert), peak memory (and its CPU time under /usr/bin/time);
#   Tramlet, the core:    tramlet-bench-index, when built (the same steps
#     without the window);
#   tshark -r F -T fields -e frame.number   (one pass: a plain read; up to
#     $TSHARK_MAX frames, default 10000000)
#   tshark -2 -r F                           (two passes, as a GUI load does;
#     up to $TSHARK2_MAX frames, default 1000000)
#   Wireshark -r F under Xvfb: the load is taken as done once the program
#     has taken under 0.1 s of CPU in 2 s (idle, it still takes a tick now
#     and then); its CPU time then and its peak memory (VmHWM) are read from
#     /proc, and it is ended. Only up to
#     $WIRESHARK_MAX frames (default 1000000: 10^7 frames would need some
#     15 GB and minutes of CPU).
# Goals: first rows < 0.3 s at any size; select < 5 ms; 10^6 frames indexed
# with statistics < 3 s and < 200 MB; sort of 10^6 rows < 2 s; 10^7 frames
# indexed < 30 s and < 600 MB.
#
# Generated files go to $BENCH_TMP (default /tmp) and are removed after each
# size (10^7 frames is some 1.6 GB). Uses the build in build/ (or
# $TRAMLET_BUILD_DIR), which must hold tramlet-bench-gen and
# tramlet-bench-bigfile (targets of the same names); needs /usr/bin/time.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${TRAMLET_BUILD_DIR:-$top/build}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000 10000000)
wireshark_max=${WIRESHARK_MAX:-1000000}
tshark2_max=${TSHARK2_MAX:-1000000}
tshark_max=${TSHARK_MAX:-10000000}
template=${TEMPLATE:-$top/tests/data/decode/desktop-mix.pcap}

[ -x /usr/bin/time ] || { echo "run.sh needs /usr/bin/time (Debian package time)" >&2; exit 1; }
for t in tramlet-bench-gen tramlet-bench-bigfile; do
  [ -x "$build/bench/$t" ] || {
    echo "$build/bench/$t is missing: cmake --build $build --target $t" >&2
    exit 1
  }
done
index_bench=""
for c in "$build/bench/tramlet-bench-index" "$build/bench/bigfile/tramlet-bench-index"; do
  [ -x "$c" ] && index_bench=$c && break
done

work=$(mktemp -d "${BENCH_TMP:-/tmp}/tramlet-bigfile.XXXXXX")
ws_pid=""
cleanup() {
  [ -n "$ws_pid" ] && kill "$ws_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# "elapsed cpu peak_kb" of a command, its output thrown away.
timed() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    echo "  $1 failed: $(tail -n 3 "$work/err")" >&2
    echo "- - -"
    return 0
  }
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}

# Wireshark's load of $1 under a display of its own: "elapsed cpu peak_kb".
wireshark_load() {
  local file=$1 display pid start ticks last_ticks=0 last_change=0 hwm hz
  command -v wireshark >/dev/null || { echo "- - -"; return 0; }
  command -v Xvfb >/dev/null || { echo "- - -"; return 0; }
  hz=$(getconf CLK_TCK)
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  local xvfb=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(head -n1 "$work/display")"
  for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  mkdir -p "$work/wshome" "$work/wsruntime"
  chmod 700 "$work/wsruntime"
  start=$(date +%s.%N)
  HOME="$work/wshome" XDG_RUNTIME_DIR="$work/wsruntime" DISPLAY=$display wireshark -n -r "$file" >/dev/null 2>&1 &
  pid=$!
  ws_pid=$pid
  # Samples every 0.5 s; done once the last 2 s took under 0.1 s of CPU (an
  # idle Wireshark still takes a tick now and then).
  local times=() tickss=() n
  while kill -0 "$pid" 2>/dev/null && [ -r "/proc/$pid/stat" ]; do
    sleep 0.5
    ticks=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || break
    times+=("$(date +%s.%N)")
    tickss+=("$ticks")
    n=${#tickss[@]}
    if [ "$n" -gt 4 ] && [ $((ticks - tickss[n - 5])) -lt $((hz / 10)) ]; then
      last_change=${times[n - 5]}
      last_ticks=${tickss[n - 5]}
      break
    fi
  done
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ws_pid=""
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  awk -v s="$start" -v l="$last_change" -v t="$last_ticks" -v hz="$hz" -v k="${hwm:-0}" \
    'BEGIN { printf "%.2f %.2f %d\n", l - s, t / hz, k }'
}

# A figure beside its goal: "value unit (goal < G: met|MISSED)".
goal() {  # VALUE GOAL UNIT
  awk -v v="$1" -v g="$2" -v u="$3" 'BEGIN {
    if (v == "" || v == "-") { printf "%10s %-3s", "-", u; exit }
    printf "%10.2f %-3s (< %g %s: %s)", v, u, g, u, (v + 0 < g + 0) ? "met" : "MISSED" }'
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) (elapsed times grow with it); $(nproc) cores; $(tshark --version 2>/dev/null | head -n1 || echo 'tshark: not installed')"
for frames in "${sizes[@]}"; do
  file="$work/desktop-$frames.pcap"
  gen=("$build/bench/tramlet-bench-gen")
  [ -f "$template" ] && gen+=("$template")
  "${gen[@]}" "$file" "$frames" >/dev/null
  mb=$(du -m "$file" | cut -f1)
  echo
  echo "== $frames frames, $mb MB (generated from $(basename "$template")) =="

  # The first 2048 frames as a ".Net" file: a window that holds its frames
  # in memory, for its select beside the file's.
  net=()
  if [ -x "$build/run/tramlet-cli" ] && (cd "$build/run" && ./tramlet-cli convert "$file" "$work/memory.Net") >/dev/null 2>&1; then
    net=("$work/memory.Net")
  fi
  read -r t_el t_cpu t_kb < <(timed "$build/bench/tramlet-bench-bigfile" "$file" "${net[@]}")
  cp "$work/out" "$work/tramlet.out"
  get() { awk -v k="$1" '$1 == k { print $2 }' "$work/tramlet.out"; }
  rows=$(get rows)
  echo "Tramlet window (offscreen), rows listed: ${rows:-?}$([ "${rows:-0}" = "$frames" ] || echo '  (NOT every frame)')"
  big=$([ "$frames" -ge 10000000 ] && echo 1 || echo 0)
  first=$(get first_rows_ms)
  indexed=$(awk -v v="$(get indexed_ms)" 'BEGIN { printf "%.3f", v / 1000 }')
  printf "  %-36s %s\n" "first rows shown" "$(goal "$first" 300 ms)"
  printf "  %-36s %s\n" "indexed with statistics" "$(goal "$indexed" "$([ "$big" = 1 ] && echo 30 || echo 3)" s)"
  printf "  %-36s %10.2f s   (CPU)\n" "" "$(awk -v v="$(get indexed_cpu_ms)" 'BEGIN { print v / 1000 }')"
  for s in summary length; do
    v=$(awk -v v="$(get sort_${s}_ms)" 'BEGIN { printf "%.3f", v / 1000 }')
    # A CJK character is one character to printf and two columns wide.
    label=$([ $s = summary ] && echo '封包內容' || echo '長度')
    width=$((36 - ${#label}))
    if [ "$frames" -le 1000000 ]; then
      printf "  %-${width}s %s\n" "sort by $label" "$(goal "$v" 2 s)"
    else
      printf "  %-${width}s %10.2f s   (goal set for 10^6 rows: < 2 s)\n" "sort by $label" "$v"
    fi
    printf "  %-36s %10.2f s   (CPU)\n" "" "$(awk -v v="$(get sort_${s}_cpu_ms)" 'BEGIN { print v / 1000 }')"
  done
  # Each select timed until the window has handled what it posted (layout,
  # the panes painted); the thread's CPU time beside (a busy machine
  # stretches the elapsed time).
  sel() {  # LABEL KEY
    printf "  %-36s %s  cpu %6.2f ms\n" "$1" "$(goal "$(get "$2_ms")" 5 ms)" "$(get "$2_cpu_ms")"
  }
  sel "select near the end (median of 50)" select
  printf "  %-36s %10.2f ms  (worst; rows 97 apart: the list scrolls to each)\n" "" "$(get select_worst_ms)"
  sel "select a row of the page shown" select_page
  sel "select the rows next to it (20)" select_next
  sel "select near the end, sorted" select_sorted
  if [ -n "$(get select_memory_ms)" ]; then
    sel "select, window of $(get memory_rows) in memory" select_memory
    sel "  a row of its page shown" select_memory_page
  fi
  # The goal is set for the window of the file indexed with its statistics,
  # and holds after the sorts (the order of the sorted rows kept); while a
  # text column sorts, its keys come on top of it for the sort's time (the
  # peak, beside no goal).
  limit=$([ "$big" = 1 ] && echo 600 || echo 200)
  printf "  %-36s %s\n" "memory, indexed with statistics" "$(goal "$(get rss_indexed_mb)" "$limit" MB)"
  printf "  %-36s %s\n" "memory after the sorts" "$(goal "$(get rss_sorted_mb)" "$limit" MB)"
  printf "  %-36s %10.1f MB  (the sort keys of a text column on top while it sorts)\n" "peak memory" "$(get peak_mb)"
  printf "  %-36s %10.1f MB  (the window before the Open)\n" "" "$(get rss_before_mb)"
  printf "  %-36s %10.2f s   elapsed %.2f s (the whole run: start, open, sorts, selects)\n" "CPU" "$t_cpu" "$t_el"
  grep '^message ' "$work/tramlet.out" | sed 's/^message /  message: /' || true

  if [ -n "$index_bench" ]; then
    echo "Tramlet core ($(basename "$index_bench"))"
    (cd "$build/run" && "$index_bench" "$file") 2>&1 | sed 's/^/  /' || true
  fi

  echo "Peers (elapsed, CPU, peak memory):"
  if ! command -v tshark >/dev/null; then
    echo "  tshark: not installed"
  elif [ "$frames" -gt "$tshark_max" ]; then
    echo "  tshark: left out above $tshark_max frames (TSHARK_MAX)"
  else
    read -r e c k < <(timed tshark -n -r "$file" -T fields -e frame.number)
    printf "  %-36s %8s s  cpu %8s s  peak %8s MB\n" "tshark -r -T fields -e frame.number" "$e" "$c" \
      "$(awk -v k="$k" 'BEGIN { printf (k == "-" ? "-" : "%.1f"), k / 1024 }')"
    if [ "$frames" -le "$tshark2_max" ]; then
      read -r e c k < <(timed tshark -2 -n -r "$file")
      printf "  %-36s %8s s  cpu %8s s  peak %8s MB\n" "tshark -2 -r (two passes)" "$e" "$c" \
        "$(awk -v k="$k" 'BEGIN { printf (k == "-" ? "-" : "%.1f"), k / 1024 }')"
    else
      echo "  tshark -2: left out above $tshark2_max frames (TSHARK2_MAX)"
    fi
  fi
  if [ "$frames" -le "$wireshark_max" ] && command -v wireshark >/dev/null; then
    read -r e c k < <(wireshark_load "$file")
    printf "  %-36s %8s s  cpu %8s s  peak %8s MB\n" "Wireshark -r (load, under Xvfb)" "$e" "$c" \
      "$(awk -v k="$k" 'BEGIN { printf "%.1f", k / 1024 }')"
  elif command -v wireshark >/dev/null; then
    echo "  Wireshark: left out above $wireshark_max frames (WIRESHARK_MAX)"
  else
    echo "  Wireshark: not installed (Debian's wireshark-qt, by hand: not a dependency of the tree)"
  fi
  rm -f "$file" "$work/memory.Net"
done
