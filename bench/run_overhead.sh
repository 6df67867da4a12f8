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

# Wall and processor seconds (user + system, of the command and its
# children) a command takes, "WALL CPU"; its status is ignored (-exists
# answers 255 for a missing layer, which costs the same).  On a busy machine
# the wall time of a run varies by more than the overhead; the processor
# time of the script's own work varies much less.
elapsed() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time "$@" </dev/null >/dev/null 2>&1; } 2>&1) || true
  awk -v t="$t" 'BEGIN { split(t, f, " "); printf "%.3f %.3f\n", f[1], f[2] + f[3] }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

echo "program: $program $* ($executable)"
printf '%4s %22s %22s %18s\n' run "alone (wall, cpu s)" "scripts/run (wall, cpu)" "overhead (wall, cpu)"
alone_wall=() alone_cpu=() run_wall=() run_cpu=()
for ((i = 1; i <= runs; i++)); do
  read -r aw ac < <(elapsed alone "$@")
  read -r rw rc < <(elapsed through_run "$@")
  alone_wall+=("$aw") alone_cpu+=("$ac") run_wall+=("$rw") run_cpu+=("$rc")
  printf '%4d %11s %10s %11s %10s %9s %8s\n' "$i" "$aw" "$ac" "$rw" "$rc" "$(difference "$aw" "$rw")" \
    "$(difference "$ac" "$rc")"
done
maw=$(median "${alone_wall[@]}") mac=$(median "${alone_cpu[@]}")
mrw=$(median "${run_wall[@]}") mrc=$(median "${run_cpu[@]}")
echo "median of $runs: alone $maw s (cpu $mac s), scripts/run $mrw s (cpu $mrc s):" \
  "overhead $(difference "$maw" "$mrw") s wall, $(difference "$mac" "$mrc") s cpu"
