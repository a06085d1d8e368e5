# shellcheck shell=bash
# What the recipes of the Windows build's libraries (qt.sh, curl.sh, sqlite.sh) share.
# Sourced after setting "cache" and "recipe", the name their log lines start with.
# shellcheck disable=SC2154,SC2034

# The cache folder's suffix: a hash of what standard input says of the recipe.
recipe_key() { sha256sum | cut -c1-12; }

# Sets prefix (the result) and build (the work folder) in the cache for the recipe
# NAME-KEY; prints prefix and ends the recipe when it was completed before.
recipe_folders() { # name-key
  prefix=$cache/$1
  build=$cache/build/$1
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
  fi
}

# Each step's wall time and the CPU time it used: on a shared machine the CPU time
# tells what the step costs.
timed() { # label log command...
  local label=$1 log=$2
  shift 2
  local TIMEFORMAT
  TIMEFORMAT="$recipe: $label: %0R s wall, %0U+%0S s CPU (load $(cut -d' ' -f1-3 /proc/loadavg))"
  time "$@" >>"$log" 2>&1 </dev/null
}

fail() { # log
  grep -A20 -m3 'FAILED:' "$1" >&2 || tail -n 40 "$1" >&2
  exit 1
}
