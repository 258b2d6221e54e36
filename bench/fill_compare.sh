#!/usr/bin/env bash
# `quarlen fill` side by side with `quarlen check` on the game of
# bench/make_game (2,000 scripts, or the first SCRIPTS of them): every
# other script fully translated, the others as extracted, so that fill has
# their repeated texts to fill. The two runs alternate, each on a fresh
# copy of the half-translated files, and fill runs once more over what it
# filled (nothing left to fill). Prints the median wall time and the peak
# memory of each, and fill's share of check's. Pin it to two cores
# (`taskset -c 4,5 bench/fill_compare.sh ...`) on a shared machine.
#
#   bench/fill_compare.sh [build directory] [runs] [scripts]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-5}
scripts=${3:-2000}
quarlen=$(realpath "$build/quarlen")
make_game=$build/bench/make_game
for need in "$quarlen" "$make_game"; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-fill.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_game" "$work/game" --translated "$work/translated" --scripts "$scripts" >/dev/null
"$quarlen" extract "$work/game" "$work/half" 2>/dev/null
# Every other translation file, in name order, is the translated one.
(cd "$work/translated" && find . -name '*.txt' | sort | awk 'NR % 2 == 0') |
  while read -r file; do cp "$work/translated/$file" "$work/half/$file"; done

# The wall time of one run; its peak memory in KiB goes to $work/peak.
seconds() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
check_times=() fill_times=() again_times=()
for ((r = 0; r < runs; ++r)); do
  rm -rf "$work/run" && cp -r "$work/half" "$work/run" && sync
  check_times+=("$(seconds "$quarlen" check "$work/game" "$work/run")")
  check_peak=$(cat "$work/peak")
  fill_times+=("$(seconds "$quarlen" fill "$work/game" "$work/run")")
  fill_peak=$(cat "$work/peak")
  sync
  again_times+=("$(seconds "$quarlen" fill "$work/game" "$work/run")")
  again_peak=$(cat "$work/peak")
done
check=$(printf '%s\n' "${check_times[@]}" | median)
fill=$(printf '%s\n' "${fill_times[@]}" | median)
again=$(printf '%s\n' "${again_times[@]}" | median)
rm -rf "$work/run" && cp -r "$work/half" "$work/run"
"$quarlen" fill "$work/game" "$work/run" 2>&1 | tail -1
echo "| command ($scripts scripts) | median of $runs | peak memory |"
echo "|---|---|---|"
echo "| \`quarlen check\` | ${check} s | $((check_peak / 1024)) MiB |"
echo "| \`quarlen fill\` | ${fill} s ($(echo "scale=2; $fill / $check" | bc) × check) | $((fill_peak / 1024)) MiB |"
echo "| \`quarlen fill\` again, nothing left to fill | ${again} s ($(echo "scale=2; $again / $check" | bc) × check) | $((again_peak / 1024)) MiB |"
