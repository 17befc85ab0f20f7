#!/usr/bin/env bash
# Runs the bash completion of zentrik-edr in bash itself, non-interactively: sources the script,
# sets COMP_WORDS and COMP_CWORD as bash would for each line of completion_cases.txt, calls the
# completion function and compares COMPREPLY with the expected candidates. Each case runs twice:
# with "=" in COMP_WORDBREAKS (bash's default, "--stats=th" arrives as three words) and without
# it (one word, whose candidates then carry the "--stats=" prefix).
#   bash_completion_test.sh SOURCE_DIR
set -u
source_dir=$1
script="$source_dir/completions/zentrik-edr.bash"
cases="$source_dir/tests/shell/completion_cases.txt"

# shellcheck source=/dev/null
source "$script" || { echo "cannot source $script"; exit 1; }
if [[ "$(complete -p zentrik-edr 2>&1)" != "complete -F _zentrik_edr zentrik-edr" ]]; then
  echo "the script does not register _zentrik_edr for zentrik-edr: $(complete -p zentrik-edr 2>&1)"
  exit 1
fi

failures=0
count=0

# Splits the typed text into COMP_WORDS the way bash does: at blanks, and, when `split_equals`,
# around each "=" (which becomes a word of its own). A trailing blank starts an empty word.
split_words() {
  local text=$1 split_equals=$2 word
  words=(zentrik-edr)
  read -r -a parts <<<"$text"
  for word in "${parts[@]}"; do
    if $split_equals && [[ $word == *=* ]]; then
      words+=("${word%%=*}" "=")
      [[ -n ${word#*=} ]] && words+=("${word#*=}")
    else
      words+=("$word")
    fi
  done
  [[ -z $text || $text == *" " ]] && words+=("")
}

sorted() { printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' '; }

while IFS='|' read -r typed expected_text; do
  [[ -z $typed || $typed == \#* ]] && continue
  read -r -a expected <<<"$expected_text"
  [[ ${expected[*]} == "-" ]] && expected=()
  for split_equals in true false; do
    count=$((count + 1))
    split_words "$typed" "$split_equals"
    want=("${expected[@]}")
    last=${words[${#words[@]} - 1]}
    # In one word, the candidates replace the whole "--option=value" word.
    if ! $split_equals && [[ $last == --*=* ]]; then
      want=()
      for candidate in "${expected[@]}"; do want+=("${last%%=*}=$candidate"); done
    fi
    if $split_equals; then COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'; else COMP_WORDBREAKS=$' \t\n"\'><;|&(:'; fi
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE="zentrik-edr $typed"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=(unchanged)
    _zentrik_edr zentrik-edr "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    status=$?
    got=$(sorted "${COMPREPLY[@]}")
    wanted=$(sorted "${want[@]}")
    if [[ $status -ne 0 || $got != "$wanted" ]]; then
      failures=$((failures + 1))
      printf 'FAIL [zentrik-edr %s] (words: %s; "=" splits: %s)\n  expected: %s\n  got:      %s (status %d)\n' \
        "$typed" "$(printf '<%s>' "${words[@]}")" "$split_equals" "$wanted" "$got" "$status"
    fi
  done
done <"$cases"

if ((count == 0)); then
  echo "no cases read from $cases"
  exit 1
fi
if ((failures > 0)); then
  echo "$failures of $count completions wrong"
  exit 1
fi
echo "$count completions as expected"
