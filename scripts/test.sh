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
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
case "${NT_TEST_WINDOWS:-core}" in
0) ;;
full) "$root/scripts/windows/test.sh" ;;
*) "$root/scripts/windows/test.sh" --core ;;
esac
if [ "${NT_TEST_SANITIZE:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh" asan
fi
