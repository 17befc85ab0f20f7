#!/usr/bin/env bash
# The manual page renders without a single mandoc message (errors, warnings and style notes),
# and the manual page and both completion scripts name every option that the tool's own --help
# lists, so a new option cannot be left out of them.
#   manpage_test.sh SOURCE_DIR BINARY
set -u
source_dir=$1
binary=$2
page="$source_dir/doc/zentrik-edr.8"
failures=0

if ! out=$(mandoc -T lint "$page" 2>&1) || [[ -n $out ]]; then
  echo "FAIL mandoc -T lint $page:"
  echo "$out"
  failures=$((failures + 1))
fi

help=$("$binary" --help)
mapfile -t options < <(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | LC_ALL=C sort -u)
if ((${#options[@]} < 2)); then
  echo "FAIL no options found in --help:"
  echo "$help"
  exit 1
fi

for option in "${options[@]}"; do
  # In mdoc an option is written ".Fl \-name" (the first dash comes from Fl).
  grep -qE -- "Fl \\\\-${option#--}( |$)" "$page" ||
    { echo "FAIL the manual page has no Fl entry for $option"; failures=$((failures + 1)); }
  grep -qE -- "(^|[ (])${option}( |\)|$)" "$source_dir/completions/zentrik-edr.bash" ||
    { echo "FAIL the bash completion does not offer $option"; failures=$((failures + 1)); }
  grep -qE -- "[{,'\"]${option}(=|\[|,|\})" "$source_dir/completions/_zentrik-edr" ||
    { echo "FAIL the zsh completion does not describe $option"; failures=$((failures + 1)); }
done

if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "manual page clean; ${#options[@]} options in the page and both completions"
