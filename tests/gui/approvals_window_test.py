#!/usr/bin/env python3
"""A sign-in request in the real launcher window: korvi-drive --windows with the real core, signed in to
region en by the old store's token, against korvi-portal-stand-in whose event stream delivers one
"approval". The probe waits for the dialog, picks the number shown on the sign-in screen and reads the
outcome; the portal's log shows the decision that reached it. Pictures go to the folder given as the
third argument."""
import base64
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
TOKEN = 'window_approvals_token_0123456789'
ID = 'Window0approval000000001'

# Far from any clock, so the launcher counts the request's own two minutes from its arrival.
request = {'id': ID, 'source': 'ucp', 'server': 'en', 'options': [31, 57, 74], 'at': 1000, 'expiresAt': 121000,
           'browser': 'Firefox <b>on</b> Linux', 'location': 'Sarajevo, BA', 'ip': '203.0.113.9', 'newDevice': True}


def event_stream(text):
    return 'data:text/event-stream;base64,' + base64.b64encode(text.encode()).decode()


fixture = [
    {'method': 'GET', 'path': '/api/launcher/me', 'body': {'username': 'ana', 'playerId': 7}},
    {'region': 'en', 'method': 'GET', 'path': '/api/launcher/notifications/stream',
     'body': event_stream('event: approval\ndata: ' + json.dumps(request) + '\n\n')},
    # Every later connection only hears a keep-alive, so the request is delivered once.
    {'region': 'en', 'method': 'GET', 'path': '/api/launcher/notifications/stream', 'body': event_stream(': ok\n\n')},
    {'region': 'en', 'method': 'POST', 'path': f'/api/launcher/approvals/{ID}/decide', 'body': {'ok': True, 'status': 'approved'}},
]
fixture_file = tempfile.NamedTemporaryFile('w', suffix='.json', delete=False)
json.dump(fixture, fixture_file)
fixture_file.close()


def prepare(work, env):
    data = os.path.join(work, 'data')
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, 'store.json'), 'w') as f:
        json.dump({'auth.token': TOKEN}, f)
    return []


if os.path.isdir(shots):
    for old in os.listdir(shots):
        if old.startswith('window-approval-'):
            os.remove(os.path.join(shots, old))
try:
    w = walk(drive, stand_in, shots, fixture_file.name, 'approvals_probe.js', seconds=120, prepare=prepare)
finally:
    os.unlink(fixture_file.name)
f = w.final

w.check(f.get('server') == 'KorviRP' and f.get('title') == 'Is this you signing in?', 'the dialog showed the request',
        [f.get('server'), f.get('title')])
w.check(f.get('device') == 'Firefox <b>on</b> Linux', 'the browser is shown as text', f.get('device'))
w.check(f.get('where') == 'Sarajevo, BA' and f.get('address') == '203.0.113.9', 'where and from which address', [f.get('where'), f.get('address')])
w.check(f.get('numbers') == ['31', '57', '74'], 'the three numbers in their order', f.get('numbers'))
w.check(isinstance(f.get('countdown'), str) and f['countdown'].startswith(('2:0', '1:5')), 'the countdown runs from two minutes', f.get('countdown'))
w.check(f.get('result') == 'Approved' and f.get('resultText') == 'The sign-in carries on by itself on that screen.',
        'the outcome says "Approved"', [f.get('result'), f.get('resultText')])
decisions = [r for r in w.seen if r['method'] == 'POST' and r['path'] == f'/api/launcher/approvals/{ID}/decide']
w.check([(r['region'], r['body'], r['bearer']) for r in decisions] == [('en', {'decision': 'approve', 'localCheck': 'unavailable', 'number': 57}, True)],
        'the portal received the decision once, with its session', decisions)
names = sorted(p for p in os.listdir(shots) if p.startswith('window-approval-'))
w.check(names == ['window-approval-approved.png', 'window-approval-request.png'], 'a picture of each state', names)
w.finish()
