#!/usr/bin/env python3
"""The report chat and the ideas board in the real launcher window: korvi-drive --windows with the real
core, its backend calls served by korvi-portal-stand-in from the same fixture as the Chromium run. A probe
signs in, reports a bug (a new chat, one message, and the poll that brings the answer), then votes for an
idea and opens it; the portal's log shows what reached it. The pictures go to the folder given as the
third argument."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
w = walk(drive, stand_in, shots, 'devboards.json', 'devboards_probe.js', seconds=120)
f = w.final
w.check(f.get('greeting') == 'Hi, I am KorviAssist. What went wrong?', 'a new chat opens with the greeting', f.get('greeting'))
w.check(f.get('messages') == 3 and '<img src=x onerror=alert(1)>' in (f.get('answer') or ''),
        'the poll brings the answer, shown as text', [f.get('messages'), f.get('answer')])
w.check(f.get('threadImages') == 0, 'the answer made no element', f.get('threadImages'))
w.check((f.get('bugLink') or '').startswith('Report #12'), 'the chat links its report', f.get('bugLink'))
w.check(f.get('composerEmpty') is True, 'the composer was cleared after sending', f.get('composerEmpty'))
w.check(f.get('voteCount') == '13' and f.get('votePressed') == 'true', 'the vote lands in the list', [f.get('voteCount'), f.get('votePressed')])
w.check(f.get('comments') == ['Yes please <script>x</script>'], 'the idea shows its public comment as text and no internal one', f.get('comments'))


def bodies(method, path):
    return [r.get('body') for r in w.seen if r['method'] == method and r['path'] == path]


w.check(bodies('POST', '/api/bugs/chat/open') == [{'lang': 'en', 'service': 'main'}], 'the chat opened for the chosen server',
        bodies('POST', '/api/bugs/chat/open'))
says = bodies('POST', '/api/bugs/chat/say')
say = says[0] if len(says) == 1 and isinstance(says[0], dict) else {}
context = say.get('context') or {}
w.check(say.get('chatId') == 40 and say.get('text') == 'The ATM on Legion Square takes my money twice.' and say.get('imageIds') == []
        and say.get('after') == 1, 'one message reached the portal, trimmed, after the greeting', says)
w.check(context.get('os', '').startswith('linux ') and context.get('launcherVersion') and context.get('region') == 'en'
        and 'lastCrash' not in context, 'the technical details name this system and no crash', context)
reads = bodies('POST', '/api/bugs/chat/read')
w.check(reads[:1] == [{'after': 2, 'chatId': 40}], 'the poll read after the message sent', reads)
w.check(len(bodies('POST', '/api/features/5/vote')) == 1, 'one vote reached the portal', bodies('POST', '/api/features/5/vote'))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ui', 'e2e', 'fixtures', 'devboards.json')) as fixture:
    paths = {e['path'] for e in json.load(fixture) if not e['path'].startswith('/api/launcher/')}
unsigned = [r['path'] for r in w.seen if not r['bearer'] and r['path'] in paths]
w.check(unsigned == [], 'every hub request carried the session', unsigned)
w.check(len([p for p in os.listdir(shots) if p.startswith('window-')]) >= 2, 'pictures of the chat and the idea', os.listdir(shots))
w.finish()
