#!/bin/sh
# Fails when a file under src/ includes a header of a folder that README's
# "Code layout" lists above its own, or lives in a folder the list lacks.
#   tests/layer_order.sh [REPOSITORY]
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
order=$(sed -n '/^## Code layout/,/^## /s/^- `\([a-z_]*\)\/`.*/\1/p' "$top/README.md")
if [ -z "$order" ]; then
  echo "layer_order: no folders listed under \"Code layout\" in $top/README.md" >&2
  exit 1
fi
cd "$top/src" || exit 1
# rank: 1 for the top folder
find . -name '*.cpp' -o -name '*.h' | sed 's#^\./##' | sort | while read -r file; do
  grep -n '^#include "[a-z_]*/' "$file" | sed "s#^\([0-9]*\):\#include \"\([a-z_]*\)/.*#$file \1 \2#"
done | awk -v order="$order" '
  BEGIN { n = split(order, list, "\n"); for (k = 1; k <= n; ++k) rank[list[k]] = k }
  {
    split($1, parts, "/"); from = parts[1]
    if (!(from in rank)) { if (!(from in told)) print "src/" from "/ is not in README \"Code layout\""; told[from] = 1; bad = 1; next }
    if (!($3 in rank)) { print "src/" $1 ":" $2 ": includes " $3 "/, which is not in README \"Code layout\""; bad = 1; next }
    if (rank[$3] < rank[from]) { print "src/" $1 ":" $2 ": " from "/ includes " $3 "/, a folder above it"; bad = 1 }
  }
  END { exit bad }'
