#!/bin/sh
# Starts Chromium for the browser scripts. Chromium starts in a session of its own, which a scheduler that
# groups sessions weighs apart from the one that runs the scripts: KORVI_BROWSER_PRIORITY (a nice value)
# sets the priority of that session too.
if [ -n "${KORVI_BROWSER_PRIORITY:-}" ]; then
  echo "$KORVI_BROWSER_PRIORITY" >/proc/self/autogroup 2>/dev/null || true
fi
exec /usr/bin/chromium "$@"
