#!/usr/bin/env bash
# `quarlen extract` of one dialogue script of 16, 64 and 256 MiB into a new
# file of every format, side by side with the text format and with
# quarlen-extract: the median wall time of the runs (each pair alternating)
# and the peak memory, printed as one Markdown table. Every run starts with
# no translation file, so that each writes it fresh, and `sync` before it
# writes back what the one before left, outside the time. Pin it to two
# cores (`taskset -c 4,5 bench/extract_compare.sh ...`) on a shared machine.
# Needs GNU time.
#
#   bench/extract_compare.sh [build directory] [runs] [sizes in MiB...]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
source bench/timing.sh
build=${1:-build-bench}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(16 64 256)
for need in quarlen quarlen-extract bench/make_bench_files; do
  [[ -x $build/$need ]] || { echo "missing $build/$need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "missing /usr/bin/time (GNU time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-extract.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The command, its output to nowhere.
quiet() { "$@" >/dev/null 2>&1; }

# One run of `what` (extract.EXT or quarlen-extract) on the script of
# $1 MiB: its wall time on standard output, its peak in $work/peak.
one() {
  local mib=$1 what=$2
  rm -rf "$work/out" && mkdir "$work/out" && sync
  if [[ $what == quarlen-extract ]]; then
    seconds quiet /usr/bin/time -f %M -o "$work/peak" "$build/quarlen-extract" "$work/s$mib.s" "$work/out/s.txt"
  else
    seconds quiet /usr/bin/time -f %M -o "$work/peak" "$build/quarlen" extract "$work/s$mib.s" "$work/out/s.${what#extract.}"
  fi
}

echo "Measured $(date -u +%Y-%m-%d) on $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); median of $runs runs."
echo
echo "| Script | Command | Time | Against \`extract\` to .txt | Peak memory | Against quarlen-extract's |"
echo "|---|---|---|---|---|---|"
for mib in "${sizes[@]}"; do
  "$build/bench/make_bench_files" script "$mib" "$work/s$mib.s"
  base_times=() base_peak=0
  for ((r = 0; r < runs; ++r)); do base_times+=("$(one "$mib" quarlen-extract)"); done
  base_peak=$(cat "$work/peak")
  base=$(printf '%s\n' "${base_times[@]}" | median)
  echo "| $mib MiB | quarlen-extract | ${base} s | | $((base_peak / 1024)) MiB | |"
  for ext in txt po json xlf xlsx; do
    times=() txt_times=()
    refused=0
    for ((r = 0; r < runs; ++r)); do
      times+=("$(one "$mib" "extract.$ext")")
      peak=$(tail -n 1 "$work/peak")
      grep -q 'exited with non-zero' "$work/peak" && refused=1
      txt_times+=("$(one "$mib" extract.txt)")
    done
    # A script of more entries than a sheet has rows has no workbook.
    if ((refused)); then
      echo "| $mib MiB | \`quarlen extract\` to .$ext | refused | | | |"
      continue
    fi
    t=$(printf '%s\n' "${times[@]}" | median)
    txt=$(printf '%s\n' "${txt_times[@]}" | median)
    echo "| $mib MiB | \`quarlen extract\` to .$ext | ${t} s | $(ratio "$t" "$txt") × | $((peak / 1024)) MiB | +$(((peak - base_peak) / 1024)) MiB |"
  done
done
