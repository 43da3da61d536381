# Shared by the checks of the manual page and the completion (sourced): what xemydbu's own
# --help lists, PROGRAM being the xemydbu to ask, and the count of failures.

failures=0
fail() {
  printf 'FAIL  %s\n' "$*"
  failures=$((failures + 1))
}

# The commands, one a line: the names in the "Subcommands:" part of xemydbu --help.
help_commands() {
  "$PROGRAM" --help | awk '
    /^[^ ].*:$/ { part = $0; next }
    part == "Subcommands:" && /^  [^ -]/ { print $1 }'
}

# The options of xemydbu --help (no argument) or of one command's --help, one a line (-h and
# --help as two). Only the option column counts: a description may mention other options.
help_options() {
  "$PROGRAM" "$@" --help | awk '
    /^[^ ].*:$/ { part = $0; next }
    part == "Options:" && /^  -/ {
      sub(/^  /, "")
      split($0, column, /  /)
      n = split(column[1], names, /[, ]+/)
      for (i = 1; i <= n; i++) if (names[i] ~ /^-/) print names[i]
    }'
}

# The arguments (positionals) of a command's --help, by their shown type (FILE...), one a line.
help_arguments() {
  "$PROGRAM" "$@" --help | awk '
    /^[^ ].*:$/ { part = $0; next }
    part == "Positionals:" && /^  [^ -]/ { print $2 }'
}
