#!/usr/bin/env bash
# Checks a manual page, and with a program also that the page and the program's --help agree.
#   check-man-page.sh PAGE [PROGRAM]
# The page must have the sections of a Debian manual page, and groff must find nothing to warn
# about. With PROGRAM:
#   - every command that "PROGRAM --help" lists has a tag under COMMANDS;
#   - every option and positional argument that "PROGRAM --help" or "PROGRAM COMMAND --help"
#     prints (in CLI11's or Qt's form) has a tag under OPTIONS;
#   - every option tagged under OPTIONS is printed by one of those --help texts;
#   - the exit table of each command ("Exit status of COMMAND:"), in "PROGRAM --help" and in
#     "PROGRAM COMMAND --help", has the rows of the page's table under EXIT STATUS in the
#     subsection named after the command, word for word.
# Each disagreement is reported on its own line; the exit status is 1 if there is one.
set -euo pipefail
page=$1
program=${2:-}
name=$(basename "$page")
problems=0
problem() {
  echo "$name: $*" >&2
  problems=$((problems + 1))
}

if ! command -v groff >/dev/null 2>&1; then
  echo "SKIPPED: groff is not installed (apt-get install groff-base)"
  exit 77
fi
warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
[ -z "$warnings" ] || problem "groff warns: $warnings"

# The page's source as plain words: font changes dropped, "\-" read as "-".
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\&//g' "$page")
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -qE "^\.SH \"?$section\"?$" <<<"$text" || problem "has no section $section"
done
[ -n "$program" ] || exit $((problems > 0))

# The tag lines (the line after each .TP) of one section, without their macro.
tags_of() {
  awk -v want="$1" '
    /^\.SH / { sub(/^\.SH +/, ""); gsub(/"/, ""); section = $0; next }
    section == want && /^\.TP/ { tag = 1; next }
    tag { sub(/^\.[A-Z]+ */, ""); gsub(/"/, " "); print; tag = 0 }' <<<"$text"
}
# The option words (-x, --long, -long) of the given lines, one per line.
options_in() { grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' || true; }

program_name=$(basename "$program")
help=$("$program" --help)
mapfile -t commands < <(awk '/^[^ ]/ { listing = /^Subcommands:/; next } listing && NF { print $1 }' <<<"$help")
command_tags=$(tags_of COMMANDS)
option_tags=$(tags_of OPTIONS)
mapfile -t tagged_options < <(options_in <<<"$option_tags" | sort -u)
tagged_words=" $(tr -s ' ,\n' ' ' <<<"$option_tags") "

printed_options=()
for command in "" "${commands[@]}"; do
  if [ -n "$command" ]; then
    grep -qE "^$command( |$)" <<<"$command_tags" ||
      problem "command '$command' of '$program_name --help' has no tag under COMMANDS"
    help=$("$program" "$command" --help)
  fi
  invocation="$program_name${command:+ $command} --help"
  # Options and positionals are the first word of their lines in those sections of the help.
  while read -r section first; do
    if [ "$section" = Options ]; then
      for option in ${first//,/ }; do
        printed_options+=("$option")
        [[ "$tagged_words" == *" $option "* ]] ||
          problem "option $option of '$invocation' has no tag under OPTIONS"
      done
    else
      [[ "$tagged_words" == *" $first "* ]] ||
        problem "argument $first of '$invocation' has no tag under OPTIONS"
    fi
  done < <(awk '/^[^ ]/ { section = $1; sub(/:$/, "", section); next }
                # Qt names the positionals Arguments and writes "-h, --help" where CLI11 has "-h,--help".
                (section == "Options" || section == "Positionals" || section == "Arguments") && /^  [^ ]/ {
                  gsub(/, -/, ",-"); print (section == "Options" ? section : "Positionals"), $1 }' <<<"$help")
done

for option in "${tagged_options[@]}"; do
  # A here-string, not a pipe: grep -q ends at the first match, and under pipefail the writer's
  # SIGPIPE would fail the check at random.
  grep -qxF -- "$option" <<<"$(printf '%s\n' "${printed_options[@]}")" ||
    problem "option $option has a tag under OPTIONS, but no --help of $program_name prints it"
done
# Exit tables as rows of "CODE meaning", one per line, with single spaces.
single_spaced() { sed -E 's/^ +//; s/ +/ /g; s/ +$//'; }
# The rows of the table "Exit status of COMMAND:" in a --help text: "  0  meaning", wrapped lines
# indented below it.
help_exit_rows() {
  awk -v want="Exit status of $1:" '
    function flush() { if (row != "") print row; row = "" }
    /^[^ ]/ { flush(); inside = ($0 == want); next }
    inside && /^  [0-9]+  / { flush(); row = $0; next }
    inside && /^     [^ ]/ { row = row " " $0; next }
    { flush(); inside = 0 }
    END { flush() }' <<<"$2" | single_spaced
}
# The page as groff lays it out, one paragraph a line (no wrapping, so no hyphens), plain ASCII.
rendered=$(groff -man -Tascii -P-cbou -rLL=2000n "$page" 2>/dev/null)
# The rows of the page's table for COMMAND: the tagged paragraphs of the subsection COMMAND of
# EXIT STATUS.
page_exit_rows() {
  awk -v want="$1" '
    /^[^ ]/ { section = $0; next }
    section != "EXIT STATUS" { next }
    /^   [^ ]/ { sub(/^ +/, ""); sub(/ +$/, ""); table = ($0 == want); next }
    table && /^ +[0-9]+ +[^ ]/ { print }' <<<"$rendered" | single_spaced
}
for command in "${commands[@]}"; do
  page_rows=$(page_exit_rows "$command")
  if [ -z "$page_rows" ]; then
    problem "no exit table for '$command' under EXIT STATUS"
    continue
  fi
  for invocation in "" "$command"; do
    help=$("$program" ${invocation:+"$invocation"} --help)
    help_rows=$(help_exit_rows "$command" "$help")
    [ "$help_rows" = "$page_rows" ] ||
      problem "the exit table of '$command' in '$program_name${invocation:+ $invocation} --help' differs from the page's:
$(diff <(echo "$page_rows") <(echo "$help_rows") || true)"
  done
done
exit $((problems > 0))
