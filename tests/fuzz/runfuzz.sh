#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build for a bounded time from a few seed inputs.
# Usage: runfuzz.sh FUZZ_BIN_DIR SECONDS. Exit 77 (skipped) when the fuzz build is missing.
set -uo pipefail
bin=${1:?fuzz bin directory}
seconds=${2:-20}
targets=(fuzz_reassembly fuzz_discovery)

for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then
    echo "SKIPPED: $bin/$t is not built (scripts/build fuzz makes it; scripts/test does that first)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zeros() { for ((i = 0; i < $1; i++)); do printf '\x00'; done; }
mkdir -p "$work/fuzz_reassembly.seed" "$work/fuzz_discovery.seed"
# A status request frame, and two frames back to back (first byte: piece size).
{ printf '\x46\xf0\xf0\x00\x01'; zeros 64; printf '\xf0\xf0\x3f'; } > "$work/fuzz_reassembly.seed/status"
{ printf '\x07\xf0\xf0\x00\x01'; zeros 64; printf '\xf0\xf0\x3f\xf0\xf0\x00\x01'; zeros 64; printf '\xf0\xf0\x3f'; } \
  > "$work/fuzz_reassembly.seed/two"
# A probe and an address-set request for the module's factory hardware address.
{ printf 'VORKA TECH INC.'; zeros 5; } > "$work/fuzz_discovery.seed/probe"
{ printf 'VORKA TECH INC.\x00\x02\x00\x00\x00\x00\x1a\x2b\x3c\x4d\x5e\x0a\x00\x00\x07\xff\xff\xff\x00'; } \
  > "$work/fuzz_discovery.seed/set"

status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t.corpus"
  echo "== $t: ${seconds}s"
  if ! "$bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
       -artifact_prefix="$work/$t-" "$work/$t.corpus" "$work/$t.seed" 2>&1 | tail -n 25; then
    echo "FAILED: $t found a crashing input:"
    for f in "$work/$t"-*; do [ -f "$f" ] && { echo "$f"; od -An -tx1 "$f" | head -n 20; }; done
    status=1
  fi
done
exit $status
