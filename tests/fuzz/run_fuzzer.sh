#!/usr/bin/env bash
# Runs a fuzz target for a bounded time on a scratch copy of its seeds and
# regressions, and fails on any finding, which it leaves in the artifacts
# directory for the target's regressions directory.
#   tests/fuzz/run_fuzzer.sh <fuzzer binary> <seconds> [artifacts directory] [seed directory...]
# The seed directories default to the scan fuzzer's, tests/fuzz/corpus and
# tests/fuzz/regressions.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$1
seconds=$2
artifacts=${3:-fuzz-artifacts}
shift $(($# < 3 ? $# : 3))
seeds=("$@")
[[ ${#seeds[@]} -gt 0 ]] || seeds=("$here/corpus" "$here/regressions")
corpus=$(mktemp -d "${TMPDIR:-/tmp}/quarlen-fuzz.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
for dir in "${seeds[@]}"; do cp "$dir"/* "$corpus"/; done
mkdir -p "$artifacts"
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=16384 -dict="$here/script.dict" \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" 2>&1 | tail -n 25 || status=$?
if [[ $status -ne 0 ]] || compgen -G "$artifacts/*" >/dev/null; then
  echo "the fuzzer found inputs that break the target: see $artifacts/" >&2
  exit 1
fi
