#!/usr/bin/env bash
# The manual page against the program it describes: every command and every option that
# xemydbu --help and each command's --help list appear in the page, in the right command's
# part, and the page names no option the program lacks; the parts an administrator looks up
# (environment, exit statuses, files, examples) are there; man renders it without a warning.
#
# Usage: check_man_page.sh XEMYDBU MANPAGE(.gz)
set -uo pipefail
PROGRAM=$(realpath -- "$1")
page_file=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/check_common.sh"

[[ -x $PROGRAM ]] || { echo "FAIL  no program $PROGRAM"; exit 1; }
[[ -f $page_file ]] || { echo "FAIL  no manual page $page_file (the build writes it)"; exit 1; }
if [[ $page_file == *.gz ]]; then page=$(gzip -dc "$page_file"); else page=$(<"$page_file"); fi

# The options of one part of the page: OPTIONS (the program's own) or a command's subsection,
# read from the tags (.TP's next line) with roff's escapes and fonts taken off.
page_options() {
  printf '%s\n' "$page" | awk -v want="$1" '
    /^\.SH / { section = $2; sub_ = ""; next }
    /^\.SS / { sub_ = $2; gsub(/"/, "", sub_); gsub(/\\/, "", sub_); next }
    { here = (want == "" ? section == "OPTIONS" : section == "COMMANDS" && sub_ == want) }
    here && tag { line = $0; gsub(/\\f[BIR]/, "", line); gsub(/\\-/, "-", line)
                  n = split(line, names, /[, ]+/)
                  for (i = 1; i <= n; i++) if (names[i] ~ /^-/) print names[i] }
    { tag = ($0 == ".TP") }'
}

page_commands() {
  printf '%s\n' "$page" | awk '/^\.SH / { section = $2 } section == "COMMANDS" && /^\.SS / {
    name = $2; gsub(/"/, "", name); gsub(/\\/, "", name); print name }'
}

# want (from --help) against got (from the page), both one a line.
compare() {
  local what=$1 want=$2 got=$3 w
  [[ -n $want ]] || fail "$what: --help lists nothing (the help format changed?)"
  while IFS= read -r w; do
    [[ -z $w ]] && continue
    grep -qxF -- "$w" <<<"$got" || fail "$what: $w is in --help but not in the manual page"
  done <<<"$want"
  while IFS= read -r w; do
    [[ -z $w ]] && continue
    grep -qxF -- "$w" <<<"$want" || fail "$what: the manual page lists $w, which --help does not"
  done <<<"$got"
}

commands=$(help_commands)
compare "commands" "$commands" "$(page_commands)"
compare "xemydbu's own options" "$(help_options)" "$(page_options "")"
for c in $commands; do
  compare "options of $c" "$(help_options "$c")" "$(page_options "$c")"
  for a in $(help_arguments "$c"); do
    section=$(printf '%s\n' "$page" | awk -v want="$c" '/^\.SH / { sub_ = ""; next }
      /^\.SS / { sub_ = $2; gsub(/"/, "", sub_); gsub(/\\/, "", sub_); next } sub_ == want' |
      sed 's/\\f[BIR]//g; s/\\-/-/g')
    grep -qF -- "$a" <<<"$section" || fail "argument $a of $c is not in the manual page"
  done
done

# The parts an administrator looks for.
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS ENVIRONMENT "EXIT STATUS" FILES EXAMPLES; do
  grep -qxE "\.SH \"?$heading\"?" <<<"$page" || fail "no section $heading"
done
env_part=$(awk '/^\.SH / { on = ($2 == "ENVIRONMENT") } on' <<<"$page")
grep -q 'XEMYDBU_CONNECTION' <<<"$env_part" || fail "ENVIRONMENT does not name XEMYDBU_CONNECTION"
exit_part=$(awk '/^\.SH / { on = ($0 ~ /EXIT STATUS/) } on' <<<"$page")
# The statuses --help names in its "Exit status:" line.
statuses=$("$PROGRAM" --help | sed -n 's/^Exit status: //p' | grep -oE '(^|, )[0-9]+ ' | grep -oE '[0-9]+')
[[ -n $statuses ]] || fail "xemydbu --help names no exit statuses (the help format changed?)"
for status in $statuses; do
  grep -qx "\.B $status" <<<"$exit_part" || fail "EXIT STATUS does not explain $status"
done
examples=$(awk '/^\.SH / { on = ($2 == "EXAMPLES") } on' <<<"$page" | sed 's/\\-/-/g')
for example in "update --dry-run" "update --trial" "update --log"; do
  grep -qF -- "xemydbu $example" <<<"$examples" || fail "EXAMPLES show no 'xemydbu $example'"
done
if grep -qE '@[A-Z_]+@' <<<"$page"; then fail "a placeholder is left: $(grep -oE '@[A-Z_]+@' <<<"$page" | head -1)"; fi

# man's own check, as lintian runs it; where man is not installed this part is left out.
if command -v man >/dev/null 2>&1; then
  warnings=$(printf '%s\n' "$page" | LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z - 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man reports: $warnings"
else
  echo "note  man is not installed: the page is not rendered"
fi

if ((failures > 0)); then
  echo "$failures problem(s) in $page_file"
  exit 1
fi
echo "ok    $page_file lists every command and option of --help ($(wc -w <<<"$commands") commands)"
