#!/usr/bin/env python3
"""The vehicle pages in the real launcher window: korvi-drive --windows with the real core, its backend
calls served by korvi-portal-stand-in from the Chromium run's fixture. A probe signs in, opens the garage
and insures a vehicle through the payment dialog; the portal's log shows the body with its request key
and confirmed total. Bodies that the core's vehicle validators refuse never reach the portal. The
pictures go to the folder given as the third argument.

The vehicles' models are renamed to add-on models here, which have no pictures, so the window asks for
no picture from the community's sites."""
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1], sys.argv[2], sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, '..', '..', 'ui', 'e2e', 'fixtures', 'vehicles.json')) as f:
    text = f.read()
text = re.sub(r'"model": "(?!onx_)([a-z0-9_]+)"', r'"model": "onx_\1"', text)
fixture = tempfile.NamedTemporaryFile('w', suffix='.json', delete=False)
fixture.write(text)
fixture.close()

try:
    w = walk(drive, stand_in, shots, fixture.name, 'vehicles_probe.js', seconds=150)
finally:
    os.unlink(fixture.name)
f = w.final
w.check(f.get('count') == '4' and f.get('attention') == '3', 'the garage from the portal with its figures', [f.get('count'), f.get('attention')])
w.check(f.get('confirmLabel') == 'Pay the first month', 'the payment dialog names the first month', f.get('confirmLabel'))
w.check(f.get('insured') is True, 'the insurance went through')
w.check(f.get('venue') == 'w:-7', 'the designer picks the workshop with a mechanic on duty', f.get('venue'))
w.check(f.get('quoteTotal') == '$9,250', 'the showroom shows the quote the core passed on', f.get('quoteTotal'))


def bodies(method, path):
    return [r['body'] for r in w.seen if r['method'] == method and r['path'] == path]


insured = bodies('POST', '/api/launcher/vehicles/11/vehicles/501/insurance')
w.check(len(insured) == 1, 'one insurance request reached the portal', insured)
body = insured[0] if insured else {}
w.check(re.fullmatch(r'[A-Za-z0-9_-]{8,64}', str(body.get('requestKey'))) is not None and body.get('confirmTotal') == 210
        and body.get('companyId') == 4 and body.get('addons') == [], 'the body carries the request key and the confirmed total', body)
w.check(f.get('badKey') == 'A request key is missing', 'the core refuses a malformed request key', f.get('badKey'))
w.check(f.get('tooMany') == 'A build has 1 to 40 changes', 'the core refuses a build of 41 changes', f.get('tooMany'))
w.check(f.get('badTotal') == 'An amount is missing or out of range', 'the core refuses a negative confirmed total', f.get('badTotal'))
w.check(bodies('POST', '/api/launcher/vehicles/11/vehicles/501/build/quote') == [], 'the refused build never reached the portal')
w.check(bodies('POST', '/api/launcher/vehicles/11/vehicles/501/tow') == [], 'the refused tow never reached the portal')
w.check(all(r['bearer'] for r in w.seen if r['path'].startswith('/api/launcher/vehicles/')), 'every vehicle request carried the session')
quotes = bodies('POST', '/api/launcher/vehicles/11/buy/quote')
w.check(quotes[:1] == [{'model': 'onx_asbo', 'colours': {'primary': 0, 'secondary': 0}, 'delivery': {'kind': 'dealership'}}],
        'the showroom asked for a quote for the first free character', quotes)
w.check(len([p for p in os.listdir(shots) if p.startswith('window-vehicles-')]) >= 9, 'pictures of the garage, the dialog tabs, the designer and the showroom', os.listdir(shots))
w.finish()
