#!/usr/bin/env bash
# scripts/setup.sh judges a package present or missing the same way every time:
# a package installed, one only provided by another (npm by a Node.js from
# elsewhere), and one that does not exist, checked many times over.
#   setup_verdicts.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-400}
listing=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}\n' 2>/dev/null || true)
installed=$(awk -F'|' '$1 ~ /^ii/ { print $2; exit }' <<<"$listing")
# A name that some installed package provides and that no installed package is called.
provided=$(awk -F'|' '
  $1 ~ /^ii/ { real[$2] = 1; n = split($3, p, ","); for (i = 1; i <= n; i++) {
    name = p[i]; sub(/^ +/, "", name); sub(/[ (].*/, "", name); if (name != "") virtual[name] = 1 } }
  END { if (("npm" in virtual) && !("npm" in real)) { print "npm"; exit }
        for (name in virtual) if (!(name in real)) { print name; exit } }' <<<"$listing")
absent=grimbolya-no-such-package
expected=$absent
failures=0
for i in $(seq "$runs"); do
  said=$(scripts/setup.sh check "$installed" ${provided:+"$provided"} "$absent")
  if [ "$said" != "$expected" ]; then
    echo "FAIL: run $i: checking '$installed' '$provided' '$absent' said missing: $(tr '\n' ' ' <<<"$said")" >&2
    failures=$((failures + 1))
  fi
done
# A purpose's verdict is stable too.
first=$(scripts/setup.sh web --missing)
for _ in $(seq 20); do
  [ "$(scripts/setup.sh web --missing)" = "$first" ] || { echo "FAIL: web's missing list changed" >&2; failures=$((failures + 1)); }
done
echo "setup verdicts: $runs runs of '$installed' (installed) '${provided:-none}' (provided only) '$absent', $failures wrong"
[ "$failures" -eq 0 ]
