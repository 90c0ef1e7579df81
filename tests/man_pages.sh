#!/bin/sh
# Fails when a man page's header names another version than the build's:
# the pages are written by hand, the version comes from CMake's project().
#   tests/man_pages.sh REPOSITORY VERSION
top=$1
version=$2
bad=0
for page in "$top"/docs/*.1; do
  if ! sed -n '/^\.TH /p' "$page" | grep -q "\"tarvex $version\""; then
    echo "man_pages: $page does not name tarvex $version in its .TH line" >&2
    bad=1
  fi
done
exit $bad
