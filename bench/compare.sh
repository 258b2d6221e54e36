#!/usr/bin/env bash
# Whole-process comparisons of quarlen-extract with what the machine already
# has for the same work, on generated files, printed as a Markdown table.
#
#   bench/compare.sh [build directory] [runs]
#
# The build directory (default build-bench) must have been configured with
# -DQUARLEN_BUILD_BENCHMARKS=ON and built. Each pair of commands runs
# alternately, `runs` times each (default 5); the median wall time counts.
# Needs iconv, strace and GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
runs=${2:-5}
tool=$build/quarlen-extract
make_files=$build/bench/make_bench_files
for need in "$tool" "$make_files"; do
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

# Wall time of one run of the command in seconds.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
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

echo "timing 16, 32 and 64 MiB scripts ..." >&2
declare -A t_size
for mib in 16 32 64; do
  read -r t_size[$mib] _ < <(alternate "extract $work/script$mib.s" true)
done

echo "counting write calls ..." >&2
"$make_files" script 4 "$work/script4.s"
strace -qq -e trace=write -o "$work/strace.log" "$tool" "$work/script4.s" "$work/out4.txt" \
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
for mib in 16 32 64; do
  echo "| $mib MiB dialogue script | $(ratio "$(awk -v t="${t_size[$mib]}" 'BEGIN { print 1000 * t }')" "$mib") ms per MiB | ${t_size[$mib]} s | |"
done
echo "| Write calls on standard error per console line (4 MiB script) | $(ratio "$err_writes" "$err_lines") | $err_writes for $err_lines lines | |"
echo "| Write calls on standard output per line | $(ratio "$out_writes" "$out_lines") | $out_writes for $out_lines lines | |"
echo "| Writes of the translation text file (4 MiB script) | $((file_bytes / (file_writes > 0 ? file_writes : 1))) bytes per write | $file_writes for $file_bytes bytes | |"
echo "| Peak memory, 100 MiB message | $(ratio "$mem_message" $((500 * 1024))) × that | $((mem_message / 1024)) MiB | input 100 MiB + 4 × text 400 MiB |"
echo "| Peak memory, 64 MiB script | $(ratio "$mem_script" $((64 * 1024))) × input | $((mem_script / 1024)) MiB | input 64 MiB |"
