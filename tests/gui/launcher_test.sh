#!/usr/bin/env bash
# dvn-launcher itself under the current display: it starts and shows its window "Korvi" with the
# configured size limits; closing the window keeps the launcher running in the tray; a second start,
# even with garbage arguments, brings the window back to the front and exits 0 at once.
# Exit 77 (skipped) without a display or xdotool.
set -uo pipefail
launcher="$1"
[ -n "${DISPLAY:-}" ] || { echo "skipped: no display"; exit 77; }
command -v xdotool >/dev/null || { echo "skipped: no xdotool"; exit 77; }

work="$(mktemp -d /tmp/korvi-launcher-test.XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

failures=0
check() {  # check "what" command...
  local what="$1"; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
our_window() {  # the visible window titled exactly "Korvi" that belongs to the first start
  local w
  for w in $(xdotool search --onlyvisible --name '^Korvi$' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$pid" ] && { echo "$w"; return 0; }
  done
  return 1
}
wait_for() {  # wait_for seconds command...
  local limit=$(($1 * 10)); shift
  for _ in $(seq "$limit"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
mapped() { xwininfo -id "$win" | grep -q "Map State: IsViewable"; }
unmapped() { xwininfo -id "$win" | grep -q "Map State: IsUnMapped"; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ]; }
has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
second_start() {  # runs a second start with the given arguments; must end with 0 (it hands over and ends)
  timeout 60 "$launcher" "$@" >"$work/second.log" 2>&1
}

"$launcher" >"$work/first.log" 2>&1 &
pid=$!
# The window is looked up once and kept: a second lookup could land while the window is being mapped.
win=""
grab_window() { win="$(our_window)"; }
check "the launcher shows its window" wait_for 60 grab_window
[ -n "$win" ] || { cat "$work/first.log"; exit 1; }
check "the window is titled Korvi and at least 960 x 620" \
  bash -c "xprop -id $win WM_NORMAL_HINTS | grep -q 'minimum size: 960 by 620'"
check "the window has no native frame" bash -c "xprop -id $win _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0'"
check "the window carries the launcher's icon in its three sizes" \
  bash -c "[ \"\$(xprop -len 2000000 -id $win _NET_WM_ICON | grep -ao 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')\" = 'Icon (32 x 32) Icon (128 x 128) Icon (256 x 256) ' ]"
icons="$XDG_RUNTIME_DIR/net.drovanel.launcher/icons"
check "the tray's icon is written to a private folder" \
  bash -c "[ \"\$(stat -c %a '$icons')\" = 700 ] && cmp -s '$icons/dvn-launcher.png' '$(dirname "$0")/../../config/icons/32x32.png'"

if has_wm; then
  check "the window is active after start" wait_for 60 active
  xdotool windowactivate --sync "$win" >/dev/null 2>&1
  xdotool key alt+F4
  check "closing the window hides it" wait_for 60 unmapped
  check "the launcher keeps running in the tray" kill -0 "$pid"
  check "a second start exits 0" second_start
  check "the second start shows the hidden window again" wait_for 60 mapped
  check "and makes it the active window" wait_for 60 active
  xdotool windowminimize --sync "$win" >/dev/null 2>&1
  check "a second start with --autostart exits 0" second_start --autostart
  check "the minimised window comes back" wait_for 60 mapped
else
  echo "note: no window manager; closing, minimising and activation are not checked"
fi

long_arg="$(head -c 100000 /dev/zero | tr '\0' 'a')"
check "a second start with garbage arguments exits 0" second_start --autostart $'\xff\xfe\x01' "$long_arg" ''
check "the window is still shown" mapped
check "the first launcher still runs" kill -0 "$pid"
count="$(pgrep -c -u "$(id -u)" -f "^$launcher" || true)"
check "only one launcher process remains" test "$count" = 1

# A stranger on the socket that sends nothing, or garbage, must not hang or crash the launcher.
if command -v python3 >/dev/null; then
  python3 - "$XDG_RUNTIME_DIR/net.drovanel.launcher.sock" <<'PY'
import socket, sys
for payload in (b"", b"garbage\x00\xff" * 1000, b"KORVI-SI1\n" + b"x" * 70000):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    try:
        s.sendall(payload)
        s.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    s.close()
PY
  check "a second start after garbage on the socket exits 0" second_start
  check "the launcher survived the garbage" kill -0 "$pid"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- first launcher's output"; cat "$work/first.log"
  echo "--- last second start's output"; cat "$work/second.log"
  exit 1
fi
echo PASS
