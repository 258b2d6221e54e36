#!/usr/bin/env bash
# Fetches Debian's source packages of the libraries the builds compile
# themselves (pugixml, the XML library of the XLIFF files and the
# workbook's small parts; expat, which streams the workbook's sheet;
# libxlsxwriter, minizip and zlib, the workbook's; toml++, which reads
# quarlen.toml, and libunibreak, which finds where a line may break) into a
# cache folder outside the source tree, for the Windows build, the page,
# and every build that is given the folder. Prints the cache folder. Needs
# dpkg-dev, and root to add a deb-src line to apt's sources when there is
# none.
#   tools/fetch_sources.sh [CACHE]   (default: $QUARLEN_SOURCES or ~/.cache/quarlen/sources)
set -euo pipefail

cache=${1:-${QUARLEN_SOURCES:-$HOME/.cache/quarlen/sources}}
mkdir -p "$cache"

# Whether a folder of the cache holds FILE (as FOLDER_PATTERN/FILE).
have() {
  [[ -n $(find "$cache" -maxdepth 4 -path "$cache/$1" -print -quit) ]]
}

# Lets apt fetch sources: the source twin of Debian's own lines, in
# whichever form they are, once.
sources_on() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ && return
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/quarlen-deb-src.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/quarlen-deb-src.list
  fi
  apt-get update -qq
}

# Fetches the source package PACKAGE unless the cache holds FILE of it
# (a path below its folder, as "pugixml-*/src/pugixml.cpp"). A version
# whose files a mirror lacks gives way to the next one apt knows.
fetch() {
  local package=$1 file=$2 version
  have "$file" && return
  sources_on
  if ! (cd "$cache" && apt-get source -qq "$package" >/dev/null 2>&1); then
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p'); do
      (cd "$cache" && apt-get source -qq "$package=$version" >/dev/null 2>&1) && break
    done
  fi
  have "$file" || { echo "apt-get source $package gave no $file in $cache" >&2; exit 1; }
}

fetch pugixml 'pugixml-*/src/pugixml.cpp'
fetch libxlsxwriter 'libxlsxwriter-*/include/xlsxwriter.h'
fetch minizip 'minizip-*/unzip.c'
fetch zlib 'zlib-*/deflate.c'
fetch expat 'expat-*/expat/lib/xmlparse.c'
fetch tomlplusplus 'tomlplusplus-*/include/toml++/toml.h'
fetch libunibreak 'libunibreak-*/src/linebreak.c'
echo "$cache"
