#!/usr/bin/env bash
# `--stats threats` and `--stats logs` on large files, against jq, wc -l and tail -n 20.
#   bench/stats-bench.sh [BUILD_DIR]     default: build/bench (as `make bench` leaves it)
# The data (a 1 GiB threats.jsonl, a 4 GiB logs.jsonl) is generated once into BUILD_DIR/data and
# kept. Each command runs WARMUPS times, then RUNS times (defaults 1 and 3; the commands of a
# millisecond, whose times a busy machine scatters more, SHORT_RUNS times, default 31); the table
# shows the medians of the CPU time (user + system: what the run costs the machine) and of the
# wall time, and the largest peak memory. Output goes to /dev/null.
#   BASELINE=path/to/zentrik-edr  also runs that build of the tool (an older one) on the same files
#   and compares.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
warmups=${WARMUPS:-1}
runs=${RUNS:-3}
short_runs=${SHORT_RUNS:-31}
threats_mib=${THREATS_MIB:-1024}
logs_mib=${LOGS_MIB:-4096}

for tool in jq wc tail; do
  command -v "$tool" >/dev/null || { echo "stats-bench.sh: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done
for bin in zentrik-edr gen_event_files run_measure; do
  [[ -x "$build/$bin" ]] || { echo "stats-bench.sh: $build/$bin is missing; run make bench" >&2; exit 1; }
done

data="$build/data"
mkdir -p "$data"
generate() {  # kind size_mib
  local file="$data/$1.jsonl"
  if [[ ! -f "$file" || $(stat -c %s "$file") -lt $(($2 << 20)) ]]; then
    echo "generating $file ($2 MiB)..." >&2
    "$build/gen_event_files" "$1" "$file.tmp" "$2"
    mv "$file.tmp" "$file"
  fi
}
generate threats "$threats_mib"
generate logs "$logs_mib"

# An installation of the tool whose data directory is the generated data.
install="$build/stats-install"
mkdir -p "$install"
cp "$build/zentrik-edr" "$install/"
ln -sfn "$data" "$install/data"
threats="$data/threats.jsonl"
logs="$data/logs.jsonl"
# The same tool on a 1 MiB log file, to show that --stats logs does not depend on the file size.
small="$build/stats-install-small"
mkdir -p "$small/data"
cp "$build/zentrik-edr" "$small/"
head -c $((1 << 20)) "$logs" >"$small/data/logs.jsonl"
baseline=${BASELINE:-}
if [[ -n "$baseline" ]]; then
  base_install="$build/stats-install-baseline"
  mkdir -p "$base_install"
  cp "$baseline" "$base_install/zentrik-edr"
  ln -sfn "$data" "$base_install/data"
fi

jq_summary='reduce (inputs | .["rule.severity"] | ascii_downcase) as $s
  ({critical: 0, high: 0, medium: 0, low: 0}; if has($s) then .[$s] += 1 else . end)'

declare -A cpu wall rss
measure() {  # name command...
  local name=$1
  shift
  read -r w c _ _ m < <(cd "${dir:-$install}" &&
    NO_COLOR=1 "$build/run_measure" "${warm:-$warmups}" "${count:-$runs}" "$@")
  cpu[$name]=$c wall[$name]=$w rss[$name]=$m
  awk -v n="$name" -v c="$c" -v w="$w" -v m="$m" 'BEGIN { printf "%-36s %10.6f %10.6f %10.1f\n", n, c, w, m / 1024 }'
}

echo "threats.jsonl: $(($(stat -c %s "$threats") >> 20)) MiB, $(wc -l < "$threats") lines;" \
  "logs.jsonl: $(($(stat -c %s "$logs") >> 20)) MiB; $warmups warm-up, median of $runs runs" \
  "($short_runs for the commands of a millisecond)"
echo
printf '%-36s %10s %10s %10s\n' "command" "cpu s" "wall s" "peak MiB"
measure "zentrik-edr --stats threats" ./zentrik-edr --stats threats
measure "zentrik-edr --stats threats -l crit" ./zentrik-edr --stats threats --level critical
if [[ -n "$baseline" ]]; then
  dir=$base_install measure "baseline --stats threats" ./zentrik-edr --stats threats
  dir=$base_install measure "baseline --stats threats -l crit" ./zentrik-edr --stats threats --level critical
fi
measure "jq severity summary" jq -n "$jq_summary" "$threats"
measure "wc -l threats.jsonl" wc -l "$threats"
short() { warm=3 count=$short_runs measure "$@"; }
short "zentrik-edr --stats logs" ./zentrik-edr --stats logs
dir=$small short "zentrik-edr --stats logs (1 MiB file)" ./zentrik-edr --stats logs
short "tail -n 20 logs.jsonl" tail -n 20 "$logs"
short "zentrik-edr --version (start cost)" ./zentrik-edr --version
if [[ -n "$baseline" ]]; then
  dir=$base_install short "baseline --stats logs" ./zentrik-edr --stats logs
  dir=$base_install short "baseline --version (start cost)" ./zentrik-edr --version
fi
echo

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# verdict A OP K B: whether A OP K*B holds ("ge" or "le").
verdict() {
  awk -v a="$1" -v op="$2" -v k="$3" -v b="$4" \
    'BEGIN { ok = op == "ge" ? a >= k * b : a <= k * b; print ok ? "met" : "NOT met" }'
}
all=${cpu["zentrik-edr --stats threats"]}
crit=${cpu["zentrik-edr --stats threats -l crit"]}
jqc=${cpu["jq severity summary"]}
wcc=${cpu["wc -l threats.jsonl"]}
lg=${cpu["zentrik-edr --stats logs"]}
tl=${cpu["tail -n 20 logs.jsonl"]}
echo "CPU time ratios (target):"
echo "  jq / --stats threats            $(ratio "$jqc" "$all")x  (>= 40: $(verdict "$jqc" ge 40 "$all"))"
echo "  jq / --stats threats -l crit    $(ratio "$jqc" "$crit")x  (>= 40: $(verdict "$jqc" ge 40 "$crit"))"
echo "  --stats threats / wc -l         $(ratio "$all" "$wcc")x  (<= 10: $(verdict "$all" le 10 "$wcc"))"
echo "  --stats threats -l crit / wc -l $(ratio "$crit" "$wcc")x  (<= 10: $(verdict "$crit" le 10 "$wcc"))"
echo "  --stats logs / tail -n 20       $(ratio "$lg" "$tl")x  (<= 2: $(verdict "$lg" le 2 "$tl"))"
if [[ -n "$baseline" ]]; then
  ball=${cpu["baseline --stats threats"]}
  bcrit=${cpu["baseline --stats threats -l crit"]}
  echo "  --stats threats / baseline      $(ratio "$all" "$ball")x  (<= 1.15: $(verdict "$all" le 1.15 "$ball"))"
  echo "  --stats threats -l crit / base  $(ratio "$crit" "$bcrit")x  (<= 1.15: $(verdict "$crit" le 1.15 "$bcrit"))"
fi
echo "Peak memory (target < 32 MiB): --stats threats $((${rss["zentrik-edr --stats threats"]} / 1024)) MiB," \
  "--stats logs $((${rss["zentrik-edr --stats logs"]} / 1024)) MiB"
