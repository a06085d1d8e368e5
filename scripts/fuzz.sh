#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $NT_FUZZ_BUILD_DIR) and
# runs each for SECONDS (default 10) over its corpus, then once on inputs of a few MB
# that must finish quickly (tests/fuzz/make_big_inputs.py writes them). Fails on any
# crash, leak, hang or broken property. New corpus entries stay in build-fuzz/corpus/.
# Exit 77 (a skipped test) where clang or its fuzzer runtime is missing.
#   scripts/fuzz.sh [SECONDS [TARGET...]]    targets: details lookup counters addresses mail report
set -euo pipefail
TIMEFORMAT='%U %R'
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift || true
build=${NT_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=("$@")
[ ${#targets[@]} -ne 0 ] || targets=(details lookup counters addresses mail report)

if ! command -v clang++ >/dev/null ||
  ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, long) { return 0; }' |
  clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "fuzz: clang++ with libFuzzer not found, skipped" >&2
  exit 77
fi

generator=()
if command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DNT_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer" >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
common=(-rss_limit_mb=2048)

# New finds go to a scratch corpus in the build tree; the seeds stay as they are.
python3 "$root/tests/fuzz/make_big_inputs.py" "$build/big"
failed=()
for t in "${targets[@]}"; do
  exe="$build/tests/fuzz/fuzz_$t"
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  echo "== fuzz_$t: $seconds s"
  if ! "$exe" "${common[@]}" -timeout=10 -seed=1 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$work" "$root/tests/fuzz/corpus/$t" 2>"$build/fuzz_$t.log"; then
    tail -n 60 "$build/fuzz_$t.log" >&2
    failed+=("fuzz_$t")
    continue
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$t.log" || true
  echo "== fuzz_$t: inputs of a few MB"
  for big in "$build/big/$t"/*; do
    # A pass that grows faster than its input would take hours on these; a linear
    # one takes seconds of CPU time, even under the sanitizers (tens of seconds for
    # the report of 30,000 runs, each read, judged and rendered twice, more on a
    # loaded machine: the limit is wall time).
    if ! { time "$exe" "${common[@]}" -timeout=150 "$big" >"$build/fuzz_${t}_big.log" 2>&1; } \
      2>"$build/time"; then
      tail -n 40 "$build/fuzz_${t}_big.log" >&2
      failed+=("fuzz_$t $(basename "$big")")
      continue
    fi
    awk -v n="$(basename "$big")" -v b="$(stat -c %s "$big")" -v t="$(cat "$build/time")" \
      'BEGIN { split(t, s, " ")
               printf "   %-22s %5.1f MB %6.2f s CPU %6.2f s wall\n", n, b / 1048576, s[1], s[2] }'
  done
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs kept in $build/artifacts/)" >&2
  exit 1
fi
echo "fuzz: every target clean"
