#!/usr/bin/env bash
# quarlen over whole games, judged by the two single-file programs: on a
# generated game tree (nested folders, Unicode names, the fuzz seeds as odd
# scripts) every translation file of `quarlen extract` is the one
# quarlen-extract writes for its script, every new script of `quarlen
# insert` the one quarlen-insert writes, and --jobs 1 and --jobs 8 give the
# same trees and the same console. Then the failures of a whole run: NEW
# on the game, an unreadable translation file among good ones, a write
# that fails half way, a folder without scripts, a file for a folder and a
# folder for a file, translation files without a script, and two scripts
# for one translation file. Then TRANSLATIONS missing or wrong, and the
# counts of the progress table and of the summaries.
#   tests/cli_game.sh QUARLEN QUARLEN_EXTRACT QUARLEN_INSERT SOURCE_ROOT WORK
set -uo pipefail
quarlen=$1 extract=$2 insert=$3 root=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export LC_ALL=C

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# run NAME COMMAND...: runs it with its console in NAME.out and NAME.err,
# its status in $status.
run() {
  local name=$1
  shift
  "$@" >"$name.out" 2>"$name.err"
  status=$?
}

# expect_status WHAT WANT: the last run's status.
expect_status() {
  if [[ $status -ne $2 ]]; then
    fail "$1: status $status, want $2"
    sed 's/^/    /' "$last.err" >&2
  fi
}

# check_run NAME WANT_STATUS COMMAND...
check_run() {
  local name=$1 want=$2
  shift 2
  last=$name
  run "$name" "$@"
  expect_status "$name" "$want"
}

# expect_line NAME TEXT: the run's console holds TEXT.
expect_line() {
  grep -qF -- "$2" "$1.out" "$1.err" || fail "$1: no line with '$2' on its console"
}

# snapshot DIR: every path under DIR with its kind, and every file's bytes.
snapshot() {
  (cd "$1" && find . -printf '%y %P\n' | sort && find . -type f -print0 | sort -z |
    xargs -0 -r sha256sum)
}

# The scripts of a game folder, relative, as quarlen lists them.
scripts_of() {
  (cd "$1" && find . -type f -iname '*.s' ! -name '.s' -printf '%P\n' | sort)
}

# ---------------------------------------------------------------------------
# A game: every seventh fuzz seed, spread over nested folders with Unicode
# names, a few copies of the demo, and files and links that are no scripts.

folders=("" "scenario" "scenario/ch01" "シナリオ/第一章" "a b/c d" "ünï/ｶﾀｶﾅ" "1/2/3/4/5/6/7/8"
         "dir.s")
names=("%d.s" "seed_%d.S" "台詞_%d.s" "é %d.s")
make_game() {
  local game=$1 k=0 seed folder
  mkdir -p "$game"
  while IFS= read -r seed; do
    folder=${folders[k % ${#folders[@]}]}
    mkdir -p "$game/$folder"
    # shellcheck disable=SC2059
    cp "$seed" "$game/$folder/$(printf "${names[k % ${#names[@]}]}" "$k")"
    k=$((k + 1))
  done < <(find "$root/tests/fuzz/corpus" "$root/tests/fuzz/insert_corpus" -type f | sort | awk 'NR % 7 == 1')
  mkdir -p "$game/demo/日本語"
  for name in demo/ch01.s demo/ch02.s "demo/日本語/第二章.s"; do cp "$root/examples/demo.s" "$game/$name"; done
  echo notes >"$game/scenario/notes.txt"
  cp "$root/examples/demo.s" "$game/scenario/demo.s.bak"
  ln -s ../scenario "$game/demo/link"  # a link to a folder is not followed
}

make_game game
mapfile -t scripts < <(scripts_of game)
[[ ${#scripts[@]} -gt 70 ]] || fail "the generated game has only ${#scripts[@]} scripts"

# in_folder FOLDER COMMAND...: runs it in FOLDER, made first, so that two
# runs print the same paths.
in_folder() {
  mkdir -p "$1" && (cd "$1" && shift && "$@")
}

# 1. extract: the files of quarlen-extract, the same for every --jobs.
check_run extract1 0 in_folder j1 "$quarlen" extract --jobs 1 ../game t
check_run extract8 0 in_folder j8 "$quarlen" extract --jobs 8 ../game t
mv j1/t t1
diff -r t1 j8/t >/dev/null || fail "extract: --jobs 1 and --jobs 8 give different trees"
cmp -s extract1.err extract8.err && cmp -s extract1.out extract8.out ||
  fail "extract: --jobs 1 and --jobs 8 print different lines"
expect_line extract1 "${#scripts[@]} scripts: ${#scripts[@]} written, 0 merged, 0 unchanged"
mkdir -p single
for script in "${scripts[@]}"; do
  "$extract" "game/$script" single/out.txt >/dev/null 2>&1
  cmp -s single/out.txt "t1/${script%.*}.txt" || fail "extract: t1/${script%.*}.txt is not quarlen-extract's"
done
[[ $(cd t1 && find . -type f | wc -l) -eq ${#scripts[@]} ]] || fail "extract: files for what is no script"
[[ -e t1/demo/link ]] && fail "extract: followed a link to a folder"

# Run again over its own files: every one of them is left as it is.
snapshot t1 >t1.before
check_run again 0 "$quarlen" extract --jobs 8 game t1
snapshot t1 | cmp -s - t1.before || fail "extract again: the translation files changed"
expect_line again "${#scripts[@]} scripts: 0 written, 0 merged, ${#scripts[@]} unchanged"

# 2. insert: the new scripts of quarlen-insert, the same for every --jobs.
# The demo's copies are translated; one seed has no translation file.
for name in demo/ch01 demo/ch02 "demo/日本語/第二章"; do cp "$root/examples/demo_en.txt" "t1/$name.txt"; done
untranslated=${scripts[3]}
rm "t1/${untranslated%.*}.txt"
check_run insert1 0 in_folder j1 "$quarlen" insert --jobs 1 ../game ../t1 n
check_run insert8 0 in_folder j8 "$quarlen" insert --jobs 8 ../game ../t1 n
mv j1/n n1
diff -r n1 j8/n >/dev/null || fail "insert: --jobs 1 and --jobs 8 give different trees"
cmp -s insert1.err insert8.err && cmp -s insert1.out insert8.out ||
  fail "insert: --jobs 1 and --jobs 8 print different lines"
expect_line insert1 "not translated, not written: '../game/$untranslated'"
for script in "${scripts[@]}"; do
  if [[ $script == "$untranslated" ]]; then
    [[ -e "n1/$script" ]] && fail "insert: wrote n1/$script, which has no translation file"
    continue
  fi
  rm -f single/new.s
  "$insert" "game/$script" "t1/${script%.*}.txt" single/new.s >/dev/null 2>&1
  cmp -s single/new.s "n1/$script" || fail "insert: n1/$script is not quarlen-insert's"
done
cmp -s n1/demo/ch02.s "$root/examples/demo_en.s" || fail "insert: the demo's copy is not demo_en.s"

# check: the same table for every --jobs.
check_run check1 0 "$quarlen" check --jobs 1 game t1
check_run check8 0 "$quarlen" check --jobs 8 game t1
cmp -s check1.out check8.out && cmp -s check1.err check8.err ||
  fail "check: --jobs 1 and --jobs 8 print different lines"

# extract over a new version of the game: the changed scripts' files are
# merged, the same for every --jobs, and read against the new game with no
# problem; the demo's copy keeps its eight translations.
cp -r game game2
printf '\x00\x04\x00\x04new\x00' >>game2/demo/ch01.s
for ((k = 0; k < ${#scripts[@]}; k += 5)); do
  cp "game/${scripts[(k + 1) % ${#scripts[@]}]}" "game2/${scripts[k]}"
done
rm -rf j1/t j8/t && cp -r t1 j1/t && cp -r t1 j8/t
check_run merge1 0 in_folder j1 "$quarlen" extract --jobs 1 ../game2 t
check_run merge8 0 in_folder j8 "$quarlen" extract --jobs 8 ../game2 t
diff -r j1/t j8/t >/dev/null || fail "extract over a new version: --jobs 1 and --jobs 8 give different trees"
cmp -s merge1.err merge8.err && cmp -s merge1.out merge8.out ||
  fail "extract over a new version: --jobs 1 and --jobs 8 print different lines"
expect_line merge1 "merged 't/demo/ch01.txt': 10 entries, 8 carried over, 1 new, 0 kept for review, 0 kept as notes"
check_run merge_check 0 "$quarlen" check game2 j1/t
grep -qE '^demo/ch01\.s +10 +8 ' merge_check.out || fail "extract over a new version: ch01 lost a translation"

# ---------------------------------------------------------------------------
# 3. NEW on the game or its translations, by path, by holding it, by a link:
# refused as wrong arguments (status 2), and nothing is written anywhere.
mkdir -p small/g/sub small/t
cp "$root/examples/demo.s" small/g/a.s
cp "$root/examples/demo.s" small/g/sub/b.s
cp "$root/examples/demo_en.txt" small/t/a.txt
"$quarlen" extract small/g small/t >/dev/null 2>&1
ln -s g/sub small/sub_link
ln -s g small/g_link
snapshot small >small.before
for new in small/g small/g/new small/g/sub small/t small/t/new small small/sub_link/new small/g_link; do
  check_run new_on_game 2 "$quarlen" insert small/g small/t "$new"
  expect_line new_on_game "will not write the new scripts to '$new'"
done
snapshot small | cmp -s - small.before || fail "NEW on the game: something was written"

# 4. An unreadable translation file among good ones: extract does the
# others and leaves it byte for byte; check and insert list it.
cp -r small/g bad_g && mkdir bad_t
printf '\xff\xfeA' >bad_t/a.txt  # UTF-16 of an odd length
check_run unreadable 1 "$quarlen" extract bad_g bad_t
cmp -s bad_t/a.txt <(printf '\xff\xfeA') || fail "unreadable: the file was changed"
cmp -s bad_t/sub/b.txt small/t/sub/b.txt || fail "unreadable: the good file was not written"
expect_line unreadable "bad_t/a.txt"
check_run unreadable_check 1 "$quarlen" check bad_g bad_t
expect_line unreadable_check "bad_t/a.txt"
check_run unreadable_insert 1 "$quarlen" insert bad_g bad_t bad_new
[[ -e bad_new ]] && fail "unreadable: insert wrote something"

# 5. A write that fails half way through insert: nothing of NEW changes and
# no temporary file is left. NEW holds an older new script of each, and one
# place is taken: by a file where a folder must go, by a folder where a
# script must go, or (when the run is not root's) by a folder it cannot write.
half() {  # half NAME: insert small/g small/t into half/NAME, as prepared
  snapshot "half/$1" >"half_$1.before"
  check_run "half_$1" 1 "$quarlen" insert --jobs 8 small/g small/t "half/$1"
  snapshot "half/$1" | cmp -s - "half_$1.before" || fail "half way ($1): NEW changed"
}
mkdir -p half/file_for_folder half/folder_for_script/sub/b.s half/read_only/sub
echo old >half/file_for_folder/a.s && echo old >half/file_for_folder/sub
echo old >half/folder_for_script/a.s
echo old >half/read_only/a.s && echo old >half/read_only/sub/b.s
half file_for_folder
half folder_for_script
chmod a-w half/read_only/sub
if [[ $(id -u) -ne 0 ]]; then half read_only; fi
chmod u+w half/read_only/sub

# 6. A folder without scripts, and an empty one: every command says so, as
# of wrong arguments (status 2).
mkdir -p no_scripts/sub empty
echo text >no_scripts/sub/readme.txt
for game in no_scripts empty; do
  check_run "${game}_extract" 2 "$quarlen" extract "$game" "${game}_t"
  expect_line "${game}_extract" "no script files"
  [[ -e ${game}_t ]] && fail "$game: extract made its translation folder"
  check_run "${game}_check" 2 "$quarlen" check "$game" small/t
  expect_line "${game}_check" "no script files"
  check_run "${game}_insert" 2 "$quarlen" insert "$game" small/t "${game}_new"
  expect_line "${game}_insert" "no script files"
  [[ -e ${game}_new ]] && fail "$game: insert made NEW"
done

# 7. A script file where a folder is expected, and a folder for a file:
# refused as wrong arguments (status 2) before anything is written.
snapshot small >small.before
check_run file_game_folder_t 2 "$quarlen" extract small/g/a.s small/t
expect_line file_game_folder_t "but it is a folder"
check_run folder_game_file_t 2 "$quarlen" extract small/g small/t/a.txt
expect_line folder_game_file_t "is a file"
check_run folder_game_file_t_check 2 "$quarlen" check small/g small/t/a.txt
expect_line folder_game_file_t_check "is a file"
echo old >small_new_file
check_run folder_game_file_new 2 "$quarlen" insert small/g small/t small_new_file
expect_line folder_game_file_new "is a file"
cmp -s small_new_file <(echo old) || fail "a file for NEW: it was changed"
snapshot small | cmp -s - small.before || fail "a file for a folder: something was written"
mkdir -p small_new_dir && echo x >small_new_dir/keep
check_run file_game_folder_new 2 "$quarlen" insert small/g/a.s small/t/a.txt small_new_dir
expect_line file_game_folder_new "but it is a folder"

# 8. Translation files without a script: extract lists them and leaves
# them; check counts them as problems.
cp -r small/t orphan_t && cp small/t/a.txt orphan_t/gone.txt && mkdir -p orphan_t/old &&
  cp small/t/a.txt orphan_t/old/ch09.txt
snapshot orphan_t >orphan.before
check_run orphan_extract 0 "$quarlen" extract small/g orphan_t
expect_line orphan_extract "no script for 'orphan_t/gone.txt'"
expect_line orphan_extract "no script for 'orphan_t/old/ch09.txt'"
snapshot orphan_t | cmp -s - orphan.before || fail "orphans: extract changed a file"
check_run orphan_check 1 "$quarlen" check small/g orphan_t
expect_line orphan_check "orphan_t/gone.txt"
expect_line orphan_check "2 problems"
check_run orphan_insert 1 "$quarlen" insert small/g orphan_t orphan_new
[[ -e orphan_new ]] && fail "orphans: insert wrote something"

# 9. Two scripts whose names differ only in the case of ".s" share one
# translation file name: a problem, and that file is left alone.
mkdir -p twins/g twins/t
cp "$root/examples/demo.s" twins/g/ch01.s
head -c 200 "$root/examples/demo.s" >twins/g/ch01.S
cp "$root/examples/demo_en.txt" twins/t/ch01.txt
for jobs in 1 8; do
  check_run "twins_extract_$jobs" 1 "$quarlen" extract --jobs "$jobs" twins/g twins/t
  cmp -s twins/t/ch01.txt "$root/examples/demo_en.txt" || fail "twins: extract --jobs $jobs changed ch01.txt"
done
check_run twins_check 1 "$quarlen" check twins/g twins/t
check_run twins_insert 1 "$quarlen" insert twins/g twins/t twins/new
[[ -e twins/new ]] && fail "twins: insert wrote something"

# 10. TRANSLATIONS missing, holding no translation file of the game, or
# given for GAME: refused with status 2,
# with a hint where the arguments look the wrong way round; nothing written.
snapshot small >small.before
check_run missing_check 2 "$quarlen" check small/g no_such
expect_line missing_check "Error: there is no translation folder 'no_such'; quarlen extract writes one"
check_run missing_insert 2 "$quarlen" insert small/g no_such missing_new
expect_line missing_insert "Error: there is no translation folder 'no_such'"
check_run missing_file 2 "$quarlen" insert small/g/a.s no_such.txt missing_new.s
expect_line missing_file "Error: there is no translation file 'no_such.txt'; quarlen extract writes it"
mkdir -p empty_t && cp -r small/g scripts_t
check_run empty_t_check 2 "$quarlen" check small/g empty_t
expect_line empty_t_check "Error: 'empty_t' holds no translation file of any script in 'small/g'; quarlen extract writes them"
check_run empty_t_insert 2 "$quarlen" insert small/g empty_t missing_new
check_run scripts_t 2 "$quarlen" insert small/g scripts_t missing_new
expect_line scripts_t "Error: 'scripts_t' holds no translation file of any script in 'small/g', but script files (*.s): are GAME and TRANSLATIONS the wrong way round?"
check_run swapped 2 "$quarlen" check small/t small/g
expect_line swapped "Error: there are no script files (*.s) under 'small/t', but translation files: are GAME and TRANSLATIONS the wrong way round?"
check_run swapped_file 2 "$quarlen" check small/t/a.txt small/g/a.s
expect_line swapped_file "are GAME and TRANSLATIONS the wrong way round?"
for left in no_such no_such.txt missing_new missing_new.s; do [[ -e $left ]] && fail "refused arguments: wrote $left"; done
[[ -z $(ls -A empty_t) ]] || fail "refused arguments: wrote into empty_t"
snapshot small | cmp -s - small.before || fail "refused arguments: something was written"

# 11. The counts, each apart: a file that only renames a speaker, one that
# only translates a text and keeps a note, a PO file with a fuzzy entry
# and an obsolete one, a JSON file with two files of unplaced translations.
to_utf8() { iconv -f UTF-16 -t UTF-8 "$1"; }
to_utf16() { printf '\xff\xfe' && iconv -f UTF-8 -t UTF-16LE; }
mkdir -p counts/g counts/t
for name in json po renamed translated; do cp "$root/examples/demo.s" "counts/g/$name.s"; done
to_utf8 "$root/examples/demo.txt" | sed 's/^○\(000[26]\)○\[美咲\]/○\1○[Saki]/' | to_utf16 >counts/t/renamed.txt
{
  to_utf8 "$root/examples/demo.txt" | sed 's/^○0001○.*/○0001○Rain woke me.\r/'
  printf '// quarlen: translations kept from an earlier version of the script, whose entries are not in it any more\r\n'
  printf '// ●0010●old\r\n// ○0010○kept\r\n'
} | to_utf16 >counts/t/translated.txt
{
  sed '0,/^#, max-length:20$/s//#, fuzzy, max-length:20/' "$root/examples/demo_en.po"
  printf '\n#~ msgctxt "0010"\n#~ msgid "old"\n#~ msgstr "kept"\n'
} >counts/t/po.po
cp "$root/examples/demo_en.json" counts/t/json.json
echo '[{"message":"kept"}]' >counts/t/json.unplaced.json
echo '[{"message":"kept"},{"message":"kept too"}]' >counts/t/json.2.unplaced.json
check_run counts_check 0 "$quarlen" check counts/g counts/t
grep -qE '^json\.s +9 +8 +2 +1 +0 +3  0$' counts_check.out || fail "counts: the row of json.s"
grep -qE '^po\.s +9 +7 +2 +2 +1 +1  0$' counts_check.out || fail "counts: the row of po.s"
grep -qE '^renamed\.s +9 +0 +2 +7 +0 +0  0$' counts_check.out || fail "counts: the row of renamed.s"
grep -qE '^translated\.s +9 +1 +0 +8 +0 +1  0$' counts_check.out || fail "counts: the row of translated.s"
grep -qE '^total +36 +16 +6 +18 +1 +5  0$' counts_check.out || fail "counts: the totals"
check_run counts_insert 0 "$quarlen" insert counts/g counts/t counts/new
expect_line counts_insert "4 scripts, 4 translated: 18 of 36 entries changed, 1 fuzzy (not used); 16 texts translated, 6 speaker names changed, 5 kept as notes; wrote 4 new scripts to 'counts/new'"
check_run counts_renamed 0 "$insert" --check counts/g/renamed.s counts/t/renamed.txt
expect_line counts_renamed "9 entries: 2 changed, 7 unchanged; 0 texts translated, 2 speaker names changed; no problems"
check_run counts_json 0 "$insert" --check counts/g/json.s counts/t/json.json
expect_line counts_json "9 entries: 8 changed, 1 unchanged; 8 texts translated, 2 speaker names changed, 3 kept as notes; no problems"
check_run counts_po 0 "$insert" --check counts/g/po.s counts/t/po.po
expect_line counts_po "9 entries: 7 changed, 2 unchanged, 1 fuzzy (not used); 7 texts translated, 2 speaker names changed, 1 kept as notes; no problems"

if [[ $failures -ne 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "game: quarlen agrees with quarlen-extract and quarlen-insert, and every failure is handled"
