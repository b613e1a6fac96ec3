#!/usr/bin/env python3
"""Clips in the real launcher window with the real core: a fixture clips folder made with ffmpeg (two
clips, one with a thumbnail). A clip's picture loads through the web view's korviclip scheme; the
clips page makes the missing thumbnail from the loopback media and stores it, the editor plays a clip,
and a trim to a new clip adds a tile with "Saved as a new clip". The run has no policy violation.

Arguments: korvi-drive, korvi-portal-stand-in, the folder for the pictures."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_walk import walk  # noqa: E402

drive, stand_in, shots = sys.argv[1:4]
left = {}


def clip(folder, cid, seconds, created):
    video = os.path.join(folder, cid + '.mp4')
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-f', 'lavfi', '-i',
                    'sine=frequency=440:sample_rate=48000', '-t', str(seconds), '-map', '0:v', '-map', '1:a', '-c:v', 'libx264',
                    '-profile:v', 'high', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-ac', '2', video], check=True)
    meta = {'title': None, 'region': 'en', 'createdMs': created, 'durationMs': seconds * 1000, 'width': 320, 'height': 240,
            'favourite': False, 'from': None, 'highlight': None}
    with open(os.path.join(folder, '.korvi', cid + '.json'), 'w') as f:
        f.write(json.dumps(meta, separators=(',', ':')))
    return video


def prepare(work, env):
    folder = os.path.join(env['HOME'], 'Videos', 'Korvi Clips')
    os.makedirs(os.path.join(folder, '.korvi'))
    one = clip(folder, 'One', 4, 1_765_000_000_000)
    clip(folder, 'Two', 6, 1_765_000_100_000)
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-ss', '1', '-i', one, '-frames:v', '1', '-vf', 'scale=160:-1',
                    os.path.join(folder, '.korvi', 'One.jpg')], check=True)
    left['folder'] = folder
    return []


def after(work):
    folder = left['folder']
    left['files'] = sorted(os.listdir(folder))
    thumb = os.path.join(folder, '.korvi', 'Two.jpg')
    left['thumb'] = None
    if os.path.exists(thumb):
        probe = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=codec_name,width', '-of', 'json', thumb],
                               capture_output=True, text=True)
        left['thumb'] = json.loads(probe.stdout).get('streams', [{}])[0]


if subprocess.run(['which', 'ffmpeg'], capture_output=True).returncode != 0:
    print('skipped: no ffmpeg')
    sys.exit(77)
w = walk(drive, stand_in, shots, 'money.json', 'clips_probe.js', seconds=150, prepare=prepare, after=after)
final, check = w.final, w.check

check((final.get('scheme') or {}).get('ok') is True and final['scheme'].get('width') == 160,
      'a clip picture loads through korviclip://localhost/t/<id>.jpg', final.get('scheme'))
check((final.get('schemeEscaped') or {}).get('ok') is True, 'an escaped name and a version query load the same picture',
      final.get('schemeEscaped'))
check((final.get('schemeMissing') or {}).get('ok') is False and (final.get('schemeVideoPath') or {}).get('ok') is False,
      'an unknown clip and an unknown route load nothing', [final.get('schemeMissing'), final.get('schemeVideoPath')])
check((final.get('base') or '').startswith('http://127.0.0.1:'), 'the page got the loopback media base', final.get('base'))
check(len(final.get('names') or []) == 2 and all(n.startswith('Clip from ') for n in final['names']),
      'the grid lists both clips by their dates', final.get('names'))
check((final.get('madeThumbSrc') or '').startswith((final.get('base') or '-') + '/t/Two.jpg'),
      'the made thumbnail shows from the loopback media', final.get('madeThumbSrc'))
check(left.get('thumb') == {'codec_name': 'mjpeg', 'width': 640}, 'the core stored a 640-pixel JPEG made by the web view',
      left.get('thumb'))
check((final.get('played') or 0) > 0.5, 'the editor plays the clip', final.get('played'))
check(final.get('marks') == ['0:01.0', '0:03.0'], 'I and O set the selection', final.get('marks'))
check(final.get('toast') == 'Saved as a new clip', 'the trim reports a new clip', final.get('toast'))
check(final.get('firstTile') == 'Two trimmed' and final.get('editorOn') == 'Two trimmed',
      'the new clip leads the grid and the editor went to it', [final.get('firstTile'), final.get('editorOn')])
check('Two trimmed.mp4' in (left.get('files') or []), 'the trimmed clip is in the clips folder', left.get('files'))
w.finish()
