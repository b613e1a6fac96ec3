#!/usr/bin/env python3
"""Support and the development hub in the real launcher window: korvi-drive --windows with the real core,
its backend calls served by korvi-portal-stand-in from the same fixture as the Chromium run, and a FiveM
folder with two logs in the run's home. A probe signs in, opens a ticket and replies to it with one
picture, attaches both logs through the logs dialog, chooses Vardel Voice and walks the bug list, one
report and the triage queue, gives a +1 and a comment and adds a screenshot to the player's own report,
then the same screens in Bosnian. The portal's log shows what reached it:
the upload forms part by part, and every hub call on region en. The pictures go to the folder given as
the third argument."""
import base64
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]

PNG = base64.b64decode('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==')
# What the logs hold that must never leave the machine as written.
SECRETS = ['203.0.113.9', '110000112345678', 'ana@example.com', 'discord:33322211']
LOGS = {
    'CitizenFX_log_2026-12-16.log': 'Loaded resources\nIdentifiers: discord:33322211 xbl:2535\n',
    'CitizenFX_log_2026-12-17.log': ('Connecting to 203.0.113.9:30120 as steam:110000112345678\n'
                                     'Mail from ana@example.com\nCrashed at the bank\n'),
}


def prepare(work, env):
    logs = os.path.join(env['XDG_DATA_HOME'], 'FiveM', 'FiveM.app', 'logs')
    os.makedirs(logs)
    now = time.time()
    for age, (name, content) in enumerate(sorted(LOGS.items(), reverse=True)):
        path = os.path.join(logs, name)
        with open(path, 'w') as f:
            f.write(content)
        os.utime(path, (now - 3600 * (age + 1), now - 3600 * (age + 1)))
    return []


# Pictures of an earlier run must not stand in for this one's.
if os.path.isdir(shots):
    for old in os.listdir(shots):
        if old.startswith('window-support-'):
            os.remove(os.path.join(shots, old))
w = walk(drive, stand_in, shots, 'support.json', 'support_probe.js', seconds=200, prepare=prepare)
f = w.final


def sent(method, path):
    return [r for r in w.seen if r['method'] == method and r['path'] == path]


# The ticket and its reply with one picture.
tickets = [r['body'] for r in sent('POST', '/api/support')]
w.check(tickets == [{'category': 'account', 'subject': 'Two-step sign-in lost',
                     'description': 'My phone broke and I cannot sign in to the control panel any more.'}],
        'the new ticket reached the portal trimmed', tickets)
w.check(f.get('opened') == '#/support/41' and f.get('replied') is True, 'the new ticket opened and took the reply', f.get('opened'))
forms = [r['body'].get('parts') if isinstance(r['body'], dict) else r['body'] for r in sent('POST', '/api/support/41/attach')]
w.check(len(forms) == 2, 'two uploads to the ticket: the reply and the logs', forms)
reply = forms[0] if forms else None
picture = [p for p in reply or [] if p['name'] == 'files']
w.check(bool(reply) and {'name': 'message', 'text': 'The plate is KRV 123'}.items() <= next((p for p in reply if p['name'] == 'message'), {}).items(),
        'the reply went with its trimmed message', reply)
w.check(len(picture) == 1 and picture[0].get('type') == 'image/png' and picture[0]['size'] == len(PNG)
        and picture[0]['head'] == PNG[:8].hex() and picture[0].get('filename', '').endswith('.png'),
        'one picture, whole and typed as PNG', picture)
w.check(sent('POST', '/api/support/41/reply') == [], 'a reply with a picture is not also sent as a plain reply')

# The logs: the newest chosen first, both sent redacted with the note.
w.check(len(f.get('preselected') or []) == 1 and 'CitizenFX_log_2026-12-17.log' in f['preselected'][0],
        'the newest log was chosen at first', f.get('preselected'))
w.check(not f.get('logsError') and '2' in (f.get('logsToast') or ''), 'the logs were attached', [f.get('logsError'), f.get('logsToast')])
preview = f.get('preview') or ''
w.check('steam:<id>' in preview and '<ip>' in preview and '<email>' in preview and not any(s in preview for s in SECRETS),
        'the previews are redacted', preview)
logs = forms[1] if len(forms) > 1 else []
files = {p.get('filename'): p.get('text', '') for p in logs or [] if p['name'] == 'files'}
note = [p.get('text') for p in logs or [] if p['name'] == 'message']
w.check(sorted(files) == sorted(LOGS) and note == ['crashed at the bank'], 'both logs went with the trimmed note', [sorted(files), note])
w.check(all(not any(s in t for s in SECRETS) for t in files.values()) and 'Crashed at the bank' in files.get('CitizenFX_log_2026-12-17.log', ''),
        'the logs reached the portal redacted', files)

# The hub from region en while Vardel Voice is chosen.
w.check(f.get('regionForHub') == 'vc', 'Vardel Voice was chosen before the hub opened', f.get('regionForHub'))
hub = [r for r in w.seen if r['path'].startswith('/api/bugs')]
w.check(bool(hub) and all(r['region'] == 'en' and r['bearer'] for r in hub), 'every hub call went to region en with its session',
        sorted({(r['region'], r['path']) for r in hub}))
for lang in ('en', 'bs'):
    w.check(f.get(f'bugRow_{lang}') == '#12 ATM takes money <b>twice</b>', f'{lang}: the bug list shows a title as text', f.get(f'bugRow_{lang}'))
    w.check(f.get(f'verdict_{lang}') == 'The ATM handler runs twice <i>per</i> withdrawal.', f'{lang}: the verdict is shown as text',
            f.get(f'verdict_{lang}'))
    w.check(f.get(f'picture_{lang}') == 'data:image/png;base64,', f'{lang}: the screenshot came through the core as a picture', f.get(f'picture_{lang}'))
    w.check(f.get(f'staffReply_{lang}') == 'Which plate? <img src=x onerror=alert(1)>', f'{lang}: a staff reply is shown as text',
            f.get(f'staffReply_{lang}'))
plus = [r['region'] for r in sent('POST', '/api/bugs/12/confirm')]
w.check(plus == ['en'], 'the +1 reached the portal of region en', plus)
comments = [r['body'] for r in sent('POST', '/api/bugs/12/comments')]
w.check(comments == [{'body': 'Happens at the Legion ATM only', 'isInternal': True}], 'the comment went trimmed, for developers only', comments)
added = [r['body'].get('parts') for r in sent('POST', '/api/bugs/upload') if isinstance(r['body'], dict)]
shot_parts = {p['name']: p for p in added[0]} if len(added) == 1 else {}
w.check(shot_parts.get('bugId', {}).get('text') == '15' and shot_parts.get('image', {}).get('type') == 'image/png'
        and shot_parts['image']['size'] == len(PNG), 'the screenshot went up as the report\'s picture', added)
w.check(f.get('shotsAdded') == 'Screenshots added.', 'the reporter was told the screenshot was added', f.get('shotsAdded'))
images = sent('GET', '/api/bugs/12/attachments/atm.png')
w.check(len(images) == 3, 'the screenshot was fetched once for each visit of the report', len(images))
w.check((f.get('last') or {}).get('language') == 'bs', 'Bosnian was saved', f.get('last'))

names = sorted(p for p in os.listdir(shots) if p.startswith('window-support-'))
for screen in ('ticket', 'appeal', 'bugs', 'bug-detail', 'triage'):
    for lang in ('en', 'bs'):
        w.check(f'window-support-{screen}-{lang}.png' in names, f'a picture of the {screen} screen in {lang}', names)
w.finish()
