#!/usr/bin/env bash
# Sets up, builds and runs every test, then the Windows build's core tests under Wine
# (scripts/windows/test.sh --core), then every test again under AddressSanitizer, UBSan
# and leak checks (build-asan/). CI runs exactly this. NT_TEST_SANITIZE=0 skips the
# sanitizer pass for a quicker local round; NT_TEST_WINDOWS=0 skips the Windows tests,
# NT_TEST_WINDOWS=full runs all of them (the program, the installer and the installed
# program under Wine as well).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
windows=${NT_TEST_WINDOWS:-core}
"$root/scripts/setup.sh"

# On a clean machine the Windows tests first build Qt and libcurl from source: most
# of an hour of CPU. It runs at the lowest priority beside the Linux build and tests,
# which spend most of their time waiting on probes, and is awaited before the Windows
# tests.
prepare=
if [ "$windows" != 0 ]; then
  "$root/scripts/windows/setup.sh"
  part=()
  [ "$windows" = full ] || part=(--core)
  mkdir -p "$build"
  nice -n 19 setsid "$root/scripts/windows/build.sh" --prepare "${part[@]}" \
    >"$build/windows-prepare.log" 2>&1 &
  prepare=$!
  # Not left building when the Linux tests fail or the run is interrupted.
  trap '[ -z "$prepare" ] || kill -- -"$prepare" 2>/dev/null || true' EXIT
fi

status=0
"$root/scripts/build.sh" && (cd "$build" && ctest --output-on-failure -j "$(nproc)") || status=1
if [ -n "$prepare" ]; then
  [ $status = 0 ] || exit 1
  if ! wait "$prepare"; then
    prepare=
    tail -n 40 "$build/windows-prepare.log" >&2
    exit 1
  fi
  prepare=
  grep -h '^qt \|^curl\|^sqlite' "$build/windows-prepare.log" || true
fi
[ $status = 0 ] || exit 1
case "$windows" in
0) ;;
full) "$root/scripts/windows/test.sh" ;;
*) "$root/scripts/windows/test.sh" --core ;;
esac
if [ "${NT_TEST_SANITIZE:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh" asan
fi
