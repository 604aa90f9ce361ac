#!/usr/bin/env bash
# A suite whose set-up fails fails each of its tests, quoting the set-up's
# failure, and reports none as skipped (which CTest would count as a skip).
#   suite_setup_failures_test.sh PROBE
set -uo pipefail
out=$("$1" 2>&1)
code=$?
echo "$out"
[ "$code" -ne 0 ] || { echo "the probe passed"; exit 1; }
if grep -q '\[  SKIPPED \]' <<<"$out"; then echo "a test was reported skipped"; exit 1; fi
[ "$(grep -c '^\[  FAILED  \] ServiceThatCannotStart\.[A-Za-z]* (' <<<"$out")" = 2 ] ||
  { echo "not every test of the suite failed"; exit 1; }
grep -q 'the service did not start' <<<"$out" || { echo "the set-up's failure is not quoted"; exit 1; }
