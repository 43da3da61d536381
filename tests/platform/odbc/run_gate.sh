#!/bin/sh
# Runs the generated T-SQL through the syntax gate. Exit 77 (skip) when node or the gate's
# packages are missing, so CTest shows the skip instead of a pass.
dump="$1"; gate="$2"; out="$3"
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed"; exit 77
fi
if [ ! -d "$(dirname "$gate")/node_modules" ]; then
  echo "SKIP: $(dirname "$gate")/node_modules is missing (run npm ci there)"; exit 77
fi
"$dump" > "$out" || { echo "dump failed"; exit 1; }
exec node "$gate" "$out"
