#!/usr/bin/env bash
# The three speed comparisons of the formats in one run, side by side with
# an earlier build (say of version 1.1.0), printed as Markdown tables:
#   1. the text format: quarlen-extract and quarlen-insert on the 64 MiB
#      dialogue script, this build against the earlier one;
#   2. quarlen-insert from .po and .json against .txt, the same
#      translations of that script;
#   3. the merge (bench/merge_translation: what quarlen extract does over a
#      fully translated file after an update that changed a few records)
#      against a fresh extraction (bench/write_translation) of the changed
#      script, in each format.
#
#   bench/compare_targets.sh BUILD EARLIER_BUILD [runs]
#
# Both build directories must have been configured with
# -DQUARLEN_BUILD_BENCHMARKS=ON and built; the inputs come from BUILD's
# generators. Every command of a row runs in turn, `runs` times each
# (default 7); the median wall time counts.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
source bench/timing.sh

build=${1:?usage: bench/compare_targets.sh BUILD EARLIER_BUILD [runs]}
earlier=${2:?usage: bench/compare_targets.sh BUILD EARLIER_BUILD [runs]}
runs=${3:-7}
for b in "$build" "$earlier"; do
  for need in quarlen-extract quarlen-insert bench/write_translation bench/merge_translation; do
    [[ -x $b/$need ]] || { echo "missing $b/$need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
  done
done
for need in make_bench_files make_edited_translation make_edited_formats; do
  [[ -x $build/bench/$need ]] || { echo "missing $build/bench/$need" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-targets.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating inputs in $work ..." >&2
"$build/bench/make_bench_files" script 64 "$work/script.s"
"$build/bench/make_bench_files" changed 64 "$work/changed.s"
"$build/quarlen-extract" "$work/script.s" "$work/extracted.txt" >/dev/null 2>&1
"$build/bench/make_edited_translation" "$work/script.s" "$work/extracted.txt" "$work/edited.txt" >/dev/null
"$build/bench/make_edited_formats" "$work/script.s" "$work/edited.txt" "$work/edited.po" "$work/edited.json" >/dev/null
rm "$work/extracted.txt"

# Runs the commands (each one word, a function with its arguments split
# on ':') in turn, `runs` rounds; prints the median seconds of each.
alternate() {
  local -a names=("$@") times=()
  local i k
  for ((i = 0; i < runs; i++)); do
    for k in "${!names[@]}"; do
      IFS=: read -r -a call <<<"${names[k]}"
      times[k]+="$(seconds "${call[@]}") "
    done
  done
  for k in "${!names[@]}"; do
    printf '%s\n' ${times[k]} | median
  done | paste -sd ' '
}

extract() { "$1/quarlen-extract" "$work/script.s" "$work/out.txt" >/dev/null 2>&1; }
insert() { "$1/quarlen-insert" "$work/script.s" "$work/edited.$2" "$work/new.s" >/dev/null 2>&1; }
fresh() { "$1/bench/write_translation" "$2" "$work/changed.s" "$work/fresh.$2"; }
merge() { "$1/bench/merge_translation" "$2" "$work/changed.s" "$work/edited.$2" "$work/merged.$2" 2>/dev/null; }

# The merges of both builds must write the same files.
for kind in txt po json; do
  merge "$build" "$kind"
  mv "$work/merged.$kind" "$work/merged.$kind.new"
  merge "$earlier" "$kind"
  cmp -s "$work/merged.$kind" "$work/merged.$kind.new" || echo "warning: the $kind merges differ" >&2
  rm "$work/merged.$kind.new"
done

echo "timing the text format, this build against the earlier one ..." >&2
read -r te_new te_old < <(alternate "extract:$build" "extract:$earlier")
read -r ti_new ti_old < <(alternate "insert:$build:txt" "insert:$earlier:txt")
echo "timing quarlen-insert from .po and .json against .txt ..." >&2
read -r i_txt i_po i_json o_txt o_po o_json < <(alternate "insert:$build:txt" "insert:$build:po" \
  "insert:$build:json" "insert:$earlier:txt" "insert:$earlier:po" "insert:$earlier:json")
echo "timing the merges against fresh extractions ..." >&2
declare -A tf tm of om
for kind in txt po json; do
  read -r tf[$kind] tm[$kind] of[$kind] om[$kind] < <(alternate "fresh:$build:$kind" \
    "merge:$build:$kind" "fresh:$earlier:$kind" "merge:$earlier:$kind")
done

# "met" or "**missed**" for a ratio against its bound.
verdict() { awk -v r="$1" -v bound="$2" 'BEGIN { print (r <= bound) ? "met" : "**missed**" }'; }

mib_of() { awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", bytes / 1048576 }'; }
echo "Measured $(date -u +%Y-%m-%d) on $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(uname -sr); load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; median of $runs runs."
echo
echo "| The text format, 64 MiB dialogue script | This build | Earlier | Ratio | Target |"
echo "|---|---|---|---|---|"
r=$(ratio "$te_new" "$te_old")
echo "| quarlen-extract | ${te_new} s | ${te_old} s | ${r} × | ≤ 1 × within noise: $(verdict "$r" 1.10) |"
r=$(ratio "$ti_new" "$ti_old")
echo "| quarlen-insert, every entry translated | ${ti_new} s | ${ti_old} s | ${r} × | ≤ 1 × within noise: $(verdict "$r" 1.10) |"
echo
echo "| quarlen-insert, every entry translated | This build | Ratio to .txt | Target | Earlier | Ratio to .txt |"
echo "|---|---|---|---|---|---|"
echo "| .txt ($(mib_of "$work/edited.txt") MiB) | ${i_txt} s | | | ${o_txt} s | |"
for kind in po json; do
  case $kind in po) n=$i_po o=$o_po ;; json) n=$i_json o=$o_json ;; esac
  r=$(ratio "$n" "$i_txt")
  echo "| .$kind ($(mib_of "$work/edited.$kind") MiB) | ${n} s | ${r} × | ≤ 1.5 ×: $(verdict "$r" 1.5) | ${o} s | $(ratio "$o" "$o_txt") × |"
done
echo
echo "| Merge after an update of 6 records | Fresh | Merge | Ratio | Target | Earlier fresh | Earlier merge | Ratio |"
echo "|---|---|---|---|---|---|---|---|"
for kind in txt po json; do
  r=$(ratio "${tm[$kind]}" "${tf[$kind]}")
  echo "| .$kind | ${tf[$kind]} s | ${tm[$kind]} s | ${r} × | ≤ 2 ×: $(verdict "$r" 2) | ${of[$kind]} s | ${om[$kind]} s | $(ratio "${om[$kind]}" "${of[$kind]}") × |"
done
