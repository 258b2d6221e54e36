#!/usr/bin/env bash
# Fetches Debian's source package of pugixml, the XML library of the XLIFF
# files, into a cache folder outside the source tree, for the builds that
# compile it themselves (Windows, the page, and every build that is given
# the folder). Prints the folder of pugixml.cpp. Needs dpkg-dev, and root
# to add a deb-src line to apt's sources when there is none.
#   tools/fetch_sources.sh [CACHE]   (default: $QUARLEN_SOURCES or ~/.cache/quarlen/sources)
set -euo pipefail

cache=${1:-${QUARLEN_SOURCES:-$HOME/.cache/quarlen/sources}}
mkdir -p "$cache"
found=$(find "$cache" -maxdepth 3 -path '*/src/pugixml.cpp' -print -quit)
if [[ -z "$found" ]]; then
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The source twin of Debian's own sources, in whichever form they are.
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >/etc/apt/sources.list.d/quarlen-deb-src.sources
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/quarlen-deb-src.list
    fi
    apt-get update -qq
  fi
  (cd "$cache" && apt-get source -qq pugixml >/dev/null 2>&1) || {
    echo "apt-get source pugixml failed in $cache" >&2
    exit 1
  }
  found=$(find "$cache" -maxdepth 3 -path '*/src/pugixml.cpp' -print -quit)
fi
[[ -n "$found" ]] || { echo "no pugixml.cpp in $cache" >&2; exit 1; }
dirname "$found"
