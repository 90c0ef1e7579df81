#!/bin/sh
# Fails when a man page the build installs names another version than the
# build's in its .TH line (the pages are written by hand; the build writes
# the version of CMake's project() into its copies).
#   tests/man_pages.sh MAN_FOLDER_OF_THE_BUILD VERSION
pages=$1
version=$2
bad=0
found=0
for page in "$pages"/*.1; do
  [ -f "$page" ] || continue
  found=1
  if ! sed -n '/^\.TH /p' "$page" | grep -q "\"tarvex $version\""; then
    echo "man_pages: $page does not name tarvex $version in its .TH line" >&2
    bad=1
  fi
done
[ $found = 1 ] || { echo "man_pages: no pages in $pages" >&2; bad=1; }
exit $bad
