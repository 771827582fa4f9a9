#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build for a bounded time from the seeds in tests/fuzz/seeds.
# Usage: runfuzz.sh FUZZ_BIN_DIR SECONDS_PER_TARGET [CORPUS_DIR]
# CORPUS_DIR keeps what each target found for the next run (default: a temporary folder).
# Prints each target's final coverage ("cov:", edges reached) and exits 77 (skipped) when the fuzz
# build is missing, 1 when a target found a failing input.
set -uo pipefail
bin=${1:?fuzz bin directory}
seconds=${2:-20}
seeds=$(cd "$(dirname "$0")" && pwd)/seeds
targets=(fuzz_reassembly fuzz_discovery fuzz_commands fuzz_http fuzz_rawview fuzz_console_receive fuzz_send_hex
         fuzz_panel_reply)

for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then
    echo "SKIPPED: $bin/$t is not built (scripts/build fuzz makes it; scripts/test does that first)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpora=${3:-$work/corpus}

status=0
summary=()
for t in "${targets[@]}"; do
  mkdir -p "$corpora/$t"
  echo "== $t: ${seconds}s"
  log="$work/$t.log"
  # Memory is bounded per input; the Qt-based targets carry Qt's own allocations, hence 2 GB.
  "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$work/$t-" "$corpora/$t" "$seeds/$t" >"$log" 2>&1
  rc=$?
  grep -E '^#[0-9]+ +DONE|^stat::|ERROR|SUMMARY' "$log" | tail -n 12
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n 1 | grep -Eo '[0-9]+')
  summary+=("$t cov=${cov:-?}")
  if [ $rc -ne 0 ]; then
    echo "FAILED: $t found a failing input:"
    for f in "$work/$t"-*; do [ -f "$f" ] && { echo "$f"; od -An -tx1 "$f" | head -n 20; }; done
    status=1
  fi
done
echo "== coverage (edges) after ${seconds}s each:"
printf '  %s\n' "${summary[@]}"
exit $status
