#!/usr/bin/env bash
# Times whole runs of the tool on the demo installation: `--services` (five launchctl queries
# through the stand-in) and `--config` (locating and showing config.toml).
#   bench/run-cli.sh [INSTALL_DIR]    default: build/demo-install, made by `make demo` if absent
# Extra hyperfine options can be passed in HYPERFINE_ARGS, e.g. HYPERFINE_ARGS="--runs 50".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
install_dir=${1:-$root/build/demo-install}

if ! command -v hyperfine >/dev/null 2>&1; then
  echo "run-cli.sh: hyperfine is missing; run scripts/install-deps" >&2
  exit 1
fi
if [[ ! -x "$install_dir/zentrik-edr" ]]; then
  echo "run-cli.sh: no tool in $install_dir; building the demo installation" >&2
  make -C "$root" demo ARGS=--version >/dev/null
fi
install_dir=$(cd "$install_dir" && pwd)

# The runs query the simulated jobs; a copy of their states keeps the installation untouched.
state_dir=$(mktemp -d)
trap 'rm -rf "$state_dir"' EXIT
cp -a "$install_dir/.launchd/." "$state_dir/"

cd "$install_dir"
export PATH="$root/platform-sim/bin:$PATH"
export LAUNCHCTL_SIM_STATE="$state_dir"
export NO_COLOR=1
# shellcheck disable=SC2086  # HYPERFINE_ARGS is a list of options
hyperfine --warmup 3 --shell=none ${HYPERFINE_ARGS:-} \
  --command-name "zentrik-edr --services" "./zentrik-edr --services" \
  --command-name "zentrik-edr --config" "./zentrik-edr --config"
