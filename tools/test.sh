#!/usr/bin/env bash
# Runs every test tier: a private D-Bus session with an unlocked keyring, Xvfb with a window
# manager, a fixture HOME, then three lanes:
#   - ctest of the main tree (unit, integration, gui), in the foreground;
#   - the interface tests (Vitest, then the Chromium scripts), which need no display;
#   - the sanitizer lane: build-asan (make asan-tree) at low priority, then its unit, integration and
#     recorder tests and the fuzzers, in surroundings of their own (display, keyring, sound, HOME),
#     so they share nothing with the main tree's tests.
# With 4 processors or more the lanes' tests run side by side, since most tests wait on windows,
# browsers and timers more than they compute. On fewer, the tests' own time-outs (a connection, a
# heartbeat) would have to hold against two other lanes' work, so there the three run one after another,
# and only the sanitizer build runs beside them.
# A background lane's output is printed in one piece once the lane ends; every phase prints its time
# ("test phase: ... took N s"), and the end lists them all.
# With arguments it runs that command in the same surroundings instead, e.g.
#   bash tools/test.sh ctest --test-dir build -R ClipShare
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${KORVI_TEST_SESSION:-}" ]; then
  export KORVI_TEST_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

work="$(mktemp -d /tmp/korvi-test.XXXXXX)"
cleanup() {
  [ -n "${sanitizer_pid:-}" ] && kill -- "-$sanitizer_pid" 2>/dev/null || true
  [ -n "${interface_pid:-}" ] && kill -- "-$interface_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${pulse_pid:-}" ] && kill "$pulse_pid" 2>/dev/null || true
  rm -rf "$work" ${lanes:+"$lanes"}
}
trap cleanup EXIT

# A lane runs in a session of its own (setsid), so that an interrupted run stops all of it. Where the
# kernel groups each session for the scheduler, nice only ranks processes within their own session and
# every session gets an even share, so a lane sets its session's priority too (the tests' own session
# keeps 0).
lane_priority() { echo "$1" >/proc/self/autogroup 2>/dev/null || true; }
export -f lane_priority

# Started before HOME moves to the fixture, so the build keeps the user's compiler cache, and before the
# surroundings are made, since the sanitizer tier makes its own.
if [ $# -eq 0 ]; then
  lanes="$(mktemp -d /tmp/korvi-lanes.XXXXXX)"
  if [ "$(nproc)" -ge 4 ]; then side_by_side=1; else side_by_side=0; fi
  # The sanitizer tier starts once it gets the lock on "$lanes/tier": at once side by side; else this
  # script holds the lock until the interface tests have ended.
  exec 9>"$lanes/tier"
  [ "$side_by_side" = 1 ] || flock 9
  setsid bash -c '
    start=$SECONDS
    lane_priority 10
    nice -n 10 make -C "$1" --no-print-directory asan-tree >"$2/asan-build.log" 2>&1
    rc=$?
    echo "test phase: sanitizer build (make asan-tree, at low priority) took $((SECONDS - start)) s"
    if [ "$rc" != 0 ]; then
      echo "the sanitizer tree did not build (make asan-tree); the end of its log:"
      tail -n 80 "$2/asan-build.log"
      exit 1
    fi
    flock "$2/tier" true
    lane_priority 0
    env -u KORVI_TEST_SESSION bash "$1/tools/test.sh" --sanitizer-tier' \
    _ "$here" "$lanes" >"$lanes/sanitizer.log" 2>&1 &
  sanitizer_pid=$!
fi

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Keyring: an unlocked login collection for libsecret.
eval "$(printf 'korvi-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

# Display: Xvfb plus a small window manager for the EWMH-based tests.
# Each service is waited for until it answers, for minutes at most: on a busy machine the display can take
# many seconds to accept clients, and a window manager started before that ends at once.
wait_until() {  # wait_until SECONDS COMMAND...: whether COMMAND succeeded within SECONDS
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}
# The server picks a free display number itself and writes it once it listens: runs that start at the
# same moment (the sanitizer lane beside the main tests) never take the same one.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_until 300 grep -q '^[0-9]' "$work/display" || { echo "test services: Xvfb did not start; its log:"; tail -n 20 "$work/xvfb.log"; }
export DISPLAY=":$(head -n 1 "$work/display")"
wait_until 300 xprop -root || { echo "test services: the display $DISPLAY does not answer; its log:"; tail -n 20 "$work/xvfb.log"; }
# The window manager is up once it names itself on the root window (tests that move and focus windows
# need it); one that ended before it got there is started again.
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wm_pid=""
wm_started() {
  if [ -z "$wm_pid" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
    openbox >>"$work/openbox.log" 2>&1 &
    wm_pid=$!
  fi
  wm_up
}
wait_until 300 wm_started || { echo "test services: no window manager on the display; its log:"; tail -n 20 "$work/openbox.log"; }

# Sound: a private PulseAudio daemon whose default sink is a null sink (the recorder listens to its
# monitor; the launcher's sounds play into it).
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
mkdir -p "$PULSE_RUNTIME_PATH"
# Without real-time scheduling or the CPU limiter: as root PulseAudio runs its sink thread real-time, and
# on a busy machine that thread catching up can starve the tests beside it on its core until the kernel
# throttles it, and the limiter can end the daemon in the middle of the run.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
  --realtime=no --high-priority=no --no-cpu-limit \
  --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
  --load="module-null-sink sink_name=korvi_null" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
wait_until 300 pactl info || { echo "test services: the sound server does not answer; its log:"; tail -n 20 "$work/pulse.log"; }

status=0
phase_start=$SECONDS
phase() {  # phase NAME: prints how long the phase that just ended took
  echo "test phase: $1 took $((SECONDS - phase_start)) s" | tee -a "$work/phases"
  phase_start=$SECONDS
}

# A window manager or sound server that ended during the tests explains the failures after it.
check_services() {
  kill -0 "$wm_pid" 2>/dev/null || { echo "test services: the window manager ended; its log:"; tail -n 20 "$work/openbox.log"; }
  kill -0 "$pulse_pid" 2>/dev/null || { echo "test services: the sound server ended; its log:"; tail -n 20 "$work/pulse.log"; }
}

# The sanitizer tier: the unit, integration and recorder tests of build-asan, then the fuzzers.
if [ "${1:-}" = --sanitizer-tier ]; then
  (
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    cd "$here/build-asan" && ctest --output-on-failure -L 'unit|integration' -j "$(nproc)" --timeout 600
  ) || status=1
  check_services
  phase "sanitizer tier (unit, integration)"
  if [ -x "$here/tools/fuzz.sh" ]; then
    bash "$here/tools/fuzz.sh" || status=1
    phase "fuzzers (from the sanitizer tree)"
  fi
  exit $status
fi

if [ $# -gt 0 ]; then
  "$@"
  exit $?
fi

# The interface lane: Vitest, then the browser scripts on the interface the build tree made (headless
# Chromium, no display). Side by side a little below the main tests, whose time-outs are kept while pages
# draw beside them; after them at their priority, since a page's first load on a busy machine has its own
# deadline to keep. Always without the right to raise a priority: as root, Chromium would lift its
# compositor threads above every test.
start_interface() {
  [ -f "$here/ui/package.json" ] || return 0
  # For the lane's processes, its session and the browser's own session.
  local priority=0
  [ "$side_by_side" = 0 ] || priority=5
  local lower=(nice -n "$priority")
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then lower+=(setpriv --bounding-set -sys_nice); fi
  setsid "${lower[@]}" bash -c '
    lane_priority "$2"
    export KORVI_BROWSER_PRIORITY="$2"
    start=$SECONDS
    status=0
    cd "$1/ui" && npm run --silent test || status=1
    echo "test phase: interface unit tests (Vitest) took $((SECONDS - start)) s"
    start=$SECONDS
    if [ -f "$1/build/ui-dist/index.html" ]; then
      (npm run --silent gen && KORVI_UI_DIST="$1/build/ui-dist" npm run --silent --ignore-scripts e2e) || status=1
    else
      npm run --silent e2e || status=1
    fi
    echo "test phase: interface browser scripts (Chromium) took $((SECONDS - start)) s"
    exit $status' _ "$here" "$priority" >"$lanes/interface.log" 2>&1 &
  interface_pid=$!
}

# wait_lane PID NAME: waits for a background lane and prints its output in one piece.
wait_lane() {
  local rc=0
  wait "$1" || rc=$?
  echo "===== $2 (ended $SECONDS s into the tests)"
  cat "$lanes/$2.log"
  [ "$rc" = 0 ] || { echo "===== $2: FAILED (exit code $rc)"; status=1; }
}

[ "$side_by_side" = 0 ] || start_interface
(cd "$here/build" && ctest --output-on-failure -j "$(nproc)" --timeout 300) || status=1
check_services
phase "ctest (unit, integration, gui)"
[ "$side_by_side" = 1 ] || start_interface
if [ -n "${interface_pid:-}" ]; then wait_lane "$interface_pid" interface; interface_pid=""; fi
flock -u 9
wait_lane "$sanitizer_pid" sanitizer
sanitizer_pid=""

if [ "$side_by_side" = 1 ]; then how="side by side"; else how="one after another"; fi
echo "test phases, the lanes $how ($SECONDS s in all):"
grep -h '^test phase: ' "$work/phases" "$lanes/interface.log" "$lanes/sanitizer.log" 2>/dev/null | sed 's/^test phase: /  /'
exit $status
