#!/usr/bin/env bash
# Runs every fuzz target for SECONDS over its corpus, JOBS at a time, and writes a JUnit
# file with one test per target: scripts/lib/fuzz_ci.sh SECONDS JOBS OUT.xml [REGEX]
# With REGEX, only the targets whose names match it (grep -E) run.
# Expects build/fuzz/ to be built. Fails when any target has a finding, or none matches.
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=$1
jobs=$2
out=$3
pattern=${4:-}
logs=$(mktemp -d /tmp/nps-fuzz-ci.XXXXXX)
trap 'rm -rf "$logs"' EXIT

targets=$(cd fuzz && ls ./*.cpp | sed 's|^\./||; s|\.cpp$||' | grep -E -- "${pattern:-.}")
[ -n "$targets" ] || { echo "no fuzz target matches '$pattern'" >&2; exit 1; }
export NPS_FUZZ_NO_BUILD=1 logs seconds
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c \
  'bash scripts/fuzz {} "$seconds" >"$logs/{}.out" 2>&1; echo $? >"$logs/{}.rc"'

failures=0
cases=""
for t in $targets; do
  cat "$logs/$t.out"
  if [ "$(cat "$logs/$t.rc")" = 0 ]; then
    cases+="  <testcase classname=\"fuzz\" name=\"$t\"/>"$'\n'
  else
    failures=$((failures + 1))
    msg=$(tail -1 "$logs/$t.out" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/"/\&quot;/g')
    cases+="  <testcase classname=\"fuzz\" name=\"$t\"><failure message=\"$msg\"/></testcase>"$'\n'
  fi
done
count=$(printf '%s\n' $targets | wc -l)
{
  echo "<testsuite name=\"fuzz\" tests=\"$count\" failures=\"$failures\">"
  printf '%s' "$cases"
  echo "</testsuite>"
} >"$out"
[ "$failures" -eq 0 ]
