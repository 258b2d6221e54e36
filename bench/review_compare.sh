#!/usr/bin/env bash
# The merge that keeps changed lines for review, side by side with a fresh
# extraction, in each format: the fully translated 64 MiB dialogue script
# carried over to an update that took records out, put others in (the
# "changed" script) or, in the "retouched" one, also changed one character
# in every 50th record, whose translations the merge keeps for review.
# Prints a Markdown table of median wall times, the two runs of a row
# alternating, and the merge's peak memory. Pin it to two cores
# (`taskset -c 4,5 bench/review_compare.sh ...`) on a shared machine.
#
#   bench/review_compare.sh [build directory] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
source bench/timing.sh
build=${1:-build-bench}
runs=${2:-5}
for need in quarlen-extract bench/write_translation bench/merge_translation bench/make_bench_files \
    bench/make_edited_translation bench/make_edited_formats; do
  [[ -x $build/$need ]] || { echo "missing $build/$need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-review.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/make_bench_files" script 64 "$work/script.s"
"$build/bench/make_bench_files" changed 64 "$work/changed.s"
"$build/bench/make_bench_files" retouched 64 "$work/retouched.s"
"$build/quarlen-extract" "$work/script.s" "$work/extracted.txt" >/dev/null 2>&1
"$build/bench/make_edited_translation" "$work/script.s" "$work/extracted.txt" "$work/edited.txt" >/dev/null
"$build/bench/make_edited_formats" "$work/script.s" "$work/edited.txt" "$work/edited.po" "$work/edited.json" "$work/edited.xliff" >/dev/null

fresh() { "$build/bench/write_translation" "$2" "$work/$1.s" "$work/fresh.$2"; }
merge() {
  /usr/bin/time -f "%M" -o "$work/peak" \
    "$build/bench/merge_translation" "$2" "$work/$1.s" "$work/edited.$2" "$work/merged.$2" 2>"$work/counts"
}

echo "Measured $(date -u +%Y-%m-%d) on $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); median of $runs runs."
echo
echo "| Merge of the translated 64 MiB script | Fresh | Merge | Ratio | Target | Merge's peak | What the merge kept |"
echo "|---|---|---|---|---|---|---|"
for script in changed retouched; do
  for kind in txt po json xliff; do
    fresh_times=() merge_times=()
    for ((r = 0; r < runs; ++r)); do
      fresh_times+=("$(seconds fresh "$script" "$kind")")
      merge_times+=("$(seconds merge "$script" "$kind")")
    done
    f=$(printf '%s\n' "${fresh_times[@]}" | median)
    m=$(printf '%s\n' "${merge_times[@]}" | median)
    r=$(ratio "$m" "$f")
    verdict=$(awk -v r="$r" 'BEGIN { print (r <= 2) ? "met" : "**missed**" }')
    echo "| $script, .$kind | ${f} s | ${m} s | ${r} × | ≤ 2 ×: $verdict | $(( $(cat "$work/peak") / 1024 )) MiB | $(cat "$work/counts") |"
  done
done
