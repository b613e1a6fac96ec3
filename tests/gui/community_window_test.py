#!/usr/bin/env python3
"""The News and Events pages in the real launcher window: korvi-drive --windows with the real core, whose
feeds and backend calls are served by korvi-portal-stand-in from the community pages' fixture (the wiki's
changelog and the portal's events feed included). A probe signs in, reads the patch notes and answers an
event; the pictures go to the folder given as the third argument. Exit 77 (skipped) without a display."""
import json
import os
import subprocess
import sys
import tempfile
import threading

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
fixture = os.path.join(here, '..', '..', 'ui', 'e2e', 'fixtures', 'community.json')
if not os.environ.get('DISPLAY'):
    print('skipped: no display')
    sys.exit(77)

failures = []
def check(ok, what, seen=None):
    print(('ok   ' if ok else 'FAIL ') + what + ('' if ok or seen is None else f'  (saw {str(seen)[:800]})'))
    if not ok:
        failures.append(what)

work = tempfile.mkdtemp(prefix='korvi-community-window-')
env = dict(os.environ, HOME=os.path.join(work, 'home'), XDG_DATA_HOME=os.path.join(work, 'home', '.local', 'share'),
           XDG_CONFIG_HOME=os.path.join(work, 'home', '.config'), XDG_CACHE_HOME=os.path.join(work, 'home', '.cache'),
           NO_AT_BRIDGE='1')
for d in ('XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME'):
    os.makedirs(env[d], exist_ok=True)
os.makedirs(shots, exist_ok=True)
log = os.path.join(work, 'requests.jsonl')

portal = subprocess.Popen([stand_in, '--fixture', fixture, '--log', log, '--lifetime', '300'],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
seams = json.loads(portal.stdout.readline())
args = [drive, '--windows', '--data-dir', os.path.join(work, 'data'), '--ca', seams['ca'],
        '--probe', os.path.join(here, 'community_probe.js'), '--shots', shots]
for c in seams['connect']:
    args += ['--connect', c]
run = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

reports = []
def read():
    for line in run.stdout:
        try:
            v = json.loads(line)
        except ValueError:
            continue
        if 'probe' in v:
            reports.append(v['probe'])
            if isinstance(v['probe'], dict) and v['probe'].get('done'):
                break
reader = threading.Thread(target=read, daemon=True)
reader.start()
reader.join(120)
run.stdin.close()
try:
    run.wait(30)
except subprocess.TimeoutExpired:
    run.kill()
portal.stdin.close()
portal.wait(10)

final = reports[-1] if reports and isinstance(reports[-1], dict) and reports[-1].get('done') else {}
check(bool(final), 'the probe ran to its end', reports or run.stderr.read()[-2000:])
check('error' not in final, 'every step of the walk held', [final.get('error'), final.get('page')])
check(final.get('notes') == 25, 'the News page shows 25 patch notes from the wiki stand-in', final.get('notes'))
check(final.get('first') is True and final.get('twentySixth') is False, 'the newest is shown and the 26th heading never')
check(final.get('evil') is None, 'nothing from the changelog ran', final.get('evil'))
check(final.get('answered') is True, 'the answer shows on the card')
check(final.get('violations') == [], 'no content security policy violation', final.get('violations'))
check(final.get('errors') == [], 'no page error', final.get('errors'))

with open(log) as f:
    seen = [json.loads(line) for line in f if line.strip()]
check(any(r['path'] == '/api/pages/reference/changelog' and r['region'] is None for r in seen),
      'the patch notes came from the wiki host', [r['path'] for r in seen])
rsvp = [r for r in seen if r['path'] == '/api/events/charity-run/rsvp']
check(len(rsvp) == 1 and rsvp[0]['method'] == 'POST' and rsvp[0]['region'] == 'en' and rsvp[0]['body'] == {'status': 'going'}
      and bool(rsvp[0]['bearer']), 'the answer reached the portal once, with the session', rsvp)
check(any(r['path'] == '/api/events/upcoming' for r in seen), 'the events feed came from the portal')
check(len([p for p in os.listdir(shots) if p.startswith('window-')]) >= 2, 'pictures of both pages', os.listdir(shots))
subprocess.run(['rm', '-rf', work])
print('PASS' if not failures else 'FAILED')
sys.exit(1 if failures else 0)
