#!/usr/bin/env bash
# Runs every benchmark under bench/; each prints its ratio against a reference run last.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
for b in "$here"/build/bin/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || echo "bench $(basename "$b") failed"
done
for s in "$here"/bench/*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  bash "$s" || echo "bench $(basename "$s") failed"
done
