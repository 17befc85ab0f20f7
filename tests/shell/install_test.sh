#!/usr/bin/env bash
# `make install` and `make uninstall` into a staging directory (DESTDIR), for several PREFIXes:
# exactly the tool, its manual page and its two completion scripts land under DESTDIR/PREFIX with
# their modes and contents, the manual page and the completions are where man, bash-completion
# and zsh look for them, a second install over the first works, and uninstall removes those four
# files and nothing else (files of other software in the same directories stay).
#   install_test.sh SOURCE_DIR BINARY
set -u
source_dir=$1
binary=$2
# Started from a make recipe (`make test`), the parent's job server is not ours to use.
unset MAKEFLAGS MFLAGS MAKELEVEL

failures=0
fail() {
  echo "FAIL [$case_name] $*"
  failures=$((failures + 1))
}

# The staging directory has a space in its name, as packagers' build paths sometimes do.
work=$(mktemp -d "${TMPDIR:-/tmp}/zentrik install.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

run_make() { make --no-print-directory -s -C "$source_dir" INSTALL_BINARY="$binary" "$@"; }

# Every non-directory entry under $1, relative to it, sorted.
files_under() { (cd "$1" && find . -not -type d | sed 's|^\./||' | LC_ALL=C sort); }

# What is installed, with the mode and the source it is a copy of.
installed=(
  "bin/zentrik-edr 755 $binary"
  "share/man/man8/zentrik-edr.8 644 $source_dir/doc/zentrik-edr.8"
  "share/zsh/site-functions/_zentrik-edr 644 $source_dir/completions/_zentrik-edr"
  "share/bash-completion/completions/zentrik-edr 644 $source_dir/completions/zentrik-edr.bash"
)

# PREFIX as given to make ("" leaves it to the Makefile's default) and the one expected.
prefixes=(
  "|/usr/local"
  "/usr|/usr"
  "/opt/zentrik edr|/opt/zentrik edr"
)

for entry in "${prefixes[@]}"; do
  given=${entry%%|*}
  prefix=${entry#*|}
  case_name="PREFIX=${given:-(default)}"
  stage="$work/stage"
  rm -rf "$stage"
  mkdir -p "$stage"
  prefix_args=()
  [[ -n $given ]] && prefix_args=(PREFIX="$given")
  root="$stage$prefix"

  # Files of other software in the directories that the installation shares.
  mkdir -p "$root/bin" "$root/share/bash-completion/completions"
  echo "other tool" >"$root/bin/other-tool"
  echo "other completion" >"$root/share/bash-completion/completions/other-tool"
  foreign=$(printf '%s\n' bin/other-tool share/bash-completion/completions/other-tool)

  for round in first second; do
    if ! out=$(run_make install DESTDIR="$stage" "${prefix_args[@]}" 2>&1); then
      fail "$round make install failed: $out"
      continue 2
    fi
  done

  expected=$( (printf '%s\n' "$foreign"; for item in "${installed[@]}"; do echo "${item%% *}"; done) |
    LC_ALL=C sort)
  [[ $(files_under "$root") == "$expected" ]] ||
    fail "files under $root: $(files_under "$root" | tr '\n' ' ')"
  # Nothing outside DESTDIR/PREFIX: the only other entries are the directories leading to it.
  outside=$(cd "$stage" && find . -mindepth 1 | sed 's|^\./|/|' | while IFS= read -r path; do
    [[ $path == "$prefix" || $path == "$prefix"/* || $prefix == "$path"/* ]] || echo "$path"
  done)
  [[ -z $outside ]] || fail "installed outside the prefix: $outside"

  for item in "${installed[@]}"; do
    read -r relative mode source <<<"$item"
    source=${item#* * }
    path="$root/$relative"
    [[ -f $path && ! -L $path ]] || { fail "$relative is not a regular file"; continue; }
    [[ $(stat -c %a "$path") == "$mode" ]] || fail "$relative has mode $(stat -c %a "$path"), not $mode"
    cmp -s "$path" "$source" || fail "$relative differs from $source"
  done

  out=$("$root/bin/zentrik-edr" --version 2>&1)
  [[ $out == "zentrik-edr 2.0.2" ]] || fail "installed tool --version printed: $out"

  # Found where each consumer looks: man's section 8, bash-completion's loader through
  # XDG_DATA_DIRS, zsh's completion system through fpath.
  out=$(mman -M "$root/share/man" -w 8 zentrik-edr 2>/dev/null)
  [[ $out == "$root/share/man/man8/zentrik-edr.8" ]] || fail "man does not find the page: $out"
  out=$(XDG_DATA_DIRS="$root/share" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion && __load_completion zentrik-edr &&
    complete -p zentrik-edr' 2>&1)
  [[ $out == "complete -F _zentrik_edr zentrik-edr" ]] || fail "bash-completion does not load it: $out"
  out=$(ZENTRIK_FPATH="$root/share/zsh/site-functions" zsh -f -c '
    fpath=("$ZENTRIK_FPATH" $fpath); autoload -Uz compinit; compinit -u -D
    print -r -- ${_comps[zentrik-edr]-}' 2>&1)
  [[ $out == "_zentrik-edr" ]] || fail "zsh's compinit does not find it: $out"

  for round in first second; do
    out=$(run_make uninstall DESTDIR="$stage" "${prefix_args[@]}" 2>&1) ||
      fail "$round make uninstall failed: $out"
  done
  [[ $(files_under "$stage") == "$(printf '%s\n' "$foreign" | sed "s|^|${prefix#/}/|" | LC_ALL=C sort)" ]] ||
    fail "left after uninstall: $(files_under "$stage" | tr '\n' ' ')"
  [[ $(cat "$root/bin/other-tool") == "other tool" ]] || fail "uninstall changed bin/other-tool"
done

# A relative PREFIX is refused before anything is written.
case_name="PREFIX=relative"
rm -rf "$work/stage"
mkdir -p "$work/stage"
if out=$(run_make install DESTDIR="$work/stage" PREFIX=usr/local 2>&1); then
  fail "make install accepted a relative PREFIX"
fi
[[ $out == *"PREFIX must be an absolute path, not 'usr/local'"* ]] || fail "message: $out"
[[ -z $(find "$work/stage" -mindepth 1) ]] || fail "wrote: $(find "$work/stage" -mindepth 1)"

if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "install and uninstall as expected"
