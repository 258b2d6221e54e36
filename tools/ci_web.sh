#!/usr/bin/env bash
# CI for the translator's page: installs what a fresh Debian machine lacks
# (emscripten, node and npm, chromium, firefox-esr, Google Benchmark), the
# pinned npm packages and the libraries' sources (tools/fetch_sources.sh),
# builds the preset wasm and the benchmarks' file makers, then the native
# programs (if .ci/run has not), runs the wasm build against the native
# programs under Node and the page's tests in chromium and then in firefox,
# short runs of the browser benchmarks, and checks the web zip.
#   tools/ci_web.sh [packages | build | test]
# With no argument, all of it; `packages` installs what is missing, `build`
# that and the builds, `test` the rest (what .ci/run runs once its builds
# have ended, alone on the machine).
set -euo pipefail
cd "$(dirname "$0")/.."
phase=${1:-all}
case $phase in
  packages | build | test | all) ;;
  *) echo "usage: tools/ci_web.sh [packages | build | test]" >&2; exit 2 ;;
esac

export DEBIAN_FRONTEND=noninteractive
missing=()
command -v emcc >/dev/null || missing+=(emscripten)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
command -v chromium >/dev/null || missing+=(chromium)
command -v firefox-esr >/dev/null || missing+=(firefox-esr)
command -v cmake >/dev/null || missing+=(cmake g++)
command -v unzip >/dev/null || missing+=(unzip)
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
dpkg -s libbenchmark-dev >/dev/null 2>&1 || missing+=(libbenchmark-dev)
if ((${#missing[@]})); then
  [[ -n "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v lock)" ]] || apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[[ $phase == packages ]] && exit 0
# Debian's emscripten finds its node modules there when node is not Debian's.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# The machine is shared: at most four jobs at a time unless told, or the
# jobs of a pool that make's jobserver shares (as .ci/run's lanes do).
build_jobs=(-j"${QUARLEN_JOBS:-4}")
[[ ${MAKEFLAGS:-} != *--jobserver-auth=* ]] || build_jobs=()

if [[ $phase != test ]]; then
  echo "== web: npm packages (pinned in package-lock.json)"
  npm ci --no-audit --no-fund --loglevel=error

  echo "== web: the sources of pugixml and the workbook's libraries, which the wasm build compiles"
  tools/fetch_sources.sh >/dev/null

  echo "== web: the preset wasm, and the files of the benchmarks"
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm "${build_jobs[@]}"
  if [[ ! -x build-bench/bench/make_bench_files || ! -x build-bench/bench/make_game ]]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench "${build_jobs[@]}" --target make_bench_files make_edited_translation make_game
  fi
fi
[[ $phase == build ]] && exit 0

echo "== web: the native programs"
if [[ ! -x build/quarlen-insert || ! -x build/quarlen-extract ]]; then
  cmake -B build -DQUARLEN_BUILD_TESTS=OFF >/dev/null
  cmake --build build "${build_jobs[@]}"
fi

# One node --test for each browser over all its files, which runs them side
# by side as processes of their own: at most `concurrency` at once, where
# node can be told (--test-concurrency, node 20.10 and later; earlier ones
# run as many as the machine's cores less one).
web_tests=(tests/web/page_test.js tests/web/editor_test.js tests/web/game_test.js tests/web/game_find_test.js tests/web/keys_test.js tests/web/kept_test.js tests/web/box_test.js)
concurrency=${QUARLEN_WEB_CONCURRENCY:-$(($(nproc) / 4))}
((concurrency >= 1)) || concurrency=1
node_test=(node --test)
if [[ $(node --help) == *--test-concurrency* ]]; then
  node_test+=("--test-concurrency=$concurrency")
fi

echo "== web: the wasm build against the native programs (Node)"
node --test tests/web/wasm_test.js

echo "== web: the page in chromium (puppeteer-core)"
"${node_test[@]}" "${web_tests[@]}"

echo "== web: the page in firefox-esr (puppeteer-core, WebDriver BiDi)"
QUARLEN_BROWSER=firefox "${node_test[@]}" "${web_tests[@]}"

echo "== web: the benchmarks, briefly (2 MiB, a game of 20 scripts; the figures are in docs/web.md)"
node tests/web/bench.js 2
node tests/web/bench_game.js 20

echo "== web: the zip"
version=$(sed -n 's/^project(quarlen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-wasm/quarlen-web-$version.zip
want="quarlen-web-$version/LICENSE-fflate.txt
quarlen-web-$version/LICENSE.txt
quarlen-web-$version/app.js
quarlen-web-$version/box_view.js
quarlen-web-$version/catalogue.js
quarlen-web-$version/fflate.js
quarlen-web-$version/files.js
quarlen-web-$version/game.js
quarlen-web-$version/game_find.js
quarlen-web-$version/history.js
quarlen-web-$version/i18n.js
quarlen-web-$version/index.html
quarlen-web-$version/kept_work.js
quarlen-web-$version/marks.js
quarlen-web-$version/page_state.js
quarlen-web-$version/problems.js
quarlen-web-$version/quarlen-worker.js
quarlen-web-$version/quarlen-zip-worker.js
quarlen-web-$version/restore.js
quarlen-web-$version/rows.js
quarlen-web-$version/search.js
quarlen-web-$version/style.css
quarlen-web-$version/typing.js
quarlen-web-$version/view.js
quarlen-web-$version/worker_client.js"
got=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [[ "$got" != "$want" ]]; then
  printf 'the web zip holds:\n%s\nexpected:\n%s\n' "$got" "$want" >&2
  exit 1
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
for file in $want; do
  cmp "$unpacked/$file" "build-wasm/$file"
done
grep -q "Content-Security-Policy" "$unpacked/quarlen-web-$version/index.html"
# The page offers the formats its module gives it, the library's table:
# wasm_test.js checks the module's list against the table, and
# page_test.js the page's select against the module's list.
echo "$zip: $(wc -c <"$zip") bytes, as built"
