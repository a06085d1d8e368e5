#!/usr/bin/env bash
# Builds the benchmarks and prints the program's performance figures, each with the
# command that measured it, and a summary against the targets:
#   1. own cost of a whole run, per stage (wall and CPU time beyond the children's)
#   2. longest GUI-thread stall while children print megabytes of output
#   3. time to the first painted window and peak memory, against the smallest
#      Qt Widgets program with one window
#   4. CPU use of the idle finished screen
#   5. the report reader: a 50 MB report read, 10,000 reports ingested into SQLite
#   6. the time the latency series add to a run (real iperf3 and fping on loopback)
#   7. the support desk: 100,000 runs of some 28,000 subscribers ingested into SQLite
#      and PostgreSQL, hops, fleet, find and page on them; the served desk on each
#      store (serve on two cores, the agents on the others): search answer times, and
#      subscriber and inbox pages with 20 agents at once, each with its own session;
#      the live desk on each store (a mail's arrival to the open alert, detection's
#      cost per arriving run: desk_bench.py's live_desk); 1,000 mails fetched from
#      Dovecot (throwaway servers in the build tree; skipped where their packages are
#      missing)
#   8. personal data: prune of 100,000 runs on SQLite and PostgreSQL, its longest
#      transaction
# Windows are shown on a private Xvfb display when xvfb-run is there, otherwise
# offscreen. Everything runs on this machine; the lookup goes to a loopback
# stand-in. Figures vary with the machine's load, which is printed.
#   scripts/bench.sh [--no-build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}

if [ "${1:-}" != "--no-build" ] && [ -z "${NT_BENCH_INNER:-}" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    "$root/scripts/build.sh" >/dev/null
  else
    cmake -S "$root" -B "$build" >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" \
    --target run_bench drain_bench startup_bench minimal_window latency_bench network-test nt_assets \
    network-test-report reader_compose outage_bench >/dev/null
fi

# Once: the measurements go on a display of their own.
if [ -z "${NT_BENCH_INNER:-}" ]; then
  export NT_BENCH_INNER=1
  if command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --no-build
  fi
  export QT_QPA_PLATFORM=offscreen
  exec "$0" --no-build
fi

bench="$build/tests/bench"
cd "$build"
scratch=$(mktemp -d /tmp/nt-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
summary=()

show() { printf '\n$ %s\n' "$*"; }
# The value of "result NAME VALUE" in a run's output.
value() { sed -n "s/^result $1 //p" "$2" | tail -n 1; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 < b + 0 ? "met" : "MISSED") }'; }
row() { summary+=("$(printf '%-52s %12s %10s  %s' "$1" "$2" "$3" "$4")"); }

echo "Network TEST performance figures"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); display: ${QT_QPA_PLATFORM:-Xvfb $DISPLAY}"
echo "reference run: 150 s (4 x 15 s iperf3 plus a ping series of 100 x 250 ms per hop);"
echo "the latency series, where switched on, add their idle series (section 6)"

echo
echo "== 1. Own cost of a whole run, per stage"
echo "Children are real processes (sh + cat) printing realistic outputs at once: five"
echo "system commands, a trace naming 3 addresses, 3 ping series, 4 iperf3 reports."
echo "child ms: time spent in the runner per command (start, run, capture); own ms: the rest."
echo "self CPU: getrusage(RUSAGE_SELF), all our threads; child CPU: RUSAGE_CHILDREN."
show tests/bench/run_bench cost
"$bench/run_bench" cost 2>/dev/null | tee "$scratch/cost"
own_wall=$(value own_wall_percent "$scratch/cost")
run_cpu=$(value run_cpu_percent "$scratch/cost")
row "own wall time of the stages, % of 150 s" "$own_wall%" "< 1%" "$(verdict "$own_wall" 1)"
row "own CPU time incl. waiting for children, % of 150 s" "$run_cpu%" "< 1%" "$(verdict "$run_cpu" 1)"

echo
echo "== 2. Longest GUI-thread stall, children print large outputs"
echo "The first four system commands and the four iperf3 runs each print N MB of"
echo "80-column lines (head -c | tr | fold); a 5 ms heartbeat timer runs on the GUI thread."
for mb in 1.5 3; do
  show tests/bench/run_bench stall "$mb"
  "$bench/run_bench" stall "$mb" 2>/dev/null | tee "$scratch/stall$mb"
  stall=$(value stall_ms "$scratch/stall$mb")
  total=$(awk -v m="$mb" 'BEGIN { print 8 * m }')
  row "longest GUI stall, children print ${total} MB" "${stall%.*} ms" "< 50 ms" "$(verdict "$stall" 50)"
done

echo "The output queue and drain alone, 200000 lines in 40 bursts 50 ms apart (no children):"
show tests/bench/drain_bench 200000 40
"$bench/drain_bench" 200000 40 2>/dev/null

echo
echo "== 3. Start-up: first painted frame and peak memory"
echo "startup_bench builds the window exactly as app/main.cpp does; minimal_window is"
echo "QApplication + one QMainWindow of the same size, show, exec. Both record the end of"
echo "the event that held their first paint event (painted and flushed), measured from a"
echo "wall-clock time the script reads just before starting them; both quit 1 s later."
runs=9
show "for i in 1..$runs: tests/bench/minimal_window \$(date +%s%N) 1000; tests/bench/startup_bench \$(date +%s%N) 1000"
: >"$scratch/paint_min"
: >"$scratch/paint_app"
for _ in $(seq "$runs"); do
  (cd "$scratch" && "$bench/minimal_window" "$(date +%s%N)" 1000 2>/dev/null) |
    sed -n 's/.*first frame \([0-9.]*\) ms.*/\1/p' >>"$scratch/paint_min"
  (cd "$scratch" && "$bench/startup_bench" "$(date +%s%N)" 1000 2>/dev/null) |
    sed -n 's/.*first frame \([0-9.]*\) ms.*/\1/p' >>"$scratch/paint_app"
done
paint_min=$(median <"$scratch/paint_min")
paint_app=$(median <"$scratch/paint_app")
echo "minimal_window first frame, ms: $(tr '\n' ' ' <"$scratch/paint_min")-> median $paint_min"
echo "startup_bench  first frame, ms: $(tr '\n' ' ' <"$scratch/paint_app")-> median $paint_app"
paint_ratio=$(awk -v a="$paint_app" -v b="$paint_min" 'BEGIN { printf "%.2f", a / b }')
echo "ratio: $paint_ratio"
row "time to first painted frame (median of $runs), x minimal" "${paint_ratio}x" "<= 1.5x" "$(verdict "$paint_ratio" 1.5001)"

rss() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
for prog in minimal_window startup_bench; do
  show /usr/bin/time -v tests/bench/$prog 0 1000
  for i in 1 2 3; do
    (cd "$scratch" && /usr/bin/time -v "$bench/$prog" 0 1000 >/dev/null 2>"$scratch/time_${prog}_$i") || true
    rss "$scratch/time_${prog}_$i"
  done | tee "$scratch/rss_$prog" | sed 's/$/ kB/'
done
show "/usr/bin/time -v timeout -s TERM 2 ./network-test   # the real program, for comparison"
(cd "$scratch" && /usr/bin/time -v timeout -s TERM 2 "$build/network-test" >/dev/null 2>"$scratch/time_real") || true
echo "$(rss "$scratch/time_real") kB"
rss_min=$(median <"$scratch/rss_minimal_window")
rss_app=$(median <"$scratch/rss_startup_bench")
rss_ratio=$(awk -v a="$rss_app" -v b="$rss_min" 'BEGIN { printf "%.2f", a / b }')
echo "peak memory: minimal_window $rss_min kB, startup_bench $rss_app kB, ratio $rss_ratio"
row "peak memory (maximum RSS), x minimal" "${rss_ratio}x" "<= 1.5x" "$(verdict "$rss_ratio" 1.5001)"

echo
echo "== 4. CPU use of the idle finished screen"
echo "A run to the finished screen, 2 s to settle, then the process CPU time over 10 s."
show tests/bench/run_bench idle --no-lookup 10
"$bench/run_bench" idle --no-lookup 10 2>/dev/null | tee "$scratch/idle"
idle=$(value idle_percent "$scratch/idle")
row "idle finished screen, % of one core" "$idle%" "< 0.5%" "$(verdict "$idle" 0.5)"

echo
echo "== 5. Report reader (network-test-report)"
show /usr/bin/python3 tests/bench/reader_bench.py
/usr/bin/python3 "$root/tests/bench/reader_bench.py" --tool "$build/reader/network-test-report" \
  --compose "$build/tests/reader/reader_compose" --source "$root" | tee "$scratch/reader"

echo
echo "== 6. Time the latency series add to a run"
echo "The throughput stage with this machine's iperf3 (-P5 -t15) and fping against two"
echo "iperf3 servers on loopback, the series switched off, then on (about 2.5 minutes)."
show tests/bench/latency_bench
"$bench/latency_bench" 2>/dev/null | tee "$scratch/latency"
added=$(value latency_added_s "$scratch/latency")
row "time the latency series add to a run" "$(printf '%.1f s' "$added")" "<= 8.5 s" "$(verdict "$added" 8.5001)"

echo
echo "== 7. The support desk (network-test-report: store, fleet, served desk, live desk, mailbox)"
show /usr/bin/python3 tests/bench/desk_bench.py
# On two cores, as CI's machine has, however many this one has (NT_BENCH_CORES=0: all);
# the served desk's agents on the cores left (on a two-core machine they share them).
# The live desk's figures come from desk_bench.py's live_desk(), on the same stores.
/usr/bin/python3 "$root/tests/bench/desk_bench.py" --tool "$build/reader/network-test-report" \
  --source "$root" --build "$build" --cores "${NT_BENCH_CORES:-2}" | tee "$scratch/desk"

echo
echo "== 8. Personal data (network-test-report prune: 100,000 runs on each engine)"
show /usr/bin/python3 tests/bench/prune_bench.py
/usr/bin/python3 "$root/tests/bench/prune_bench.py" --tool "$build/reader/network-test-report" \
  --source "$root" --build "$build" | tee "$scratch/prune"

echo
echo "== Summary"
printf '%-52s %12s %10s  %s\n' "figure" "measured" "target" "verdict"
printf '%s\n' "${summary[@]}"
