#!/usr/bin/env python3
"""Home, library and a whole Play run in the real launcher window: korvi-drive --windows with the real
core, its backend calls and feeds served by korvi-portal-stand-in from tests/gui/fixtures/play-portal.json,
the connection check's game probe answered by a loopback game server, and FiveM started through a fake
fivem: link handler (registered with xdg-mime in a fixture home) that runs a copy of korvi-fake-game
named FiveM.exe, which the game watcher sees on the real process table. A probe signs in, reads home
and the library, presses Play and follows the dialog into the city.

Arguments: korvi-drive, korvi-portal-stand-in, korvi-fake-game, the folder for the pictures.
Exit 77 (skipped) without a display. It runs alone: while it lasts a program named like the game runs."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

drive, stand_in, fake_game, shots = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
fixture = os.path.join(here, 'fixtures', 'play-portal.json')
if not os.environ.get('DISPLAY'):
    print('skipped: no display')
    sys.exit(77)

failures = []
def check(ok, what, seen=None):
    print(('ok   ' if ok else 'FAIL ') + what + ('' if ok or seen is None else f'  (saw {str(seen)[:800]})'))
    if not ok:
        failures.append(what)

work = tempfile.mkdtemp(prefix='korvi-play-window-')
home = os.path.join(work, 'home')
env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, '.local', 'share'),
           XDG_CONFIG_HOME=os.path.join(home, '.config'), XDG_CACHE_HOME=os.path.join(home, '.cache'),
           NO_AT_BRIDGE='1', KORVI_FAKE_GAME_LOG=os.path.join(work, 'game.log'))
for d in ('XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME'):
    os.makedirs(env[d], exist_ok=True)
os.makedirs(shots, exist_ok=True)
data = os.path.join(work, 'data')
os.makedirs(data)
# Nothing minimises or hides the window while the probe watches it.
with open(os.path.join(data, 'prefs.json'), 'w') as f:
    json.dump({'prefs': {'minimiseOnPlay': False, 'closeToTray': False}}, f)

# FiveM: a copy of the fake game in its usual place, and a fivem: handler that logs the link and runs it.
fivem_dir = os.path.join(env['XDG_DATA_HOME'], 'FiveM')
os.makedirs(os.path.join(fivem_dir, 'FiveM.app'))
fivem_exe = os.path.join(fivem_dir, 'FiveM.exe')
shutil.copy(fake_game, fivem_exe)
handler_log = os.path.join(work, 'handler.log')
handler = os.path.join(work, 'fake-fivem.sh')
with open(handler, 'w') as f:
    f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{handler_log}'\nexec '{fivem_exe}' \"$@\"\n")
os.chmod(handler, 0o700)
mta_log = os.path.join(work, 'mtasa.log')
mta_handler = os.path.join(work, 'fake-mtasa.sh')
with open(mta_handler, 'w') as f:
    f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{mta_log}'\n")
os.chmod(mta_handler, 0o700)
apps = os.path.join(env['XDG_DATA_HOME'], 'applications')
os.makedirs(apps)
for scheme, program in (('fivem', handler), ('mtasa', mta_handler)):
    with open(os.path.join(apps, f'korvi-test-{scheme}.desktop'), 'w') as f:
        f.write(f'[Desktop Entry]\nType=Application\nName=Fake {scheme}\nExec={program} %u\n'
                f'MimeType=x-scheme-handler/{scheme};\nNoDisplay=true\n')
    subprocess.run(['xdg-mime', 'default', f'korvi-test-{scheme}.desktop', f'x-scheme-handler/{scheme}'], env=env, check=True)

# The game server's info port, as the connection check probes it.
probes = []
game = socket.socket()
game.bind(('127.0.0.1', 0))
game.listen(8)
def serve_game():
    while True:
        try:
            conn, _ = game.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(5)
            request = b''
            try:
                while b'\r\n\r\n' not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    request += chunk
                probes.append(request.decode('latin-1'))
                conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n'
                             b'{"enhancedHostSupport":true,"resources":["korvi"],"server":"FXServer","vars":{"sv_maxClients":"128"}}')
            except OSError:
                pass
threading.Thread(target=serve_game, daemon=True).start()
game_at = f'127.0.0.1:{game.getsockname()[1]}'

log = os.path.join(work, 'requests.jsonl')
portal = subprocess.Popen([stand_in, '--fixture', fixture, '--log', log, '--lifetime', '300'],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
seams = json.loads(portal.stdout.readline())
args = [drive, '--windows', '--desktop-opener', '--data-dir', data, '--ca', seams['ca'],
        '--probe', os.path.join(here, 'play_probe.js'), '--shots', shots,
        '--connect', 'play.korvirp.drovanel.net:30120=' + game_at, '--connect', 'voice.korvirp.drovanel.net:30150=' + game_at,
        '--resolve', 'play.korvirp.drovanel.net=127.0.0.1', '--resolve', 'voice.korvirp.drovanel.net=127.0.0.1']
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
            events.append(v)
reader = threading.Thread(target=read, daemon=True)
reader.start()
reader.join(150)

# End every copy of the fake game that the handler started, then the driver and the stand-in.
started = []
if os.path.exists(env['KORVI_FAKE_GAME_LOG']):
    with open(env['KORVI_FAKE_GAME_LOG']) as f:
        started = [json.loads(line) for line in f if line.strip()]
for g in started:
    try:
        os.kill(g['pid'], signal.SIGTERM)
    except OSError:
        pass
run.stdin.close()
try:
    run.wait(30)
except subprocess.TimeoutExpired:
    run.kill()
portal.stdin.close()
portal.wait(10)
game.close()

final = reports[-1] if reports and isinstance(reports[-1], dict) and reports[-1].get('done') else {}
check(bool(final), 'the probe ran to its end', reports or run.stderr.read()[-2000:])
check('error' not in final, 'every step of the walk held', final.get('error'))
check((final.get('jump') or [])[:2] == ['character:Ana Kovač', 'gravlox:Gravlox'],
      'Jump back in starts with the newest character, then Gravlox', final.get('jump'))
check('character:Ivo <b>Ban</b>' in (final.get('jump') or []), 'a name from the portal is shown as text', final.get('jump'))
check(final.get('news') == ['Server move', 'Spring update'], 'news and blog merged newest first, the junk entry skipped', final.get('news'))
check(not any('evil.example' in (c or '') for c in final.get('covers') or []), 'a cover off the community\'s domains is not loaded',
      final.get('covers'))
check('42 playing' in (final.get('showcaseStatus') or ''), 'the showcase shows the live status', final.get('showcaseStatus'))
check('You are going' in (final.get('nextEvent') or ''), 'the next event shows the player\'s answer', final.get('nextEvent'))
check('12 h' in (final.get('libraryRp') or '') and 'FiveM found' in (final.get('libraryRp') or ''),
      'the library counts the play time and finds FiveM', final.get('libraryRp'))
check(final.get('libraryTitle') == '6 games on your Korvi ID', 'the library\'s title', final.get('libraryTitle'))
steps = final.get('steps') or {}
check((steps.get('fivem') or '').startswith('ok: ') and 'FiveM found' in steps.get('fivem', ''), 'FiveM found by its link', steps)
check((steps.get('server') or '').startswith('ok: ') and 'play.korvirp.drovanel.net answered in' in steps.get('server', ''),
      'the server answered the connection check', steps)
check((steps.get('mods') or '').startswith('ok: ') and 'No mods needed' in steps.get('mods', ''),
      'the mods step passed without a catalogue on the file host', steps)
check((final.get('start') or '').startswith('ok: ') and 'FiveM is running' in final.get('start', ''), 'the watcher saw FiveM start',
      final.get('start'))
check((final.get('join') or '').startswith('ok: ') and 'You are in the city' in final.get('join', '')
      and 'Playing as Ana Kovač. Have a good session.' in final.get('join', ''), 'the presence poll found the player in the city',
      final.get('join'))
check(final.get('closed') is True, 'the dialog closed itself')
check('Ana Kovač' in (final.get('rpCharacters') or '') and '12 h' in (final.get('rpCharacters') or ''),
      'the roleplay page lists the characters with their play time', final.get('rpCharacters'))
check('Deliver three parcels' in (final.get('rpTasks') or '') and 'midnight UK time' in (final.get('rpTasks') or ''),
      'today\'s tasks of the newest character with the reset countdown', final.get('rpTasks'))
check(final.get('switchNote') == 'Could not bring FiveM to the front. Click it on the taskbar.',
      'Switch to FiveM explains that the game has no window to bring forward', final.get('switchNote'))
check(final.get('mtaNote') == 'MTA:SA is starting. Sign in with your Korvi ID when the server asks.' and final.get('mtaHeld') is True,
      'Join now starts MTA:SA and holds the button', [final.get('mtaNote'), final.get('mtaHeld')])
check(final.get('violations') == [], 'no content security policy violation', final.get('violations'))
check(final.get('errors') == [], 'no page error', final.get('errors'))

handled = open(handler_log).read().split() if os.path.exists(handler_log) else []
check(handled == ['fivem://connect/play.korvirp.drovanel.net:30120'], 'one fivem: link to the main server', handled)
check(len(started) == 1 and started[0]['args'] == ['fivem://connect/play.korvirp.drovanel.net:30120'],
      'FiveM started once, from its link', started)
mta_links = open(mta_log).read().split() if os.path.exists(mta_log) else []
check(mta_links == ['mtasa://mta.korvirp.drovanel.net:22003'], 'one mtasa: link to the MTA server', mta_links)
check(any(e['event'] == 'game:state' and e['payload'] == {'running': True} for e in events), 'the watcher reported the game')
check(len(probes) >= 1, 'the connection check probed the game server', probes)
with open(log) as f:
    seen = [json.loads(line) for line in f if line.strip()]
polls = [r for r in seen if r['path'] == '/api/launcher/presence']
check(any(r['query'] == {'character': '1'} and r['bearer'] and r['region'] == 'en' for r in polls),
      'the dialog asked the portal where the player is, with the session', polls)
for picture in ('window-home', 'window-library', 'window-play-starting', 'window-play-in-city', 'window-korvirp', 'window-mta'):
    check(os.path.exists(os.path.join(shots, picture + '.png')), 'picture ' + picture)
shutil.rmtree(work, ignore_errors=True)
print('PASS' if not failures else 'FAILED')
sys.exit(1 if failures else 0)
