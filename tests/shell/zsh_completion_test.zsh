#!/bin/zsh -f
# Runs the zsh completion of zentrik-edr in zsh itself: an interactive zsh -f in a pseudo-terminal
# (zsh/zpty), with only the completion system (compinit) and completions/ first in fpath, gets
# each line of completion_cases.txt typed followed by TAB. TAB is bound to a widget that runs
# complete-word and records the candidates that the completion functions offered (compadd is
# wrapped to note them) and the command line after completion; this script then compares them
# with the expected candidates. Where exactly one candidate is expected, the line must have been
# completed to it, followed by a space or by the "=" that zsh adds after an option taking a
# value.
#   zsh -f zsh_completion_test.zsh SOURCE_DIR
emulate -L zsh
setopt err_return no_unset pipe_fail extended_glob
zmodload zsh/zpty

source_dir=$1
cases_file=$source_dir/tests/shell/completion_cases.txt
work=$(mktemp -d "${TMPDIR:-/tmp}/zentrik-zsh-completion.XXXXXX")
trap 'zpty -d shell 2>/dev/null; rm -rf -- $work' EXIT

# Cases: the typed text and the expected candidates, sorted.
typeset -a typed_list expected_list
for line in "${(@f)$(<$cases_file)}"; do
  [[ -z $line || $line == \#* ]] && continue
  typed_list+=("${line%%|*}")
  typeset -a expected=(${(s: :)${line#*|}})
  [[ $expected == - ]] && expected=()
  expected_list+=("${(j: :)${(@o)expected}}")
done
(( $#typed_list )) || { print -r -- "no cases read from $cases_file"; exit 1 }

HOME=$work TERM=dumb zpty shell 'zsh -f -i'
send() { zpty -w shell "$1" }
send "PS1='' RPS1='' PS2=''; unsetopt auto_list auto_menu list_beep beep"
send "fpath=(${(q)source_dir}/completions \$fpath); autoload -Uz compinit; compinit -u -D"
# Calls that only ask which words match (-O, -A, -D) are passed through; the others add
# candidates, which are noted first.
send 'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi; local -a hits; builtin compadd -O hits "$@"; (( $#hits )) && print -rl -- $hits >> $ZENTRIK_OUT.m; builtin compadd "$@"; }'
send 'capture() { zle complete-word; print -r -- "$BUFFER" >| $ZENTRIK_OUT.line; BUFFER=""; : >| $ZENTRIK_OUT.done; }; zle -N capture; bindkey "^I" capture'

failures=0
for i in {1..$#typed_list}; do
  typed=${typed_list[i]}
  out=$work/case$i
  send "ZENTRIK_OUT=${(q)out}"
  zpty -w -n shell "zentrik-edr $typed"$'\t'
  # Waits for the widget's mark, reading what the shell prints so the terminal never fills.
  for attempt in {1..600}; do
    zpty -r -t shell junk >/dev/null 2>&1 || true
    [[ -e $out.done ]] && break
    sleep 0.05
  done
  if [[ ! -e $out.done ]]; then
    print -r -- "FAIL [zentrik-edr $typed]: the completion widget did not finish"
    (( failures += 1 ))
    break
  fi
  got=""
  [[ -s $out.m ]] && got=${(j: :)${(ou)${(f)"$(<$out.m)"}}}
  line_after=$(<$out.line)
  if [[ $got != ${expected_list[i]} ]]; then
    print -r -- "FAIL [zentrik-edr $typed]"
    print -r -- "  expected: ${expected_list[i]}"
    print -r -- "  got:      $got"
    (( failures += 1 ))
    continue
  fi
  if [[ -n ${expected_list[i]} && ${expected_list[i]} != *' '* ]]; then
    word=${typed##* }
    [[ $word == --*=* ]] && word=${word#*=}
    completed="zentrik-edr ${typed%$word}${expected_list[i]}"
    if [[ $line_after != "$completed "  && $line_after != "$completed=" ]]; then
      print -r -- "FAIL [zentrik-edr $typed]: completed to [$line_after], not [$completed]"
      (( failures += 1 ))
    fi
  fi
done

if (( failures > 0 )); then
  print -r -- "$failures of $#typed_list completions wrong"
  exit 1
fi
print -r -- "$#typed_list completions as expected"
