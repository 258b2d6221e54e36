#!/usr/bin/env bash
# Whole-process comparisons of the PO, JSON, XLIFF and workbook translation files with the
# text format on the 64 MiB dialogue script, printed as a Markdown table:
# quarlen-insert with every entry translated, and the writers.
#
#   bench/compare_formats.sh [build directory] [runs]
#
# The build directory (default build-bench) must have been configured with
# -DQUARLEN_BUILD_BENCHMARKS=ON and built. Each pair of commands runs
# alternately, `runs` times each (default 7); the median wall time counts.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
runs=${2:-7}
extractor=$build/quarlen-extract
inserter=$build/quarlen-insert
make_files=$build/bench/make_bench_files
make_edited=$build/bench/make_edited_translation
make_formats=$build/bench/make_edited_formats
writer=$build/bench/write_translation
for need in "$extractor" "$inserter" "$make_files" "$make_edited" "$make_formats" "$writer"; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating inputs in $work ..." >&2
"$make_files" script 64 "$work/script.s"
"$extractor" "$work/script.s" "$work/extracted.txt" >/dev/null 2>&1
"$make_edited" "$work/script.s" "$work/extracted.txt" "$work/edited.txt" >/dev/null
"$make_formats" "$work/script.s" "$work/edited.txt" "$work/edited.po" "$work/edited.json" \
  "$work/edited.xlf" "$work/edited.xlsx" >/dev/null
rm "$work/extracted.txt"
summary=()
for kind in txt po json xlf xlsx; do
  "$inserter" "$work/script.s" "$work/edited.$kind" "$work/new.s" 2>"$work/insert.log" >/dev/null ||
    { cat "$work/insert.log" >&2; echo "quarlen-insert failed on edited.$kind" >&2; exit 1; }
  summary[${#summary[@]}]=$(tail -n 1 "$work/insert.log")
done

# shellcheck source=bench/timing.sh
source bench/timing.sh
alternate() {
  local -a a=() b=()
  local i
  for ((i = 0; i < runs; i++)); do
    a+=("$(seconds $1)")
    b+=("$(seconds $2)")
  done
  printf '%s %s\n' "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${b[@]}" | median)"
}
mib_of() { awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", bytes / 1048576 }'; }

insert() { "$inserter" "$work/script.s" "$work/edited.$1" "$work/new.s" >/dev/null 2>&1; }
write() { "$writer" "${2:-$1}" "$work/script.s" "$work/written.$1"; }

echo "timing quarlen-insert from .po and .json against .txt ..." >&2
read -r ti_po ti_txt_po < <(alternate "insert po" "insert txt")
read -r ti_json ti_txt_json < <(alternate "insert json" "insert txt")
read -r ti_xlf ti_txt_xlf < <(alternate "insert xlf" "insert txt")
read -r ti_xlsx ti_txt_xlsx < <(alternate "insert xlsx" "insert txt")
echo "timing the writers ..." >&2
read -r tw_po tw_txt_po < <(alternate "write po" "write txt")
read -r tw_json tw_txt_json < <(alternate "write json" "write txt")
read -r tw_xlf tw_txt_xlf < <(alternate "write xlf xliff" "write txt")
read -r tw_xlsx tw_txt_xlsx < <(alternate "write xlsx" "write txt")

echo "Measured $(date +%Y-%m-%d) on $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), median of $runs runs."
echo
echo "| What | Ratio | The format | .txt |"
echo "|---|---|---|---|"
echo "| quarlen-insert, 64 MiB dialogue script, every entry translated, from .po ($(mib_of "$work/edited.po") MiB) | $(ratio "$ti_po" "$ti_txt_po") × .txt | ${ti_po} s | ${ti_txt_po} s |"
echo "| the same from .json ($(mib_of "$work/edited.json") MiB) | $(ratio "$ti_json" "$ti_txt_json") × .txt | ${ti_json} s | ${ti_txt_json} s |"
echo "| writing the .po file of the script ($(mib_of "$work/written.po") MiB) | $(ratio "$tw_po" "$tw_txt_po") × .txt | ${tw_po} s | ${tw_txt_po} s |"
echo "| writing the .json file ($(mib_of "$work/written.json") MiB) | $(ratio "$tw_json" "$tw_txt_json") × .txt | ${tw_json} s | ${tw_txt_json} s |"
echo "| quarlen-insert from .xlf ($(mib_of "$work/edited.xlf") MiB) | $(ratio "$ti_xlf" "$ti_txt_xlf") × .txt | ${ti_xlf} s | ${ti_txt_xlf} s |"
echo "| writing the .xlf file ($(mib_of "$work/written.xlf") MiB) | $(ratio "$tw_xlf" "$tw_txt_xlf") × .txt | ${tw_xlf} s | ${tw_txt_xlf} s |"
echo "| quarlen-insert from .xlsx ($(mib_of "$work/edited.xlsx") MiB) | $(ratio "$ti_xlsx" "$ti_txt_xlsx") × .txt | ${ti_xlsx} s | ${ti_txt_xlsx} s |"
echo "| writing the .xlsx file ($(mib_of "$work/written.xlsx") MiB) | $(ratio "$tw_xlsx" "$tw_txt_xlsx") × .txt | ${tw_xlsx} s | ${tw_txt_xlsx} s |"
echo
echo "The .txt file: $(mib_of "$work/edited.txt") MiB translated, $(mib_of "$work/written.txt") MiB as written."
for line in "${summary[@]}"; do echo "- $line"; done
