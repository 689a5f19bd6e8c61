#!/usr/bin/env zsh
# Prints, one a line, the completions that zsh offers for a command line, as
# a person pressing Tab after it would get them: an interactive zsh on a
# pseudo-terminal loads the completion functions of FPATH_DIR with compinit,
# is sent the line and a Tab, and reports what its completion added.
#
#   complete-zsh.zsh FPATH_DIR 'ostrel-scan --'
emulate -L zsh
zmodload zsh/zpty || exit 1
local fpath_dir=$1 line=$2
local setup=$(mktemp "${TMPDIR:-/tmp}/complete-zsh-XXXXXX")
trap 'rm -f $setup' EXIT

cat >$setup <<SETUP
PROMPT='' RPROMPT='' PS2=''
unsetopt zle_bracketed_paste 2>/dev/null
fpath=(${(q)fpath_dir} \$fpath)
autoload -Uz compinit && compinit -u -D
# Each call that adds matches prints them; calls that only compute (-O, -A,
# -D) are the completion system's own bookkeeping.
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a added
  builtin compadd -A added "\$@"
  local match
  for match in \$added; do print -r -- "MATCH:\$match"; done
  builtin compadd "\$@"
}
__report_done() { print -r -- 'COMPLETION-DONE'; exit }
comppostfuncs=(__report_done)
SETUP

zpty completion "zsh -f -i"
zpty -w completion "source ${(q)setup}"
zpty -w -n completion "$line"$'\t'
local output chunk
while zpty -r completion chunk; do
  output+=$chunk
  [[ $output == *COMPLETION-DONE* ]] && break
done
zpty -d completion
[[ $output == *COMPLETION-DONE* ]] || { print -u2 "zsh did not complete: $line"; exit 1 }
# The first match may share its line with the echo of what was typed.
local -a lines=(${(M)${(f)output//$'\r'/}:#*MATCH:*})
(( $#lines )) && print -rl -- ${lines##*MATCH:}
exit 0
