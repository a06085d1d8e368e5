#!/usr/bin/env bash
# Sets up, builds and runs every test, then every test again under AddressSanitizer,
# UBSan and leak checks (build-asan/). CI runs exactly this. NT_TEST_SANITIZE=0 skips
# the sanitizer pass for a quicker local round.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
if [ "${NT_TEST_SANITIZE:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh" asan
fi
