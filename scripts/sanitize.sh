#!/usr/bin/env bash
# Builds the program and its tests with a sanitizer and runs the tests under it.
#   scripts/sanitize.sh asan   AddressSanitizer with UndefinedBehaviorSanitizer and leak
#                              checks, into build-asan/: every test but the Windows
#                              syntax check, the fuzzers and the line lab (its runs
#                              take minutes of probes and add no code of their own)
#   scripts/sanitize.sh tsan   ThreadSanitizer, into build-tsan/: the tests that run
#                              threads (see below for the ones it cannot follow)
# Fails on any failing test and on any sanitizer report, also from a child process
# whose exit status a test does not look at. $NT_SANITIZE_BUILD_DIR overrides the tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
supp="$root/tests/sanitizers"

# Left out of the tsan pass (asan runs them all):
# - e2e_window runs the real program on the X server. There Qt's own D-Bus thread and
#   the GUI thread hand posted events to each other under Qt's futex locks, which the
#   sanitizer does not see, so it reports Qt's internals before the window appears.
#   The in-process fault matrix drives the same worker, e-mail and GUI threads.
# - One window test, whose worker is blocked in a child started with a modifier: Qt
#   starts children with a vfork-like clone the sanitizer does not see, and the
#   child's steps before exec run on the worker's sanitizer state. It then reports the
#   window's teardown racing with the worker, which QThread::wait() rules out.
tsan_skip_tests='e2e_window'
tsan_skip_functions=(window_run_flow_test:closingDuringARunEndsItsChildPromptly)

case "$kind" in
asan)
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
  # The package test makes and unpacks the .deb: nothing for the sanitizers to see.
  select=(-LE 'windows-syntax|fuzz|sanitize|lab|package')
  ;;
tsan)
  flags="-fsanitize=thread"
  # Every test that can start a thread: all but the single-threaded checks of the
  # details and of the report texts (the window tests would be missed by a list of
  # labels to include). Tests with functions left out run function by function below.
  split=("^($tsan_skip_tests)\$")
  for entry in "${tsan_skip_functions[@]}"; do split+=("^${entry%%:*}\$"); done
  select=(-LE "windows-syntax|fuzz|sanitize|details|report|lab|package"
    -E "$(IFS='|'; echo "${split[*]}")")
  ;;
*)
  echo "usage: $0 asan|tsan" >&2
  exit 2
  ;;
esac
build=${NT_SANITIZE_BUILD_DIR:-$root/build-$kind}

# -O1 and line tables only: what the sanitizers' reports need, and a good part
# quicker to build than full optimisation and debug information.
NT_BUILD_DIR="$build" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
# die_after_fork=0: a child that a test starts with a modifier runs it between fork
# and exec; ThreadSanitizer would stop such a child at once.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp"

status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "${select[@]}") || status=1

# Every report ends in a SUMMARY line. CTest keeps the output of passing tests too, so
# a report from a child process whose exit status a test ignores is found here.
log="$build/Testing/Temporary/LastTest.log"
if grep -q 'SUMMARY: [A-Za-z]*Sanitizer' "$log"; then
  echo "sanitize $kind: reports in $log:" >&2
  grep -B 40 'SUMMARY: [A-Za-z]*Sanitizer' "$log" >&2
  status=1
fi

# The remaining functions of the tests that were split.
if [ "$kind" = tsan ]; then
  for entry in "${tsan_skip_functions[@]}"; do
    test=${entry%%:*} skip=${entry#*:}
    exe=$(find "$build/tests" -type f -name "$test" -perm -u+x | head -n 1)
    mapfile -t functions < <(QT_QPA_PLATFORM=offscreen "$exe" -functions 2>/dev/null |
      sed -n 's/()$//p' | grep -vx "$skip")
    echo "== $test: ${functions[*]}"
    out="$build/$test.tsan.log"
    if ! (cd "$(dirname "$exe")" && QT_QPA_PLATFORM=offscreen NT_TEST_SOURCE_DIR="$root" \
      NT_TEST_BINARY_DIR="$build" timeout 600 "$exe" "${functions[@]}") >"$out" 2>&1 ||
      grep -q 'SUMMARY: [A-Za-z]*Sanitizer' "$out"; then
      cat "$out" >&2
      status=1
    fi
    grep -E '^Totals' "$out" || true
  done
fi

if [ $status -ne 0 ]; then
  echo "sanitize $kind: FAILED" >&2
  exit 1
fi
echo "sanitize $kind: clean"
