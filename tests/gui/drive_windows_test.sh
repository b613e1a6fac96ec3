#!/usr/bin/env bash
# korvi-drive --windows: the line protocol with the real GTK shell. Requests are answered with the
# same grant and origin checks as the pages' own calls, and the driver ends when its input closes.
# Exit 77 (skipped) without a display.
set -uo pipefail
drive="$1"
[ -n "${DISPLAY:-}" ] || { echo "skipped: no display"; exit 77; }
work="$(mktemp -d /tmp/korvi-drive-windows.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

printf '%s\n' '{"id":1,"cmd":"app_info"}' \
  '{"id":2,"window":"gravlox","cmd":"launch_game","args":{"region":"en"}}' \
  '{"id":3,"origin":"https://evil.example","cmd":"app_info"}' \
  'not json' |
  timeout 60 "$drive" --windows --data-dir "$work/data" >"$work/out.jsonl" 2>"$work/err.log"
status=$?
failures=0
expect() {
  if grep -qF -- "$2" "$work/out.jsonl"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
[ "$status" -eq 0 ] && echo "ok   the driver ends with 0 when its input closes" || { echo "FAIL exit status $status"; failures=$((failures + 1)); }
expect "app_info answers" '{"id":1,"ok":{"version":"0.21.2"'
expect "the arcade window may not launch the game" '{"id":2,"err":"Command launch_game not allowed by ACL"}'
expect "a call from another origin is refused" '{"id":3,"err":"Command app_info not allowed by ACL"}'
expect "a line that is not JSON gets the protocol's refusal" '"err":"korvi-drive: a request is one JSON object per line"'
if [ "$failures" -ne 0 ]; then cat "$work/out.jsonl" "$work/err.log"; exit 1; fi
echo PASS
