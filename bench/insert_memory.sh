#!/usr/bin/env bash
# Peak memory of quarlen-insert in every format, every entry translated,
# on dialogue scripts of the sizes given (MiB), against what insertion may
# hold: the script, the translation file and 64 MiB. Printed as a Markdown
# table.
#
#   bench/insert_memory.sh [build directory] [sizes in MiB ...]
#
# The build directory (default build-bench) must have been configured with
# -DQUARLEN_BUILD_BENCHMARKS=ON and built; the sizes default to 16 64 256.
# Each figure is the highest of two runs' maximum resident set size
# (/usr/bin/time -f %M).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(16 64 256)
extractor=$build/quarlen-extract
inserter=$build/quarlen-insert
make_files=$build/bench/make_bench_files
make_edited=$build/bench/make_edited_translation
make_formats=$build/bench/make_edited_formats
for need in "$extractor" "$inserter" "$make_files" "$make_edited" "$make_formats" /usr/bin/time; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

mib_of() { awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", bytes / 1048576 }'; }
# The peak resident memory of one insertion from edited.$1, in MiB.
peak() {
  local kib best=0 run
  for run in 1 2; do
    kib=$(/usr/bin/time -f %M "$inserter" "$work/script.s" "$work/edited.$1" "$work/new.s" 2>&1 >/dev/null | tail -n 1)
    ((kib > best)) && best=$kib
  done
  awk -v k="$best" 'BEGIN { printf "%.0f", k / 1024 }'
}

echo "Measured $(date +%Y-%m-%d) on $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')."
echo
echo "| Script | Format (file) | Peak | Bound: script + file + 64 MiB |"
echo "|---|---|---|---|"
for size in "${sizes[@]}"; do
  echo "generating the $size MiB inputs ..." >&2
  "$make_files" script "$size" "$work/script.s"
  "$extractor" "$work/script.s" "$work/extracted.txt" >/dev/null 2>&1
  "$make_edited" "$work/script.s" "$work/extracted.txt" "$work/edited.txt" >/dev/null
  rm "$work/extracted.txt"
  "$make_formats" "$work/script.s" "$work/edited.txt" "$work/edited.po" "$work/edited.json" \
    "$work/edited.xlf" "$work/edited.xlsx" >/dev/null
  for kind in txt po json xlf xlsx; do
    if [[ ! -s $work/edited.$kind ]]; then
      # The workbook's writer refuses a script of more rows than a sheet holds.
      echo "| $(mib_of "$work/script.s") MiB | .$kind | not written: more entries than a sheet has rows | |"
      continue
    fi
    used=$(peak "$kind")
    bound=$(awk -v s="$(mib_of "$work/script.s")" -v f="$(mib_of "$work/edited.$kind")" \
      'BEGIN { printf "%.0f", s + f + 64 }')
    verdict=$([[ $used -le $bound ]] && echo met || echo "**over**")
    echo "| $(mib_of "$work/script.s") MiB | .$kind ($(mib_of "$work/edited.$kind") MiB) | $used MiB | $bound MiB: $verdict |"
  done
  rm -f "$work"/edited.* "$work/script.s" "$work/new.s"
done
