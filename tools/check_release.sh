#!/usr/bin/env bash
# Checks a release archive from cpack the way a translator meets it:
# unpacks it, compares its list of files and their bytes with the source
# tree, follows the links of the README and of docs/ in it, checks what the
# .exe files import and what the Linux programs link, and runs the round
# trip of the README on the demo script from the unpacked folder, and one
# in every format.
#
#   tools/check_release.sh ARCHIVE [SOURCE_DIR]
#
# ARCHIVE is quarlen-VERSION-win64.zip or quarlen-VERSION-SYSTEM.tar.gz;
# the version the programs report must be the one in its name. The .exe
# files run under wine64 (WINE64 names it; otherwise Debian's is found).
set -euo pipefail

archive=$(realpath "$1")
source_dir=$(realpath "${2:-$(dirname "$0")/..}")
name=$(basename "$archive")
failures=0

# Reports a failed check and goes on with the others.
fail() {
  echo "check_release: $name: $*" >&2
  failures=$((failures + 1))
}

if [[ $name =~ ^quarlen-([0-9]+\.[0-9]+\.[0-9]+)-win64\.zip$ ]]; then
  windows=1
elif [[ $name =~ ^quarlen-([0-9]+\.[0-9]+\.[0-9]+)-[A-Za-z0-9]+\.tar\.gz$ ]]; then
  windows=0
else
  echo "check_release: '$name' is not named quarlen-VERSION-win64.zip or quarlen-VERSION-SYSTEM.tar.gz" >&2
  exit 1
fi
version=${BASH_REMATCH[1]}
top=${name%.zip}
top=${top%.tar.gz}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ((windows)); then
  unzip -q "$archive" -d "$work"
else
  tar -xzf "$archive" -C "$work"
fi

# One folder at the top, named like the archive.
if [[ $(ls -A "$work") != "$top" ]]; then
  fail "holds '$(ls -A "$work" | tr '\n' ' ')' at the top instead of the one folder $top"
  exit 1
fi
root=$work/$top

# Where each file of the source tree belongs in the archive.
declare -A want
if ((windows)); then
  run=(quarlen-extract.exe quarlen-insert.exe quarlen.exe)
  want[README-Windows.txt]=packaging/README-Windows.txt
  readme=README.md
  want[LICENSE.txt]=LICENSE
  docs=docs
  examples=examples
else
  run=(bin/quarlen-extract bin/quarlen-insert bin/quarlen)
  readme=share/doc/quarlen/README.md
  want[share/doc/quarlen/LICENSE]=LICENSE
  docs=share/doc/quarlen/docs
  examples=share/doc/quarlen/examples
fi
want[$readme]=README.md

# Every file below a folder of the source tree, at the same path below the
# archive's folder for it: want_tree SOURCE_FOLDER ARCHIVE_FOLDER.
want_tree() {
  local file
  while IFS= read -r -d '' file; do
    want[$2/$file]=$1/$file
  done < <(cd "$source_dir/$1" && find . -type f -printf '%P\0')
}
want_tree docs "$docs"
want_tree examples "$examples"

# Exactly these files: the programs and the source tree's documents, byte
# for byte.
expected=$( (printf '%s\n' "${run[@]}" "${!want[@]}") | LC_ALL=C sort)
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [[ $expected != "$actual" ]]; then
  fail "files differ from the expected ones (< expected, > found):"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi
for file in "${!want[@]}"; do
  [[ -f $root/$file ]] && ! cmp -s "$root/$file" "$source_dir/${want[$file]}" &&
    fail "$file is not the same as ${want[$file]}"
done

# The links of the README and of the reference, as a reader follows them in
# the unpacked folder: each one that is not an address names a file or a
# folder there, and the README links every page of docs/.
check_links() {
  local page=$1 target
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target =~ ^[a-z]+: ]] && continue
    [[ -e $(dirname "$root/$page")/$target ]] ||
      fail "$page links to '$target', which is not in the archive"
  done < <(grep -oE '\]\([^) ]+\)' "$root/$page" | sed -E 's/^\]\((.*)\)$/\1/' | sort -u)
}
if [[ -f $root/$readme ]]; then
  check_links "$readme"
  while IFS= read -r -d '' page; do
    check_links "$docs/$page"
    grep -qF "](docs/$page" "$root/$readme" || fail "$readme does not link docs/$page"
  done < <(cd "$root/$docs" 2>/dev/null && find . -type f -name '*.md' -printf '%P\0')
fi

run_program() {
  if ((windows)); then
    WINEDEBUG=-all "$wine64" "$@"
  else
    "$@"
  fi
}

if ((windows)); then
  # Notepad's line ends, and no DLL beyond the system's own.
  if LC_ALL=C grep -q $'[^\r]$\|^$' "$root/README-Windows.txt"; then
    fail "README-Windows.txt has a line that does not end in CR LF"
  fi
  for exe in "${run[@]}"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$root/$exe" | awk '/DLL Name:/ { print $3 }')
    [[ -n $dlls ]] || fail "$exe imports no DLL at all: is it a Windows program?"
    others=$(echo "$dlls" | grep -viE '^(kernel32|msvcrt)\.dll$' || true)
    [[ -z $others ]] || fail "$exe needs $(echo "$others" | tr '\n' ' ')beyond KERNEL32.dll and msvcrt.dll"
  done
  wine64=${WINE64:-$(dpkg -L wine64 | awk '/\/wine64$/ && !found { print; found = 1 }')}
else
  # No library beyond the system's C and C++ ones: the workbook's are built in.
  for program in "${run[@]}"; do
    libs=$(readelf -d "$root/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [[ -n $libs ]] || fail "$program needs no shared library at all: is it a Linux program?"
    others=$(echo "$libs" | grep -vE '^(libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6)$' || true)
    [[ -z $others ]] || fail "$program needs $(echo "$others" | tr '\n' ' ')beyond the C and C++ libraries"
  done
fi

# The README's round trip, in the unpacked folder as a translator runs it:
# the demo script out to a translation file, then its English translation in.
cd "$root"
cp "$examples/demo.s" story.s
cp "$examples/demo_en.txt" story_en.txt
status=0
run_program "${run[0]}" story.s story.txt >/dev/null 2>&1 || status=$?
((status == 0)) || fail "${run[0]} story.s story.txt exited with $status"
cmp -s story.txt "$examples/demo.txt" || fail "${run[0]} made another translation file than demo.txt"
status=0
run_program "${run[1]}" --check story.s story_en.txt >/dev/null 2>&1 || status=$?
((status == 0)) || fail "${run[1]} --check story.s story_en.txt exited with $status"
status=0
run_program "${run[1]}" story.s story_en.txt story_new.s >/dev/null 2>&1 || status=$?
((status == 0)) || fail "${run[1]} story.s story_en.txt story_new.s exited with $status"
cmp -s story_new.s "$examples/demo_en.s" || fail "${run[1]} made another script than demo_en.s"

# Every format in the programs as released: the demo written in it by
# quarlen extract and put back untouched by quarlen-insert gives the
# script as it was.
for format in po json xliff xlsx; do
  extension=$format
  [[ $format == xliff ]] && extension=xlf
  status=0
  run_program "${run[2]}" extract --format "$format" story.s "story.$extension" >/dev/null 2>&1 || status=$?
  ((status == 0)) || fail "${run[2]} extract --format $format exited with $status"
  status=0
  run_program "${run[1]}" story.s "story.$extension" "story_$format.s" >/dev/null 2>&1 || status=$?
  ((status == 0)) || fail "${run[1]} story.s story.$extension exited with $status"
  cmp -s "story_$format.s" story.s || fail "${run[1]} made another script of the untouched story.$extension"
done

# The whole game of the README: its translation put in, and the version of
# the third program.
status=0
run_program "${run[2]}" insert "$examples/game" "$examples/game_en" game_new >/dev/null 2>&1 || status=$?
((status == 0)) || fail "${run[2]} insert on examples/game exited with $status"
for script in scenario/ch01.s scenario/ch02.s; do
  cmp -s "game_new/$script" "$examples/game_new/$script" || fail "${run[2]} insert made another $script"
done
reported=$(run_program "${run[2]}" --version 2>&1 | tr -d '\r' || true)
[[ $reported == "quarlen $version" ]] || fail "${run[2]} --version says '$reported', not 'quarlen $version'"

# The version in the archive's name, and the exit statuses of a wrong call.
reported=$(run_program "${run[1]}" --version 2>&1 | tr -d '\r' || true)
[[ $reported == "quarlen-insert $version" ]] ||
  fail "${run[1]} --version says '$reported', not 'quarlen-insert $version'"
status=0
run_program "${run[0]}" >/dev/null 2>&1 || status=$?
((status == 255)) || fail "${run[0]} without arguments exited with $status, not 255"
status=0
run_program "${run[1]}" >/dev/null 2>&1 || status=$?
((status == 2)) || fail "${run[1]} without arguments exited with $status, not 2"

if ((failures)); then
  echo "check_release: $name: $failures checks failed" >&2
  exit 1
fi
echo "check_release: $name: ${#run[@]} programs, ${#want[@]} documents, round trip and version $version all right"
