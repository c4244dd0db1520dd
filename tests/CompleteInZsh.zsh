#!/usr/bin/env zsh
# CompleteInZsh.zsh COMPLETION_DIR LINE: prints what zsh's completion system offers for the last
# word of LINE, typed with a tab into an interactive zsh in the current folder: one candidate a
# line, unquoted, sorted. The caller bounds the time.
zmodload zsh/zpty || exit 2
local dir=$1 line=$2
local setup=$(mktemp)
cat >$setup <<SETUP
PROMPT= RPROMPT=
fpath=(${(q)dir} \$fpath)
autoload -Uz compinit && compinit -u -D
bindkey '^I' complete-word
zstyle ':completion:*' list-grouped false
zstyle ':completion:*' insert-tab false
# Every candidate that a completion function adds is printed as well, for the caller to read.
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a __hits
  builtin compadd -A __hits "\$@"
  local hit
  for hit in \$__hits; do print -r -- "@candidate@\$hit"; done
  builtin compadd "\$@"
}
finish() { print -r -- '@finished@'; exit }
comppostfuncs=(finish)
print -r -- '@ready@'
SETUP
zpty z zsh -f -i
zpty -w z "source ${(q)setup}"
local text= chunk
while zpty -r z chunk; do
  text+=$chunk
  [[ $text == *'@ready@'* ]] && break
done
zpty -w -n z "$line"$'\t'
text=
while zpty -r z chunk; do
  text+=$chunk
  [[ $text == *'@finished@'* ]] && break
done
zpty -d z
rm -f $setup
text=${${text//$'\r'/}//@candidate@/$'\n'@candidate@}
local -a lines=(${(f)text})
lines=(${(M)lines:#@candidate@*})
lines=(${(Q)${(uo)lines#@candidate@}})
print -rl -- $lines
