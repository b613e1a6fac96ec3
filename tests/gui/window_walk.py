"""What the Python window tests share: korvi-drive --windows with the real core, its backend calls served
by korvi-portal-stand-in from one of the Chromium run's fixtures, a probe script walking the interface,
and the checks on what the probe reported and what the portal saw."""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))


def wait_for(ready, limit, stop=None):
    """Waits until ready() holds, for at most `limit` seconds or until the event `stop` is set; whether it
    came to hold. For state that nothing announces (a file another program makes): it is looked at again
    as soon as a few milliseconds pass, so a slow machine only makes the wait longer."""
    until = time.monotonic() + limit
    stop = stop or threading.Event()
    pause = 0.001
    while not ready():
        if stop.is_set() or time.monotonic() >= until:
            return False
        stop.wait(pause)
        pause = min(pause * 2, 0.1)
    return True


class Walk:
    def __init__(self):
        self.failures = []
        self.reports = []  # every {"probe": ...} value, the final one last
        self.events = []   # the core's events while the probe walked
        self.final = {}    # the probe's last report once it ended with done
        self.seen = []     # the portal's request log

    def check(self, ok, what, seen=None):
        print(('ok   ' if ok else 'FAIL ') + what + ('' if ok or seen is None else f'  (saw {str(seen)[:800]})'))
        if not ok:
            self.failures.append(what)

    def finish(self):
        print('PASS' if not self.failures else 'FAILED')
        sys.exit(1 if self.failures else 0)


def walk(drive, stand_in, shots, fixture, probe, seconds=90, prepare=None, after=None):
    """Runs the probe through the launcher window against the portal stand-in serving ui/e2e/fixtures/FIXTURE
    (or FIXTURE itself when it is an absolute path). Exits 77 (skipped) without a display. Checks that the
    probe ended without an error, page error or policy violation; the caller checks the rest on the
    returned Walk.

    prepare(work, env), when given, runs before the driver starts, with the run's folder (the data folder
    is work/data, the home work/home) and its environment, which it may change; it answers a list of
    further driver arguments. after(work), when given, runs once the driver has ended and before the run's
    folder is removed, to end what the run started and read what it left."""
    if not os.environ.get('DISPLAY'):
        print('skipped: no display')
        sys.exit(77)
    w = Walk()
    work = tempfile.mkdtemp(prefix='korvi-window-walk-')
    env = dict(os.environ, HOME=os.path.join(work, 'home'), XDG_DATA_HOME=os.path.join(work, 'home', '.local', 'share'),
               XDG_CONFIG_HOME=os.path.join(work, 'home', '.config'), XDG_CACHE_HOME=os.path.join(work, 'home', '.cache'),
               NO_AT_BRIDGE='1')
    for d in ('XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME'):
        os.makedirs(env[d], exist_ok=True)
    os.makedirs(shots, exist_ok=True)
    log = os.path.join(work, 'requests.jsonl')
    extra = prepare(work, env) if prepare else []

    portal = subprocess.Popen([stand_in, '--fixture', os.path.join(here, '..', '..', 'ui', 'e2e', 'fixtures', fixture),
                               '--log', log, '--lifetime', str(max(300, seconds + 60))],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    seams = json.loads(portal.stdout.readline())
    args = [drive, '--windows', '--data-dir', os.path.join(work, 'data'), '--ca', seams['ca'],
            '--probe', os.path.join(here, probe), '--shots', shots] + list(extra)
    for c in seams['connect']:
        args += ['--connect', c]
    run = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    def read():
        for line in run.stdout:
            try:
                v = json.loads(line)
            except ValueError:
                continue
            if 'probe' in v:
                w.reports.append(v['probe'])
                if isinstance(v['probe'], dict) and v['probe'].get('done'):
                    break
            elif 'event' in v:
                w.events.append(v['event'])
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    reader.join(seconds)
    run.stdin.close()
    try:
        run.wait(30)
    except subprocess.TimeoutExpired:
        run.kill()
    portal.stdin.close()
    portal.wait(10)
    if after:
        after(work)

    last = w.reports[-1] if w.reports else None
    w.final = last if isinstance(last, dict) and last.get('done') else {}
    w.check(bool(w.final), 'the probe ran to its end', w.reports or run.stderr.read()[-2000:])
    w.check('error' not in w.final, 'every step of the walk held', [w.final.get('error'), w.final.get('page')])
    w.check(w.final.get('violations') == [], 'no content security policy violation', w.final.get('violations'))
    w.check(w.final.get('errors') == [], 'no page error', w.final.get('errors'))
    with open(log) as f:
        w.seen = [json.loads(line) for line in f if line.strip()]
    subprocess.run(['rm', '-rf', work])
    return w
