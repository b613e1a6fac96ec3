#!/usr/bin/env python3
"""The messages page in the real launcher window: korvi-drive --windows with the real core, its backend
calls served by korvi-portal-stand-in from the same fixture as the Chromium run. A probe signs in, walks
every tab, and sends a direct message and a group message; the portal's log shows the bodies that
reached it. The pictures go to the folder given as the third argument."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
w = walk(drive, stand_in, shots, 'messages.json', 'messages_probe.js', seconds=120)
f = w.final
w.check(f.get('subject') == 'Welcome <b>to</b> the city', 'a subject from the portal is shown as text', f.get('subject'))
w.check(f.get('dmSent') is True and f.get('groupSent') is True, 'both messages were sent')


def bodies(method, path):
    return [r['body'] for r in w.seen if r['method'] == method and r['path'] == path]


dm = bodies('POST', '/api/messages/send')
w.check(dm == [{'recipientId': 21, 'message': 'on my way'}], 'the direct message reached the portal trimmed', dm)
group = bodies('POST', '/api/groups/5/send')
w.check(group == [{'message': 'hello all'}], 'the group message reached the portal', group)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ui', 'e2e', 'fixtures', 'messages.json')) as fixture:
    paths = {e['path'] for e in json.load(fixture) if not e['path'].startswith('/api/launcher/')}
unsigned = [r['path'] for r in w.seen if not r['bearer'] and r['path'] in paths]
w.check(unsigned == [], 'every messages request carried the session', unsigned)
w.check(len([p for p in os.listdir(shots) if p.startswith('window-messages-')]) >= 4, 'pictures of every tab', os.listdir(shots))
w.finish()
