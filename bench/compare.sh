#!/usr/bin/env bash
# Whole-process comparisons of quarlen-extract and quarlen-insert with what
# the machine already has for the same work, on generated files, printed as
# Markdown tables.
#
#   bench/compare.sh [build directory] [runs]
#
# The build directory (default build-bench) must have been configured with
# -DQUARLEN_BUILD_BENCHMARKS=ON and built. Each pair of commands runs
# alternately, `runs` times each (default 5); the median wall time counts.
# Needs iconv, strace and GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
source bench/timing.sh

build=${1:-build-bench}
runs=${2:-5}
tool=$build/quarlen-extract
inserter=$build/quarlen-insert
make_files=$build/bench/make_bench_files
make_edited=$build/bench/make_edited_translation
floor=$build/bench/console_floor
for need in "$tool" "$inserter" "$make_files" "$make_edited" "$floor"; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
for need in iconv strace /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "missing $need" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating inputs in $work ..." >&2
"$make_files" text 100 "$work/text.bin"
"$make_files" message 100 "$work/message.s"
for mib in 16 32 64; do "$make_files" script "$mib" "$work/script$mib.s"; done
# The inserter's inputs: the message's translation file as the extractor
# wrote it, and the dialogue scripts' with every entry translated.
"$tool" "$work/message.s" "$work/message.txt" >/dev/null 2>&1
for mib in 16 32 64; do
  "$tool" "$work/script$mib.s" "$work/extracted$mib.txt" >/dev/null 2>&1
  "$make_edited" "$work/script$mib.s" "$work/extracted$mib.txt" "$work/edited$mib.txt" >/dev/null
  rm "$work/extracted$mib.txt"
done

extract() { "$tool" "$1" "$work/out.txt" >/dev/null 2>&1; }
convert() { iconv -f CP932 -t UTF-16LE "$work/text.bin" >"$work/iconv.out"; }
copy() { cat "$1" >"$work/cat.out"; }

# Runs two commands alternately; prints the median seconds of each.
alternate() {
  local -a a=() b=()
  local first=$1 second=$2 i
  for ((i = 0; i < runs; i++)); do
    a+=("$(seconds $first)")
    b+=("$(seconds $second)")
  done
  printf '%s %s\n' "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${b[@]}" | median)"
}

mib_of() { awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", bytes / 1048576 }'; }

echo "timing the 100 MiB message against iconv ..." >&2
read -r t_message t_iconv < <(alternate "extract $work/message.s" convert)
out_mib=$(mib_of "$work/out.txt")

echo "timing what bounds the message: the same run writing nowhere, and the writes alone ..." >&2
discard() { "$tool" "$work/message.s" /dev/null >/dev/null 2>&1; }
cp "$work/out.txt" "$work/written.txt"
write_only() { dd if="$work/written.txt" of="$work/dd.out" bs=1M status=none; }
read -r t_discard t_write < <(alternate discard write_only)

echo "timing the 64 MiB script against cat ..." >&2
read -r t_script t_cat < <(alternate "extract $work/script64.s" "copy $work/script64.s")

# The floor under the console: console_floor writes the 64 MiB script's
# console lines, captured from the extractor, with one write call each and
# does nothing else. The extractor's translation file still goes to a file.
"$tool" "$work/script64.s" "$work/out.txt" 2>"$work/err.lines" >"$work/out.lines"
console_lines=$(cat "$work/err.lines" "$work/out.lines" | wc -l)
extract_console_null() { "$tool" "$work/script64.s" "$work/out.txt" >/dev/null 2>&1; }
floor_console_null() { "$floor" "$work/err.lines" "$work/out.lines" >/dev/null 2>&1; }
extract_console_file() { "$tool" "$work/script64.s" "$work/out.txt" >"$work/console.log" 2>&1; }
floor_console_file() { "$floor" "$work/err.lines" "$work/out.lines" >"$work/console.log" 2>&1; }
echo "timing the 64 MiB script against the console floor, console to /dev/null ..." >&2
read -r t_console_null t_floor_null < <(alternate extract_console_null floor_console_null)
echo "timing the 64 MiB script against the console floor, console to a file ..." >&2
read -r t_console_file t_floor_file < <(alternate extract_console_file floor_console_file)

echo "timing 16, 32 and 64 MiB scripts ..." >&2
declare -A t_size
for mib in 16 32 64; do
  read -r t_size[$mib] _ < <(alternate "extract $work/script$mib.s" true)
done

# The inserter against iconv turning the same translation file back into
# code page 932. -c drops what code page 932 lacks: the byte-order mark and
# some characters of the header comment.
insert() { "$inserter" "$1" "$2" "$work/new.s" >/dev/null 2>&1; }
convert_back() { iconv -c -f UTF-16LE -t CP932 "$1" >"$work/iconv_back.out"; }
for check in "message.s message.txt" "script64.s edited64.txt"; do
  read -r s t <<<"$check"
  "$inserter" "$work/$s" "$work/$t" "$work/new.s" 2>"$work/insert.log" >/dev/null ||
    { cat "$work/insert.log" >&2; echo "quarlen-insert failed on $t" >&2; exit 1; }
done
edited_summary=$(tail -n 1 "$work/insert.log")

echo "timing quarlen-insert on the 100 MiB message's translation file against iconv ..." >&2
read -r ti_message ti_message_iconv < <(alternate "insert $work/message.s $work/message.txt" \
  "convert_back $work/message.txt")
echo "timing quarlen-insert on the 64 MiB script, every entry translated, against iconv ..." >&2
read -r ti_script ti_script_iconv < <(alternate "insert $work/script64.s $work/edited64.txt" \
  "convert_back $work/edited64.txt")
echo "timing quarlen-insert on 16, 32 and 64 MiB scripts ..." >&2
declare -A ti_size
for mib in 16 32 64; do
  read -r ti_size[$mib] _ < <(alternate "insert $work/script$mib.s $work/edited$mib.txt" true)
done
insert_peak_kib() { /usr/bin/time -f %M "$inserter" "$1" "$2" "$work/new.s" 2>&1 >/dev/null | tail -n 1; }
mem_insert_message=$(insert_peak_kib "$work/message.s" "$work/message.txt")
mem_insert_script=$(insert_peak_kib "$work/script64.s" "$work/edited64.txt")
# The bound: the script, twice its translation file and 16 MiB, in KiB.
insert_bound() { echo $(( ($(stat -c %s "$1") + 2 * $(stat -c %s "$2")) / 1024 + 16 * 1024 )); }
bound_message=$(insert_bound "$work/message.s" "$work/message.txt")
bound_script=$(insert_bound "$work/script64.s" "$work/edited64.txt")

echo "counting write calls ..." >&2
"$make_files" script 4 "$work/script4.s"
strace -qq -e trace=write,writev -o "$work/strace.log" "$tool" "$work/script4.s" "$work/out4.txt" \
  >"$work/stdout.txt" 2>"$work/stderr.txt"
err_lines=$(wc -l <"$work/stderr.txt")
out_lines=$(wc -l <"$work/stdout.txt")
err_writes=$(grep -c '^write(2,' "$work/strace.log" || true)
out_writes=$(grep -c '^write(1,' "$work/strace.log" || true)
file_writes=$(grep -Evc '^write\([12],' "$work/strace.log" || true)
file_bytes=$(stat -c %s "$work/out4.txt")

peak_kib() { /usr/bin/time -f %M "$tool" "$1" "$work/out.txt" 2>&1 >/dev/null | tail -n 1; }
mem_message=$(peak_kib "$work/message.s")
mem_script=$(peak_kib "$work/script64.s")

cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "Measured $(date -u +%Y-%m-%d) on $(nproc) x ${cpu:-unknown CPU}, $(uname -sr); median of $runs runs."
echo
echo "| What | Ratio | quarlen-extract | Reference |"
echo "|---|---|---|---|"
echo "| 100 MiB message (writes $out_mib MiB) vs \`iconv -f CP932 -t UTF-16LE\` of the text | $(ratio "$t_message" "$t_iconv") × iconv's time | ${t_message} s | ${t_iconv} s |"
echo "| The same message, translation text file to /dev/null | $(ratio "$t_discard" "$t_iconv") × iconv's time | ${t_discard} s | |"
echo "| Writing those $out_mib MiB alone (\`dd bs=1M\` from the page cache) | $(ratio "$t_write" "$t_iconv") × iconv's time | | ${t_write} s |"
echo "| 64 MiB dialogue script vs \`cat\` of it to a file | $(ratio "$t_script" "$t_cat") × cat's time | ${t_script} s | ${t_cat} s |"
echo "| 64 MiB dialogue script, console to /dev/null, vs \`console_floor\` writing its $console_lines console lines | $(ratio "$t_console_null" "$t_floor_null") × the floor | ${t_console_null} s | ${t_floor_null} s |"
echo "| The same, console to a file | $(ratio "$t_console_file" "$t_floor_file") × the floor | ${t_console_file} s | ${t_floor_file} s |"
for mib in 16 32 64; do
  echo "| $mib MiB dialogue script | $(ratio "$(awk -v t="${t_size[$mib]}" 'BEGIN { print 1000 * t }')" "$mib") ms per MiB | ${t_size[$mib]} s | |"
done
echo "| Write calls on standard error per console line (4 MiB script) | $(ratio "$err_writes" "$err_lines") | $err_writes for $err_lines lines | |"
echo "| Write calls on standard output per line | $(ratio "$out_writes" "$out_lines") | $out_writes for $out_lines lines | |"
echo "| Writes of the translation text file (4 MiB script) | $((file_bytes / (file_writes > 0 ? file_writes : 1))) bytes per write | $file_writes for $file_bytes bytes | |"
echo "| Peak memory, 100 MiB message | $(ratio "$mem_message" $((500 * 1024))) × that | $((mem_message / 1024)) MiB | input 100 MiB + 4 × text 400 MiB |"
echo "| Peak memory, 64 MiB script | $(ratio "$mem_script" $((64 * 1024))) × input | $((mem_script / 1024)) MiB | input 64 MiB |"
echo
echo "| What | Ratio | quarlen-insert | Reference |"
echo "|---|---|---|---|"
echo "| 100 MiB message, unchanged translation file ($(mib_of "$work/message.txt") MiB) vs \`iconv -c -f UTF-16LE -t CP932\` of it | $(ratio "$ti_message" "$ti_message_iconv") × iconv's time | ${ti_message} s | ${ti_message_iconv} s |"
echo "| 64 MiB dialogue script, every entry translated ($(mib_of "$work/edited64.txt") MiB; ${edited_summary%%;*}) vs the same iconv | $(ratio "$ti_script" "$ti_script_iconv") × iconv's time | ${ti_script} s | ${ti_script_iconv} s |"
for mib in 16 32 64; do
  echo "| $mib MiB dialogue script, every entry translated | $(ratio "$(awk -v t="${ti_size[$mib]}" 'BEGIN { print 1000 * t }')" "$mib") ms per MiB | ${ti_size[$mib]} s | |"
done
echo "| Peak memory, 100 MiB message | $(ratio "$mem_insert_message" "$bound_message") × that | $((mem_insert_message / 1024)) MiB | script + 2 × translation file + 16 MiB = $((bound_message / 1024)) MiB |"
echo "| Peak memory, 64 MiB script | $(ratio "$mem_insert_script" "$bound_script") × that | $((mem_insert_script / 1024)) MiB | script + 2 × translation file + 16 MiB = $((bound_script / 1024)) MiB |"
