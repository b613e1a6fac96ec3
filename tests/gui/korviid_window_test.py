#!/usr/bin/env python3
"""The Korvi ID page and the store in the real launcher window: korvi-drive --windows with the real core,
its backend calls served by korvi-portal-stand-in from the same fixture as the Chromium run. A probe
signs in, opens both pages and reports what they show; the portal's log shows that every request carried
the session. The pictures go to the folder given as the third argument."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
w = walk(drive, stand_in, shots, 'korviid.json', 'korviid_probe.js', seconds=120)
f = w.final
w.check((f.get('name') or '').startswith('ana'), 'the ID head shows the account', f.get('name'))
w.check('KorviRP account' in (f.get('meta') or '') and 'Account 7' in (f.get('meta') or ''), 'the meta line', f.get('meta'))
w.check((f.get('badges') or [])[:3] == ['Gold in KorviRP', 'Invited 2 friends who stayed', 'Founder'], 'badges in order', f.get('badges'))
w.check((f.get('avatar') or '').endswith('/uploads/avatars/7.png'), 'the avatar comes from the portal', f.get('avatar'))
w.check(f.get('linked') is not None and f['linked'].startswith('Linked: Discord, Steam.'), 'linked accounts', f.get('linked'))
w.check(f.get('pill') == 'Active', 'the KorviRP+ card shows the subscription', f.get('pill'))
w.check(f.get('balance') in ('1,500 KP', '1500 KP', '1.500 KP'), 'the balance adds the characters\' points', f.get('balance'))
w.check('KP on your KorviRP account' in (f.get('kpStatus') or ''), 'the points status line', f.get('kpStatus'))
w.check(f.get('items') == 12, 'the whole points catalogue', f.get('items'))
paths = {'/api/game/kp', '/api/subscription/status', '/api/launcher/approvals/settings', '/api/profiles/me/edit'}
asked = {r['path'] for r in w.seen if r['method'] == 'GET'}
w.check(paths <= asked, 'the pages reached the portal', sorted(asked))
unsigned = [r['path'] for r in w.seen if not r['bearer'] and r['path'] in paths]
w.check(unsigned == [], 'every request carried the session', unsigned)
w.check(f.get('subPill') == 'Active', 'the KorviRP+ page shows the subscription', f.get('subPill'))
w.check((f.get('approvals_bs') or '').startswith('Uključeno.'), 'the ID page in Bosnian', f.get('approvals_bs'))
w.check('KP' in (f.get('kpStatus_bs') or '') and 'KorviRP' in (f.get('kpStatus_bs') or ''), 'the store in Bosnian', f.get('kpStatus_bs'))
w.check(bool(f.get('subPill_bs')) and f.get('subPill_bs') != 'Active', 'the KorviRP+ page in Bosnian', f.get('subPill_bs'))
names = {'window-id', 'window-store', 'window-dvn-plus', 'window-id-bs', 'window-store-bs', 'window-dvn-plus-bs'}
w.check(names <= {os.path.splitext(p)[0] for p in os.listdir(shots)}, 'pictures of the three pages in both languages', os.listdir(shots))
w.finish()
