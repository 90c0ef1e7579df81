#!/bin/sh
# The examples a sysop copies: the shell scripts parse, and the systemd
# units verify (systemd-analyze verify, where there is one; its warnings
# count as failures), their program replaced by TARVEX so that it exists.
#   tests/examples.sh REPOSITORY TARVEX
# Exit status 77 (skipped) when there is no systemd-analyze.
top=$1
tarvex=$2
bad=0
for script in "$top"/examples/node-loop; do
  bash -n "$script" || { echo "examples: $script does not parse" >&2; bad=1; }
done
command -v systemd-analyze >/dev/null 2>&1 || { echo "examples: no systemd-analyze, the units are not verified"; exit $((bad ? 1 : 77)); }
units=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-units-XXXXXX")
trap 'rm -rf "$units"' EXIT
for unit in "$top"/examples/*.service "$top"/examples/*.timer; do
  sed "s|/usr/bin/tarvex |$tarvex |" "$unit" >"$units/$(basename "$unit")"
done
said=$(cd "$units" && systemd-analyze verify --man=no ./*.timer ./*.service 2>&1)
code=$?
if [ $code -ne 0 ] || [ -n "$said" ]; then
  echo "examples: systemd-analyze verify: $said" >&2
  bad=1
else
  echo "examples: $(cd "$units" && ls | tr '\n' ' ')verify"
fi
exit $bad
