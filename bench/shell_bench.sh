#!/usr/bin/env bash
# The desktop shell against a bare WebKitGTK program (bench/shell/webkit_reference.cpp: one window,
# one page from a custom scheme, script messages with reply), A B A B, median of 5 runs each:
#   start-up: exec to the first command answered (launcher: korvi_bench_launcher_probe, the product's
#             start path with the real interface, without single instance);
#   memory:   idle RSS of the whole process tree (core plus web processes) and of the core alone, with
#             the window shown (launcher: dvn-launcher itself), 8 s after start; and the headless core
#             (korvi-drive, no reference) idle 2 s after its first answer;
#   channel:  round trip page -> core -> page for app_info, small and with a 64 KiB argument.
# Ratios are printed last. Runs under Xvfb (xvfb-run) when no display is set.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${KORVI_BUILD_DIR:-$here/build}/bin"
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a bash "$0" "$@"; fi
for b in korvi_bench_webkit_reference korvi_bench_launcher_probe dvn-launcher korvi-drive; do
  [ -x "$bin/$b" ] || { echo "missing $bin/$b"; exit 1; }
done
work="$(mktemp -d /tmp/korvi-shell-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
runs=5

now_ns() { python3 -c 'import time; print(time.monotonic_ns())'; }
startup_ms() {  # program -> ms from exec to its first answered command; the program is ended then
  local t0 out line fd pid
  t0=$(now_ns)
  exec {fd}< <(exec timeout 60 "$@" 2>/dev/null)
  pid=$!
  out=
  while read -r -u "$fd" line; do
    case $line in first_answer_ns*) out=${line#* }; break ;; esac
  done
  kill "$pid" 2>/dev/null
  exec {fd}<&-
  [ -n "$out" ] && echo $(((out - t0) / 1000000)) || echo NA
}
roundtrip() {  # program -> "small big" microseconds per call
  timeout 120 "$@" --roundtrip 2>/dev/null | grep -m1 '^roundtrip' |
    python3 -c 'import json,sys; d=json.loads(sys.stdin.read().split(" ",1)[1]); print(d["smallUs"], d["bigUs"])'
}
tree_rss_kb() {  # pid -> "tree core" RSS in KiB
  python3 - "$1" <<'PY'
import os, sys
root = int(sys.argv[1])
kids = {}
for p in os.listdir('/proc'):
    if not p.isdigit(): continue
    try:
        with open(f'/proc/{p}/stat') as f: ppid = int(f.read().rsplit(')', 1)[1].split()[1])
    except OSError: continue
    kids.setdefault(ppid, []).append(int(p))
def rss(p):
    try:
        with open(f'/proc/{p}/status') as f:
            for line in f:
                if line.startswith('VmRSS:'): return int(line.split()[1])
    except OSError: pass
    return 0
total, todo = 0, [root]
while todo:
    p = todo.pop(); total += rss(p); todo += kids.get(p, [])
print(total, rss(root))
PY
}
idle_rss() {  # program args -> "tree core" KiB after 8 s
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 8
  tree_rss_kb "$pid"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
}
headless_rss_kb() {  # -> RSS in KiB of korvi-drive idle 2 s after its first answer
  local d="$work/drive" line pid fd
  rm -rf "$d"; mkdir -p "$d"
  mkfifo "$d/in"
  exec {fd}< <(exec "$bin/korvi-drive" --data-dir "$d/data" <"$d/in" 2>/dev/null)
  pid=$!
  exec 9>"$d/in"
  echo '{"id":1,"window":"main","cmd":"app_info","args":{}}' >&9
  read -r -t 30 -u "$fd" line
  sleep 2
  awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo NA
  exec 9>&-
  wait "$pid" 2>/dev/null
  exec {fd}<&-
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "NA"}'; }

: >"$work/s_a"; : >"$work/s_b"; : >"$work/m_a"; : >"$work/m_b"; : >"$work/r_a"; : >"$work/r_b"; : >"$work/h"
for i in $(seq $runs); do
  startup_ms "$bin/korvi_bench_launcher_probe" >>"$work/s_a"
  startup_ms "$bin/korvi_bench_webkit_reference" >>"$work/s_b"
  roundtrip "$bin/korvi_bench_launcher_probe" >>"$work/r_a"
  roundtrip "$bin/korvi_bench_webkit_reference" >>"$work/r_b"
  idle_rss "$bin/dvn-launcher" >>"$work/m_a"
  idle_rss "$bin/korvi_bench_webkit_reference" --idle >>"$work/m_b"
  headless_rss_kb >>"$work/h"
done

sa=$(median <"$work/s_a"); sb=$(median <"$work/s_b")
ta=$(cut -d' ' -f1 "$work/m_a" | median); tb=$(cut -d' ' -f1 "$work/m_b" | median)
ca=$(cut -d' ' -f2 "$work/m_a" | median); cb=$(cut -d' ' -f2 "$work/m_b" | median)
ra=$(cut -d' ' -f1 "$work/r_a" | median); rb=$(cut -d' ' -f1 "$work/r_b" | median)
ba=$(cut -d' ' -f2 "$work/r_a" | median); bb=$(cut -d' ' -f2 "$work/r_b" | median)
ha=$(median <"$work/h")
echo "start-up to first answer: launcher ${sa} ms, reference ${sb} ms"
echo "idle RSS, process tree: launcher $((ta / 1024)) MiB, reference $((tb / 1024)) MiB; core alone: launcher $((ca / 1024)) MiB, reference $((cb / 1024)) MiB"
echo "idle RSS of the headless core (korvi-drive after its first answer): ${ha} KiB"
echo "round trip app_info: launcher ${ra} us, reference ${rb} us; with 64 KiB: launcher ${ba} us, reference ${bb} us"
echo "reference: bare WebKitGTK program (bench/shell/webkit_reference.cpp), medians of $runs runs, A B A B"
python3 - "$sa" "$sb" "$ta" "$tb" "$ha" "$ra" "$rb" "$ba" "$bb" <<'PY'
import sys
sa, sb, ta, tb, ha, ra, rb, ba, bb = sys.argv[1:]
def ratio(a, b):
    try: return f"{float(a) / float(b):.2f}x"
    except (ValueError, ZeroDivisionError): return "NA"
def mb(kib):
    try: return f"{int(kib) * 1024 / 1e6:.1f} MB"
    except ValueError: return "NA"
try: extra = f"{(int(ta) - int(tb)) * 1024 / 1e6:+.1f} MB"
except ValueError: extra = "NA"
print(f"ratio start-up {ratio(sa, sb)} (goal <= 1.3x); tree RSS {extra} over the reference (goal <= +40 MB), "
      f"headless core {mb(ha)} (goal <= 30 MB); round trip {ratio(ra, rb)}, 64 KiB {ratio(ba, bb)} (goal <= 1.25x)")
PY
