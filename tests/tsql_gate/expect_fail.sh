#!/bin/sh
# Test of the gate itself: runs gate.js on a fixture that must fail and checks that it fails
# with status 1 and reports the expected script, statement and message.
#   expect_fail.sh NODE FIXTURE EXPECTED_REGEX
node=$1
fixture=$2
expected=$3
here=$(dirname "$0")
if [ -z "$node" ] || [ ! -x "$node" ]; then
  echo "SKIP: node not found"
  exit 77
fi
output=$("$node" "$here/gate.js" "$fixture" 2>&1)
rc=$?
printf '%s\n' "$output"
if [ $rc -eq 77 ]; then
  exit 77
fi
if [ $rc -ne 1 ]; then
  echo "expect_fail: gate.js exited with $rc, expected 1"
  exit 1
fi
if ! printf '%s\n' "$output" | grep -Eq "$expected"; then
  echo "expect_fail: the output lacks /$expected/"
  exit 1
fi
echo "expect_fail: the gate rejected the fixture as expected"
exit 0
