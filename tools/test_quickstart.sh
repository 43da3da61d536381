#!/usr/bin/env bash
# Checks README's quick start the way a newcomer meets it:
#   1. README's quick start shows exactly two commands, one a line, and the second is the one
#      .ci/run runs;
#   2. the installer (tools/dev install --print, with stand-ins for dpkg-query, apt-get, sudo,
#      id and node; nothing is installed) asks only for what is missing, never for npm or
#      nodejs beside a node, and stops with a clear message without root and sudo, without
#      apt-get, without dpkg-query;
#   3. both commands, in README's order, in a clean clone of the committed HEAD: the first
#      shows the update reaching 19.02.21, the second passes every test; then the first again.
#
# Usage: tools/test_quickstart.sh [--no-clone] [--keep]
#   --no-clone  steps 1 and 2 only (seconds; CTest runs this as quickstart_rules)
#   --keep      keep the clone (it is removed after a passing run)
# Step 3 installs whatever is missing, so it runs as root or as a user with sudo; it builds the
# whole project once more and needs network for npm ci. It is not part of the CTest run: the
# second command runs CTest itself.
set -uo pipefail

clone_step=yes
keep=no
for arg in "$@"; do
  case $arg in
    --no-clone) clone_step=no ;;
    --keep) keep=yes ;;
    *)
      echo "usage: tools/test_quickstart.sh [--no-clone] [--keep]" >&2
      exit 2
      ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quickstart.XXXXXX")
failures=0

pass() { printf 'ok    %s\n' "$1"; }
fail() {
  printf 'FAIL  %s\n' "$1"
  shift
  for line in "$@"; do printf '      %s\n' "$line"; done
  failures=$((failures + 1))
}

# ---- 1. README's two commands

mapfile -t commands < <(awk '
  /^## / { on = ($0 ~ /^## Quick start/); next }
  on && /^```/ { code = !code; next }
  on && code && NF { print }' "$root/README.md")
if ((${#commands[@]} == 2)); then
  pass "README's quick start shows two commands: '${commands[0]}', '${commands[1]}'"
else
  fail "README's quick start shows ${#commands[@]} command lines, not two" "${commands[@]}"
fi
for c in "${commands[@]}"; do
  [[ $c == *\\ ]] && fail "a quick start command runs on over more than one line: $c"
done
demo_cmd=${commands[0]:-}
test_cmd=${commands[1]:-}
if [[ -n $test_cmd ]] && grep -qxF -- "$test_cmd" "$root/.ci/run"; then
  pass ".ci/run runs README's test command"
else
  fail ".ci/run does not run README's test command '$test_cmd' on a line of its own"
fi

# ---- 2. The installer, with stand-ins

all_packages=$(awk '!/^#/ && NF { print $1 }' "$root/tools/packages.txt")
calls=$tmp/calls
: >"$calls"

# A folder for PATH holding bash and the stand-ins named.
stand_ins() {
  local dir=$1 name
  shift
  mkdir -p "$dir"
  ln -s "$(command -v bash)" "$dir/bash"
  for name in "$@"; do
    case $name in
      dpkg-query)
        # dpkg-query -W -f=FORMAT PACKAGE: installed are the packages in FAKE_INSTALLED.
        cat >"$dir/$name" <<'EOF'
#!/bin/sh
for p in $FAKE_INSTALLED; do
  if [ "$p" = "$3" ]; then printf 'ii '; exit 0; fi
done
echo "dpkg-query: no packages found matching $3" >&2
exit 1
EOF
        ;;
      id) printf '#!/bin/sh\necho "$FAKE_UID"\n' >"$dir/$name" ;;
      node) printf '#!/bin/sh\necho v20.0.0\n' >"$dir/$name" ;;
      # Printing runs nothing: a call to these is written down and fails.
      *) printf '#!/bin/sh\necho "%s $*" >>"$FAKE_CALLS"\nexit 1\n' "$name" >"$dir/$name" ;;
    esac
    chmod +x "$dir/$name"
  done
}

# The case's name, uid, installed packages, stand-ins; then the checks on $out and $status.
n=0
run_install() {
  local uid=$1 installed=$2
  shift 2
  n=$((n + 1))
  stand_ins "$tmp/case$n" "$@"
  out=$(env -i PATH="$tmp/case$n" FAKE_UID="$uid" FAKE_INSTALLED="$installed" FAKE_CALLS="$calls" \
    HOME="$tmp" "$root/tools/dev" install --print 2>&1)
  status=$?
}

# The apt-get lines and the list of missing packages, where npm and nodejs must not show.
apt_lines() { grep -E 'apt-get|missing packages' <<<"$out"; }
mentions() { grep -qwE -- "$1" <<<"$(apt_lines)"; }

run_install 0 "" dpkg-query apt-get id node
if ((status == 0)) && mentions cmake && grep -qx 'apt-get update' <<<"$out" &&
  grep -qE '^env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ' <<<"$out" &&
  ! mentions 'npm|nodejs'; then
  pass "root, nothing installed, a node present: apt-get installs all but nodejs and npm"
else
  fail "root, nothing installed, a node present (status $status)" "$out"
fi

run_install 0 "" dpkg-query apt-get id
if ((status == 0)) && mentions cmake && mentions nodejs && mentions npm; then
  pass "root, nothing installed, no node: nodejs and npm come from Debian"
else
  fail "root, nothing installed, no node (status $status)" "$out"
fi

run_install 0 "$all_packages" dpkg-query apt-get id node
if ((status == 0)) && grep -q 'all packages needed are installed' <<<"$out" && ! grep -q 'apt-get' <<<"$out"; then
  pass "everything installed: no apt-get"
else
  fail "everything installed (status $status)" "$out"
fi

run_install 1000 "$(grep -vx cmake <<<"$all_packages")" dpkg-query apt-get id node sudo
if ((status == 0)) && grep -qx 'sudo apt-get update' <<<"$out" &&
  grep -qx 'sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends cmake' <<<"$out"; then
  pass "a user with sudo, cmake missing: sudo apt-get installs cmake alone"
else
  fail "a user with sudo, cmake missing (status $status)" "$out"
fi

run_install 1000 "" dpkg-query apt-get id node
if ((status != 0)) && grep -q 'not root and has no sudo' <<<"$out" && grep -qw cmake <<<"$out"; then
  pass "a user without sudo: stops and names the packages"
else
  fail "a user without sudo (status $status)" "$out"
fi

run_install 0 "" dpkg-query id node
if ((status != 0)) && grep -q 'apt-get not found' <<<"$out" && grep -qw cmake <<<"$out"; then
  pass "no apt-get: stops and names the packages"
else
  fail "no apt-get (status $status)" "$out"
fi

run_install 0 "" id node
if ((status != 0)) && grep -q 'dpkg-query not found' <<<"$out"; then
  pass "no dpkg-query: stops"
else
  fail "no dpkg-query (status $status)" "$out"
fi

if [[ -s $calls ]]; then
  fail "--print ran commands" "$(cat "$calls")"
else
  pass "--print ran no command"
fi

# This machine: with a node installed, its install step asks for neither npm nor nodejs.
if command -v node >/dev/null 2>&1; then
  out=$("$root/tools/dev" install --print 2>&1)
  if mentions 'npm|nodejs'; then
    fail "this machine has node ($(command -v node)), yet the install step asks for npm or nodejs" "$out"
  else
    pass "this machine has node ($(command -v node)): the install step asks for neither npm nor nodejs"
  fi
fi

# ---- 3. Both commands from a clean clone

# Runs a quick start command in the clone; its output goes to a log, and on failure its end here.
run_command() {
  local log=$1 cmd=$2
  printf '      running: %s (log: %s)\n' "$cmd" "$log"
  (cd "$tmp/clone" && bash -c "$cmd") >"$log" 2>&1
}

if [[ $clone_step == yes && -n $demo_cmd && -n $test_cmd ]]; then
  if [[ -n $(git -C "$root" status --porcelain --untracked-files=no) ]]; then
    echo "note: changes not committed are not in the clone"
  fi
  if git clone -q "$root" "$tmp/clone"; then
    if run_command "$tmp/demo.log" "$demo_cmd" &&
      grep -qE 'Update finished: 21 builds, [0-9]+ steps, .* Database version: 19\.02\.21\.' "$tmp/demo.log"; then
      pass "'$demo_cmd' in a clean clone: the update reaches 19.02.21"
    else
      fail "'$demo_cmd' in a clean clone" "$(tail -n 30 "$tmp/demo.log")"
    fi
    if run_command "$tmp/test.log" "$test_cmd" && grep -q '100% tests passed' "$tmp/test.log"; then
      pass "'$test_cmd' in the clone: $(grep -E '^[0-9]+% tests passed' "$tmp/test.log")"
    else
      fail "'$test_cmd' in the clone" "$(tail -n 40 "$tmp/test.log")"
    fi
    if run_command "$tmp/demo-again.log" "$demo_cmd" &&
      grep -q 'all packages needed are installed' "$tmp/demo-again.log" &&
      grep -q 'Database version: 19\.02\.21\.' "$tmp/demo-again.log"; then
      pass "'$demo_cmd' again: nothing to install, the same result"
    else
      fail "'$demo_cmd' again" "$(tail -n 30 "$tmp/demo-again.log")"
    fi
  else
    fail "git clone $root"
  fi
fi

if ((failures > 0)); then
  echo "$failures check(s) failed; their files are in $tmp"
  exit 1
fi
if [[ $keep == yes ]]; then
  echo "all checks passed; the clone and the logs are in $tmp"
else
  rm -rf "$tmp"
  echo "all checks passed"
fi
