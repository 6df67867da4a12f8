#!/usr/bin/env bash
# What scripts/run adds to a program once the checkout is set up and built:
#   bench/run_overhead.sh [PROGRAM ARGUMENTS...]
#       default: KARVEL_systems -exists demo_basins
# Runs the program RUNS times (ORVEN_RUNS, default 10) through scripts/run
# and as often alone, in turns (so a change in the machine's load falls on
# both), with the environment scripts/run gives it, and prints each pair,
# the medians and the overhead.  The first run through scripts/run, not
# timed, builds and starts what is missing.  Uses the private cluster of
# the checkout (ORVEN_DATABASE unset) and leaves it running.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${ORVEN_RUNS:-10}
[ $# -gt 0 ] || set -- KARVEL_systems -exists demo_basins
program=$1
shift
unset ORVEN_DATABASE

# The first run: what it builds and starts is not part of the overhead.
"$root/scripts/run" "$program" "$@" </dev/null >/dev/null 2>&1 || true
stamp="$root/var/build-$program.stamp"
[ -f "$stamp" ] || {
  echo "run_overhead: no $stamp (a checkout with changes of its own is built on every run)" >&2
  exit 1
}
executable=$(sed -n 2p "$stamp")

# The program alone, in the environment scripts/run sets.
alone() {
  (
    for data_root in ORVEN_COMMON_DATA ORVEN_BASIN_DATA ORVEN_FLOOD_DATA ORVEN_RUSK_DATA \
      ORVEN_MIRA_DATA ORVEN_SNOW_MODEL_DATA; do
      export "$data_root=${!data_root:-$root/var/layers}"
    done
    export ORVEN_ARCHIVE=${ORVEN_ARCHIVE:-$root/var/archive}
    export ORVEN_SCRATCH_PATH=${ORVEN_SCRATCH_PATH:-$root/var/scratch}
    export ORVEN_HOME=${ORVEN_HOME:-$root/var/home}
    export ORVEN_SCHEMA=${ORVEN_SCHEMA:-orven} KARVEL_SCHEMA=${KARVEL_SCHEMA:-karvel}
    export ORVEN_FILE_SIZE_PAUSE_SECONDS=${ORVEN_FILE_SIZE_PAUSE_SECONDS:-0}
    export ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL=${ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL:-80}
    export PGHOST="$root/var/run" PGUSER=postgres ORVEN_DATABASE=orven
    unset PGHOSTADDR PGPORT PGDATABASE PGPASSWORD
    exec "$executable" "$@"
  )
}
through_run() { "$root/scripts/run" "$program" "$@"; }

# Seconds (microsecond resolution) a command takes; its status is ignored
# (-exists answers 255 for a missing layer, which costs the same).
elapsed() {
  local start=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1 || true
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "program: $program $* ($executable)"
printf '%4s %12s %12s %10s\n' run "alone (s)" "scripts/run" "overhead"
alone_times=()
run_times=()
worst=0
for ((i = 1; i <= runs; i++)); do
  a=$(elapsed alone "$@")
  r=$(elapsed through_run "$@")
  alone_times+=("$a")
  run_times+=("$r")
  d=$(awk -v a="$a" -v r="$r" 'BEGIN { printf "%.4f", r - a }')
  worst=$(awk -v w="$worst" -v d="$d" 'BEGIN { print (d > w) ? d : w }')
  printf '%4d %12s %12s %10s\n' "$i" "$a" "$r" "$d"
done
ma=$(median "${alone_times[@]}")
mr=$(median "${run_times[@]}")
echo "median of $runs: alone $ma s, scripts/run $mr s, overhead $(awk -v a="$ma" -v r="$mr" 'BEGIN { printf "%.4f", r - a }') s; largest overhead of a pair $worst s"
