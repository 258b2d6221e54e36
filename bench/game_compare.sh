#!/usr/bin/env bash
# Whole-game comparisons of the quarlen program with what a translator
# could run instead: quarlen-extract and quarlen-insert once per script,
# through `xargs -P$(nproc)` or a shell loop, on the game of
# bench/make_game. Prints Markdown tables.
#
#   bench/game_compare.sh [build directory] [runs]
#
# The build directory (default build-bench) must have been configured with
# -DQUARLEN_BUILD_BENCHMARKS=ON (the `bench` preset) and built. The
# commands of a row run alternately, `runs` times each (default 5); the
# median wall time counts. Before every timed run the files of the one
# before are removed and `sync` writes back what is still dirty, outside
# the time, so no run pays for the writeback of another. The game goes to
# a folder under TMPDIR (default /tmp): about 1.5 GiB for the inputs and
# the outputs of a run. Needs GNU time (/usr/bin/time) and strace;
# eatmydata (which turns fsync into nothing) for the rows that price
# quarlen's flushing of every file it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
source bench/timing.sh

build=${1:-build-bench}
runs=${2:-5}
quarlen=$(realpath "$build/quarlen")
extractor=$(realpath "$build/quarlen-extract")
inserter=$(realpath "$build/quarlen-insert")
make_game=$build/bench/make_game
for need in "$quarlen" "$extractor" "$inserter" "$make_game"; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
for need in /usr/bin/time strace; do
  command -v "$need" >/dev/null || { echo "missing $need" >&2; exit 2; }
done
have_eatmydata=$(command -v eatmydata >/dev/null && echo yes || echo no)

work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-game.XXXXXX")
trap 'rm -rf "$work"' EXIT
game=$work/game
translated=$work/translated
changed=$work/changed
out=$work/out
cores=$(nproc)

echo "generating the game in $work ..." >&2
"$make_game" "$game" --translated "$translated" --changed "$changed" >"$work/game.txt"
scripts=$(find "$game" -name '*.s' | wc -l)
folders=$(find "$game" -mindepth 1 -type d | wc -l)
game_mib=$(du -sm --apparent-size "$game" | cut -f1)
translated_mib=$(du -sm --apparent-size "$translated" | cut -f1)
largest_script=$(find "$game" -name '*.s' -printf '%s\n' | sort -n | tail -n 1)
median_script=$(find "$game" -name '*.s' -printf '%s\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

# Runs the commands (function names) one after another, `runs` rounds;
# before each, the untimed function NAME_prep when there is one, then
# `sync`. Prints the median seconds of each, in their order.
alternate() {
  local -a names=("$@") times=()
  local i k
  for ((i = 0; i < runs; i++)); do
    for k in "${!names[@]}"; do
      if declare -F "${names[k]}_prep" >/dev/null; then "${names[k]}_prep"; fi
      sync
      times[k]+="$(seconds "${names[k]}") "
    done
  done
  for k in "${!names[@]}"; do
    printf '%s\n' ${times[k]} | median
  done | paste -sd ' '
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# Folders under $1 for every folder of the game, as quarlen makes them.
mirror_folders() { find "$game" -type d -printf "$1/%P\\0" | xargs -0 mkdir -p; }
# The script and translation file of every script, NUL-separated, for
# xargs -n2; with a third argument also the new script, for xargs -n3.
pairs() { find "$game" -name '*.s' -printf "%p\\0$1/%P\\0" | sed -z '2~2s/\.s$/.txt/'; }
triples() { find "$game" -name '*.s' -printf "%p\\0$1/%P\\0$2/%P\\0" | sed -z '2~3s/\.s$/.txt/'; }
# The same one after another, as a shell loop would take them.
each_script() { find "$game" -name '*.s' -printf '%P\0'; }

# ---- the commands timed ----
fresh() { rm -rf "$out"; }
extract_quarlen_prep() { fresh; }
extract_quarlen() { "$quarlen" extract "$game" "$out" 2>/dev/null; }
extract_xargs_prep() { fresh; }
extract_xargs() { mirror_folders "$out"; pairs "$out" | xargs -0 -n2 -P"$cores" "$extractor" >/dev/null 2>&1; }
extract_loop_prep() { fresh; }
extract_loop() {
  mirror_folders "$out"
  local s
  while IFS= read -r -d '' s; do "$extractor" "$game/$s" "$out/${s%.s}.txt"; done < <(each_script) >/dev/null 2>&1
}
extract_jobs1_prep() { fresh; }
extract_jobs1() { "$quarlen" extract --jobs 1 "$game" "$out" 2>/dev/null; }
extract_jobs8_prep() { fresh; }
extract_jobs8() { "$quarlen" extract --jobs 8 "$game" "$out" 2>/dev/null; }
extract_nofsync_prep() { fresh; }
extract_nofsync() { eatmydata "$quarlen" extract "$game" "$out" 2>/dev/null; }
extract_jobs1_nofsync_prep() { fresh; }
extract_jobs1_nofsync() { eatmydata "$quarlen" extract --jobs 1 "$game" "$out" 2>/dev/null; }
extract_jobs8_nofsync_prep() { fresh; }
extract_jobs8_nofsync() { eatmydata "$quarlen" extract --jobs 8 "$game" "$out" 2>/dev/null; }
# xargs, and then everything it wrote flushed as quarlen flushes it.
extract_xargs_sync_prep() { fresh; }
extract_xargs_sync() { extract_xargs; sync; }

check_quarlen() { "$quarlen" check "$game" "$translated" >/dev/null 2>&1; }
check_xargs() { pairs "$translated" | xargs -0 -n2 -P"$cores" "$inserter" --check >/dev/null 2>&1; }
check_loop() {
  local s
  while IFS= read -r -d '' s; do "$inserter" --check "$game/$s" "$translated/${s%.s}.txt"; done < <(each_script) >/dev/null 2>&1
}
check_jobs1() { "$quarlen" check --jobs 1 "$game" "$translated" >/dev/null 2>&1; }
check_jobs8() { "$quarlen" check --jobs 8 "$game" "$translated" >/dev/null 2>&1; }

insert_quarlen_prep() { fresh; }
insert_quarlen() { "$quarlen" insert "$game" "$translated" "$out" 2>/dev/null; }
insert_xargs_prep() { fresh; }
insert_xargs() { mirror_folders "$out"; triples "$translated" "$out" | xargs -0 -n3 -P"$cores" "$inserter" >/dev/null 2>&1; }
insert_loop_prep() { fresh; }
insert_loop() {
  mirror_folders "$out"
  local s
  while IFS= read -r -d '' s; do "$inserter" "$game/$s" "$translated/${s%.s}.txt" "$out/$s"; done < <(each_script) >/dev/null 2>&1
}
insert_jobs1_prep() { fresh; }
insert_jobs1() { "$quarlen" insert --jobs 1 "$game" "$translated" "$out" 2>/dev/null; }
insert_jobs8_prep() { fresh; }
insert_jobs8() { "$quarlen" insert --jobs 8 "$game" "$translated" "$out" 2>/dev/null; }
insert_nofsync_prep() { fresh; }
insert_nofsync() { eatmydata "$quarlen" insert "$game" "$translated" "$out" 2>/dev/null; }
insert_xargs_sync_prep() { fresh; }
insert_xargs_sync() { insert_xargs; sync; }

# Re-extraction: over the fully translated files, every one still matching
# its script, and of the changed game over them, every one merged.
untouched() { "$quarlen" extract "$game" "$translated" 2>/dev/null; }
merged_prep() { rm -rf "$out"; cp -r "$translated" "$out"; }
merged() { "$quarlen" extract "$changed" "$out" 2>/dev/null; }

# ---- what the runs must give ----
echo "checking the outputs ..." >&2
# Runs a command and keeps its exit status, its standard output and error.
keep() {
  local name=$1
  shift
  local status=0
  "$@" >"$work/$name.stdout" 2>"$work/$name.stderr" || status=$?
  echo "$status" >"$work/$name.status"
}
same_trees() { diff -r -q "$1" "$2" >/dev/null && echo yes || echo NO; }
fresh
"$quarlen" extract --jobs 1 "$game" "$out" 2>"$work/extract1.stderr"; mv "$out" "$work/extract1"
"$quarlen" extract --jobs 8 "$game" "$out" 2>"$work/extract8.stderr"; mv "$out" "$work/extract8"
extract_xargs; mv "$out" "$work/extract_xargs"
same_extract_jobs=$(same_trees "$work/extract1" "$work/extract8")
same_extract_lines=$(cmp -s "$work/extract1.stderr" "$work/extract8.stderr" && echo yes || echo NO)
same_extract_tool=$(same_trees "$work/extract8" "$work/extract_xargs")
largest_extracted=$(find "$work/extract8" -type f -printf '%s\n' | sort -n | tail -n 1)
rm -rf "$work/extract1" "$work/extract_xargs"

keep check1 "$quarlen" check --jobs 1 "$game" "$translated"
keep check8 "$quarlen" check --jobs 8 "$game" "$translated"
same_check_jobs=$(cat "$work"/check1.{status,stdout,stderr} | cmp -s - <(cat "$work"/check8.{status,stdout,stderr}) && echo yes || echo NO)
check_summary=$(tail -n 1 "$work/check8.stderr")
[[ $(cat "$work/check8.status") == 0 ]] || { echo "quarlen check failed: $check_summary" >&2; exit 1; }
pairs "$translated" | xargs -0 -n2 -P"$cores" "$inserter" --check >/dev/null 2>&1 ||
  { echo "quarlen-insert --check failed on a translated file" >&2; exit 1; }

"$quarlen" insert --jobs 1 "$game" "$translated" "$out" 2>"$work/insert1.stderr"; mv "$out" "$work/insert1"
"$quarlen" insert --jobs 8 "$game" "$translated" "$out" 2>"$work/insert8.stderr"; mv "$out" "$work/insert8"
insert_xargs || { echo "quarlen-insert failed on a translated file" >&2; exit 1; }
mv "$out" "$work/insert_xargs"
same_insert_jobs=$(same_trees "$work/insert1" "$work/insert8")
same_insert_tool=$(same_trees "$work/insert8" "$work/insert_xargs")
insert_summary=$(tail -n 1 "$work/insert8.stderr" | sed "s|$work/||g")
rm -rf "$work/insert1" "$work/insert8" "$work/insert_xargs"

untouched_summary=$("$quarlen" extract "$game" "$translated" 2>&1 | tail -n 1)
for jobs in 1 8; do
  rm -rf "$out"; cp -r "$translated" "$out"
  "$quarlen" extract --jobs "$jobs" "$changed" "$out" 2>"$work/merged$jobs.stderr"; mv "$out" "$work/merged$jobs"
done
same_merged_jobs=$(same_trees "$work/merged1" "$work/merged8")
merged_summary=$(tail -n 1 "$work/merged8.stderr")
merged_line=$(grep -m 1 '^merged' "$work/merged8.stderr" | sed "s|$work/||g")
rm -rf "$work/merged1" "$work/merged8"
# The translated files are left as they were by every run above.
untouched_check=$("$make_game" "$work/again" --translated "$work/again_translated" >/dev/null &&
  same_trees "$translated" "$work/again_translated")
rm -rf "$work/again" "$work/again_translated"

largest_translation=$(find "$translated" "$work/extract8" -type f -printf '%s\n' | sort -n | tail -n 1)
rm -rf "$work/extract8"

# ---- peak memory ----
echo "measuring peak memory ..." >&2
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
bound_kib() { echo $(( $1 * (largest_script + 2 * largest_translation) / 1024 + 64 * 1024 )); }
declare -A peak
for jobs in 1 8 $cores; do
  fresh; peak[extract$jobs]=$(peak_kib "$quarlen" extract --jobs "$jobs" "$game" "$out")
  peak[check$jobs]=$(peak_kib "$quarlen" check --jobs "$jobs" "$game" "$translated")
  fresh; peak[insert$jobs]=$(peak_kib "$quarlen" insert --jobs "$jobs" "$game" "$translated" "$out")
  merged_prep; peak[merged$jobs]=$(peak_kib "$quarlen" extract --jobs "$jobs" "$changed" "$out")
done

# ---- the calls that flush ----
echo "counting the calls that flush ..." >&2
fresh
strace -f -qq -c -o "$work/strace_extract.txt" -e trace=fsync,fdatasync,rename,renameat,renameat2 \
  "$quarlen" extract "$game" "$out" 2>/dev/null
fsyncs_extract=$(awk '$NF == "fsync" { print $4 }' "$work/strace_extract.txt")
fresh
strace -f -qq -c -o "$work/strace_insert.txt" -e trace=fsync,fdatasync,rename,renameat,renameat2 \
  "$quarlen" insert "$game" "$translated" "$out" 2>/dev/null
fsyncs_insert=$(awk '$NF == "fsync" { print $4 }' "$work/strace_insert.txt")

# ---- times ----
echo "timing extract: quarlen, xargs -P$cores, a loop ..." >&2
read -r t_extract t_extract_xargs t_extract_loop < <(alternate extract_quarlen extract_xargs extract_loop)
echo "timing check ..." >&2
read -r t_check t_check_xargs t_check_loop < <(alternate check_quarlen check_xargs check_loop)
echo "timing insert ..." >&2
read -r t_insert t_insert_xargs t_insert_loop < <(alternate insert_quarlen insert_xargs insert_loop)
echo "timing --jobs 8 against --jobs 1 ..." >&2
read -r t_extract8 t_extract1 < <(alternate extract_jobs8 extract_jobs1)
read -r t_check8 t_check1 < <(alternate check_jobs8 check_jobs1)
read -r t_insert8 t_insert1 < <(alternate insert_jobs8 insert_jobs1)
echo "timing re-extraction ..." >&2
read -r t_fresh t_untouched t_merged < <(alternate extract_quarlen untouched merged)
if [[ $have_eatmydata == yes ]]; then
  echo "timing without fsync ..." >&2
  read -r t_e_sync t_e_nosync t_e_xsync < <(alternate extract_quarlen extract_nofsync extract_xargs_sync)
  read -r t_i_sync t_i_nosync t_i_xsync < <(alternate insert_quarlen insert_nofsync insert_xargs_sync)
  read -r t_extract8_nofsync t_extract1_nofsync < <(alternate extract_jobs8_nofsync extract_jobs1_nofsync)
fi
fresh

# ---- the tables ----
cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
target() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "**missed**" }'; }
at_least() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t) ? "met" : "**missed**" }'; }
speedup() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b / a }'; }
echo
echo "Measured $(date -u +%Y-%m-%d) on $cores x ${cpu:-unknown CPU}, $(uname -sr), files under ${TMPDIR:-/tmp} ($(df --output=fstype "$work" | tail -n 1)); median of $runs alternating runs."
echo
echo "The game: $scripts scripts in $folders folders, $game_mib MiB (median script $((median_script / 1024)) KiB, largest $(mib "$largest_script") MiB); its translation files with every entry translated: $translated_mib MiB, largest $(mib "$largest_translation") MiB."
echo
echo "| What | quarlen | xargs -P$cores | Ratio | Target | Loop | Ratio | Target |"
echo "|---|---|---|---|---|---|---|---|"
for row in "extract:$t_extract:$t_extract_xargs:$t_extract_loop" "check:$t_check:$t_check_xargs:$t_check_loop" \
  "insert:$t_insert:$t_insert_xargs:$t_insert_loop"; do
  IFS=: read -r what q x l <<<"$row"
  rx=$(ratio "$q" "$x")
  rl=$(ratio "$q" "$l")
  echo "| \`quarlen $what\` | $q s | $x s | $rx × | ≤ 0.5 × $(target "$rx" 0.5) | $l s | $rl × | ≤ 0.1 × $(target "$rl" 0.1) |"
done
echo
echo "| What | --jobs 8 | --jobs 1 | Speed-up | Target ($cores cores) |"
echo "|---|---|---|---|---|"
for row in "extract:$t_extract8:$t_extract1" "check:$t_check8:$t_check1" "insert:$t_insert8:$t_insert1"; do
  IFS=: read -r what a b <<<"$row"
  s=$(speedup "$a" "$b")
  echo "| \`quarlen $what\` | $a s | $b s | $s × | ≥ 5 × $(at_least "$s" 5) |"
done
if [[ $have_eatmydata == yes ]]; then
  s=$(speedup "$t_extract8_nofsync" "$t_extract1_nofsync")
  echo "| \`quarlen extract\` without fsync (eatmydata) | $t_extract8_nofsync s | $t_extract1_nofsync s | $s × | |"
fi
echo
r_untouched=$(ratio "$t_untouched" "$t_fresh")
echo "| Re-extraction | Time | Ratio to a fresh extraction ($t_fresh s) | Target |"
echo "|---|---|---|---|"
echo "| Over the fully translated files, every one untouched ($untouched_summary) | $t_untouched s | $r_untouched × | ≤ 2 × $(target "$r_untouched" 2) |"
echo "| The changed game over them, every one merged ($merged_summary) | $t_merged s | $(ratio "$t_merged" "$t_fresh") × | |"
echo
echo "A merged file's line: $merged_line"
echo
echo "| Peak memory | --jobs 1 | --jobs 8 | --jobs $cores | Bound for --jobs 8: 8 × (largest script + 2 × largest translation file) + 64 MiB |"
echo "|---|---|---|---|---|"
for what in extract check insert merged; do
  label=$what
  [[ $what == merged ]] && label="extract, every file merged"
  b8=$(bound_kib 8)
  echo "| \`quarlen $label\` | $((peak[${what}1] / 1024)) MiB | $((peak[${what}8] / 1024)) MiB | $((peak[${what}$cores] / 1024)) MiB (bound $(( $(bound_kib "$cores") / 1024 )) MiB) | $((b8 / 1024)) MiB: $(target "${peak[${what}8]}" "$b8") |"
done
echo
echo "| Output | Same |"
echo "|---|---|"
echo "| \`extract\`: translation files, --jobs 1 and --jobs 8 | $same_extract_jobs |"
echo "| \`extract\`: its lines on standard error, --jobs 1 and --jobs 8 | $same_extract_lines |"
echo "| \`extract\`: translation files and quarlen-extract's, file by file | $same_extract_tool |"
echo "| \`check\`: table, lines and exit status, --jobs 1 and --jobs 8 ($check_summary) | $same_check_jobs |"
echo "| \`insert\`: new scripts, --jobs 1 and --jobs 8 ($insert_summary) | $same_insert_jobs |"
echo "| \`insert\`: new scripts and quarlen-insert's, file by file | $same_insert_tool |"
echo "| \`extract\` of the changed game: merged files, --jobs 1 and --jobs 8 | $same_merged_jobs |"
echo "| The translated files after every run, and as make_game writes them | $untouched_check |"
echo
echo "| Flushing | Calls of fsync | With fsync | Without (eatmydata) | Share of the run | xargs -P$cores, then \`sync\` |"
echo "|---|---|---|---|---|---|"
if [[ $have_eatmydata == yes ]]; then
  share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f %%", 100 * (a - b) / a }'; }
  echo "| \`quarlen extract\` | $fsyncs_extract | $t_e_sync s | $t_e_nosync s | $(share "$t_e_sync" "$t_e_nosync") | $t_e_xsync s |"
  echo "| \`quarlen insert\` | $fsyncs_insert | $t_i_sync s | $t_i_nosync s | $(share "$t_i_sync" "$t_i_nosync") | $t_i_xsync s |"
else
  echo "| \`quarlen extract\` | $fsyncs_extract | (no eatmydata) | | | |"
  echo "| \`quarlen insert\` | $fsyncs_insert | (no eatmydata) | | | |"
fi
