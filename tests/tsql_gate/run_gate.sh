#!/bin/sh
# Splits SQL files with the module's runner (xemy_split) and parses every statement with gate.js.
#   run_gate.sh NODE XEMY_SPLIT [gate options] -- FILE...
# Exit status: 0 all statements parse, 1 a syntax error or a failing splitter,
# 77 node or the grammar packages are missing (CTest SKIP_RETURN_CODE).
node=$1
split=$2
shift 2
opts=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  opts="$opts $1"
  shift
done
[ $# -gt 0 ] && shift
here=$(dirname "$0")

if [ -z "$node" ] || [ ! -x "$node" ]; then
  echo "SKIP: node not found; install Node.js and run \"npm ci\" in tests/tsql_gate"
  exit 77
fi
if [ ! -d "$here/node_modules/antlr4ts-sql" ] || [ ! -d "$here/node_modules/antlr4ts" ]; then
  echo "SKIP: $here/node_modules is missing; run \"npm ci\" in tests/tsql_gate"
  exit 77
fi

if [ ! -x "$split" ]; then
  echo "xemy_split is not built: $split (build the target xemy_split first)"
  exit 1
fi

out=$(mktemp "${TMPDIR:-/tmp}/tsql_gate.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT HUP INT TERM
"$split" "$@" > "$out"
rc=$?
if [ $rc -ne 0 ]; then
  echo "xemy_split failed with status $rc"
  exit 1
fi
# shellcheck disable=SC2086
"$node" "$here/gate.js" $opts "$out"
