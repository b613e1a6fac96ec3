#!/usr/bin/env python3
"""The city pages in the real launcher window: korvi-drive --windows with the real core, its backend
calls served by korvi-portal-stand-in from the same fixture as the Chromium run. A probe signs in,
walks the overview, characters, standing and tasks, properties, inventory and in-game settings pages,
saves a character's story and two settings; the portal's log shows the bodies that reached it. The
pictures go to the folder given as the third argument."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
w = walk(drive, stand_in, shots, 'city.json', 'city_probe.js', seconds=150)
f = w.final
w.check(f.get('overviewUser') == 'ana', 'the overview shows the account from the portal', f.get('overviewUser'))
w.check(f.get('points') == '120', 'the points add the wallet and the characters, a text counting 0', f.get('points'))
w.check(f.get('news') == '<b>Snow</b> is here. Drive slowly.', 'news from the portal is shown as text', f.get('news'))
w.check(f.get('storySaved') is True, 'the story was saved')
w.check('5 / 5' in (f.get('task') or ''), 'a task past its goal shows the goal', f.get('task'))
w.check(f.get('columns') == 30, 'the play-time chart has 30 days', f.get('columns'))
w.check(f.get('rentDue') == '$1,050', 'rent due adds pending apartment payments and tenancy arrears', f.get('rentDue'))
w.check(f.get('items') == 3, 'the inventory lists the items', f.get('items'))
w.check(f.get('saveLabel') == 'Save 2 changes', 'two changed settings are counted', f.get('saveLabel'))
w.check(f.get('settingsSaved') is True and not f.get('settingsError'), 'the core let the settings through', f.get('settingsError'))

def bodies(method, path):
    return [r['body'] for r in w.seen if r['method'] == method and r['path'] == path]

story = bodies('PUT', '/api/characters/11')
w.check(story == [{'character_story': 'Ana grew up in Vardel and joined the police.', 'character_description': 'A patient officer.',
                   'traits': ['Calm', 'Stubborn', 'Brave']}], 'the story reached the portal as edited, with the loaded description', story)
settings = bodies('PUT', '/api/settings')
w.check(settings == [{'chatBoldText': False, 'pmMode': 'friends'}], 'the settings PUT held exactly the two changed keys', settings)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ui', 'e2e', 'fixtures', 'city.json')) as fixture:
    city_paths = {e['path'] for e in json.load(fixture) if not e['path'].startswith('/api/launcher/')}
unsigned = [r['path'] for r in w.seen if not r['bearer'] and r['path'] in city_paths]
w.check(unsigned == [], 'every city page request carried the session', unsigned)
w.check(len([p for p in os.listdir(shots) if p.startswith('window-city-')]) >= 7, 'pictures of the seven screens', os.listdir(shots))
w.finish()
