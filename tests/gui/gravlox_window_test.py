#!/usr/bin/env python3
"""The playable arcade in the real windows: korvi-drive --windows with the real core. The launcher window
opens the arcade's game page and presses Play; in the arcade window a solo match is started and played
through its first round. Once the player has played that round, a program named like FiveM starts, the
game watcher reports it running and the match pauses; the player then ends the match from the pause
menu. The result must be banked once into prefs.json.

The watcher reads the real process table (korvi-drive --process-table); ctest runs the test in a private
PID namespace (korvi-private-processes), so the table holds only the programs this test started and the
game is seen to start exactly when this test starts it.

Arguments: korvi-drive, korvi-portal-stand-in, korvi-fake-game, the folder for the pictures."""
import json
import os
import shutil
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import wait_for, walk  # noqa: E402

drive, stand_in, fake_game, shots = sys.argv[1:5]
# A picture left by an earlier run would start the game too soon.
for old in ('gravlox-round.png', 'gravlox-paused.png', 'gravlox-results.png'):
    if os.path.exists(os.path.join(shots, old)):
        os.remove(os.path.join(shots, old))
left = {}
started = []
stop = threading.Event()


def start_game_when_playing(work, env):
    """Starts the fake FiveM once the player has walked and fired through the first round: the arcade
    window takes its "gravlox-round" picture then. Loading the 3D scene can take long on a software
    renderer, so the start is keyed to the round, not to the time."""
    picture = os.path.join(shots, 'gravlox-round.png')
    exe = os.path.join(work, 'FiveM.exe')
    if not wait_for(lambda: os.path.exists(picture), 1200, stop):
        return
    started.append(subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL))


def prepare(work, env):
    os.makedirs(os.path.join(work, 'data'))
    # The copy is made now (a file is no process): once the round is played, only the start is left.
    shutil.copy(fake_game, os.path.join(work, 'FiveM.exe'))
    with open(os.path.join(work, 'data', 'prefs.json'), 'w') as f:
        json.dump({'prefs': {'closeToTray': False, 'language': 'en', 'minimiseOnPlay': False}}, f)
    env['KORVI_FAKE_GAME_LOG'] = os.path.join(work, 'game.log')
    threading.Thread(target=start_game_when_playing, args=(work, dict(env)), daemon=True).start()
    return ['--process-table']


def after(work):
    stop.set()
    for p in started:
        p.terminate()
        p.wait(5)
    path = os.path.join(work, 'data', 'prefs.json')
    if os.path.exists(path):
        with open(path) as f:
            doc = json.load(f)
        left['file'] = doc.get('prefs', doc) if isinstance(doc, dict) else doc


# On a slow machine the match takes minutes of frames; the probe ends the walk at once when the arcade
# window stops or stands still.
w = walk(drive, stand_in, shots, 'community.json', 'gravlox_probe.js', seconds=1200, prepare=prepare, after=after)
f = w.final
check = w.check

check(f.get('nextRank') == '4 levels to Survivor', 'the game page shows a fresh profile', f.get('nextRank'))
check(len(started) == 1, 'the fake FiveM started while the match ran', started)
profile = f.get('profile') or {}
best = (profile.get('bests') or {}).get('crash:classic') or {}
check(best.get('outcome') == 'quit' and best.get('round', 0) >= 1,
      'the match reached round 1, paused for the running game and was ended from the pause menu', best)
check('game:state' in w.events, 'the game watcher reported the running game', w.events)
stored = left.get('file') or {}
check((stored.get('gravlox') or {}).get('stats', {}).get('games') == 1, 'prefs.json holds the match once', stored.get('gravlox'))
check(stored.get('closeToTray') is False, "prefs.json keeps the launcher's settings", stored)
w.finish()
