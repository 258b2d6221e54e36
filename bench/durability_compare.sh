#!/usr/bin/env bash
# The price of quarlen's flushing: every command that writes files, run
# as it is and under eatmydata (which turns every fsync into nothing), on
# two games of bench/make_game: 200 small scripts of at most 10 KiB
# (about 1.2 MB, where the flushes per file weigh most) and the first 400
# scripts (about 38 MB). Prints one Markdown table: the median wall times,
# their ratio, its target, and the calls that flush in one run.
#
#   bench/durability_compare.sh [build directory] [runs]
#
# The build directory (default build-bench) must have been configured with
# -DQUARLEN_BUILD_BENCHMARKS=ON (the `bench` preset) and built. The two
# runs of a row alternate, `runs` times each (default 7); the median
# counts. Before every timed run the files of the one before are put back
# and `sync` writes back what is still dirty, outside the time, so that no
# run pays for another's writeback. (That also leaves quarlen free to make
# many files last with one syncfs, which it takes only while little else
# waits to be written; the calls that flush are counted the same way.) The games go to a folder under TMPDIR
# (default /tmp), which must be on a disk, not a tmpfs, for the flushes to
# cost what they cost. Needs eatmydata and strace.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
source bench/timing.sh

build=${1:-build-bench}
runs=${2:-7}
quarlen=$(realpath "$build/quarlen")
make_game=$build/bench/make_game
for need in "$quarlen" "$make_game"; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
for need in eatmydata strace; do
  command -v "$need" >/dev/null || { echo "missing $need" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-durability.XXXXXX")
trap 'rm -rf "$work"' EXIT
fstype=$(df --output=fstype "$work" | tail -n 1 | tr -d ' ')
[[ $fstype == tmpfs || $fstype == ramfs ]] &&
  echo "warning: $work is on a $fstype, where a flush costs nothing: set TMPDIR to a folder on a disk" >&2

# The two games: name, make_game's options, the target ratio.
games=("small:--scripts 200 --max-size 10240:1.3" "large:--scripts 400:1.15")

# Each game with its translation files (every entry translated), its
# changed version, and its translation half done: as extracted, every
# other file in name order the translated one (as fill_compare.sh has it).
echo "generating the games in $work ..." >&2
declare -A described
for entry in "${games[@]}"; do
  IFS=: read -r name options _ <<<"$entry"
  dir=$work/$name
  # shellcheck disable=SC2086
  "$make_game" "$dir/game" --translated "$dir/translated" --changed "$dir/changed" $options >/dev/null
  "$quarlen" extract "$dir/game" "$dir/half" >/dev/null 2>&1
  (cd "$dir/translated" && find . -name '*.txt' | sort | awk 'NR % 2 == 0') |
    while read -r file; do cp "$dir/translated/$file" "$dir/half/$file"; done
  scripts=$(find "$dir/game" -name '*.s' | wc -l)
  bytes=$(find "$dir/game" -name '*.s' -printf '%s\n' | awk '{ s += $1 } END { print s }')
  described[$name]="$scripts scripts, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
done

# ---- the commands: NAME_prep puts the output back, NAME runs quarlen ----
# Each takes the game's folder; quarlen runs under the words of `runner`
# (none, eatmydata, or strace).
runner=()
extract_prep() { rm -rf "$1/out"; }
extract() { "${runner[@]}" "$quarlen" extract "$1/game" "$1/out" >/dev/null 2>&1; }
merge_prep() { rm -rf "$1/out"; cp -r "$1/translated" "$1/out"; }
merge() { "${runner[@]}" "$quarlen" extract "$1/changed" "$1/out" >/dev/null 2>&1; }
insert_prep() { rm -rf "$1/out"; }
insert() { "${runner[@]}" "$quarlen" insert "$1/game" "$1/translated" "$1/out" >/dev/null 2>&1; }
fill_prep() { rm -rf "$1/out"; cp -r "$1/half" "$1/out"; }
# fill's status is 1 where it lists conflicts: it writes the files all the same.
fill() { "${runner[@]}" "$quarlen" fill "$1/game" "$1/out" >/dev/null 2>&1 || [[ $? == 1 ]]; }
commands=(extract merge insert fill)
declare -A label=([extract]="\`quarlen extract\`, fresh" [merge]="\`quarlen extract\`, the changed game merged"
  [insert]="\`quarlen insert\`" [fill]="\`quarlen fill\`, half translated")

# ---- what the runs must give: the same files with and without flushes ----
echo "checking the outputs ..." >&2
for entry in "${games[@]}"; do
  IFS=: read -r name _ _ <<<"$entry"
  dir=$work/$name
  for command in "${commands[@]}"; do
    runner=()
    "${command}_prep" "$dir"; "$command" "$dir" || { echo "$command failed on the $name game" >&2; exit 1; }
    mv "$dir/out" "$dir/flushed"
    runner=(eatmydata)
    "${command}_prep" "$dir"; "$command" "$dir" || { echo "$command failed under eatmydata" >&2; exit 1; }
    diff -r -q "$dir/flushed" "$dir/out" >/dev/null ||
      { echo "$command on the $name game: not the same files under eatmydata" >&2; exit 1; }
    [[ -z $(find "$dir/flushed" -name '.quarlen-journal' -o -name '*.quarlen-*') ]] ||
      { echo "$command on the $name game left staged files or a journal" >&2; exit 1; }
    rm -rf "$dir/flushed" "$dir/out"
  done
done

# ---- the calls that flush, in one run of each ----
echo "counting the calls that flush ..." >&2
declare -A flushes
runner=(strace -f -qq -c -o "$work/strace.txt" -e "trace=fsync,fdatasync,syncfs,sync_file_range")
for entry in "${games[@]}"; do
  IFS=: read -r name _ _ <<<"$entry"
  dir=$work/$name
  for command in "${commands[@]}"; do
    "${command}_prep" "$dir"
    sync
    "$command" "$dir"
    # The calls of each kind made: "fsync 612, syncfs 1".
    flushes[$command.$name]=$(awk '$NF ~ /^(fsync|fdatasync|syncfs|sync_file_range)$/ {
        printf "%s%s %s", sep, $NF, $4; sep = ", " }' "$work/strace.txt")
  done
done

# ---- times: with flushes and under eatmydata, alternately ----
timed() { "${command}_prep" "$dir"; sync; seconds "$command" "$dir"; }
declare -A flushed unflushed
for entry in "${games[@]}"; do
  IFS=: read -r name _ _ <<<"$entry"
  dir=$work/$name
  for command in "${commands[@]}"; do
    echo "timing $command on the $name game ..." >&2
    with=() without=()
    for ((i = 0; i < runs; i++)); do
      runner=(); with+=("$(timed)")
      runner=(eatmydata); without+=("$(timed)")
    done
    flushed[$command.$name]=$(printf '%s\n' "${with[@]}" | median)
    unflushed[$command.$name]=$(printf '%s\n' "${without[@]}" | median)
  done
done
rm -rf "$work"/*/out

# ---- the table ----
cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
device=$(df --output=source "$work" | tail -n 1)
echo
echo "Measured $(date -u +%Y-%m-%d) on $(nproc) x ${cpu:-unknown CPU}, $(uname -sr), files under ${TMPDIR:-/tmp} ($fstype on $device); median of $runs alternating runs, \`sync\` before each."
echo
echo "| Command | Game | With flushes | Under eatmydata | Ratio | Target | Calls that flush, one run |"
echo "|---|---|---|---|---|---|---|"
for command in "${commands[@]}"; do
  for entry in "${games[@]}"; do
    IFS=: read -r name _ goal <<<"$entry"
    t=${flushed[$command.$name]}
    u=${unflushed[$command.$name]}
    r=$(ratio "$t" "$u")
    met=$(awk -v r="$r" -v g="$goal" 'BEGIN { print (r <= g) ? "met" : "**missed**" }')
    echo "| ${label[$command]} | ${described[$name]} | $t s | $u s | $r × | ≤ $goal × $met | ${flushes[$command.$name]:-none} |"
  done
done
