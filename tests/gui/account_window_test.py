#!/usr/bin/env python3
"""The sign-in and account pages in the real launcher window: korvi-drive --windows with the real core,
its backend calls served by korvi-portal-stand-in from the same fixture as the Chromium run. A probe
signs in with a two-step code, opens the account page and signs out; the pictures go to the folder
given as the third argument."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
w = walk(drive, stand_in, shots, 'account.json', 'account_probe.js', seconds=90)
w.check({'step': 'code'} in w.reports, 'the portal\'s 428 brought the two-step code', w.reports)
w.check(w.final.get('home') is True, 'the code signed in and the page went on to /home')
w.check(w.final.get('accountUser') == 'ana', 'the account page shows the account from the portal', w.final.get('accountUser'))
w.check(w.final.get('deviceText') == '<b>Desk PC</b>', 'a device name from the portal is shown as text', w.final.get('deviceText'))
w.check(w.final.get('signedOut') is True, 'signing out leads back to /login')

logins = [r for r in w.seen if r['path'] == '/api/launcher/login']
w.check([r['region'] for r in logins][:2] == ['en', 'en'], 'both sign-in steps went to the KorviRP portal', logins)
w.check(len(logins) >= 2 and logins[1]['body'].get('twofa') == '123456' and 'twofa' not in logins[0]['body'],
        'the code went with the second step only', logins)
w.check(all(r['body'].get('password') == '***' for r in logins), 'the log masks the password')
w.check(any(r['path'] == '/api/settings/account/overview' and r['bearer'] for r in w.seen), 'the account page asked with the session')
w.check(any(r['path'] == '/api/launcher/logout' and r['region'] == 'en' for r in w.seen), 'sign-out revoked the session at the portal')
w.check(len([p for p in os.listdir(shots) if p.startswith('window-')]) >= 5, 'pictures of every screen', os.listdir(shots))
w.finish()
