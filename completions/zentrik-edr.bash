# bash completion of zentrik-edr, the administration tool of the Zentrik EDR Agent.
#
# The tool takes long options only. --config, --services and --response take an optional value
# (attached with "=" or as the next word when that word does not start with "-"); --stats and
# --level require one. Each option may be given once, so options already on the line are not
# offered again. Needs nothing of the bash-completion package, which loads this file by the
# command's name when it is installed in its completions directory.

_zentrik_edr() {
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]}
  local prev=""
  ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}
  COMPREPLY=()

  # The option whose value is being typed, and whether the value is attached with "=". With "="
  # in COMP_WORDBREAKS (bash's default) "--stats=th" arrives as three words, "--stats", "=" and
  # "th", and "--stats=" as two; without it, as the one word, whose reply then keeps the prefix.
  local option="" attached=false prefix=""
  if [[ $cur == "=" && $prev == --* ]]; then
    option=$prev attached=true cur=""
  elif [[ $prev == "=" ]] && ((cword > 1)); then
    option=${COMP_WORDS[cword - 2]} attached=true
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} attached=true prefix="${cur%%=*}=" cur=${cur#*=}
  else
    option=$prev
  fi

  local values="" optional=false
  case $option in
    --config) values="edit" optional=true ;;
    --stats) values="logs threats" ;;
    --level) values="all critical high medium low" ;;
    --services) values="status start stop restart" optional=true ;;
    --response) values="status enable disable" optional=true ;;
  esac

  # A detached optional value is only taken when it does not start with "-": such a word is the
  # next option instead.
  if [[ -n $values ]] && { $attached || ! $optional || [[ $cur != -* ]]; }; then
    local value
    for value in $values; do
      [[ $value == "$cur"* ]] && COMPREPLY+=("$prefix$value")
    done
    return 0
  fi
  $attached && return 0

  local -a options=(--setup --infos --config --stats --level --services --response --update
                    --restore-quarantine --help --version -h -V)
  local word candidate i used
  for candidate in "${options[@]}"; do
    [[ $candidate == "$cur"* ]] || continue
    used=false
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
      ((i == cword)) && continue
      word=${COMP_WORDS[i]}
      [[ ${word%%=*} == "$candidate" ]] && used=true && break
    done
    $used || COMPREPLY+=("$candidate")
  done
  return 0
}

complete -F _zentrik_edr zentrik-edr
