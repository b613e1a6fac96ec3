#!/usr/bin/env python3
"""The sign-in and account pages in the real launcher window: korvi-drive --windows with the real core,
its backend calls served by korvi-portal-stand-in from the same fixture as the Chromium run. A probe
signs in with a two-step code, opens the account page and signs out; the pictures go to the folder
given as the third argument. Exit 77 (skipped) without a display."""
import json
import os
import subprocess
import sys
import tempfile
import threading

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
fixture = os.path.join(here, '..', '..', 'ui', 'e2e', 'fixtures', 'account.json')
if not os.environ.get('DISPLAY'):
    print('skipped: no display')
    sys.exit(77)

failures = []
def check(ok, what, seen=None):
    print(('ok   ' if ok else 'FAIL ') + what + ('' if ok or seen is None else f'  (saw {str(seen)[:800]})'))
    if not ok:
        failures.append(what)

work = tempfile.mkdtemp(prefix='korvi-account-window-')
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
        '--probe', os.path.join(here, 'account_probe.js'), '--shots', shots]
for c in seams['connect']:
    args += ['--connect', c]
run = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

reports, events = [], []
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
        elif 'event' in v:
            events.append(v['event'])
reader = threading.Thread(target=read, daemon=True)
reader.start()
reader.join(90)
run.stdin.close()
try:
    run.wait(30)
except subprocess.TimeoutExpired:
    run.kill()
portal.stdin.close()
portal.wait(10)

final = reports[-1] if reports and isinstance(reports[-1], dict) and reports[-1].get('done') else {}
check(bool(final), 'the probe ran to its end', reports or run.stderr.read()[-2000:])
check('error' not in final, 'every step of the walk held', final.get('error'))
check({'step': 'code'} in reports, 'the portal\'s 428 brought the two-step code', reports)
check(final.get('home') is True, 'the code signed in and the page went on to /home')
check(final.get('accountUser') == 'ana', 'the account page shows the account from the portal', final.get('accountUser'))
check(final.get('deviceText') == '<b>Desk PC</b>', 'a device name from the portal is shown as text', final.get('deviceText'))
check(final.get('signedOut') is True, 'signing out leads back to /login')
check(final.get('violations') == [], 'no content security policy violation', final.get('violations'))
check(final.get('errors') == [], 'no page error', final.get('errors'))

with open(log) as f:
    seen = [json.loads(line) for line in f if line.strip()]
logins = [r for r in seen if r['path'] == '/api/launcher/login']
check([r['region'] for r in logins][:2] == ['en', 'en'], 'both sign-in steps went to the KorviRP portal', logins)
check(len(logins) >= 2 and logins[1]['body'].get('twofa') == '123456' and 'twofa' not in logins[0]['body'],
      'the code went with the second step only', logins)
check(all(r['body'].get('password') == '***' for r in logins), 'the log masks the password')
check(any(r['path'] == '/api/settings/account/overview' and r['bearer'] for r in seen), 'the account page asked with the session')
check(any(r['path'] == '/api/launcher/logout' and r['region'] == 'en' for r in seen), 'sign-out revoked the session at the portal')
check(len([p for p in os.listdir(shots) if p.startswith('window-')]) >= 5, 'pictures of every screen', os.listdir(shots))
subprocess.run(['rm', '-rf', work])
print('PASS' if not failures else 'FAILED')
sys.exit(1 if failures else 0)
