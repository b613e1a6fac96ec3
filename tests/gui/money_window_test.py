#!/usr/bin/env python3
"""The money page in the real launcher window: korvi-drive --windows with the real core, its backend
calls served by korvi-portal-stand-in from the same fixture as the Chromium run. A probe signs in and
walks the accounts tab with the transactions and every other tab; the portal's log shows the queries
that reached it. The pictures go to the folder given as the third argument."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
w = walk(drive, stand_in, shots, 'money.json', 'money_probe.js', seconds=120)
f = w.final
w.check(f.get('firstRow') == 'Wage from <b>LSPD</b>', 'a transaction from the portal is shown as text', f.get('firstRow'))
w.check(f.get('rows') == 2 and f.get('page') == 'Page 1 of 3', 'the main account shows its first page', [f.get('rows'), f.get('page')])
w.check(f.get('fines') == '$300' and f.get('bills') == '$55', 'open fines and bills with their late fees', [f.get('fines'), f.get('bills')])
w.check(f.get('savingsRows') == 2, 'the savings account shows its rows', f.get('savingsRows'))


def queries(path):
    return [r.get('query') for r in w.seen if r['method'] == 'GET' and r['path'] == path]


w.check({'page': '1'} in queries('/api/bank/transactions/11'), 'the main account asked for page 1', queries('/api/bank/transactions/11'))
w.check(queries('/api/game/characters/11/bank/accounts/1102/transactions') == [{'limit': '50'}],
        'the savings account asked for 50 rows', queries('/api/game/characters/11/bank/accounts/1102/transactions'))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ui', 'e2e', 'fixtures', 'money.json')) as fixture:
    paths = {e['path'] for e in json.load(fixture) if not e['path'].startswith('/api/launcher/')}
unsigned = [r['path'] for r in w.seen if not r['bearer'] and r['path'] in paths]
w.check(unsigned == [], 'every money request carried the session', unsigned)
w.check(len([p for p in os.listdir(shots) if p.startswith('window-money-')]) >= 7, 'pictures of every tab', os.listdir(shots))
w.finish()
