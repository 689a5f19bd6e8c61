#!/usr/bin/env bash
# Holds a program's manual page, its README section and its bash, zsh and fish
# completions to the options the program really accepts, so they cannot drift
# apart. The options come from the Options block that the program's --help
# prints (or, for ostrel-scan, which has no --help, from its parser's table):
# one option a line, "-x, --long VALUE  what it does", a blank line after.
#
#   check-program.sh SOURCE_DIR PROGRAM COMMAND [ARG...]
#
# COMMAND prints the Options block. Checked:
#   - the OPTIONS section of docs/man/PROGRAM.1 lists the same options, each
#     with a value name exactly where the program takes one;
#   - groff reads the page without a warning;
#   - the README names every long option;
#   - each shell, with its completion file loaded, offers exactly those
#     options after "PROGRAM -", and the files and folders of the table
#     below as arguments.
# The same holds for each command of the program (PROGRAM CMD, whose Options
# block "COMMAND's program CMD --help" prints), whose options the page lists
# under ".SS PROGRAM CMD" in its COMMANDS section.
set -uo pipefail
source_dir=$1 program=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
failures=0
fail() { printf '%s: %s\n' "$program" "$*" >&2; failures=$((failures + 1)); }

# What each shell must offer, in a folder holding sub/, saved.json and
# notes.txt: the words after the program (the last one, @/ standing for that
# folder, is the one being completed), then "=>" and the names offered.
completion_cases() {
  case $program in
    ostrel-scan | ostrel-scan-mpi) cat <<'CASES'
@/ => sub
--json @/ => sub
--tree-json @/ => saved.json sub
--progress-file @/ => notes.txt saved.json sub
--top '' =>
CASES
    ;;
    ostrel-view) cat <<'CASES'
@/ => saved.json sub
--benchmark-open @/ => saved.json sub
--diff @/ => saved.json sub
--history @/ => notes.txt saved.json sub
CASES
    ;;
    ostrel) cat <<'CASES'
@/ => sub
-x @/ => sub
--exclude '' =>
-X @/ => notes.txt saved.json sub
--exclude-from @/ => notes.txt saved.json sub
-f @/ => saved.json sub
-o @/ => notes.txt saved.json sub
-f saved.json -o @/ => notes.txt saved.json sub
'' => diff history sub
-x '' => sub
--diff @/ => saved.json sub
--history @/ => notes.txt saved.json sub
diff '' => saved.json sub
diff 3 @/ => saved.json sub
diff --top '' =>
diff --history @/ => notes.txt saved.json sub
history '' => sub
history --sizes @/ => sub
history --forget '' =>
history --history @/ => notes.txt saved.json sub
CASES
    ;;
    *) fail "no completion cases in ${BASH_SOURCE[0]}"; return 1 ;;
  esac
}

# The commands that the first argument names.
commands_of_program() {
  case $program in
    ostrel) echo diff history ;;
  esac
}

# "-X, --exclude-from FILE" -> "-X=" and "--exclude-from=": each option of an
# entry, marked with "=" when the entry names a value.
normalise_entry() {
  local entry=$1 word value="" names=()
  for word in ${entry//[,=\[\]]/ }; do
    if [[ $word =~ ^--?[A-Za-z0-9][-A-Za-z0-9]*$ ]]; then
      names+=("$word")
    elif [[ $word =~ ^[A-Z][A-Z0-9_.]*$ ]]; then
      value="="
    fi
  done
  ((${#names[@]})) && printf "%s$value\n" "${names[@]}"
}

options_from_help() {
  local line in_block=0
  while IFS= read -r line; do
    if [[ $line == Options:* ]]; then in_block=1; continue; fi
    ((in_block)) || continue
    [[ -z ${line// /} ]] && break
    line=${line#"${line%%[! ]*}"}              # leading blanks
    [[ $line == -* ]] || continue              # a description's second line
    normalise_entry "${line%%  *}"             # up to the gap before the description
  done
}

# The tag lines (after .TP) of the page's OPTIONS section, or of a command's
# subsection of COMMANDS, without roff.
options_from_page() {  # page [command]
  local line in_section=0 tag_next=0 section="" command=${2:-}
  while IFS= read -r line; do
    if [[ $line == .SH* ]]; then
      [[ $line =~ ^\.SH\ +\"?([A-Z]+) ]] && section=${BASH_REMATCH[1]} || section=""
      [[ -z $command && $section == OPTIONS ]] && in_section=1 || in_section=0
      continue
    fi
    if [[ -n $command && $section == COMMANDS && $line == .SS* ]]; then
      [[ $line =~ ^\.SS\ +\"?$program\ +$command([^-A-Za-z0-9]|$) ]] && in_section=1 || in_section=0
      continue
    fi
    ((in_section)) || continue
    if [[ $line == .TP* ]]; then tag_next=1; continue; fi
    ((tag_next)) || continue
    tag_next=0
    line=$(sed -e 's/\\f[BIRP]//g; s/\\f(..//g; s/\\-/-/g; s/\\&//g; s/"//g; s/^\.[A-Z]* *//' <<<"$line")
    normalise_entry "$line"
  done <"$1"
}

compare() {  # what, expected (sorted lines), got (sorted lines)
  [[ $2 == "$3" ]] && return 0
  fail "$1 differ from the program's options:"
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed -n 's/^</  missing: /p; s/^>/  not an option: /p' >&2
}

# Options and option names of the program (key ".") and of each command.
declare -A options names
page=$source_dir/docs/man/$program.1
readme=$source_dir/README.md
[[ -f $page ]] || fail "no manual page $page"
for command in "" $(commands_of_program); do
  if [[ -z $command ]]; then
    help=$("$@") || { fail "could not list its options: $*"; exit 1; }
  else
    help=$("$1" "$command" --help) || { fail "could not list the options of $command: $1 $command --help"; exit 1; }
  fi
  listed=$(options_from_help <<<"$help" | sort -u)
  [[ -n $listed ]] || { fail "no Options block in the output of $* ${command:+(command $command)}"; exit 1; }
  options[${command:-.}]=$listed
  names[${command:-.}]=$(sed 's/=$//' <<<"$listed" | sort -u)
  if [[ -f $page ]]; then
    compare "the options of ${command:+$program $command in }$page" "$listed" \
      "$(options_from_page "$page" "$command" | sort -u)"
  fi
  for name in $(grep -- '^--' <<<"${names[${command:-.}]}"); do
    grep -q -e "$name\b" "$readme" || fail "README.md does not mention $name"
  done
done
if [[ -f $page ]]; then
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff warns about $page: $warnings"
fi

# --- completions --------------------------------------------------------------
tmp=$(mktemp -d "${TMPDIR:-/tmp}/check-program-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/folder/sub"
touch "$tmp/folder/saved.json" "$tmp/folder/notes.txt"

complete_bash() {  # words...
  bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
    read -ra registered <<<"$(complete -p "$1")"
    for ((i = 0; i < ${#registered[@]}; i++)); do [[ ${registered[i]} == -F ]] && function=${registered[i + 1]}; done
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" || exit 1
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}"
    exit 0' bash "$source_dir/completions/bash/$program" "$@"
}
# The words as typed: those with other characters than these quoted, an empty
# last word as the space before it.
command_line() {
  local word line=""
  for word in "$@"; do
    [[ $word =~ ^[-A-Za-z0-9/._~]*$ ]] || word="'${word//\'/\'\\\'\'}'"
    line+="${line:+ }$word"
  done
  [[ -z ${*: -1} ]] && line+=" "
  printf '%s' "$line"
}
complete_zsh() {
  timeout 30 zsh -f "$here/complete-zsh.zsh" "$source_dir/completions/zsh" "$(command_line "$@")"
}
complete_fish() {
  timeout 30 fish --no-config -c 'source $argv[1]; and complete -C $argv[2]' \
    "$source_dir/completions/fish/$program.fish" "$(command_line "$@")"
}

# Descriptions, the folder and a trailing slash dropped: "sub", "--json".
offered_names() {
  local entry
  while IFS= read -r entry; do
    entry=${entry%%$'\t'*}
    entry=${entry%/}
    [[ -n $entry ]] && printf '%s\n' "${entry##*/}"
  done | sort -u
}

cases=$(completion_cases) || exit 1
# Words left empty are completed in the fixture folder.
cd "$tmp/folder" || exit 1
for shell in bash zsh fish; do
  file=$(case $shell in bash) echo "bash/$program" ;; zsh) echo "zsh/_$program" ;; fish) echo "fish/$program.fish" ;; esac)
  if [[ ! -f $source_dir/completions/$file ]]; then
    fail "no $shell completion completions/$file"
    continue
  fi
  for command in "" $(commands_of_program); do
    got=$(complete_$shell "$program" $command "-" | offered_names) ||
      fail "$shell failed to complete '$program ${command:+$command }-'"
    compare "the options $shell offers${command:+ to $command}" "${names[${command:-.}]}" "$got"
  done
  while IFS= read -r case_line; do
    eval "words=(${case_line%%=>*})"
    words[-1]=${words[-1]/#@\//$tmp/folder/}
    expected=$(tr ' ' '\n' <<<"${case_line#*=>}" | sed '/^$/d' | sort -u)
    got=$(complete_$shell "$program" "${words[@]}" | offered_names)
    [[ $got == "$expected" ]] ||
      fail "$shell offers for '$program ${case_line%%=>*}': [${got//$'\n'/ }], not [${expected//$'\n'/ }]"
  done <<<"$cases"
done

command_list=$(commands_of_program)
if ((failures)); then
  echo "$program: $failures problem(s) with its manual page, README or completions" >&2
  exit 1
fi
echo "$program: manual page, README and bash, zsh and fish completions list its $(wc -l <<<"${names[.]}") options${command_list:+ and those of $command_list}"
