#!/usr/bin/env bash
# The arcade's benches: milliseconds per simulation tick in Node and the web view (bench/arcade/run.mjs),
# then frames per second of the 2D and 3D views and the longest frame of a catch-up in Chromium
# (bench/arcade/frames.mjs). Each prints its ratios against its own reference runs.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
status=0
node "$here/bench/arcade/run.mjs" || status=1
node "$here/bench/arcade/frames.mjs" || status=1
exit $status
