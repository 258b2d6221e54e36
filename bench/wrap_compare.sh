#!/usr/bin/env bash
# `quarlen wrap` side by side with `quarlen check` on the game of
# bench/make_game (2,000 scripts) in PO files, every text translated with
# an English sentence as long as its budget, and a message box of 40 cells
# and 6 lines set in quarlen.toml, so that wrap has nearly every text to
# break and to write again. Prints the median wall time of each,
# wrap's share of check's, and what the wrap did.
#
#   bench/wrap_compare.sh [build directory] [runs] [scripts]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/timing.sh
source bench/timing.sh
build=${1:-build-bench}
runs=${2:-5}
scripts=${3:-2000}
quarlen=$(realpath "$build/quarlen")
make_game=$build/bench/make_game
for need in "$quarlen" "$make_game"; do
  [[ -x $need ]] || { echo "missing $need: configure with -DQUARLEN_BUILD_BENCHMARKS=ON and build" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-wrap.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_game" "$work/game" --translated "$work/translated" --scripts "$scripts" >/dev/null
"$quarlen" extract --format po "$work/game" "$work/half" 2>/dev/null
# Every text translated: its msgstr an English sentence cut to its budget.
python3 - "$work/half" <<'PY'
import os, re, sys
words = "The rain woke me early. Good morning, senpai, you are early again today! " * 40
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        path = os.path.join(folder, name)
        po = open(path, encoding="utf-8").read()
        def fill(m):
            budget = int(m.group(1))
            text = words[:max(1, budget)].rstrip()
            return m.group(0).replace('msgstr ""', 'msgstr "%s"' % text)
        po = re.sub(r'#\. budget: (\d+) bytes\n(?:#[^\n]*\n)*msgctxt "\d+[^"]*"\nmsgid [^\n]*\n(?:"[^\n]*\n)*msgstr ""',
                    fill, po)
        open(path, "w", encoding="utf-8").write(po)
PY
printf '[box.message]\nwidth = 40\nlines = 6\n' >"$work/half/quarlen.toml"

quiet() { "$@" >/dev/null 2>&1 || true; }
check_times=() wrap_times=()
for ((r = 0; r < runs; ++r)); do
  rm -rf "$work/run" && cp -r "$work/half" "$work/run" && sync
  check_times+=("$(seconds quiet "$quarlen" check "$work/game" "$work/run")")
  wrap_times+=("$(seconds quiet "$quarlen" wrap "$work/game" "$work/run")")
done
check=$(printf '%s\n' "${check_times[@]}" | median)
wrap=$(printf '%s\n' "${wrap_times[@]}" | median)
rm -rf "$work/run" && cp -r "$work/half" "$work/run"
"$quarlen" wrap "$work/game" "$work/run" 2>&1 | tail -1
echo "| command | median of $runs |"
echo "|---|---|"
echo "| \`quarlen check\` | ${check} s |"
echo "| \`quarlen wrap\` | ${wrap} s ($(ratio "$wrap" "$check") × check) |"
