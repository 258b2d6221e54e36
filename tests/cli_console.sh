#!/usr/bin/env bash
# The console never stands in the way of the files: with standard streams
# closed, with a reader that leaves the pipe after one line, and with a
# console that cannot be written, both programs write exactly the files of a
# normal run and exit 0.
#   tests/cli_console.sh EXTRACT INSERT MAKE_MANY_RECORDS EXAMPLES WORK
set -uo pipefail
extract=$1 insert=$2 make_many=$3 examples=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$examples/demo.s" "$examples/demo.txt" "$examples/demo_en.txt" "$examples/demo_en.s" .
"$make_many" many.s many_want.txt || exit 1

failures=0
expect() {  # expect WHAT STATUS WANT_STATUS GOT_FILE WANT_FILE
  if [[ $2 -ne $3 ]] || ! cmp -s "$4" "$5"; then
    echo "FAILED: $1 (status $2, want $3; $4 vs $5)" >&2
    failures=$((failures + 1))
  fi
}

# 1. Closed standard streams: no file of the run may take their place.
for closed in '<&-' '>&-' '2>&-' '<&- >&- 2>&-'; do
  rm -f out.txt new.s
  eval "\"\$extract\" demo.s out.txt $closed"
  expect "extract with $closed" $? 0 out.txt demo.txt
  eval "\"\$insert\" demo.s demo_en.txt new.s $closed"
  expect "insert with $closed" $? 0 new.s demo_en.s
done

# 2. A reader that leaves after the first line: the console ends there, the
# translation file is written whole.
rm -f out.txt
"$extract" many.s out.txt 2>&1 | head -n 1 >/dev/null
expect "extract into a pipe closed after one line" "${PIPESTATUS[0]}" 0 out.txt many_want.txt

# 3. A console that cannot be written at all.
if [[ -w /dev/full ]]; then
  rm -f out.txt new.s
  "$extract" many.s out.txt 2>/dev/full >/dev/full
  expect "extract with the console on a full disk" $? 0 out.txt many_want.txt
  "$insert" demo.s demo_en.txt new.s 2>/dev/full
  expect "insert with the console on a full disk" $? 0 new.s demo_en.s
fi

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "console: every file as in a normal run"
