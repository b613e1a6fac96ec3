#!/usr/bin/env python3
"""The arcade profile in the real windows: korvi-drive --windows with the real core. The launcher window
opens the arcade window; there the profile store records a match result and, after the launcher window
saved a setting of its own (from a copy that had lost the arcade profile), buys an item from a copy of the preferences that missed that change. The
saved prefs.json must hold the purchase and the launcher's setting, the arcade's saves must have changed
nothing but "gravlox", and the launcher window's copy must follow through "prefs:changed". Started again
on the prefs.json that run left, both windows must find the saved profile and the arcade change it.

Arguments: korvi-drive, korvi-portal-stand-in, the folder for the pictures."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1:4]
left = {}


def prepare(work, env):
    os.makedirs(os.path.join(work, 'data'))
    with open(os.path.join(work, 'data', 'prefs.json'), 'w') as f:
        json.dump({'prefs': {'closeToTray': False, 'notifySound': True, 'language': 'en'}}, f)
    return []


def after(work):
    path = os.path.join(work, 'data', 'prefs.json')
    if os.path.exists(path):
        with open(path) as f:
            doc = json.load(f)
        left['file'] = doc.get('prefs', doc) if isinstance(doc, dict) else doc


w = walk(drive, stand_in, shots, 'account.json', 'arcade_profile_probe.js', seconds=120, prepare=prepare, after=after)
f = w.final
check = w.check


def without(record, *keys):
    return {k: v for k, v in (record or {}).items() if k not in keys}


check(f.get('before') is None, 'a fresh launcher has no arcade profile', f.get('before'))
check(f.get('opened') is None, 'the launcher window opens the arcade window', f.get('opened'))
after_result = f.get('afterResult') or {}
result_profile = after_result.get('gravlox') or {}
check(result_profile.get('bones') == 500 and result_profile.get('v') == 1 and len(result_profile.get('settings', {}).get('keys', {})) == 21,
      "the arcade's match result reached the core as a whole profile", result_profile)
check(f.get('mainSaved') is True, "the launcher window saved its own setting")
check((f.get('afterMainSave') or {}).get('gravlox') == result_profile,
      "the launcher window's older copy did not roll the arcade profile back", (f.get('afterMainSave') or {}).get('gravlox'))

final = f.get('final') or {}
profile = final.get('gravlox') or {}
check(profile.get('bones') == 380 and profile.get('items') == {'phoenix': {'count': 1, 'armed': True}},
      'the purchase reached the core', profile)
check(final.get('notifySound') is False, "the launcher window's change survived the arcade's later save", final.get('notifySound'))
check(without(final, 'gravlox', 'notifySound') == without(after_result, 'gravlox', 'notifySound'),
      'nothing else changed', [without(final, 'gravlox'), without(after_result, 'gravlox')])
check(f.get('mainCopy') == profile and f.get('mainNotifySound') is False,
      "the launcher window's copy followed through prefs:changed", [f.get('mainCopy'), f.get('mainNotifySound')])
check(w.events.count('prefs:changed') >= 3, 'every save was announced', w.events.count('prefs:changed'))

stored = left.get('file') or {}
check(stored.get('gravlox') == profile, 'prefs.json holds the purchase', stored.get('gravlox'))
check(stored.get('notifySound') is False and stored.get('closeToTray') is False,
      "prefs.json keeps the launcher window's settings", without(stored, 'gravlox'))


# A restart on the prefs.json the first run left: both windows start from the saved profile.
def prepare_restart(work, env):
    os.makedirs(os.path.join(work, 'data'))
    with open(os.path.join(work, 'data', 'prefs.json'), 'w') as f:
        json.dump({'prefs': stored}, f)
    return []


left.clear()
again = walk(drive, stand_in, shots, 'account.json', 'arcade_profile_probe.js', seconds=120, prepare=prepare_restart, after=after)
check(again.final.get('before') == profile, 'after a restart the launcher window holds the saved profile', again.final.get('before'))
restarted = (again.final.get('final') or {}).get('gravlox') or {}
check(restarted == dict(profile, items={'phoenix': {'count': 1, 'armed': False}}),
      'after a restart the arcade window changed the saved profile, not a fresh one', restarted)
check((left.get('file') or {}).get('gravlox') == restarted, 'prefs.json holds that change', (left.get('file') or {}).get('gravlox'))
w.failures += again.failures
w.finish()
