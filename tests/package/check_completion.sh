#!/usr/bin/env bash
# The bash completion against the program: after "xemydbu " it offers exactly the commands of
# --help; after "--" every option of --help (and of each command's --help after that command)
# and none the program lacks; file names after the options that take a file and after
# check-script, of the right kind; nothing after options that take a value of their own.
# Runs with bash-completion's helpers where that package is installed, and without them.
#
# Usage: check_completion.sh XEMYDBU COMPLETION_FILE
set -uo pipefail
PROGRAM=$(realpath -- "$1")
completion=$(realpath -- "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/check_common.sh"
[[ -f $completion ]] || { echo "FAIL  no completion file $2"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/xemydbu-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts"
touch "$work/DBU190201.sql" "$work/answers.json" "$work/XemyDBU1902.so" "$work/notes.txt"

# What the completion offers for a command line whose last word is being typed, sorted, one a
# line. Runs in the mode's shell (see check_mode), in the folder of sample files.
offers() {
  local line=$1
  (
    cd "$work" || exit 1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _xemydbu xemydbu "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed 's:/$::' | sort -u | sed '/^$/d'
  )
}

long_only() { grep -- '^--' | sort -u; }

# Every line of want among got; with exact, nothing else either.
expect() {
  local what=$1 want=$2 got=$3 exact=${4:-} w
  while IFS= read -r w; do
    [[ -z $w ]] && continue
    grep -qxF -- "$w" <<<"$got" || fail "$what: '$w' is not offered (offered: $(echo $got))"
  done <<<"$want"
  if [[ $exact == exact ]]; then
    while IFS= read -r w; do
      [[ -z $w ]] && continue
      grep -qxF -- "$w" <<<"$want" || fail "$what: '$w' is offered but should not be"
    done <<<"$got"
  fi
}

modes=(plain)
if [[ -r /usr/share/bash-completion/bash_completion ]]; then
  modes+=(bash-completion)
else
  echo "note  bash-completion is not installed: checked without its helpers only"
fi

commands=$(help_commands)
[[ -n $commands ]] || fail "xemydbu --help lists no commands (the help format changed?)"
top=$(help_options | long_only)
declare -A own_of
for c in $commands; do
  own_of[$c]=$(help_options "$c" | long_only)
  [[ -n ${own_of[$c]} ]] || fail "xemydbu $c --help lists no options"
done
# One shell per mode, with bash-completion's helpers loaded once or not at all; its FAIL lines
# are counted here.
check_mode() {
  local mode=$1
  if [[ $mode == bash-completion ]]; then source /usr/share/bash-completion/bash_completion; fi
  source "$completion"
  expect "[$mode] xemydbu <TAB>" "$commands" "$(offers 'xemydbu ')" exact
  expect "[$mode] xemydbu up<TAB>" "update" "$(offers 'xemydbu up')" exact
  expect "[$mode] xemydbu --<TAB>" "$top" "$(offers 'xemydbu --')" exact
  for c in $commands; do
    own=${own_of[$c]}
    got=$(offers "xemydbu $c --")
    expect "[$mode] xemydbu $c --<TAB>" "$own" "$got"
    # Beyond the command's own options, only the program's own ones that may follow it.
    expect "[$mode] xemydbu $c --<TAB>: no option the program lacks" "$got" "$(printf '%s\n' "$own" "$top")"
  done

  expect "[$mode] update --answers <TAB>" $'answers.json\nscripts' "$(offers 'xemydbu update --dry-run --answers ')" exact
  expect "[$mode] --module <TAB>" $'XemyDBU1902.so\nscripts' "$(offers 'xemydbu --module ')" exact
  expect "[$mode] update --log <TAB>" $'DBU190201.sql\nXemyDBU1902.so\nanswers.json\nnotes.txt\nscripts' \
    "$(offers 'xemydbu update --log ')" exact
  expect "[$mode] check-script <TAB>" $'DBU190201.sql\nscripts' "$(offers 'xemydbu check-script --json ')" exact
  expect "[$mode] check-script DB<TAB>" "DBU190201.sql" "$(offers 'xemydbu check-script DB')" exact
  expect "[$mode] check-script --l<TAB>" "--list" "$(offers 'xemydbu check-script --l')" exact
  for valued in "update --from" "update --to" "status --connection" "update --connection"; do
    expect "[$mode] $valued <TAB>" "" "$(offers "xemydbu $valued ")" exact
  done
  expect "[$mode] update --install-mode <TAB>" $'0\n1' "$(offers 'xemydbu update --install-mode ')" exact
}
for mode in "${modes[@]}"; do
  report=$(check_mode "$mode")
  [[ -n $report ]] && printf '%s\n' "$report"
  failures=$((failures + $(grep -c '^FAIL' <<<"$report")))
done

# Where bash-completion loads completions from, the file is found by the command's name.
if [[ -r /usr/share/bash-completion/bash_completion && $(basename "$completion") == xemydbu ]]; then
  loaded=$(cd "$work" && BASH_COMPLETION_USER_DIR=$(dirname "$(dirname "$completion")") bash -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion xemydbu && complete -p xemydbu' 2>&1)
  [[ $loaded == *"-F _xemydbu xemydbu"* ]] || fail "bash-completion does not load $completion for xemydbu: $loaded"
fi

if ((failures > 0)); then
  echo "$failures problem(s) with $completion"
  exit 1
fi
echo "ok    $completion completes $(wc -w <<<"$commands") commands, their options and file arguments (${modes[*]})"
