#!/usr/bin/env bash
# `quarlen fill` side by side with `quarlen check` on the game of
# bench/make_game (2,000 scripts): every other script fully translated,
# the others as extracted, so that fill has their repeated texts to fill.
# Prints the median wall time of each, and fill's share of check's.
#
#   bench/fill_compare.sh [build directory] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-5}
quarlen=$(realpath "$build/quarlen")
make_game=$build/bench/make_game
for need in "$quarlen" "$make_game"; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-fill.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_game" "$work/game" --translated "$work/translated" >/dev/null
"$quarlen" extract "$work/game" "$work/half" 2>/dev/null
# Every other translation file, in name order, is the translated one.
(cd "$work/translated" && find . -name '*.txt' | sort | awk 'NR % 2 == 0') |
  while read -r file; do cp "$work/translated/$file" "$work/half/$file"; done

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s.%N); echo "$end - $start" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
check_times=() fill_times=()
for ((r = 0; r < runs; ++r)); do
  rm -rf "$work/run" && cp -r "$work/half" "$work/run" && sync
  check_times+=("$(seconds "$quarlen" check "$work/game" "$work/run")")
  fill_times+=("$(seconds "$quarlen" fill "$work/game" "$work/run")")
done
check=$(printf '%s\n' "${check_times[@]}" | median)
fill=$(printf '%s\n' "${fill_times[@]}" | median)
"$quarlen" fill "$work/game" "$work/run" 2>&1 | tail -1
echo "| command | median of $runs |"
echo "|---|---|"
echo "| \`quarlen check\` | ${check} s |"
echo "| \`quarlen fill\` | ${fill} s ($(echo "scale=2; $fill / $check" | bc) × check) |"
