#!/usr/bin/env python3
"""Home, the library, a whole Play run and the game pages in the real launcher window, as window_walk runs
it, with the portal stand-in serving tests/gui/fixtures/play-portal.json. Beside it: the connection check's
game probe answered by a loopback game server, FiveM started through a fake fivem: link handler
(registered with xdg-mime in the run's home) that runs a copy of korvi-fake-game named FiveM.exe, which
the game watcher sees on the real process table (korvi-drive --process-table), and a fake mtasa: handler.
The probe signs in, reads home and the library, presses Play and follows the dialog into the city, then
tries Switch to FiveM and MTA's Join now.

Arguments: korvi-drive, korvi-portal-stand-in, korvi-fake-game, the folder for the pictures.
ctest runs it in a private PID namespace (korvi-private-processes): the process table holds only the
programs this test started."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, fake_game, shots = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))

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

left = {}  # what the run left behind, read before its folder goes


def prepare(work, env):
    data_home = env['XDG_DATA_HOME']
    env['KORVI_FAKE_GAME_LOG'] = os.path.join(work, 'game.log')
    # Nothing minimises or hides the window while the probe watches it.
    os.makedirs(os.path.join(work, 'data'))
    with open(os.path.join(work, 'data', 'prefs.json'), 'w') as f:
        json.dump({'prefs': {'minimiseOnPlay': False, 'closeToTray': False}}, f)
    # FiveM in its usual place; the fivem: handler logs the link and runs it, the mtasa: one only logs.
    fivem_dir = os.path.join(data_home, 'FiveM')
    os.makedirs(os.path.join(fivem_dir, 'FiveM.app'))
    fivem_exe = os.path.join(fivem_dir, 'FiveM.exe')
    shutil.copy(fake_game, fivem_exe)
    scripts = {
        'fivem': f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{work}/fivem.log'\nexec '{fivem_exe}' \"$@\"\n",
        'mtasa': f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{work}/mtasa.log'\n",
    }
    apps = os.path.join(data_home, 'applications')
    os.makedirs(apps, exist_ok=True)
    for scheme, script in scripts.items():
        program = os.path.join(work, f'fake-{scheme}.sh')
        with open(program, 'w') as f:
            f.write(script)
        os.chmod(program, 0o700)
        with open(os.path.join(apps, f'korvi-test-{scheme}.desktop'), 'w') as f:
            f.write(f'[Desktop Entry]\nType=Application\nName=Fake {scheme}\nExec={program} %u\n'
                    f'MimeType=x-scheme-handler/{scheme};\nNoDisplay=true\n')
        subprocess.run(['xdg-mime', 'default', f'korvi-test-{scheme}.desktop', f'x-scheme-handler/{scheme}'], env=env, check=True)
    return ['--desktop-opener', '--process-table',
            '--connect', 'play.korvirp.drovanel.net:30120=' + game_at, '--connect', 'voice.korvirp.drovanel.net:30150=' + game_at,
            '--resolve', 'play.korvirp.drovanel.net=127.0.0.1', '--resolve', 'voice.korvirp.drovanel.net=127.0.0.1']


def after(work):
    # End every copy of the fake game that the handler started, and keep what the handlers logged.
    def lines(name):
        path = os.path.join(work, name)
        return open(path).read().split('\n') if os.path.exists(path) else []
    left['games'] = [json.loads(line) for line in lines('game.log') if line.strip()]
    for g in left['games']:
        try:
            os.kill(g['pid'], signal.SIGTERM)
        except OSError:
            pass
    left['fivem'] = [line for line in lines('fivem.log') if line]
    left['mtasa'] = [line for line in lines('mtasa.log') if line]


w = walk(drive, stand_in, shots, os.path.join(here, 'fixtures', 'play-portal.json'), 'play_probe.js', seconds=150,
         prepare=prepare, after=after)
game.close()
final, check = w.final, w.check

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

check(left.get('fivem') == ['fivem://connect/play.korvirp.drovanel.net:30120'], 'one fivem: link to the main server', left.get('fivem'))
check([g['args'] for g in left.get('games', [])] == [['fivem://connect/play.korvirp.drovanel.net:30120']],
      'FiveM started once, from its link', left.get('games'))
check(left.get('mtasa') == ['mtasa://mta.korvirp.drovanel.net:22003'], 'one mtasa: link to the MTA server', left.get('mtasa'))
check('game:state' in w.events, 'the watcher reported the game', w.events)
check(len(probes) >= 1, 'the connection check probed the game server', probes)
polls = [r for r in w.seen if r['path'] == '/api/launcher/presence']
check(any(r['query'] == {'character': '1'} and r['bearer'] and r['region'] == 'en' for r in polls),
      'the portal was asked where the player is, with the session', polls)
for picture in ('window-home', 'window-library', 'window-play-starting', 'window-play-in-city', 'window-korvirp', 'window-mta'):
    check(os.path.exists(os.path.join(shots, picture + '.png')), 'picture ' + picture)
w.finish()
