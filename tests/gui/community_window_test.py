#!/usr/bin/env python3
"""The News and Events pages in the real launcher window: korvi-drive --windows with the real core, whose
feeds and backend calls are served by korvi-portal-stand-in from the community pages' fixture (the wiki's
changelog and the portal's events feed included). A probe signs in, reads the patch notes and answers an
event; the pictures go to the folder given as the third argument."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
w = walk(drive, stand_in, shots, 'community.json', 'community_probe.js', seconds=120)
w.check(w.final.get('notes') == 25, 'the News page shows 25 patch notes from the wiki stand-in', w.final.get('notes'))
w.check(w.final.get('first') is True and w.final.get('twentySixth') is False, 'the newest is shown and the 26th heading never')
w.check(w.final.get('evil') is None, 'nothing from the changelog ran', w.final.get('evil'))
w.check(w.final.get('answered') is True, 'the answer shows on the card')

w.check(any(r['path'] == '/api/pages/reference/changelog' and r['region'] is None for r in w.seen),
        'the patch notes came from the wiki host', [r['path'] for r in w.seen])
rsvp = [r for r in w.seen if r['path'] == '/api/events/charity-run/rsvp']
w.check(len(rsvp) == 1 and rsvp[0]['method'] == 'POST' and rsvp[0]['region'] == 'en' and rsvp[0]['body'] == {'status': 'going'}
        and bool(rsvp[0]['bearer']), 'the answer reached the portal once, with the session', rsvp)
w.check(any(r['path'] == '/api/events/upcoming' for r in w.seen), 'the events feed came from the portal')
w.check(len([p for p in os.listdir(shots) if p.startswith('window-')]) >= 2, 'pictures of both pages', os.listdir(shots))
w.finish()
